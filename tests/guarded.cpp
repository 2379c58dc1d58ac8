// SPDX-License-Identifier: BSD-3-Clause
#include "guarded.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The pages: reserved inaccessible, then the window's made readable and writable.
#ifdef _WIN32
std::size_t page_size() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

std::uint8_t* map_guarded(std::size_t page) {
    auto* base = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, page + guarded_window_size + page, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    DWORD old = 0;
    if (base == nullptr || !VirtualProtect(base + page, guarded_window_size, PAGE_READWRITE, &old)) {
        std::fprintf(stderr, "VirtualAlloc or VirtualProtect failed: error %lu\n", GetLastError());
        std::abort();
    }
    return base + page;
}
#else
std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

std::uint8_t* map_guarded(std::size_t page) {
    void* base = mmap(nullptr, page + guarded_window_size + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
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
#endif

std::uint8_t* map_window() {
    const std::size_t page = page_size();
    if (guarded_window_size % page != 0) std::abort();
    return map_guarded(page);
}

}  // namespace

std::uint8_t* guarded_window(int which) {
    static std::uint8_t* const windows[2] = {map_window(), map_window()};
    return windows[which];
}

void guard_against_writes(int which, bool read_only) {
#ifdef _WIN32
    DWORD old = 0;
    if (!VirtualProtect(guarded_window(which), guarded_window_size, read_only ? PAGE_READONLY : PAGE_READWRITE, &old)) {
        std::fprintf(stderr, "VirtualProtect failed: error %lu\n", GetLastError());
        std::abort();
    }
#else
    if (mprotect(guarded_window(which), guarded_window_size, read_only ? PROT_READ : PROT_READ | PROT_WRITE) != 0) {
        std::perror("mprotect");
        std::abort();
    }
#endif
}
