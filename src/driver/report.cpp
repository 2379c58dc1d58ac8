#include "report.h"

#include <cstdio>

#include "crc32c/crc32c.h"
#include "popcount/popcount.h"
#include "sample.h"

namespace {

constexpr std::uint32_t ssse3_bit = 1u << 9;
constexpr std::uint32_t sse42_bit = 1u << 20;
constexpr std::uint32_t popcnt_bit = 1u << 23;

constexpr BenchmarkRow crc_rows[] = {
    {"Ostrevane", crc32c_bytewise},
    {"Tavinor", crc32c_wordwise},
    {"Slicing-by-4", crc32c_slicing_by_4},
    {"Slicing-by-8", crc32c_slicing_by_8},
};

constexpr BenchmarkRow popcount_rows[] = {
    {"Bit Hacks", popcount_bithacks},
    {"Table", popcount_table},
    {"SSE2", popcount_sse2},
};

void print_header() {
    std::printf("%15c", ' ');
    for (const std::uint32_t size : size_columns) std::printf("%19d", static_cast<int>(size));
    std::printf("\n");
}

}  // namespace

void print_report(std::uint32_t feature_bits) {
    print_header();
    for (const BenchmarkRow& row : crc_rows) measure_row(row.label, row.kernel);
    if (feature_bits & sse42_bit) {
        std::printf("\n");
        measure_row("Hardware", crc32c_hw);
        measure_row("HardwareUnrl", crc32c_hw_unrolled);
    } else {
        std::printf("CRC32 instruction is not supported on this processor\n");
    }
    std::printf("\n\n");

    print_header();
    for (const BenchmarkRow& row : popcount_rows) measure_row(row.label, row.kernel);
    std::printf("\n");
    if (feature_bits & popcnt_bit) {
        measure_row("Hardware", popcount_hw);
        measure_row("HardwarePelrix", popcount_hw_aligned);
        measure_row("HardwareUnrl", popcount_hw_unrolled);
    } else {
        std::printf("POPCNT instruction is not supported on this processor\n");
    }
    if (feature_bits & ssse3_bit) {
        measure_row("SSSE3", popcount_ssse3);
    } else {
        std::printf("PSHUFB instruction is not supported on this processor\n");
    }
    std::printf("\n\n");
}
