#include "sweep/list.h"

#include <algorithm>
#include <cstdio>

#include "catalogue/catalogue_json.h"

namespace crcpop::sweep {

std::string extension_names(cpu::ExtensionSet set) {
    std::string text;
    for (unsigned i = 0; i < static_cast<unsigned>(cpu::Extension::count); ++i) {
        const auto e = static_cast<cpu::Extension>(i);
        if (!(set & cpu::bit(e))) continue;
        if (!text.empty()) text += ", ";
        text += cpu::extension_name(e);
    }
    return text.empty() ? "none" : text;
}

namespace {

// Where CPUID reports each extension, for the user who wants to look it up.
const char* cpuid_bit(cpu::Extension e) {
    switch (e) {
        case cpu::Extension::sse2: return "leaf 1 EDX bit 26";
        case cpu::Extension::sse3: return "leaf 1 ECX bit 0";
        case cpu::Extension::ssse3: return "leaf 1 ECX bit 9";
        case cpu::Extension::sse41: return "leaf 1 ECX bit 19";
        case cpu::Extension::sse42: return "leaf 1 ECX bit 20";
        case cpu::Extension::popcnt: return "leaf 1 ECX bit 23";
        case cpu::Extension::pclmulqdq: return "leaf 1 ECX bit 1";
        case cpu::Extension::avx: return "leaf 1 ECX bit 28";
        case cpu::Extension::avx2: return "leaf 7 EBX bit 5";
        case cpu::Extension::bmi1: return "leaf 7 EBX bit 3";
        case cpu::Extension::bmi2: return "leaf 7 EBX bit 8";
        case cpu::Extension::lzcnt: return "leaf 0x80000001 ECX bit 5";
        case cpu::Extension::vpclmulqdq: return "leaf 7 ECX bit 10";
        case cpu::Extension::avx512f: return "leaf 7 EBX bit 16";
        case cpu::Extension::avx512bw: return "leaf 7 EBX bit 30";
        case cpu::Extension::avx512vl: return "leaf 7 EBX bit 31";
        case cpu::Extension::avx512vpopcntdq: return "leaf 7 ECX bit 14";
        case cpu::Extension::count: break;
    }
    return "?";
}

std::string with_bits(cpu::ExtensionSet set) {
    std::string text;
    for (unsigned i = 0; i < static_cast<unsigned>(cpu::Extension::count); ++i) {
        const auto e = static_cast<cpu::Extension>(i);
        if (!(set & cpu::bit(e))) continue;
        if (!text.empty()) text += ", ";
        text += std::string(cpu::extension_name(e)) + " (" + cpuid_bit(e) + ")";
    }
    return text;
}

}  // namespace

std::string runnable_text(const KernelEntry& e, const cpu::Features& f) {
    if (f.can_run(e.needs)) return "yes";
    std::string text = "no:";
    if (const cpu::ExtensionSet cpu_lacks = f.missing_in_cpu(e.needs)) text += " CPUID lacks " + with_bits(cpu_lacks);
    if (const cpu::ExtensionSet os_lacks = f.missing_os_state(e.needs)) {
        if (text.size() > 3) text += ";";
        text += " the OS has not enabled the register state of " + extension_names(os_lacks);
    }
    return text;
}

namespace {

}  // namespace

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
    int width = 6, method_width = 6;
    for (const KernelEntry* e : kernels) {
        width = std::max(width, static_cast<int>(std::string(e->id).size()));
        method_width = std::max(method_width, static_cast<int>(std::string(e->method).size()));
    }
    std::snprintf(line, sizeof line, "processor: %s\n", f.brand);
    out += line;
    std::snprintf(line, sizeof line, "%-*s %-8s %-5s %-*s %-22s %-14s %s\n", width, "kernel", "op", "owner", method_width,
                  "method", "needs", "reach", "runs here");
    out += line;
    for (const KernelEntry* e : kernels) {
        std::string reach = reach_name(e->reach);
        if (e->reach != Reach::exact) reach += " " + std::to_string(e->reach_unit);
        std::snprintf(line, sizeof line, "%-*s %-8s %-5s %-*s %-22s %-14s %s\n", width, e->id, operation_name(e->op),
                      owner_name(e->owner), method_width, e->method, extension_names(e->needs).c_str(), reach.c_str(),
                      runnable_text(*e, f).c_str());
        out += line;
    }
    return out;
}

}  // namespace crcpop::sweep
