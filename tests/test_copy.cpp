// SPDX-License-Identifier: BSD-3-Clause
// The copies with CRC-32C: ours, the library's and the peers'. Those with a CRC-32C take the
// suites every operation shares (CatalogueKernel's run() copies into a scratch destination and
// holds it to the source); every copy then against the references here, over both of its ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "guarded.h"
#include "kernel_suite.h"
#include "reference.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

using crcpop::KernelEntry;
using crcpop::Operation;

std::vector<const KernelEntry*> copies_with_crc() {
    std::vector<const KernelEntry*> out;
    for (const KernelEntry* e : entries_of(Operation::copy)) {
        if (!e->copy_alone) out.push_back(e);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Copy, CatalogueKernel, testing::ValuesIn(copies_with_crc()), entry_test_name);

std::uint8_t canary(std::size_t i) { return static_cast<std::uint8_t>(0x3C ^ (i * 41)); }

class CopyEntry : public CatalogueKernel {
protected:
    std::uint32_t copy(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) const {
        return entry().copy_kernel(dst, src, n, reg);
    }
    // What the copy must return from reg: the register after the bytes, or, for memcpy alone,
    // reg itself.
    std::uint32_t wanted(std::uint32_t reg_after, std::uint32_t reg) const {
        return entry().copy_alone ? reg : reg_after;
    }
};

// Every length to 1,100 from each of 16 source offsets to each of 16 destination offsets, the
// destination in a buffer of canaries: after each copy its bytes are the source's, the bytes
// around them still canaries, and at the end the source is as it was.
TEST_P(CopyEntry, EveryLengthAtSixteenOffsetsOfBothRanges) {
    const std::uint32_t longest = light_selection() ? 300 : 1100;
    const std::vector<std::uint32_t> offsets = light_selection() ? std::vector<std::uint32_t>{0, 1, 7, 15} : [] {
        std::vector<std::uint32_t> all(16);
        for (std::uint32_t i = 0; i < 16; ++i) all[i] = i;
        return all;
    }();
    constexpr std::size_t margin = 64;
    std::vector<std::uint8_t> source(64 + 16 + longest), pristine;
    fill_random(source.data(), source.size(), 11);
    pristine = source;
    std::vector<std::uint8_t> destination(64 + margin + 16 + longest + margin);
    const auto aligned = [](std::vector<std::uint8_t>& v) {
        return v.data() + (64 - reinterpret_cast<std::uintptr_t>(v.data()) % 64) % 64;
    };
    std::uint8_t* const src_base = aligned(source);
    std::uint8_t* const dst_base = aligned(destination) + margin;
    const std::uint8_t* const dst_end = destination.data() + destination.size();
    for (std::size_t i = 0; i < destination.size(); ++i) destination[i] = canary(i);
    const auto is_canary = [&](const std::uint8_t* q) {
        return *q == canary(static_cast<std::size_t>(q - destination.data()));
    };
    for (const std::uint32_t so : offsets) {
        const std::uint8_t* const src = src_base + so;
        std::uint32_t reg = 0xFFFFFFFFu;  // the reference's register over src's first n bytes
        for (std::uint32_t n = 0; n <= longest; ++n) {
            if (n != 0) reg = reference_crc32c_register(reg, src + n - 1, 1);
            for (const std::uint32_t d : offsets) {
                std::uint8_t* const dst = dst_base + d;
                const std::uint32_t got = copy(dst, src, n, 0xFFFFFFFFu);
                ASSERT_EQ(got, wanted(reg, 0xFFFFFFFFu))
                    << "source offset " << so << ", destination offset " << d << ", length " << n;
                ASSERT_EQ(std::memcmp(dst, src, n), 0)
                    << "source offset " << so << ", destination offset " << d << ", length " << n;
                for (std::size_t i = 1; i <= margin; ++i) {
                    ASSERT_TRUE(is_canary(dst - i) && is_canary(dst + n - 1 + i))
                        << "a byte beside the destination changed: source offset " << so << ", destination offset " << d
                        << ", length " << n << ", " << i << " bytes out";
                }
                // Back to canaries for the next copy.
                for (std::uint32_t i = 0; i < n; ++i)
                    dst[i] = canary(static_cast<std::size_t>(dst + i - destination.data()));
            }
        }
        for (const std::uint8_t* q = destination.data(); q < dst_end; ++q) {
            ASSERT_TRUE(is_canary(q)) << "a byte " << q - dst_base << " from the destinations changed, source offset "
                                      << so;
        }
    }
    EXPECT_EQ(source, pristine) << "the source was written";
}

// From any register, over pieces: the copy continues a CRC-32C as the register forms do.
TEST_P(CopyEntry, ContinuesFromAnyRegisterOverPieces) {
    constexpr std::uint32_t size = 1 << 16;
    std::vector<std::uint8_t> source(size), destination(size);
    fill_random(source.data(), size, 12);
    std::mt19937 gen(13);
    for (int trial = 0; trial < (light_selection() ? 4 : 40); ++trial) {
        std::fill(destination.begin(), destination.end(), std::uint8_t{0x5A});
        const std::uint32_t start = static_cast<std::uint32_t>(gen());
        std::uint32_t reg = start, want = start;
        for (std::uint32_t at = 0; at < size;) {
            const std::uint32_t limit = (gen() % 4 == 0) ? 9000 : 300;
            const std::uint32_t piece = std::min<std::uint32_t>(static_cast<std::uint32_t>(gen() % limit), size - at);
            reg = copy(destination.data() + at, source.data() + at, piece, reg);
            want = wanted(reference_crc32c_register(want, source.data() + at, piece), want);
            ASSERT_EQ(reg, want) << "trial " << trial << ", piece of " << piece << " at " << at;
            at += piece;
        }
        ASSERT_EQ(destination, source) << "trial " << trial;
    }
}

// Each range flush against an inaccessible page, at either edge of its window, the source's
// window read-only: a load outside the source, or a store outside the destination or into the
// source, faults.
TEST_P(CopyEntry, TouchesOnlyItsRangesAtGuardedPageEdges) {
    std::uint8_t* const src_window = guarded_window(0);
    std::uint8_t* const dst_window = guarded_window(1);
    fill_random(src_window, guarded_window_size, 14);
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (const std::uint32_t n : block_edge_lengths(entry(), 3)) {
        if (n > 300 && n <= guarded_window_size) lengths.push_back(n);
    }
    lengths.push_back(guarded_window_size);
    guard_against_writes(0, true);
    for (const std::uint32_t n : lengths) {
        const std::uint8_t* const sources[] = {src_window, src_window + guarded_window_size - n};
        std::uint8_t* const destinations[] = {dst_window, dst_window + guarded_window_size - n};
        for (const std::uint8_t* src : sources) {
            const std::uint32_t want = reference_crc32c_register(0xFFFFFFFFu, src, n);
            for (std::uint8_t* dst : destinations) {
                std::memset(dst_window, 0xEE, guarded_window_size);
                const std::uint32_t got = copy(dst, src, n, 0xFFFFFFFFu);
                EXPECT_EQ(got, wanted(want, 0xFFFFFFFFu)) << "length " << n;
                EXPECT_EQ(std::memcmp(dst, src, n), 0) << "length " << n;
                const bool rest_untouched =
                    std::all_of(dst_window, dst, [](std::uint8_t b) { return b == 0xEE; }) &&
                    std::all_of(dst + n, dst_window + guarded_window_size, [](std::uint8_t b) { return b == 0xEE; });
                ASSERT_TRUE(rest_untouched) << "a byte of the destination's window beside it changed, length " << n;
            }
        }
    }
    guard_against_writes(0, false);
}

#if defined(__SANITIZE_ADDRESS__)
// The destination flush against the end of a heap block, the block's bytes below it poisoned as
// far as the 8-byte granules allow: a store of one byte outside it is caught, also where no page
// edge is near.
TEST_P(CopyEntry, StoresExactlyItsRangeUnderAddressSanitizer) {
    constexpr std::uint32_t longest = 300;
    std::vector<std::uint8_t> source(longest);
    fill_random(source.data(), source.size(), 15);
    for (std::uint32_t offset = 0; offset < 64; ++offset) {
        std::uint32_t reg = 0xFFFFFFFFu;
        for (std::uint32_t n = 0; n <= longest; ++n) {
            if (n != 0) reg = reference_crc32c_register(reg, &source[n - 1], 1);
            auto* const block = static_cast<std::uint8_t*>(std::malloc(std::max(offset + n, 1u)));
            ASSERT_NE(block, nullptr);
            ASAN_POISON_MEMORY_REGION(block, offset);
            const std::uint32_t got = copy(block + offset, source.data(), n, 0xFFFFFFFFu);
            const bool same = std::memcmp(block + offset, source.data(), n) == 0;
            ASAN_UNPOISON_MEMORY_REGION(block, offset);
            std::free(block);
            ASSERT_EQ(got, wanted(reg, 0xFFFFFFFFu)) << "offset " << offset << ", length " << n;
            ASSERT_TRUE(same) << "offset " << offset << ", length " << n;
        }
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Copy, CopyEntry, testing::ValuesIn(entries_of(Operation::copy)), entry_test_name);

}  // namespace
