// SPDX-License-Identifier: BSD-3-Clause
// A differential fuzzer for libFuzzer: every servable kernel this processor runs (the copies
// too), and the library's API, against the bit-at-a-time references, on ranges placed in
// guarded, poisoned memory. Any difference, or any touch of a byte outside a range, stops the run.
//
// An input is a header and then the range's bytes (a header cut short reads as zeros). The range
// is those bytes, repeated as many times as it takes to make them as long as the header asks
// (zeros when there are none), so that a short input stands for a long range. The header gives
//   [0]      the kernel whose block lengths shape the pieces below
//   [1, 2]   the range's offset in its window; [3, 4] the copies' destination's in its own
//   [5]      bit 0: the range flush against its window's end instead; bit 1: the destination so;
//            bits 2-4: how many pieces the range is split into before the last (0 to 7);
//            bit 5: a short run of zeros (below 4 KiB, walked bit by bit as well)
//   [6, 20)  seven 16-bit piece lengths: the low 15 bits modulo what is left, or, with the top
//            bit, a multiple (1 to 4) of one of the chosen kernel's block lengths, less one, even
//            or plus one
//   [20, 28) the length of a run of zeros the CRC is extended over
//   [28, 30) how many bytes the range has beyond the input's own (up to max_range in all)
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "catalogue/catalogue.h"
#include "cpu/features.h"
#include "crcpop/crcpop.h"
#include "crcpop/crcpop.hpp"
#include "reference.h"

namespace {

using crcpop::KernelEntry;
using crcpop::Operation;

constexpr std::size_t header_size = 30;
constexpr std::size_t max_range = 1 << 16;
constexpr std::size_t max_offset = 4096;
constexpr std::size_t short_zeros = 4096;

// A readable and writable window between two pages that fault on any access.
struct Window {
    std::uint8_t* first = nullptr;
    std::size_t size = 0;
};

Window map_window(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size = (size + page - 1) / page * page;
    void* base = mmap(nullptr, size + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    auto* first = static_cast<std::uint8_t*>(base) + page;
    if (mprotect(first, size, PROT_READ | PROT_WRITE) != 0) {
        std::perror("mprotect");
        std::abort();
    }
    return {first, size};
}

// Where a range of n bytes goes in the window: at `offset`, or flush against its end.
std::uint8_t* spot(const Window& w, std::size_t n, std::size_t offset, bool flush_end) {
    return flush_end ? w.first + w.size - n : w.first + offset;
}

// Poisons all of the window but the n bytes at p, so AddressSanitizer stops any load or store
// there. It poisons in 8-byte granules and cannot poison the bytes below a range in the range's
// first granule: a range starting on a page has the guard page right below it instead.
void fence(const Window& w, const std::uint8_t* p, std::size_t n) {
    ASAN_UNPOISON_MEMORY_REGION(w.first, w.size);
    ASAN_POISON_MEMORY_REGION(w.first, static_cast<std::size_t>(p - w.first));
    ASAN_POISON_MEMORY_REGION(p + n, static_cast<std::size_t>(w.first + w.size - (p + n)));
}

struct Kernels {
    std::vector<const KernelEntry*> crc32c, popcount, copy;
};

const Kernels& kernels() {
    static const Kernels k = [] {
        const crcpop::cpu::Features features = crcpop::cpu::detect();
        Kernels out;
        for (const KernelEntry& e : crcpop::catalogue()) {
            // A kernel the processor cannot run is never called.
            if (!e.servable || !features.can_run(e.needs)) continue;
            if (e.op == Operation::crc32c && e.register_kernel != nullptr) out.crc32c.push_back(&e);
            if (e.op == Operation::popcount) out.popcount.push_back(&e);
            if (e.op == Operation::copy) out.copy.push_back(&e);
        }
        return out;
    }();
    return k;
}

struct Input {
    std::uint8_t header[header_size] = {};
    const std::uint8_t* bytes = nullptr;
    std::size_t bytes_size = 0;
    std::size_t n = 0;

    Input(const std::uint8_t* data, std::size_t size) {
        std::memcpy(header, data, std::min(size, header_size));
        if (size > header_size) {
            bytes = data + header_size;
            bytes_size = size - header_size;
        }
        n = std::min(bytes_size + word(28, 2), max_range);
    }
    std::uint64_t word(std::size_t at, std::size_t count) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < count; ++i) v |= std::uint64_t{header[at + i]} << (8 * i);
        return v;
    }
    // The range's bytes, written to dst.
    void write_range(std::uint8_t* dst) const {
        if (bytes_size == 0) {
            std::memset(dst, 0, n);
            return;
        }
        for (std::size_t at = 0; at < n; at += bytes_size) std::memcpy(dst + at, bytes, std::min(bytes_size, n - at));
    }
};

