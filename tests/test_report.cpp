// SPDX-License-Identifier: BSD-3-Clause
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "cpu/x86/cpuid.h"
#include "kernel_suite.h"
#include "reference.h"
#include "registry/registry.h"
#include "report/platform.h"
#include "report/report.h"
#include "report/sample.h"

namespace {

constexpr std::uint32_t ssse3_bit = 1u << 9;
constexpr std::uint32_t sse42_bit = 1u << 20;
constexpr std::uint32_t popcnt_bit = 1u << 23;

const std::vector<std::string> crc_table_rows = {"Ostrevane", "Tavinor", "Slicing-by-4", "Slicing-by-8"};
const std::vector<std::string> crc_instruction_rows = {"Hardware", "HardwareUnrl"};
const std::vector<std::string> popcount_plain_rows = {"Bit Hacks", "Table", "SSE2"};
const std::vector<std::string> popcount_popcnt_rows = {"Hardware", "HardwarePelrix", "HardwareUnrl"};
const std::vector<std::string> popcount_ssse3_rows = {"SSSE3"};

const std::string crc32_message = "CRC32 instruction is not supported on this processor";
const std::string popcnt_message = "POPCNT instruction is not supported on this processor";
const std::string pshufb_message = "PSHUFB instruction is not supported on this processor";

// What each line of the report should be: a header, a row with its label, a message, or empty.
struct Expected {
    enum Kind { header, row, message, empty } kind;
    std::string text;
};

std::vector<Expected> expected_lines(std::uint32_t bits) {
    std::vector<Expected> out;
    const auto rows = [&](const std::vector<std::string>& labels) {
        for (const std::string& label : labels) out.push_back({Expected::row, label});
    };
    out.push_back({Expected::header, ""});
    rows(crc_table_rows);
    if (bits & sse42_bit) {
        out.push_back({Expected::empty, ""});
        rows(crc_instruction_rows);
    } else {
        out.push_back({Expected::message, crc32_message});
    }
    out.push_back({Expected::empty, ""});
    out.push_back({Expected::empty, ""});
    out.push_back({Expected::header, ""});
    rows(popcount_plain_rows);
    out.push_back({Expected::empty, ""});
    if (bits & popcnt_bit) rows(popcount_popcnt_rows);
    else out.push_back({Expected::message, popcnt_message});
    if (bits & ssse3_bit) rows(popcount_ssse3_rows);
    else out.push_back({Expected::message, pshufb_message});
    out.push_back({Expected::empty, ""});
    out.push_back({Expected::empty, ""});
    return out;
}

std::vector<std::string> run_report(std::uint32_t bits) {
    testing::internal::CaptureStdout();
    print_report(bits);
    std::fflush(stdout);
    const std::string text = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the report must end with a line end";
    return lines;
}

constexpr int label_width = 15;
constexpr int cell_width = 19;
constexpr std::size_t line_width = label_width + 7 * cell_width;  // 148

void check_header(const std::string& line) {
    ASSERT_EQ(line.size(), line_width) << line;
    EXPECT_EQ(line.substr(0, label_width), std::string(label_width, ' '));
    for (int k = 0; k < 7; ++k) {
        const std::string field = line.substr(label_width + k * cell_width, cell_width);
        const std::string size = std::to_string(size_columns[k]);
        EXPECT_EQ(field, std::string(cell_width - size.size(), ' ') + size) << "column " << k;
    }
}

// Checks one row's layout and returns the seven results it shows.
std::vector<std::uint32_t> check_row(const std::string& line, const std::string& label) {
    std::vector<std::uint32_t> results;
    EXPECT_EQ(line.size(), line_width) << line;
    if (line.size() != line_width) return results;
    EXPECT_EQ(line.substr(0, label_width), label + std::string(label_width - label.size(), ' '));
    static const std::regex cell(R"( {0,7}[0-9]{1,8} \[ {0,7}([0-9a-f]{1,8})\])");
    for (int k = 0; k < 7; ++k) {
        const std::string text = line.substr(label_width + k * cell_width, cell_width);
        std::smatch match;
        EXPECT_TRUE(std::regex_match(text, match, cell)) << label << " column " << k << ": '" << text << "'";
        // The cell's closing bracket stands under the last digit of the column's size.
        EXPECT_EQ(text.back(), ']');
        results.push_back(match.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(match[1], nullptr, 16)));
    }
    return results;
}

