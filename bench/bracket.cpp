// SPDX-License-Identifier: BSD-3-Clause
// Prints report rows for a kernel that does nothing, timed by the report's own measure_row:
// each cell is then the cost of the measurement bracket alone (two CPUID-serialised counter
// reads, the call through the pointer and the return), which every real cell also contains.
// On a virtual machine the first rows of a fresh process often run slower, so there are
// several rows, and the reader of this output skips the first ones.
#include <cstdint>

#include "report/platform.h"
#include "report/sample.h"

namespace {

__attribute__((noinline)) std::uint32_t null_kernel(const std::uint8_t*, std::uint32_t) { return 0; }

}  // namespace

int main() {
    fill_sample_buffer();
    pin_to_processor_0();
    for (int row = 0; row < 10; ++row) measure_row("Null", null_kernel);
    return 0;
}
