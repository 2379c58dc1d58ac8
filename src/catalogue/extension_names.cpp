// SPDX-License-Identifier: BSD-3-Clause
#include "catalogue/extension_names.h"

namespace crcpop {

std::string extension_names(cpu::ExtensionSet set, std::string_view separator, std::string_view none) {
    std::string text;
    cpu::for_each_extension(set, [&](cpu::Extension e) {
        if (!text.empty()) text += separator;
        text += cpu::extension_name(e);
    });
    return text.empty() ? std::string(none) : text;
}

}  // namespace crcpop
