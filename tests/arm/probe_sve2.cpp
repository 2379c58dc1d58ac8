// SPDX-License-Identifier: BSD-3-Clause
#include <arm_sve.h>

#include "probe_instructions.h"

std::uint64_t probe_sve2_eor3(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return svlastb_u64(svptrue_b64(), sveor3_u64(svdup_n_u64(a), svdup_n_u64(b), svdup_n_u64(c)));
}
