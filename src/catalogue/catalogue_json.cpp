// SPDX-License-Identifier: BSD-3-Clause
#include "catalogue/catalogue_json.h"

#include "catalogue/catalogue.h"

namespace crcpop {

namespace {

void append_string(std::string& out, const char* s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (; *s != '\0'; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// Names in the order of cpu::Extension, so the same set always prints the same.
void append_extensions(std::string& out, cpu::ExtensionSet set) {
    out += '[';
    bool first = true;
    cpu::for_each_extension(set, [&](cpu::Extension e) {
        if (!first) out += ", ";
        first = false;
        append_string(out, cpu::extension_name(e));
    });
    out += ']';
}

void append_field(std::string& out, const char* name) {
    out += ", ";
    append_string(out, name);
    out += ": ";
}

}  // namespace

std::string catalogue_json(Catalogue entries, const cpu::Features* here, LibraryServes library_serves) {
    std::vector<const KernelEntry*> all;
    for (const KernelEntry& e : entries) all.push_back(&e);
    return catalogue_json(all, here, library_serves);
}

std::string catalogue_json(const std::vector<const KernelEntry*>& entries, const cpu::Features* here,
                           LibraryServes library_serves) {
    std::string out = "{\"kernels\": [";
    bool first = true;
    for (const KernelEntry* entry : entries) {
        const KernelEntry& e = *entry;
        out += first ? "\n  {" : ",\n  {";
        first = false;
        append_string(out, "id");
        out += ": ";
        append_string(out, e.id);
        append_field(out, "report_label");
        if (e.report_label != nullptr) {
            append_string(out, e.report_label);
        } else {
            out += "null";
        }
        append_field(out, "op");
        append_string(out, operation_name(e.op));
        append_field(out, "needs");
        append_extensions(out, e.needs);
        append_field(out, "method");
        append_string(out, e.method);
        append_field(out, "reach");
        append_string(out, reach_name(e.reach));
        append_field(out, "reach_unit");
        out += std::to_string(e.reach_unit);
        append_field(out, "blocks");
        out += '[';
        for (int i = 0; i < max_blocks && e.blocks[i] != 0; ++i) {
            if (i != 0) out += ", ";
            out += std::to_string(e.blocks[i]);
        }
        out += ']';
        append_field(out, "owner");
        append_string(out, owner_name(e.owner));
        append_field(out, "servable");
        out += e.servable ? "true" : "false";
        append_field(out, "register_form");
        out += e.register_kernel != nullptr ? "true" : "false";
        if (here != nullptr) {
            append_field(out, "runs");
            out += here->can_run(e.needs) ? "true" : "false";
            append_field(out, "missing_in_cpu");
            append_extensions(out, here->missing_in_cpu(e.needs));
            append_field(out, "missing_os_state");
            append_extensions(out, here->missing_os_state(e.needs));
            if (library_serves != nullptr) {
                append_field(out, "library_serves");
                out += library_serves(e, *here) ? "true" : "false";
            }
        }
        out += '}';
    }
    out += "\n]}\n";
    return out;
}

}  // namespace crcpop
