// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "catalogue/extension_names.h"
#include "lib/choose.h"
#include "registry/registry.h"

namespace crcpop::sweep {

namespace {

// The names, each with where the processor reports it (CPUID, or Linux's HWCAP words).
std::string names_with_bits(cpu::ExtensionSet set) {
    std::string text;
    cpu::for_each_extension(set, [&](cpu::Extension e) {
        if (!text.empty()) text += ", ";
        const cpu::FeatureBit where = cpu::feature_bit(e);
        text += std::string(cpu::extension_name(e)) + " (" + where.word + " bit " + std::to_string(where.bit) + ")";
    });
    return text;
}

std::string needs_text(cpu::ExtensionSet set) { return extension_names(set, ", ", "none"); }

// A CSV field in quotes, a quote within it doubled. The free-text columns are always quoted;
// an id only when it holds a separator, a quote or a line break (ours never do).
std::string csv_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string csv_id(std::string_view id) {
    return id.find_first_of(",\"\r\n") == std::string_view::npos ? std::string(id) : csv_quoted(id);
}

using Json = nlohmann::ordered_json;

// Names in the order of cpu::Extension, so the same set always prints the same.
Json extensions_json(cpu::ExtensionSet set) {
    Json names = Json::array();
    cpu::for_each_extension(set, [&](cpu::Extension e) { names.push_back(cpu::extension_name(e)); });
    return names;
}

Json entry_json(const KernelEntry& e, const cpu::Features& f) {
    Json j;
    j["id"] = e.id;
    j["report_label"] = e.report_label != nullptr ? Json(e.report_label) : Json(nullptr);
    j["op"] = operation_name(e.op);
    j["needs"] = extensions_json(e.needs);
    j["method"] = e.method;
    j["reach"] = reach_name(e.reach);
    j["reach_unit"] = e.reach_unit;
    Json blocks = Json::array();
    for (int i = 0; i < max_blocks && e.blocks[i] != 0; ++i) blocks.push_back(e.blocks[i]);
    j["blocks"] = blocks;
    j["owner"] = owner_name(e.owner);
    j["servable"] = e.servable;
    j["register_form"] = e.register_kernel != nullptr;
    j["runs"] = f.can_run(e.needs);
    j["missing_in_cpu"] = extensions_json(f.missing_in_cpu(e.needs));
    j["missing_os_state"] = extensions_json(f.missing_os_state(e.needs));
    j["library_serves"] = library_serves(e, f);
    return j;
}

// One entry to a line, with a space after each comma and colon, so that a reader can scan the
// list as it scans the table; the values and names are nlohmann-json's to write. An id or
// method that is not UTF-8 is replaced (U+FFFD) rather than writing a document no reader parses.
void append_one_line(std::string& out, const Json& v) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : v.items()) {
            if (!first) out += ", ";
            first = false;
            out += Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            append_one_line(out, value);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i != 0) out += ", ";
            append_one_line(out, v[i]);
        }
        out += ']';
    } else {
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

}  // namespace

std::string list_json(const std::vector<const KernelEntry*>& kernels, const cpu::Features& f) {
    std::string out = "{\"kernels\": [";
    bool first = true;
    for (const KernelEntry* e : kernels) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        append_one_line(out, entry_json(*e, f));
    }
    out += "\n]}\n";
    return out;
}

std::string runnable_text(const KernelEntry& e, const cpu::Features& f) {
    if (f.can_run(e.needs)) return "yes";
    std::string text = "no:";
    if (const cpu::ExtensionSet cpu_lacks = f.missing_in_cpu(e.needs))
        text += std::string(" ") + cpu::feature_source + " lacks " + names_with_bits(cpu_lacks);
    if (const cpu::ExtensionSet os_lacks = f.missing_os_state(e.needs)) {
        if (text.size() > 3) text += ";";
        text += " the OS has not enabled the register state of " + needs_text(os_lacks);
    }
    return text;
}

bool library_serves(const KernelEntry& e, const cpu::Features& f) {
    const KernelEntry* const taken = lib::choose(e.op, f, 0, e.id);
    return taken != nullptr && std::string_view(taken->id) == e.id;
}

