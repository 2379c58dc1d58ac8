#pragma once

#include <cstdint>

// Prints both sections of the report; rows whose extension is missing from the given CPUID
// leaf 1 ECX word are replaced by their message line.
void print_report(std::uint32_t feature_bits);
