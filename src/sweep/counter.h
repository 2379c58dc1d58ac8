// SPDX-License-Identifier: BSD-3-Clause
// The counter-reading primitives of the instruction set this build is for: read_counter(),
// read_counter_fenced(), dependent_adds() and independent_adds(), with the bracket macros.
#pragma once

#if defined(__aarch64__)
#include "sweep/arm/counter.h"
#else
#include "sweep/x86/counter.h"
#endif
