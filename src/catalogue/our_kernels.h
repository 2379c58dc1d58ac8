// SPDX-License-Identifier: BSD-3-Clause
// Our kernels, one entry each: what every tool, test and the library know of them. Constant, so
// that the library picks its servable entries out of it when it is compiled and links none of
// the others (src/lib/servable.h). Each instruction set has its table (x86/our_kernels.h,
// arm/our_kernels.h), the portable entries (portable_kernels.h) in their places; each entry's
// needs are its code's instruction-set target (kernel/targets.h, from the target's one
// declaration in CMake), and its block lengths the kernel's own constants.
#pragma once

#if defined(__aarch64__)
#include "catalogue/arm/our_kernels.h"
#else
#include "catalogue/x86/our_kernels.h"
#endif
