// SPDX-License-Identifier: BSD-3-Clause
#include "crc32c/x86/crc32c_fused_join.h"
#include "probes.h"

using namespace crcpop;

std::uint32_t probe::crc32c_fused_shift(std::uint32_t r, std::uint32_t chains_after) {
    const __m128i w = chains_after == 2 ? fused::shift_word<2 * crc32c_fused_layout::stretch>(r)
                                        : fused::shift_word<crc32c_fused_layout::stretch>(r);
#if defined(__x86_64__)
    return static_cast<std::uint32_t>(_mm_crc32_u64(0, static_cast<std::uint64_t>(_mm_cvtsi128_si64(w))));
#else
    return _mm_crc32_u32(_mm_crc32_u32(0, static_cast<std::uint32_t>(_mm_cvtsi128_si32(w))),
                         static_cast<std::uint32_t>(_mm_extract_epi32(w, 1)));
#endif
}
