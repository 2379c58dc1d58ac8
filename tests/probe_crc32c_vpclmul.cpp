// SPDX-License-Identifier: BSD-3-Clause
#include "crc32c/x86/vpclmul_fold.h"
#include "probes.h"

using namespace crcpop;

void probe::crc32c_vpclmul_fold(const std::uint8_t* chunks, std::uint32_t bytes, std::uint8_t* folded) {
    const __m256i f = vpclmul::fold(vpclmul::load32(chunks), vpclmul::key(clmul::fold_constants(bytes)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(folded), f);
}
