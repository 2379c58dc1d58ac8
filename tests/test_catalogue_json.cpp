// SPDX-License-Identifier: BSD-3-Clause
// The catalogue's JSON, read back with an independent parser: every entry with its fields,
// and, given a processor's features, what it lacks told apart as CPUID (or HWCAP) bit or OS
// state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_json.h"
#include "registry/registry.h"

namespace {

using crcpop::cpu::Extension;
using crcpop::cpu::set_of;
using nlohmann::json;

std::vector<std::string> names_of(crcpop::cpu::ExtensionSet set) {
    std::vector<std::string> names;
    for (unsigned e = 0; e < static_cast<unsigned>(Extension::count); ++e) {
        if ((set & crcpop::cpu::bit(static_cast<Extension>(e))) != 0) {
            names.emplace_back(crcpop::cpu::extension_name(static_cast<Extension>(e)));
        }
    }
    return names;
}

TEST(CatalogueJson, ListsEveryEntryWithItsFields) {
    const json doc = json::parse(crcpop::catalogue_json(crcpop::measured_kernels(), nullptr));
    const json& rows = doc.at("kernels");
    ASSERT_EQ(rows.size(), crcpop::measured_kernels().size);
    std::size_t i = 0;
    for (const crcpop::KernelEntry& e : crcpop::measured_kernels()) {
        const json& row = rows.at(i++);
        SCOPED_TRACE(e.id);
        EXPECT_EQ(row.at("id"), e.id);
        if (e.report_label != nullptr) {
            EXPECT_EQ(row.at("report_label"), e.report_label);
        } else {
            EXPECT_TRUE(row.at("report_label").is_null());
        }
        EXPECT_EQ(row.at("op"), crcpop::operation_name(e.op));
        EXPECT_EQ(row.at("needs").get<std::vector<std::string>>(), names_of(e.needs));
        EXPECT_EQ(row.at("method"), e.method);
        EXPECT_EQ(row.at("reach"), crcpop::reach_name(e.reach));
        EXPECT_EQ(row.at("reach_unit"), e.reach_unit);
        std::vector<std::uint32_t> blocks;
        for (int b = 0; b < crcpop::max_blocks && e.blocks[b] != 0; ++b) blocks.push_back(e.blocks[b]);
        EXPECT_EQ(row.at("blocks").get<std::vector<std::uint32_t>>(), blocks);
        EXPECT_EQ(row.at("owner"), crcpop::owner_name(e.owner));
        EXPECT_EQ(row.at("servable"), e.servable);
        EXPECT_EQ(row.at("register_form"), e.register_kernel != nullptr);
        EXPECT_FALSE(row.contains("runs"));  // no processor asked about
    }
}

TEST(CatalogueJson, SaysWhatThisProcessorLacks) {
    struct Case {
        const char* id;
        bool runs;
        std::vector<std::string> in_cpu, os_state;
    };
    crcpop::cpu::Features here;
#if defined(__aarch64__)
    // CRC32 present, PMULL and SVE missing from HWCAP; on Arm nothing is reported without its
    // state, so nothing shows as missing OS state.
    here.reported = here.usable = set_of(Extension::asimd, Extension::crc32);
    const Case cases[] = {
        {"crc32c_bytewise", true, {}, {}},
        {"crc32c_arm_crc", true, {}, {}},
        {"crc32c_arm_3way", false, {"PMULL"}, {}},
        {"popcount_sve", false, {"SVE"}, {}},
    };
#else
    // SSSE3 present; POPCNT missing from CPUID; SSE4.2 reported but, for the test's sake, not
    // usable, so it shows as missing OS state.
    here.reported = set_of(Extension::sse2, Extension::sse3, Extension::ssse3, Extension::sse42);
    here.usable = set_of(Extension::sse2, Extension::sse3, Extension::ssse3);
    const Case cases[] = {
        {"crc32c_bytewise", true, {}, {}},
        {"popcount_ssse3", true, {}, {}},
        {"popcount_hw", false, {"POPCNT"}, {}},
        {"crc32c_hw", false, {}, {"SSE4.2"}},
    };
#endif
    const json doc = json::parse(crcpop::catalogue_json(crcpop::measured_kernels(), &here));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const json* row = nullptr;
        for (const json& r : doc.at("kernels")) {
            if (r.at("id") == c.id) row = &r;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->at("runs"), c.runs);
        EXPECT_EQ(row->at("missing_in_cpu").get<std::vector<std::string>>(), c.in_cpu);
        EXPECT_EQ(row->at("missing_os_state").get<std::vector<std::string>>(), c.os_state);
    }
}

}  // namespace
