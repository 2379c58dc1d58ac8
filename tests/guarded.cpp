#include "guarded.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

std::uint8_t* map_window() {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (guarded_window_size % page != 0) std::abort();
    const std::size_t total = page + guarded_window_size + page;
    void* base = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    auto* first = static_cast<std::uint8_t*>(base) + page;
    if (mprotect(first, guarded_window_size, PROT_READ | PROT_WRITE) != 0) {
        std::perror("mprotect");
        std::abort();
    }
    return first;
}

}  // namespace

std::uint8_t* guarded_window(int which) {
    static std::uint8_t* const windows[2] = {map_window(), map_window()};
    return windows[which];
}

void guard_against_writes(int which, bool read_only) {
    if (mprotect(guarded_window(which), guarded_window_size, read_only ? PROT_READ : PROT_READ | PROT_WRITE) != 0) {
        std::perror("mprotect");
        std::abort();
    }
}
