// SPDX-License-Identifier: BSD-3-Clause
// Our kernels, one entry each: what every tool, test and the library know of them. Constant, so
// that the library picks its servable entries out of it when it is compiled and links none of
// the others (src/lib/servable.h). Each kernel is declared once, in a row of portable_kernels.def
// or of its instruction set's kernels.def, which the build reads as well (cmake/kernels.cmake);
// each entry's needs are its code's instruction-set target (kernel/targets.h), and its block
// lengths the kernel's own constants, from the headers x86/our_kernels.h or arm/our_kernels.h
// include.
#pragma once

#if defined(__aarch64__)
#include "catalogue/arm/our_kernels.h"
#define CRCPOP_ARCH_KERNELS "catalogue/arm/kernels.def"
#else
#include "catalogue/x86/our_kernels.h"
#define CRCPOP_ARCH_KERNELS "catalogue/x86/kernels.def"
#endif
#include "catalogue/declared_kernels.h"
