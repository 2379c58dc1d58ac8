#include "sum/out.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace crcpop::sum::out {

namespace {
bool failed = false;
bool pipe_closed = false;

void check() {
    if (failed || !std::ferror(stdout)) return;
    failed = true;
#ifdef EPIPE
    if (errno == EPIPE) {
        pipe_closed = true;
        return;
    }
#endif
    std::fprintf(stderr, "crcpop-sum: standard output: %s\n", std::strerror(errno));
}
}  // namespace

void start() {
#ifdef SIGPIPE
    // A write to a closed pipe then fails with EPIPE, which ends the program quietly.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void put(std::string_view text) {
    if (failed) return;
    errno = 0;
    std::fwrite(text.data(), 1, text.size(), stdout);
    check();
}

bool finish() {
    if (!failed) {
        errno = 0;
        if (std::fflush(stdout) != 0) check();
    }
    return !failed || pipe_closed;
}

bool closed() { return failed; }

}  // namespace crcpop::sum::out
