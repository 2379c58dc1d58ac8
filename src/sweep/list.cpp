#include "sweep/list.h"

#include <algorithm>
#include <cstdio>

#include "catalogue/catalogue_json.h"

namespace crcpop::sweep {

namespace {

// The names in the order of cpu::Extension; with_bits adds where CPUID reports each.
std::string names_of(cpu::ExtensionSet set, bool with_bits) {
    std::string text;
    for (unsigned i = 0; i < static_cast<unsigned>(cpu::Extension::count); ++i) {
        const auto e = static_cast<cpu::Extension>(i);
        if (!(set & cpu::bit(e))) continue;
        if (!text.empty()) text += ", ";
        text += cpu::extension_name(e);
        if (with_bits) {
            const cpu::CpuidBit where = cpu::cpuid_bit(e);
            text += std::string(" (") + where.word + " bit " + std::to_string(where.bit) + ")";
        }
    }
    return text;
}

}  // namespace

std::string extension_names(cpu::ExtensionSet set) {
    const std::string text = names_of(set, false);
    return text.empty() ? "none" : text;
}

std::string runnable_text(const KernelEntry& e, const cpu::Features& f) {
    if (f.can_run(e.needs)) return "yes";
    std::string text = "no:";
    if (const cpu::ExtensionSet cpu_lacks = f.missing_in_cpu(e.needs)) text += " CPUID lacks " + names_of(cpu_lacks, true);
    if (const cpu::ExtensionSet os_lacks = f.missing_os_state(e.needs)) {
        if (text.size() > 3) text += ";";
        text += " the OS has not enabled the register state of " + extension_names(os_lacks);
    }
    return text;
}

std::string format_list(Format format, const std::vector<const KernelEntry*>& kernels, const cpu::Features& f) {
    if (format == Format::json) return catalogue_json(&f);
    std::string out;
    char line[1024];
    if (format == Format::csv) {
        out = "kernel,op,owner,method,needs,reach,runnable\n";
        for (const KernelEntry* e : kernels) {
            std::snprintf(line, sizeof line, "%s,%s,%s,\"%s\",\"%s\",%s,\"%s\"\n", e->id, operation_name(e->op),
                          owner_name(e->owner), e->method, extension_names(e->needs).c_str(), reach_name(e->reach),
                          runnable_text(*e, f).c_str());
            out += line;
        }
        return out;
    }
    int width = 6, method_width = 6, needs_width = 5;
    for (const KernelEntry* e : kernels) {
        width = std::max(width, static_cast<int>(std::string(e->id).size()));
        method_width = std::max(method_width, static_cast<int>(std::string(e->method).size()));
        needs_width = std::max(needs_width, static_cast<int>(extension_names(e->needs).size()));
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
                      owner_name(e->owner), method_width, e->method, needs_width, extension_names(e->needs).c_str(), reach.c_str(),
                      runnable_text(*e, f).c_str());
        out += line;
    }
    return out;
}

}  // namespace crcpop::sweep
