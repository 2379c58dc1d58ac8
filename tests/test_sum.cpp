// SPDX-License-Identifier: BSD-3-Clause
// crcpop-sum's reading of a regular file that shrinks while it is read, through mapped windows
// (a page past the new end raises SIGBUS, which must become an error for the file) and in blocks
// (a short read): the file is cut at the moment its first window or block has been taken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sum/digest.h"

namespace {

struct Fixture {
    std::string path;
    std::uint64_t cut_to = 0;
    int calls = 0;
};

void cut(void* p) {
    auto& f = *static_cast<Fixture*>(p);
    if (f.calls++ == 0) {
        ASSERT_EQ(truncate(f.path.c_str(), static_cast<off_t>(f.cut_to)), 0);
    }
}

std::string make_file(std::size_t n) {
    char name[] = "/tmp/crcpop_sum_shrinkXXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    std::vector<char> bytes(n, 'x');
    EXPECT_EQ(write(fd, bytes.data(), n), static_cast<ssize_t>(n));
    close(fd);
    return name;
}

struct Case {
    bool map;
    unsigned threads;
    std::uint64_t cut_to;
};

TEST(SumShrinking, IsAnErrorForTheFileNeverACrash) {
    const std::size_t size = 4 << 20;
    for (const Case c : {Case{true, 1, 0}, Case{true, 3, 100000}, Case{true, 1, size - 5}, Case{false, 1, 0},
                         Case{false, 3, 300000}, Case{false, 1, size - 5}}) {
        SCOPED_TRACE(testing::Message() << "map " << c.map << ", threads " << c.threads << ", cut to " << c.cut_to);
        Fixture f{make_file(size), c.cut_to};
        crcpop::sum::Input in;
        ASSERT_TRUE(in.open(f.path));
        crcpop::sum::Settings s;
        s.map = c.map;
        s.threads = c.threads;
        s.min_piece = 64 * 1024;
        s.window = 64 * 1024;
        s.hook = cut;
        s.hook_context = &f;
        crcpop::sum::Result r;
        EXPECT_EQ(crcpop::sum::digest(in, "f", s, r), "file shrank while it was read");
        unlink(f.path.c_str());
    }
}

}  // namespace
