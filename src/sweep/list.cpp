// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/list.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "catalogue/catalogue_json.h"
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

}  // namespace

std::string runnable_text(const KernelEntry& e, const cpu::Features& f) {
    if (f.can_run(e.needs)) return "yes";
    std::string text = "no:";
    if (const cpu::ExtensionSet cpu_lacks = f.missing_in_cpu(e.needs)) text += std::string(" ") + cpu::feature_source + " lacks " + names_with_bits(cpu_lacks);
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
    if (format == Format::json) return catalogue_json(kernels, &f, library_serves);
    std::string out;
    char line[1024];
    if (format == Format::csv) {
        out = "kernel,op,owner,method,needs,reach,runnable,library_serves\n";
        for (const KernelEntry* e : kernels) {
            std::snprintf(line, sizeof line, "%s,%s,%s,\"%s\",\"%s\",%s,\"%s\",%s\n", e->id, operation_name(e->op),
                          owner_name(e->owner), e->method, needs_text(e->needs).c_str(), reach_name(e->reach),
                          runnable_text(*e, f).c_str(), library_serves(*e, f) ? "yes" : "no");
            out += line;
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
        std::snprintf(line, sizeof line, "%-*s %-8s %-5s %-*s %-*s %-14s %-7s %s\n", width, e->id, operation_name(e->op),
                      owner_name(e->owner), method_width, e->method, needs_width, needs_text(e->needs).c_str(), reach.c_str(),
                      library_serves(*e, f) ? "serves" : "-", runnable_text(*e, f).c_str());
        out += line;
    }
    return out;
}

}  // namespace crcpop::sweep
