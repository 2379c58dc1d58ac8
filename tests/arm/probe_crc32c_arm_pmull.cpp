// SPDX-License-Identifier: BSD-3-Clause
#include "crc32c/arm/pmull_fold.h"
#include "probes_arm.h"

using namespace crcpop;

void probe::crc32c_arm_pmull_fold(const std::uint8_t* chunk, std::uint32_t bytes, std::uint8_t* folded) {
    vst1q_u8(folded, pmull::fold(pmull::load16(chunk), pmull::key(clmul::fold_constants(bytes))));
}

std::uint32_t probe::crc32c_arm_pmull_reduce(const std::uint8_t* chunk) { return pmull::reduce(pmull::load16(chunk)); }
