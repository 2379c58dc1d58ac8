// SPDX-License-Identifier: BSD-3-Clause
// The dispatch's size class on its hot paths, read from the exponent of n as a double: BSR costs
// AMD processors several micro-ops, which a conversion and a shift do not (2-3 ticks a call
// against the VEX kernels in crcpop-sweep's batch mode). Exact below 2^31 in the 32-bit builds
// and 2^53 in the x86-64 build; larger lengths (negative as signed) give a class above every
// slot's, which sends them to the long paths.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace crcpop {

[[gnu::always_inline]] inline std::size_t fast_size_class(std::size_t n) {
#if defined(__x86_64__)
    const __m128d d = _mm_cvtsi64_sd(_mm_setzero_pd(), static_cast<long long>(n | 1));
#else
    const __m128d d = _mm_cvtsi32_sd(_mm_setzero_pd(), static_cast<int>(n | 1));
#endif
    const auto exponent = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(_mm_castpd_si128(d), 52)));
    return static_cast<std::size_t>(exponent) - 1023;
}

}  // namespace crcpop