// The pieces' ends, ascending, the last one n.
std::vector<std::size_t> piece_ends(const Input& in, const KernelEntry& shaper) {
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t b : shaper.blocks) {
        if (b != 0) blocks.push_back(b);
    }
    std::vector<std::size_t> ends;
    const int splits = (in.header[5] >> 2) & 7;
    std::size_t at = 0;
    for (int i = 0; i < splits; ++i) {
        const auto v = static_cast<std::uint32_t>(in.word(6 + 2 * i, 2));
        std::size_t length;
        if ((v & 0x8000u) != 0 && !blocks.empty()) {
            const std::size_t block = blocks[(v >> 8 & 0x7Fu) % blocks.size()];
            length = block * ((v >> 2 & 3u) + 1) + (v & 3u) % 3 - 1;
        } else {
            length = (v & 0x7FFFu) % (in.n - at + 1);
        }
        at = std::min(in.n, at + length);
        ends.push_back(at);
    }
    ends.push_back(in.n);
    return ends;
}

[[noreturn]] void differs(const char* what, const char* id, std::size_t n, std::size_t piece, std::uint64_t got,
                          std::uint64_t expected) {
    std::fprintf(stderr, "\n%s: %s over %zu bytes (piece %zu) gave %llx, the reference %llx\n", what, id, n, piece,
                 static_cast<unsigned long long>(got), static_cast<unsigned long long>(expected));
    std::abort();
}

[[noreturn]] void bytes_differ(const char* what, const char* id, std::size_t n, const std::uint8_t* got,
                               const std::uint8_t* expected, std::size_t count) {
    std::size_t at = 0;
    while (at < count && got[at] == expected[at]) ++at;
    std::fprintf(stderr, "\n%s: %s over %zu bytes: byte %zu of %zu is %02x, not %02x\n", what, id, n, at, count,
                 got[at], expected[at]);
    std::abort();
}

