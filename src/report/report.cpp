// SPDX-License-Identifier: BSD-3-Clause
#include "report.h"

#include <cstdio>

#include "crc32c/crc32c.h"
#include "popcount/popcount.h"
#include "sample.h"

namespace {

constexpr std::uint32_t ssse3_bit = 1u << 9;
constexpr std::uint32_t sse42_bit = 1u << 20;
constexpr std::uint32_t popcnt_bit = 1u << 23;

// print_report walks this table once per gate value, so rows sharing a gate stand together and the
// ungated ones come first; otherwise table order and print order would differ. A row with a gate
// that print_report does not ask for would not be printed.
constexpr ReportRow crc_rows[] = {
    {"Ostrevane", crcpop::crc32c_bytewise, 0},        {"Tavinor", crcpop::crc32c_wordwise, 0},
    {"Slicing-by-4", crcpop::crc32c_slicing_by_4, 0}, {"Slicing-by-8", crcpop::crc32c_slicing_by_8, 0},
    {"Hardware", crcpop::crc32c_hw, sse42_bit},       {"HardwareUnrl", crcpop::crc32c_hw_unrolled, sse42_bit},
};

constexpr ReportRow popcount_rows[] = {
    {"Bit Hacks", crcpop::popcount_bithacks, 0},
    {"Table", crcpop::popcount_table, 0},
    {"SSE2", crcpop::popcount_sse2, 0},
    {"Hardware", crcpop::popcount_hw, popcnt_bit},
    {"HardwarePelrix", crcpop::popcount_hw_aligned, popcnt_bit},
    {"HardwareUnrl", crcpop::popcount_hw_unrolled, popcnt_bit},
    {"SSSE3", crcpop::popcount_ssse3, ssse3_bit},
};

void print_header() {
    // 15 blanks match the label field of measure_row, and the 19 of each size match its "%8d
    // [%8x]": 8 + 2 + 8 + 1.
    std::printf("%15c", ' ');
    for (const std::uint32_t size : size_columns) std::printf("%19d", static_cast<int>(size));
    std::printf("\n");
}

// The section's rows with this gate, in table order.
template <std::size_t N>
void measure_rows(const ReportRow (&rows)[N], std::uint32_t gate_bit) {
    for (const ReportRow& row : rows) {
        // Equality, not a mask test: gate 0 picks the ungated rows alone.
        if (row.gate_bit == gate_bit) measure_row(row.label, row.kernel);
    }
}

}  // namespace

// The rows returned point into the constant table, so they stay valid for the whole run.
ReportRows report_crc32c_rows() { return {crc_rows, sizeof crc_rows / sizeof crc_rows[0]}; }
ReportRows report_popcount_rows() { return {popcount_rows, sizeof popcount_rows / sizeof popcount_rows[0]}; }

void print_report(std::uint32_t feature_bits) {
    print_header();
    measure_rows(crc_rows, 0);
    // The test comes before the calls because a kernel using an instruction the processor lacks
    // would raise an illegal-instruction fault.
    if (feature_bits & sse42_bit) {
        std::printf("\n");
        measure_rows(crc_rows, sse42_bit);
    } else {
        std::printf("CRC32 instruction is not supported on this processor\n");
    }
    std::printf("\n\n");

    print_header();
    measure_rows(popcount_rows, 0);
    std::printf("\n");
    if (feature_bits & popcnt_bit) {
        measure_rows(popcount_rows, popcnt_bit);
    } else {
        std::printf("POPCNT instruction is not supported on this processor\n");
    }
    // Tested apart from POPCNT, so either group can be replaced by its message while the other is
    // still timed.
    if (feature_bits & ssse3_bit) {
        measure_rows(popcount_rows, ssse3_bit);
    } else {
        std::printf("PSHUFB instruction is not supported on this processor\n");
    }
    std::printf("\n\n");
}
