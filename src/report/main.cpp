// SPDX-License-Identifier: BSD-3-Clause
// crcpop: times CRC-32C and population-count kernels in time-stamp-counter cycles.
#include "crc32c/crc32c.h"
#include "platform.h"
#include "report.h"
#include "sample.h"

int main() {
    crcpop::build_crc_table();
    crcpop::build_slicing_tables();
    fill_sample_buffer();
    // The feature bits are read before pinning; every measurement comes after it.
    const std::uint32_t cpu_feature_bits = read_cpu_feature_bits();
    pin_to_processor_0();
    print_report(cpu_feature_bits);
    return 0;
}