std::vector<std::string> forced_kernel_notes(const cpu::Features& f) {
    struct Variable {
        const char* name;
        Operation op;
    };
    static constexpr Variable variables[] = {{"CRCPOP_CRC32C_KERNEL", Operation::crc32c},
                                             {"CRCPOP_POPCOUNT_KERNEL", Operation::popcount},
                                             {"CRCPOP_CRC32C_COPY_KERNEL", Operation::copy}};
    std::vector<std::string> notes;
    for (const Variable& v : variables) {
        const char* const value = std::getenv(v.name);
        if (value == nullptr) continue;
        const std::string op = operation_name(v.op);
        std::string note = std::string(v.name) + "=" + value + ": ";
        const KernelEntry* const taken = lib::choose(v.op, f, 0, value);
        const KernelEntry* const named = find_measured(value);
        if (v.op == Operation::copy && std::string_view(value) == lib::memcpy_id) {
            note += "taken: the library copies with memcpy, then takes the CRC-32C, at every size";
        } else if (taken != nullptr && std::string_view(taken->id) == value) {
            note += "taken: the library serves " + std::string(value) + " at every size";
        } else {
            note += "ignored, the library chooses by size: ";
            if (*value == '\0') {
                note += "the value is empty";
            } else if (named == nullptr) {
                note += "no kernel has this name (misspelt?)";
            } else if (named->op != v.op) {
                note += std::string("a ") + operation_name(named->op) + " kernel, not a " + op + " one";
            } else if (!f.can_run(named->needs)) {
                note += "it cannot run here: " + runnable_text(*named, f).substr(4);
            } else {
                note += "not a kernel the library serves";
            }
            std::string served;
            for (const KernelEntry& e : measured_kernels()) {
                if (e.op == v.op && library_serves(e, f)) served += (served.empty() ? "" : ", ") + std::string(e.id);
            }
            if (v.op == Operation::copy) served += std::string(served.empty() ? "" : ", ") + lib::memcpy_id;
            note += " (it serves here: " + served + ")";
        }
        notes.push_back(note);
    }
    return notes;
}

std::string format_list(Format format, const std::vector<const KernelEntry*>& kernels, const cpu::Features& f) {
    if (format == Format::json) return list_json(kernels, f);
    std::string out;
    char line[1024];
    if (format == Format::csv) {
        out = "kernel,op,owner,method,needs,reach,runnable,library_serves\n";
        for (const KernelEntry* e : kernels) {
            out += csv_id(e->id) + "," + operation_name(e->op) + "," + owner_name(e->owner) + "," +
                   csv_quoted(e->method) + "," + csv_quoted(needs_text(e->needs)) + "," + reach_name(e->reach) + "," +
                   csv_quoted(runnable_text(*e, f)) + "," + (library_serves(*e, f) ? "yes" : "no") + "\n";
        }
        return out;
    }
    int width = 6, method_width = 6, needs_width = 5;
    for (const KernelEntry* e : kernels) {
        width = std::max(width, static_cast<int>(std::string(e->id).size()));
        method_width = std::max(method_width, static_cast<int>(std::string(e->method).size()));
        needs_width = std::max(needs_width, static_cast<int>(needs_text(e->needs).size()));
    }
    std::snprintf(line, sizeof line, "processor: %s\n", f.brand);
    out += line;
    // "library": "serves" where the library may serve the kernel on this processor.
    std::snprintf(line, sizeof line, "%-*s %-8s %-5s %-*s %-*s %-14s %-7s %s\n", width, "kernel", "op", "owner",
                  method_width, "method", needs_width, "needs", "reach", "library", "runs here");
    out += line;
    for (const KernelEntry* e : kernels) {
        std::string reach = reach_name(e->reach);
        if (e->reach != Reach::exact) reach += " " + std::to_string(e->reach_unit);
        std::snprintf(line, sizeof line, "%-*s %-8s %-5s %-*s %-*s %-14s %-7s %s\n", width, e->id,
                      operation_name(e->op), owner_name(e->owner), method_width, e->method, needs_width,
                      needs_text(e->needs).c_str(), reach.c_str(), library_serves(*e, f) ? "serves" : "-",
                      runnable_text(*e, f).c_str());
        out += line;
    }
    return out;
}

}  // namespace crcpop::sweep
