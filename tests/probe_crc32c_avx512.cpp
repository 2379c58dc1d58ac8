// SPDX-License-Identifier: BSD-3-Clause
#include "kernel/x86/avx512_intrinsics.h"

#include "crc32c/x86/zmm_fold.h"
#include "probes.h"

using namespace crcpop;

void probe::crc32c_avx512_fold(const std::uint8_t* vector, std::uint32_t bytes, bool to_end, std::uint8_t* folded) {
    const zmm::Key512 k = to_end ? zmm::lanes_to_end(bytes) : zmm::uniform(bytes);
    _mm512_storeu_si512(folded, zmm::fold(zmm::load64(vector), _mm512_loadu_si512(k.q)));
}

std::uint32_t probe::crc32c_avx512_times(std::uint32_t c, std::int64_t e) {
    return zmm::times(c, zmm::times_by_crc32_step(e));
}

std::uint32_t probe::crc32c_avx512_times_by(std::uint32_t c, std::uint32_t k) { return zmm::times(c, k); }

std::uint32_t probe::crc32c_avx512_inject(std::uint32_t c, std::uint32_t window, std::uint32_t head) {
    static constexpr auto t64 = zmm::head_injection<64>();
    static constexpr auto t128 = zmm::head_injection<128>();
    static constexpr auto t256 = zmm::head_injection<256>();
    const std::uint32_t k = window == 64 ? t64[head] : window == 128 ? t128[head] : t256[head];
    return zmm::times(c, k);
}
