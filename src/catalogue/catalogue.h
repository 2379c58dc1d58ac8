// The one table of every kernel the project has. The sweep, the tests, the machine-code check
// and the library all take their kernels from here, so a new kernel is one entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpu/features.h"
#include "driver/crcpop.h"

namespace crcpop {

enum class Operation : std::uint8_t { crc32c, popcount, read };

// Which bytes outside [p, p + n) a kernel may load (and mask away).
enum class Reach : std::uint8_t {
    exact,        // none
    masked_head,  // the bytes from the aligned unit below p up to p
    masked_ends,  // the rest of the aligned units holding the first and last byte, or, for a
                  // range too short for its head, of one unit at p
};

enum class Owner : std::uint8_t { ours, peer, library };

// The bare CRC-32C register form of a kernel: from a register (no initial value, no final
// inversion applied) over n bytes to the next register. Continuing a CRC across calls uses it.
using RegisterKernel = std::uint32_t (*)(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n);

inline constexpr int max_blocks = 6;

struct KernelEntry {
    const char* id;            // the function's name, e.g. "crc32c_hw_unrolled"
    const char* report_label;  // the report's row label, or nullptr
    Operation op;
    cpu::ExtensionSet needs;
    const char* method;        // one line
    Reach reach;
    std::uint32_t reach_unit;  // the aligned word or block size of a masked reach; 1 when exact
    std::uint32_t blocks[max_blocks];  // lengths where the code changes path; 0 ends the list
    Owner owner;
    bool servable;             // the library may serve it: ours, exact, constant tables,
                               // and for CRC-32C a register form
    Kernel kernel;
    RegisterKernel register_kernel;  // nullptr when it has none
};

// Every entry of this build, in a fixed order: report kernels first, by section and row.
struct Catalogue {
    const KernelEntry* first;
    std::uint32_t size;
    const KernelEntry* begin() const { return first; }
    const KernelEntry* end() const { return first + size; }
};
Catalogue catalogue();

// The entry with this id, or nullptr.
const KernelEntry* find_kernel(std::string_view id);

const char* operation_name(Operation op);  // "crc32c", "popcount", "read"
const char* reach_name(Reach r);           // "exact", "masked_head", "masked_ends"
const char* owner_name(Owner o);           // "ours", "peer", "library"

}  // namespace crcpop