// Runs the report for the given bits and checks every line, and every result against the reference.
void check_report(std::uint32_t bits) {
    const std::vector<std::string> lines = run_report(bits);
    const std::vector<Expected> expected = expected_lines(bits);
    ASSERT_EQ(lines.size(), expected.size());
    int section = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Expected& want = expected[i];
        switch (want.kind) {
            case Expected::header:
                ++section;
                check_header(lines[i]);
                break;
            case Expected::empty: EXPECT_EQ(lines[i], "") << "line " << i; break;
            case Expected::message: EXPECT_EQ(lines[i], want.text) << "line " << i; break;
            case Expected::row: {
                const std::vector<std::uint32_t> results = check_row(lines[i], want.text);
                for (std::size_t k = 0; k < results.size(); ++k) {
                    const std::uint8_t* const p = crcpop::sample_buffer + 1;
                    const std::uint32_t n = size_columns[k] - 1;
                    const std::uint32_t exact = section == 0 ? reference_crc32c(p, n) : reference_popcount(p, n);
                    EXPECT_EQ(results[k], exact) << want.text << " column " << k;
                }
                break;
            }
        }
    }
}

class Report : public testing::TestWithParam<std::uint32_t> {
protected:
    static void SetUpTestSuite() { prepare_program_state(); }
};

// Each combination of the three tested bits, alone and with every other bit set.
TEST_P(Report, ShowsTheRowsAndMessagesItsBitsCallFor) {
    const std::uint32_t bits = GetParam();
    if ((bits & ~read_cpu_feature_bits()) & (ssse3_bit | sse42_bit | popcnt_bit)) {
        GTEST_SKIP() << "this processor lacks an extension these bits would run";
    }
    check_report(bits);
    check_report(bits | ~(ssse3_bit | sse42_bit | popcnt_bit));
}

INSTANTIATE_TEST_SUITE_P(FeatureBits, Report,
                         testing::Values(0u, ssse3_bit, sse42_bit, popcnt_bit, ssse3_bit | sse42_bit,
                                         ssse3_bit | popcnt_bit, sse42_bit | popcnt_bit,
                                         ssse3_bit | sse42_bit | popcnt_bit));

// The extensions a processor has that reports nothing but this CPUID leaf 1 ECX bit: what a
// report gate means in the catalogue's terms.
crcpop::cpu::ExtensionSet extensions_of_gate(std::uint32_t gate_bit) {
    crcpop::cpu::CpuidWords w;
    w.max_leaf = 1;
    w.leaf1_ecx = gate_bit;
    return crcpop::cpu::decode(w).reported;
}

// Each report row is its catalogue entry: the same function, label and needs, and the
// entries with a report label are the report's rows, in print order.
TEST(ReportRows, AreTheirCatalogueEntries) {
    const struct {
        ReportRows rows;
        crcpop::Operation op;
    } sections[] = {{report_crc32c_rows(), crcpop::Operation::crc32c},
                    {report_popcount_rows(), crcpop::Operation::popcount}};
    std::vector<const crcpop::KernelEntry*> labelled;
    for (const crcpop::KernelEntry& e : crcpop::measured_kernels()) {
        if (e.report_label != nullptr) labelled.push_back(&e);
    }
    std::size_t next = 0;
    for (const auto& section : sections) {
        for (const ReportRow& row : section.rows) {
            ASSERT_LT(next, labelled.size()) << row.label << " has no catalogue entry";
            const crcpop::KernelEntry& e = *labelled[next++];
            SCOPED_TRACE(std::string("report row ") + row.label + ", catalogue entry " + e.id);
            EXPECT_STREQ(e.report_label, row.label);
            EXPECT_EQ(e.op, section.op);
            EXPECT_EQ(e.kernel, row.kernel);
            EXPECT_EQ(extension_names(e.needs), extension_names(extensions_of_gate(row.gate_bit)));
            EXPECT_EQ(e.owner, crcpop::Owner::ours);
        }
    }
    EXPECT_EQ(next, 13u);
    EXPECT_EQ(labelled.size(), next) << "an entry has a report label but no report row";
}

}  // namespace
