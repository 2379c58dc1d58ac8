// SPDX-License-Identifier: BSD-3-Clause
#include "sweep/list.h"

#include <algorithm>
#include <cstdio>

#include "catalogue/catalogue_json.h"
#include "catalogue/extension_names.h"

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

std::string format_list(Format format, const std::vector<const KernelEntry*>& kernels, const cpu::Features& f) {
    if (format == Format::json) return catalogue_json(kernels, &f);
    std::string out;
    char line[1024];
    if (format == Format::csv) {
        out = "kernel,op,owner,method,needs,reach,runnable\n";
        for (const KernelEntry* e : kernels) {
            std::snprintf(line, sizeof line, "%s,%s,%s,\"%s\",\"%s\",%s,\"%s\"\n", e->id, operation_name(e->op),
                          owner_name(e->owner), e->method, needs_text(e->needs).c_str(), reach_name(e->reach),
                          runnable_text(*e, f).c_str());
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
    std::snprintf(line, sizeof line, "%-*s %-8s %-5s %-*s %-*s %-14s %s\n", width, "kernel", "op", "owner", method_width,
                  "method", needs_width, "needs", "reach", "runs here");
    out += line;
    for (const KernelEntry* e : kernels) {
        std::string reach = reach_name(e->reach);
        if (e->reach != Reach::exact) reach += " " + std::to_string(e->reach_unit);
        std::snprintf(line, sizeof line, "%-*s %-8s %-5s %-*s %-*s %-14s %s\n", width, e->id, operation_name(e->op),
                      owner_name(e->owner), method_width, e->method, needs_width, needs_text(e->needs).c_str(), reach.c_str(),
                      runnable_text(*e, f).c_str());
        out += line;
    }
    return out;
}

}  // namespace crcpop::sweep