void check(bool ok, const char* what, const char* id, std::size_t n, std::size_t piece, std::uint64_t got,
           std::uint64_t expected) {
    if (!ok) differs(what, id, n, piece, got, expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::fprintf(stderr, "differential: checking");
    for (const KernelEntry* e : kernels().crc32c) std::fprintf(stderr, " %s", e->id);
    for (const KernelEntry* e : kernels().popcount) std::fprintf(stderr, " %s", e->id);
    for (const KernelEntry* e : kernels().copy) std::fprintf(stderr, " %s", e->id);
    std::fprintf(stderr, " and the library's API\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Window source = map_window(max_offset + max_range);
    static const Window destination = map_window(max_offset + max_range);
    static const std::vector<std::uint8_t> zeros(short_zeros, 0);

    const Input in(data, size);
    const Kernels& k = kernels();
    const std::size_t n = in.n;
    std::vector<const KernelEntry*> all = k.crc32c;
    all.insert(all.end(), k.popcount.begin(), k.popcount.end());
    all.insert(all.end(), k.copy.begin(), k.copy.end());
    const KernelEntry& shaper = *all[in.header[0] % all.size()];
    const std::vector<std::size_t> ends = piece_ends(in, shaper);

    // The range in its window, everything around it poisoned.
    std::uint8_t* const src = spot(source, n, in.word(1, 2) % max_offset, (in.header[5] & 1u) != 0);
    ASAN_UNPOISON_MEMORY_REGION(source.first, source.size);
    in.write_range(src);
    fence(source, src, n);
    static std::vector<std::uint8_t> range(max_range);
    in.write_range(range.data());

    // The references, in one pass: the register at each piece's end, each piece's own CRC-32C
    // (from those registers by the references' GF(2) shift) and set bits.
    std::vector<std::uint32_t> reg{0xFFFFFFFFu}, piece_crc;
    std::vector<std::uint64_t> piece_bits;
    std::size_t at = 0;
    for (const std::size_t end : ends) {
        const std::uint32_t before = reg.back();
        reg.push_back(reference_crc32c_register(before, src + at, end - at));
        piece_crc.push_back(~(reg.back() ^ reference_register_over_zeros(~before, end - at)));
        piece_bits.push_back(reference_popcount(src + at, end - at));
        at = end;
    }
    const std::uint32_t whole = ~reg.back();
    std::uint64_t whole_bits = 0;
    for (const std::uint64_t b : piece_bits) whole_bits += b;

    // Every kernel over the whole range, then over the pieces in turn (CRC-32C in its register form).
    const auto n32 = static_cast<std::uint32_t>(n);
    for (const KernelEntry* e : k.crc32c) {
        const std::uint32_t crc = e->kernel(src, n32);
        check(crc == whole, "kernel", e->id, n, 0, crc, whole);
        at = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            const std::uint32_t r = e->register_kernel(reg[i], src + at, static_cast<std::uint32_t>(ends[i] - at));
            check(r == reg[i + 1], "register form", e->id, n, i, r, reg[i + 1]);
            at = ends[i];
        }
    }
    for (const KernelEntry* e : k.popcount) {
        const std::uint32_t bits = e->kernel(src, n32);
        check(bits == whole_bits, "kernel", e->id, n, 0, bits, whole_bits);
        at = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            const std::uint32_t piece = e->kernel(src + at, static_cast<std::uint32_t>(ends[i] - at));
            check(piece == piece_bits[i], "kernel", e->id, n, i, piece, piece_bits[i]);
            at = ends[i];
        }
    }

    // The library: the whole, extend and combine over the pieces.
    const std::uint32_t crc = crcpop_crc32c(src, n);
    check(crc == whole, "crcpop_crc32c", "library", n, 0, crc, whole);
    const std::uint64_t bits = crcpop_popcount(src, n);
    check(bits == whole_bits, "crcpop_popcount", "library", n, 0, bits, whole_bits);
    std::uint32_t extended = 0, combined = 0;
    at = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const std::size_t len = ends[i] - at;
        const std::uint32_t own = crcpop_crc32c(src + at, len);
        check(own == piece_crc[i], "crcpop_crc32c", "library", n, i, own, piece_crc[i]);
        extended = crcpop_crc32c_extend(extended, src + at, len);
        check(extended == ~reg[i + 1], "crcpop_crc32c_extend", "library", n, i, extended, ~reg[i + 1]);
        combined = crcpop_crc32c_combine(combined, piece_crc[i], len);
        check(combined == ~reg[i + 1], "crcpop_crc32c_combine", "library", n, i, combined, ~reg[i + 1]);
        at = ends[i];
    }

    // Zeros after the range: any 64-bit run by the references' GF(2) shift, a short one also bit
    // by bit.
    std::uint64_t run = in.word(20, 8);
    if ((in.header[5] & 0x20u) != 0) {
        run %= short_zeros;
        const std::uint32_t bitwise = ~reference_crc32c_register(reg.back(), zeros.data(), run);
        const std::uint32_t z = crcpop_crc32c_zeros(whole, run);
        check(z == bitwise, "crcpop_crc32c_zeros", "library", run, 0, z, bitwise);
    }
    const std::uint32_t shifted = ~reference_register_over_zeros(reg.back(), run);
    const std::uint32_t z64 = crcpop::crc32c_zeros(whole, run);
    check(z64 == shifted, "crcpop::crc32c_zeros", "library", run, 0, z64, shifted);
    if (run <= SIZE_MAX) {
        const std::uint32_t z = crcpop_crc32c_zeros(whole, static_cast<std::size_t>(run));
        check(z == shifted, "crcpop_crc32c_zeros", "library", run, 0, z, shifted);
    }

    // The copies: every copy kernel and crcpop_crc32c_copy, over the whole range and then the
    // pieces, into a destination of their own, placed and fenced as the range is; before each
    // copy its bytes are canaries again, so that a byte it leaves unwritten shows.
    std::uint8_t* const dst = spot(destination, n, in.word(3, 2) % max_offset, (in.header[5] & 2u) != 0);
    static const std::vector<std::uint8_t> canaries = [] {
        std::vector<std::uint8_t> c(destination.size);
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>((i * 131 + 17) ^ 0x5A);
        return c;
    }();
    const std::size_t dst_at = static_cast<std::size_t>(dst - destination.first);
    ASAN_UNPOISON_MEMORY_REGION(destination.first, destination.size);
    std::memcpy(destination.first, canaries.data(), destination.size);
    fence(destination, dst, n);
    const auto fresh = [&] { std::memcpy(dst, canaries.data() + dst_at, n); };
    const auto copied = [&](const char* id) {
        if (std::memcmp(dst, src, n) != 0) bytes_differ("the copy's bytes differ", id, n, dst, src, n);
    };
    for (const KernelEntry* e : k.copy) {
        fresh();
        const std::uint32_t r = e->copy_kernel(dst, src, n32, 0xFFFFFFFFu);
        check(r == reg.back(), "copy", e->id, n, 0, r, reg.back());
        copied(e->id);
        fresh();
        at = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            const std::uint32_t piece =
                e->copy_kernel(dst + at, src + at, static_cast<std::uint32_t>(ends[i] - at), reg[i]);
            check(piece == reg[i + 1], "copy over pieces", e->id, n, i, piece, reg[i + 1]);
            at = ends[i];
        }
        copied(e->id);
    }
    fresh();
    std::uint32_t copy_crc = 0;
    at = 0;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        copy_crc = crcpop_crc32c_copy(dst + at, src + at, ends[i] - at, copy_crc);
        check(copy_crc == ~reg[i + 1], "crcpop_crc32c_copy", "library", n, i, copy_crc, ~reg[i + 1]);
        at = ends[i];
    }
    copied("crcpop_crc32c_copy");
    // The bytes of the destination's first granule below it, which no poison covers, and the rest.
    ASAN_UNPOISON_MEMORY_REGION(destination.first, destination.size);
    if (std::memcmp(destination.first, canaries.data(), dst_at) != 0) {
        bytes_differ("below the destination", "a copy", n, destination.first, canaries.data(), dst_at);
    }
    if (std::memcmp(dst + n, canaries.data() + dst_at + n, destination.size - dst_at - n) != 0) {
        bytes_differ("above the destination", "a copy", n, dst + n, canaries.data() + dst_at + n,
                     destination.size - dst_at - n);
    }

    // Nothing wrote to the range.
    if (std::memcmp(src, range.data(), n) != 0)
        bytes_differ("the range was written", "a kernel", n, src, range.data(), n);
    return 0;
}
