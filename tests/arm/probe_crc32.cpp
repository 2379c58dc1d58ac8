// SPDX-License-Identifier: BSD-3-Clause
#include <arm_acle.h>

#include "probe_instructions.h"

std::uint32_t probe_crc32cx(std::uint32_t crc, std::uint64_t word) { return __crc32cd(crc, word); }
