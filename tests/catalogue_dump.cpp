// Prints this build's catalogue as JSON, without probing the processor: the machine-code
// check takes the kernels and their needs from it.
#include <cstdio>

#include "catalogue/catalogue_json.h"

int main() {
    const std::string json = crcpop::catalogue_json(nullptr);
    return std::fwrite(json.data(), 1, json.size(), stdout) == json.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
