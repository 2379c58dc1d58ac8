// SPDX-License-Identifier: BSD-3-Clause
#include "crc32c/x86/clmul_fold.h"
#include "probes.h"

using namespace crcpop;

void probe::crc32c_clmul_fold(const std::uint8_t* chunk, std::uint32_t bytes, std::uint8_t* folded) {
    const __m128i f = clmul::fold(clmul::load16(chunk), clmul::key(clmul::fold_constants(bytes)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), f);
}

std::uint32_t probe::crc32c_clmul_reduce(const std::uint8_t* chunk) { return clmul::reduce(clmul::load16(chunk)); }
