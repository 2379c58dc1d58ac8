// SPDX-License-Identifier: BSD-3-Clause
#pragma once

#include <cstdint>

#include "kernel/kernel.h"

// Prints both sections of the report; rows whose extension is missing from the given CPUID
// leaf 1 ECX word are replaced by their message line.
void print_report(std::uint32_t feature_bits);

// One row of the report: its label, its kernel, and the CPUID leaf 1 ECX bit that gates it
// (0: it runs on every processor).
struct ReportRow {
    const char* label;  // at most 15 characters: the width of the label field
    crcpop::Kernel kernel;
    std::uint32_t gate_bit;
};

struct ReportRows {
    const ReportRow* first;
    std::uint32_t size;
    const ReportRow* begin() const { return first; }
    const ReportRow* end() const { return first + size; }
};

// Each section's rows in print order: what print_report prints, exposed so that tests can hold
// every row to its catalogue entry.
ReportRows report_crc32c_rows();
ReportRows report_popcount_rows();
