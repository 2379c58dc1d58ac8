// SPDX-License-Identifier: BSD-3-Clause
// Copies with CRC-32C on 64-byte vectors: crc32c_avx512_vpclmul's four accumulators over 256
// bytes a turn, each 64-byte load stored to the destination as it is folded. The range is
// taken in whole turns from its start, the accumulators' lanes moved to the last turn's end and
// reduced; the rest (under a turn), and ranges shorter than one, are copy_vpclmul's steps.
#include "kernel/x86/avx512_intrinsics.h"

#include <algorithm>

#include "copy/x86/copy_fast.h"
#include "copy/x86/store_beside.h"
#include "crc32c/x86/crc32c_folding.h"
#include "crc32c/x86/zmm_fold.h"

namespace crcpop {

namespace copy512 {

namespace layout = crc32c_avx512_layout;

// A 64-byte store at any alignment, or a non-temporal one to a 64-byte boundary.
struct Store {
    [[gnu::always_inline]] static void put(std::uint8_t* d, __m512i v) { _mm512_storeu_si512(d, v); }
};
struct Stream {
    [[gnu::always_inline]] static void put(std::uint8_t* d, __m512i v) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d), v);
    }
};

// The register from reg over the `whole` bytes at src (a multiple of a turn, at least one),
// each vector stored at the same offset of dst as it is loaded.
template <typename S>
[[gnu::always_inline]] inline std::uint32_t turns(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t whole,
                                                  std::uint32_t reg) {
    __m512i a[4];
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
        a[i] = zmm::load64(src + 64 * i);
        S::put(dst + 64 * i, a[i]);
    }
    a[0] = _mm512_xor_epi64(a[0], zmm::in_first_word(reg));
    const __m512i k = zmm::key<zmm::turn_key>();
    for (std::uint32_t at = layout::turn; at != whole; at += layout::turn) {
#pragma GCC unroll 4
        for (unsigned i = 0; i < 4; ++i) {
            const __m512i v = zmm::load64(src + at + 64 * i);
            S::put(dst + at + 64 * i, v);
            a[i] = zmm::fold_add(a[i], k, v);
        }
    }
    return zmm::finish4(a[0], a[1], a[2], a[3]);
}

// The bytes after the whole turns, by copy_vpclmul's steps.
[[gnu::always_inline]] inline std::uint32_t rest(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n,
                                                 std::uint32_t reg) {
    return vpclmul::run(reg, src, n, copy::StoreBeside{dst, src});
}

}  // namespace copy512

std::uint32_t copy_avx512(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    const std::uint32_t whole = n & ~(copy512::layout::turn - 1);
    if (whole != 0) reg = copy512::turns<copy512::Store>(dst, src, whole, reg);
    return copy512::rest(dst + whole, src + whole, n - whole, reg);
}

// Up to the destination's first 64-byte boundary with ordinary stores, then the whole turns
// streamed, then the rest with ordinary stores again.
std::uint32_t copy_avx512_stream(std::uint8_t* dst, const std::uint8_t* src, std::uint32_t n, std::uint32_t reg) {
    const std::uint32_t head =
        std::min(n, static_cast<std::uint32_t>(0u - reinterpret_cast<std::uintptr_t>(dst)) & 63u);
    reg = copy512::rest(dst, src, head, reg);
    dst += head;
    src += head;
    n -= head;
    const std::uint32_t whole = n & ~(copy512::layout::turn - 1);
    if (whole != 0) reg = copy512::turns<copy512::Stream>(dst, src, whole, reg);
    reg = copy512::rest(dst + whole, src + whole, n - whole, reg);
    _mm_sfence();
    return reg;
}

}  // namespace crcpop
