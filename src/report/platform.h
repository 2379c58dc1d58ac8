// SPDX-License-Identifier: BSD-3-Clause
// The few processor and operating-system services the report needs.
#pragma once

#include <cstdint>

// ECX of CPUID leaf 1: bit 9 SSSE3, bit 20 SSE4.2, bit 23 POPCNT.
std::uint32_t read_cpu_feature_bits();

// Keeps the calling thread on logical processor 0, so that both counter readings of a
// sample come from the same processor. A failure leaves the thread unpinned.
void pin_to_processor_0();
