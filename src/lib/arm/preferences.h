// SPDX-License-Identifier: BSD-3-Clause
// The library's choice on 64-bit Arm: per operation, the kernels in order of preference with the
// size from which each is offered (preference.h says how a table reads); a kernel this processor
// cannot run is passed over. No Arm processor was at hand to measure, so the thresholds are
// estimates from each kernel's loop (the instructions docs/performance.md counts) and two cores'
// published instruction figures: Neoverse N1 (no SHA3, no SVE) for the rows every core reaches,
// Neoverse V1 (SHA3, 256-bit SVE) for the rows that need SHA3 or SVE. The figures are those of
// Arm's Software Optimization Guides as LLVM's scheduling models for the two cores transcribe
// them (AArch64SchedNeoverseN1.td, AArch64SchedNeoverseV1.td). On N1: CRC32CX 2 cycles on the
// one M pipe, forwarded to a dependent CRC32CX a cycle early, so one chain takes a step a cycle;
// PMULL 2 cycles on V0 only; EOR, CNT and ADD 2 cycles on V0 or V1; UADALP 4 cycles on V1; four
// instructions decoded a cycle. On V1: CRC32CX 2 cycles on M0, not forwarded; PMULL 2 cycles on
// any of four pipes; EOR3 2 cycles on V0; SVE CNT and ADD 2 cycles on V0 or V1, LD1B 6 cycles,
// two a cycle. `crcpop-sweep` on the user's own machine is how to check them (README).
#pragma once

#include "lib/preference.h"

namespace crcpop::lib {

inline constexpr Preference crc32c_rows[] = {
    // Cores with SHA3 (V1's figures). Four accumulators each carry a PMULL and an EOR3, 4 cycles
    // a turn of 64 bytes: 0.0625 cycles a byte, against 0.25 for a CRC32CX chain whose steps
    // wait 2 cycles each. The folding's fixed cost, the merge of the four accumulators and the
    // reduction (about 25 cycles), is made up from about 256 bytes (estimated 44 cycles against
    // the chain's 64). crc32c_arm_fused ties it from 4 KiB (two chains at 2 cycles a step beside
    // the folding, 8 cycles a turn of 128 bytes) and needs four streams to do so.
    {servable(Operation::crc32c, "crc32c_arm_pmull_eor3"), 256},
    // Cores without SHA3 (N1's figures). From one block (4 KiB) the multiplier and the CRC unit
    // share the work: a turn of 128 bytes is 38 instructions, 9.5 cycles at four a cycle (8
    // PMULL on V0, 8 CRC32CX on M beside them), 0.074 cycles a byte against the chain's 0.125;
    // at 4 KiB an estimated 345 cycles against 512. Below one block the kernel is
    // crc32c_arm_pmull, no faster than the chain there (one PMULL pipe, 0.125 a byte) and
    // slower to start.
    {servable(Operation::crc32c, "crc32c_arm_fused"), 4 * KiB},
    // One chain: a step a cycle on N1, and the cheapest start (no vector set-up or reduction).
    {servable(Operation::crc32c, "crc32c_arm_crc"), 0},
    // PMULL without CRC32 (a core no current design is, read with N1's figures): the reduction's
    // five dependent multiplies cost about 30 cycles; slicing-by-8 takes about 0.8 cycles a byte
    // (ten loads and sixteen other instructions per 8 bytes), so folding leads from 64 bytes
    // (about 40 cycles against 51).
    {servable(Operation::crc32c, "crc32c_arm_pmull"), 64},
    {servable(Operation::crc32c, "crc32c_slicing_by_8_const"), 0},
};

inline constexpr Preference popcount_rows[] = {
    // SVE (V1's figures, 32-byte vectors): a turn of 128 bytes is 4 LD1B, 4 CNT and 4 ADD,
    // 4 cycles on the two pipes that take CNT and ADD, 0.031 cycles a byte; NEON's turn of 64
    // bytes is 4 CNT, 3 ADD and 1 UADALP, 0.04 a byte on V1's four pipes. The SVE sum at the end
    // (UADDV, 8 cycles) costs about what NEON's widening and ADDV do, so SVE leads once whole
    // turns run, from 256 bytes.
    {servable(Operation::popcount, "popcount_sve"), 256},
    // NEON (N1's figures): 64 bytes in 13 instructions, about 4 cycles (V0 and V1, UADALP on V1);
    // below 16 bytes the partial loads and the horizontal add (ADDV, 6 cycles) cost more than
    // the table's load, lookup and add per byte (about a cycle a byte).
    {servable(Operation::popcount, "popcount_neon"), 16},
    {servable(Operation::popcount, "popcount_table"), 0},
};

// The copy with CRC-32C: no Arm copy kernel yet, so memcpy, then the CRC-32C's own choice.
inline constexpr Preference copy_rows[] = {
    {memcpy_then_crc32c, 0},
};

using Crc32cPreferences = PreferenceTable<Operation::crc32c, crc32c_rows>;
using CopyPreferences = PreferenceTable<Operation::copy, copy_rows>;
using PopcountPreferences = PreferenceTable<Operation::popcount, popcount_rows>;

}  // namespace crcpop::lib
