// SPDX-License-Identifier: BSD-3-Clause
// --list's JSON, parsed and held to the catalogue: every entry with its fields, and, given a
// processor's features, what it lacks told apart as CPUID (or HWCAP) bit or OS state. An entry
// whose text needs escapes or is not UTF-8, held to the JSON and the CSV written out here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "registry/registry.h"
#include "sweep/list.h"

namespace {

using crcpop::cpu::Extension;
using crcpop::cpu::set_of;
using nlohmann::json;

std::vector<const crcpop::KernelEntry*> every_entry() {
    std::vector<const crcpop::KernelEntry*> all;
    for (const crcpop::KernelEntry& e : crcpop::measured_kernels()) all.push_back(&e);
    return all;
}

std::vector<std::string> names_of(crcpop::cpu::ExtensionSet set) {
    std::vector<std::string> names;
    for (unsigned e = 0; e < static_cast<unsigned>(Extension::count); ++e) {
        if ((set & crcpop::cpu::bit(static_cast<Extension>(e))) != 0) {
            names.emplace_back(crcpop::cpu::extension_name(static_cast<Extension>(e)));
        }
    }
    return names;
}

TEST(ListJson, ListsEveryEntryWithItsFields) {
    const crcpop::cpu::Features here = crcpop::cpu::detect();
    const std::string text = crcpop::sweep::list_json(every_entry(), here);
    const json doc = json::parse(text);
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
        EXPECT_EQ(row.at("runs"), here.can_run(e.needs));
        EXPECT_TRUE(row.at("library_serves").is_boolean());
    }
    // One entry to a line, between the document's opening and closing lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(rows.size()) + 2);
}

TEST(ListJson, SaysWhatThisProcessorLacks) {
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
    const json doc = json::parse(crcpop::sweep::list_json(every_entry(), here));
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

// An id with a quote, a backslash and control characters, and a method with a quote, a comma,
// valid UTF-8 (U+00D7) and bytes that are not UTF-8 (a lone 0xFF, a sequence cut short): the
// JSON escapes the first, keeps the UTF-8 as it is and replaces the rest with U+FFFD, still one
// entry to a line; the CSV quotes the id and doubles the quotes.
TEST(ListJson, EscapesNamesAndReplacesWhatIsNotUtf8) {
    crcpop::KernelEntry odd{};
    odd.id = "odd\"id\\\n\x01";
    odd.op = crcpop::Operation::crc32c;
    odd.method = "say \"hi\", 2\xC3\x97 \xFF then \xE2\x82";
    odd.kernel = [](const std::uint8_t*, std::uint32_t) { return std::uint32_t{0}; };
    const crcpop::cpu::Features here = crcpop::cpu::detect();

    const std::string text = crcpop::sweep::list_json({&odd}, here);
    EXPECT_EQ(text,
              "{\"kernels\": [\n"
              "  {\"id\": \"odd\\\"id\\\\\\n\\u0001\", \"report_label\": null, \"op\": \"crc32c\", \"needs\": [], "
              "\"method\": \"say \\\"hi\\\", 2\xC3\x97 \xEF\xBF\xBD then \xEF\xBF\xBD\", \"reach\": \"exact\", "
              "\"reach_unit\": 1, \"blocks\": [], \"owner\": \"ours\", \"servable\": false, \"register_form\": false, "
              "\"runs\": true, \"missing_in_cpu\": [], \"missing_os_state\": [], \"library_serves\": false}\n"
              "]}\n");
    const json doc = json::parse(text);  // strict: it throws on bytes that are not UTF-8
    EXPECT_EQ(doc.at("kernels").at(0).at("id"), odd.id);

    EXPECT_EQ(crcpop::sweep::format_list(crcpop::sweep::Format::csv, {&odd}, here),
              "kernel,op,owner,method,needs,reach,runnable,library_serves\n"
              "\"odd\"\"id\\\n\x01\",crc32c,ours,\"say \"\"hi\"\", 2\xC3\x97 \xFF then "
              "\xE2\x82\",\"none\",exact,\"yes\",no\n");
}

}  // namespace
