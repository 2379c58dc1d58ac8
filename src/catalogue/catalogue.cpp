#include "catalogue/catalogue.h"

#include "crc32c/crc32c.h"
#include "crc32c/crc32c_fast.h"
#include "crc32c/crc32c_folding.h"
#include "crc32c/slicing_const.h"
#include "lib/entries.h"
#include "popcount/popcount.h"
#include "popcount/popcount_fast.h"
#include "read/read.h"
#ifdef CRCPOP_WITH_PEERS
#include "peers/peers.h"
#endif

namespace crcpop {

namespace {

using cpu::Extension;
using cpu::set_of;

constexpr KernelEntry entries[] = {
    // The report's CRC-32C rows. Their tables are built at start-up, so none is servable.
    {"crc32c_bytewise", "Ostrevane", Operation::crc32c, 0, "one table lookup per byte",
     Reach::exact, 1, {}, Owner::ours, false, crc32c_bytewise, nullptr},
    {"crc32c_wordwise", "Tavinor", Operation::crc32c, 0,
     "one 32-bit word per turn, four byte lookups in one table", Reach::exact, 1, {4}, Owner::ours,
     false, crc32c_wordwise, nullptr},
    {"crc32c_slicing_by_4", "Slicing-by-4", Operation::crc32c, 0,
     "one 32-bit word per turn, four lookups in four tables", Reach::exact, 1, {4}, Owner::ours,
     false, crc32c_slicing_by_4, nullptr},
    {"crc32c_slicing_by_8", "Slicing-by-8", Operation::crc32c, 0,
     "two 32-bit words per turn, eight lookups in eight tables", Reach::exact, 1, {4, 8},
     Owner::ours, false, crc32c_slicing_by_8, nullptr},
    {"crc32c_hw", "Hardware", Operation::crc32c, set_of(Extension::sse42),
     "one chain of 32-bit CRC32 instructions", Reach::exact, 1, {4}, Owner::ours, false, crc32c_hw,
     nullptr},
    {"crc32c_hw_unrolled", "HardwareUnrl", Operation::crc32c, set_of(Extension::sse42),
     "one chain of 32-bit CRC32 instructions, four words loaded per turn", Reach::exact, 1, {4, 16},
     Owner::ours, false, crc32c_hw_unrolled, nullptr},

    // CRC-32C beyond the report.
    {"crc32c_slicing_by_8_const", nullptr, Operation::crc32c, 0,
     "two 32-bit words per turn, eight lookups in eight compile-time tables", Reach::exact, 1, {8},
     Owner::ours, true, crc32c_slicing_by_8_const, crc32c_slicing_by_8_const_update},
#if defined(__x86_64__)
    {"crc32c_hw64", nullptr, Operation::crc32c, set_of(Extension::sse42),
     "one chain of 64-bit CRC32 instructions", Reach::exact, 1, {8}, Owner::ours, true, crc32c_hw64,
     crc32c_hw64_update},
#endif
    // Blocks: the one chain's word, then each block (three stretches), shortest first.
    {"crc32c_hw_3way", nullptr, Operation::crc32c, set_of(Extension::sse42, Extension::pclmulqdq),
#if defined(__x86_64__)
     "three chains of 64-bit CRC32 per block, joined by carry-less multiply", Reach::exact, 1,
     {8, 3 * crc32c_hw_3way_stretches[2], 3 * crc32c_hw_3way_stretches[1], 3 * crc32c_hw_3way_stretches[0]},
#else
     "three chains of 32-bit CRC32 per block, joined by carry-less multiply", Reach::exact, 1,
     {4, 3 * crc32c_hw_3way_stretches[3], 3 * crc32c_hw_3way_stretches[2], 3 * crc32c_hw_3way_stretches[1],
      3 * crc32c_hw_3way_stretches[0]},
#endif
     Owner::ours, true, crc32c_hw_3way, crc32c_hw_3way_update},
    {"crc32c_clmul", nullptr, Operation::crc32c,
     set_of(Extension::ssse3, Extension::sse41, Extension::pclmulqdq),
     "PCLMULQDQ folding of four 128-bit accumulators over 64 bytes per turn, Barrett reduction",
     Reach::exact, 1, {16, 64, 128}, Owner::ours, true, crc32c_clmul, crc32c_clmul_update},
    {"crc32c_vpclmul", nullptr, Operation::crc32c,
     set_of(Extension::avx, Extension::avx2, Extension::pclmulqdq, Extension::vpclmulqdq),
     "VPCLMULQDQ folding of four 256-bit accumulators over 128 bytes per turn, Barrett reduction",
     Reach::exact, 1, {16, 32, 128, 256}, Owner::ours, true, crc32c_vpclmul, crc32c_vpclmul_update},
    // Below one block it is crc32c_vpclmul; the second block is the first to take in chains.
    {"crc32c_fused", nullptr, Operation::crc32c,
     set_of(Extension::sse42, Extension::avx, Extension::avx2, Extension::pclmulqdq, Extension::vpclmulqdq),
     "VPCLMULQDQ folding and three CRC32 chains on separate stretches of each block, in one loop",
     Reach::exact, 1, {32, 128, 256, crc32c_fused_layout::block, 2 * crc32c_fused_layout::block}, Owner::ours,
     true, crc32c_fused, crc32c_fused_update},

    // The report's population-count rows.
    {"popcount_bithacks", "Bit Hacks", Operation::popcount, 0,
     "parallel bit arithmetic on one 32-bit word", Reach::masked_ends, 4, {4}, Owner::ours, false,
     popcount_bithacks, nullptr},
    {"popcount_table", "Table", Operation::popcount, 0, "one 256-entry table lookup per byte",
     Reach::exact, 1, {4}, Owner::ours, true, popcount_table, nullptr},
    {"popcount_sse2", "SSE2", Operation::popcount, 0,
     "parallel bit arithmetic on 16 byte lanes, summed per 31 blocks", Reach::masked_ends, 16,
     {16, 496}, Owner::ours, false, popcount_sse2, nullptr},
    {"popcount_hw", "Hardware", Operation::popcount, set_of(Extension::popcnt),
     "32-bit POPCNT per word at any alignment", Reach::exact, 1, {4}, Owner::ours, true,
     popcount_hw, nullptr},
    {"popcount_hw_aligned", "HardwarePelrix", Operation::popcount, set_of(Extension::popcnt),
     "32-bit POPCNT per aligned word, last word first", Reach::masked_head, 4, {4}, Owner::ours,
     false, popcount_hw_aligned, nullptr},
    {"popcount_hw_unrolled", "HardwareUnrl", Operation::popcount, set_of(Extension::popcnt),
     "32-bit POPCNT, four aligned words per turn", Reach::masked_head, 4, {4, 16}, Owner::ours,
     false, popcount_hw_unrolled, nullptr},
    {"popcount_ssse3", "SSSE3", Operation::popcount, set_of(Extension::ssse3),
     "two nibble lookups (PSHUFB) on 16 byte lanes, summed per 31 blocks", Reach::masked_ends, 16,
     {16, 496}, Owner::ours, false, popcount_ssse3, nullptr},

    // Population count beyond the report.
#if defined(__x86_64__)
    {"popcount_hw64_unrolled", nullptr, Operation::popcount, set_of(Extension::popcnt),
     "64-bit POPCNT, eight words per turn into four accumulators", Reach::exact, 1, {2, 4, 8, 64},
     Owner::ours, true, popcount_hw64_unrolled, nullptr},
#endif
    {"popcount_avx2_lookup", nullptr, Operation::popcount, set_of(Extension::avx, Extension::avx2),
     "two nibble lookups (VPSHUFB) on 32 byte lanes, two vectors a turn, summed per 30 vectors "
     "(VPSADBW)",
     Reach::exact, 1, {8, 16, 32, 64, 960}, Owner::ours, true, popcount_avx2_lookup, nullptr},
    {"popcount_avx2_harley_seal", nullptr, Operation::popcount,
     set_of(Extension::avx, Extension::avx2),
     "carry-save adders over blocks of 16 vectors (Harley-Seal), counted per 31 blocks; the rest "
     "by nibble lookups",
     Reach::exact, 1, {8, 16, 32, 512, 15872}, Owner::ours, true, popcount_avx2_harley_seal, nullptr},

    // The read ceiling: every byte loaded and folded, nothing else; never served.
    {"read_sse2", nullptr, Operation::read, 0,
     "unaligned 16-byte loads, four accumulators, XOR of the 32-bit words", Reach::exact, 1,
     {4, 16, 64}, Owner::ours, false, read_sse2, nullptr},
    {"read_avx2", nullptr, Operation::read, set_of(Extension::avx, Extension::avx2),
     "unaligned 32-byte loads, four accumulators, XOR of the 32-bit words", Reach::exact, 1,
     {4, 16, 32, 128}, Owner::ours, false, read_avx2, nullptr},

    // Peers: other libraries' code, measured beside ours. Compiled in only for what links
    // crcpop_peers (CRCPOP_WITH_PEERS), and each only where configuring found its library
    // (CRCPOP_HAVE_*, set by src/peers/).
#ifdef CRCPOP_WITH_PEERS
#ifdef CRCPOP_HAVE_ISAL
    // Its needs are none from our side: the library picks its own code path by CPUID.
    {"peer_isal_crc32_iscsi", nullptr, Operation::crc32c, 0,
     "ISA-L's crc32_iscsi, dispatched by the library itself", Reach::exact, 1, {}, Owner::peer,
     false, peer_isal_crc32_iscsi, nullptr},
#endif
#ifdef CRCPOP_HAVE_BOOST
    {"peer_boost_crc32c", nullptr, Operation::crc32c, 0,
     "boost::crc_optimal with the Castagnoli parameters", Reach::exact, 1, {}, Owner::peer,
     false, peer_boost_crc32c, nullptr},
#endif
    {"peer_std_popcount", nullptr, Operation::popcount, 0,
     "std::popcount on native words, then on each byte left, baseline code", Reach::exact, 1,
     {sizeof(void*)}, Owner::peer, false, peer_std_popcount, nullptr},
    {"peer_std_popcount_popcnt", nullptr, Operation::popcount, set_of(Extension::popcnt),
     "std::popcount on native words, then on each byte left, with POPCNT", Reach::exact, 1,
     {sizeof(void*)}, Owner::peer, false, peer_std_popcount_popcnt, nullptr},
#endif

    // The library's own entry points.
    {"crcpop_crc32c", nullptr, Operation::crc32c, 0,
     "libcrcpop's crcpop_crc32c: the kernel its dispatch chose for this processor and size",
     Reach::exact, 1, {}, Owner::library, false, crcpop_crc32c, nullptr},
    {"crcpop_popcount", nullptr, Operation::popcount, 0,
     "libcrcpop's crcpop_popcount: the kernel its dispatch chose for this processor and size",
     Reach::exact, 1, {}, Owner::library, false, crcpop_popcount, nullptr},
};

}  // namespace

Catalogue catalogue() { return {entries, static_cast<std::uint32_t>(sizeof entries / sizeof entries[0])}; }

const KernelEntry* find_kernel(std::string_view id) {
    for (const KernelEntry& e : entries) {
        if (id == e.id) return &e;
    }
    return nullptr;
}

const char* operation_name(Operation op) {
    switch (op) {
        case Operation::crc32c: return "crc32c";
        case Operation::popcount: return "popcount";
        case Operation::read: return "read";
    }
    return "?";
}

const char* reach_name(Reach r) {
    switch (r) {
        case Reach::exact: return "exact";
        case Reach::masked_head: return "masked_head";
        case Reach::masked_ends: return "masked_ends";
    }
    return "?";
}

const char* owner_name(Owner o) {
    switch (o) {
        case Owner::ours: return "ours";
        case Owner::peer: return "peer";
        case Owner::library: return "library";
    }
    return "?";
}

}  // namespace crcpop
