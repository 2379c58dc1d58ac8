// The library's entry points over its public C API, in the catalogue's Kernel form. Each wrapper
// is a tail call (a jump, after widening the length; the copy's inverts the register on either
// side), so a sweep times what a caller gets; the entries are named as the C functions they
// stand for, which is how the machine-code check finds them. The dispatch never serves them.
// Beside them the copy's other peer, memcpy followed by the library's CRC-32C, which calls the
// library and so lives here, above it.
#include <cstring>

#include "crcpop/crcpop.h"
#include "measured/measured.h"

namespace crcpop {

// What a caller writes without a copy with CRC: memcpy, then the library's CRC-32C of the copy.
// Named as its entry, which is how the machine-code check finds it.
std::uint32_t peer_memcpy_crcpop_crc32c(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n,
                                        std::uint32_t reg) {
    void* (*volatile copy)(void*, const void*, std::size_t) = std::memcpy;
    if (n != 0) copy(dst, src, n);
    return ~::crcpop_crc32c_extend(~reg, dst, n);
}

namespace {

std::uint32_t library_crc32c(const std::uint8_t* p, std::uint32_t n) { return ::crcpop_crc32c(p, n); }

// Exact below 2^29 bytes, where the count fits 32 bits.
std::uint32_t library_popcount(const std::uint8_t* p, std::uint32_t n) {
    return static_cast<std::uint32_t>(::crcpop_popcount(p, n));
}

// The register form over the API's CRC values.
std::uint32_t library_crc32c_copy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    return ~::crcpop_crc32c_copy(dst, src, n, ~reg);
}

constexpr KernelEntry entries[] = {
    {.id = "crcpop_crc32c", .op = Operation::crc32c,
     .method = "libcrcpop's crcpop_crc32c: the kernel its dispatch chose for this processor and size",
     .owner = Owner::library, .kernel = library_crc32c},
    {.id = "crcpop_popcount", .op = Operation::popcount,
     .method = "libcrcpop's crcpop_popcount: the kernel its dispatch chose for this processor and size",
     .owner = Owner::library, .kernel = library_popcount},
    {.id = "crcpop_crc32c_copy", .op = Operation::copy,
     .method = "libcrcpop's crcpop_crc32c_copy: the copy kernel its dispatch chose for this processor and size",
     .owner = Owner::library, .copy_kernel = library_crc32c_copy},
    {.id = "peer_memcpy_crcpop_crc32c", .op = Operation::copy,
     .method = "the C library's memcpy, then libcrcpop's crcpop_crc32c_extend of the destination",
     .owner = Owner::peer, .copy_kernel = peer_memcpy_crcpop_crc32c},
};

}  // namespace

Catalogue library_catalogue() { return {entries, sizeof entries / sizeof entries[0]}; }

}  // namespace crcpop
