// SPDX-License-Identifier: BSD-3-Clause
// The shared library's entry points beside the static ones, for crcpop-sweep-shared alone: the
// module libcrcpop_shared_calls.so, beside the program, calls libcrcpop.so through its PLT. It is
// loaded with its own libraries first (RTLD_DEEPBIND): this program defines the same names from
// the library's objects, and a lookup in its scope would bind the module to those.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "registry/registry.h"

namespace crcpop {

namespace {

std::string beside_this_program(const char* name) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return name;
    std::string here(path, static_cast<std::size_t>(n));
    return here.substr(0, here.rfind('/') + 1) + name;
}

}  // namespace

Catalogue shared_library_catalogue() {
    static KernelEntry entries[2] = {
        {.id = "crcpop_crc32c_shared",
         .op = Operation::crc32c,
         .method = "libcrcpop.so's crcpop_crc32c, called through the PLT of a module linking -lcrcpop",
         .owner = Owner::library},
        {.id = "crcpop_popcount_shared",
         .op = Operation::popcount,
         .method = "libcrcpop.so's crcpop_popcount, called through the PLT of a module linking -lcrcpop",
         .owner = Owner::library},
    };
    static const std::size_t loaded = [] {
        void* module =
            dlopen(beside_this_program("libcrcpop_shared_calls.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (module == nullptr) return std::size_t{0};
        entries[0].kernel = reinterpret_cast<Kernel>(dlsym(module, "crcpop_shared_crc32c_kernel"));
        entries[1].kernel = reinterpret_cast<Kernel>(dlsym(module, "crcpop_shared_popcount_kernel"));
        return entries[0].kernel && entries[1].kernel ? std::size_t{2} : std::size_t{0};
    }();
    return {entries, loaded};
}

}  // namespace crcpop
