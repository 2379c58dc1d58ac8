// Prints this build's catalogue as JSON (to FILE when one is given), without probing the
// processor: the machine-code check takes the kernels and their needs from it.
#include <cstdio>

#include "catalogue/catalogue_json.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fputs("usage: catalogue_dump [FILE]\n", stderr);
        return 2;
    }
    std::FILE* out = argc == 2 ? std::fopen(argv[1], "wb") : stdout;
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string json = crcpop::catalogue_json(nullptr);
    const bool written = std::fwrite(json.data(), 1, json.size(), out) == json.size();
    const bool closed = out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0;
    return written && closed ? 0 : 1;
}
