// SPDX-License-Identifier: BSD-3-Clause
// Three CRC32 chains at once (three_way.h). One chain is bound by the instruction's latency (3
// cycles), but the unit takes one per cycle; the join is carry-less multiplies
// (crc32c_hw_3way_join.h).
#include "crc32c/x86/crc32c_fast.h"

#include "crc32c/three_way.h"
#include "crc32c/x86/crc32c_chain.h"
#include "crc32c/x86/crc32c_hw_3way_join.h"

namespace crcpop {

namespace {

struct ThreeWay : crc32c_chain::Steps {
    static constexpr const auto& stretches = crc32c_hw_3way_stretches;
    template <std::uint32_t stretch>
    [[gnu::always_inline]] static std::uint64_t join(std::uint32_t before, Reg a, Reg b) {
        return crc32c_hw_3way_join::product(crc32c_hw_3way_join::join<stretch>, before, a, b);
    }
};

}  // namespace

std::uint32_t crc32c_hw_3way_update(std::uint32_t crc, const std::uint8_t* p, std::uint32_t n) {
    return three_way::run<ThreeWay>(crc, p, n);
}

// The register form inlined, rather than called: a call and its return are a good part of a
// short range's time.
[[gnu::flatten]] std::uint32_t crc32c_hw_3way(const std::uint8_t* p, std::uint32_t n) {
    return ~crc32c_hw_3way_update(~0u, p, n);
}

}  // namespace crcpop
