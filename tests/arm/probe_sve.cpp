// SPDX-License-Identifier: BSD-3-Clause
#include <arm_sve.h>

#include "probe_instructions.h"

std::uint64_t probe_sve_bytes() { return svcntb(); }
