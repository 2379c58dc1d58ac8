#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The machine-code checker on small 64-bit Arm listings (aarch64-linux-gnu-objdump -d -w), a
small catalogue and small instruction-set targets: each fault added to a correct listing must
be found, with the instructions and bytes as the Arm build's compiler and assembler give them.
"""

import unittest
from collections.abc import Collection

import disasm_check
from disasm_fixtures import edited, entry, listing_text, sweep_problems, target

ARM = "elf64-littleaarch64"
ARGS = "(unsigned char const*, unsigned int)"
UPDATE_ARGS = "(unsigned int, unsigned char const*, unsigned int)"


CATALOGUE = {"kernels": [
    entry("crc32c_bytewise"), entry("crc32c_wordwise"), entry("crc32c_slicing_by_4"),
    entry("crc32c_slicing_by_8"),
    entry("popcount_bithacks"), entry("popcount_table", servable=True),
    entry("crc32c_arm_crc", "CRC32", servable=True), entry("crc32c_arm_pmull", "PMULL", servable=True),
    entry("crc32c_arm_pmull_eor3", "PMULL", "SHA3", servable=True), entry("popcount_neon", servable=True),
    entry("popcount_sve", "SVE", servable=True),
]}
ENTRIES = disasm_check.parse_catalogue(CATALOGUE, "arm")


TARGETS_DOCUMENT = {"architecture": "arm", "targets": {
    "crc32c_arm_crc": target(["CRC32"], ["crcpop::crc32c_arm_crc"], "crc32c_crc.cpp.o"),
    "crc32c_arm_pmull": target(["PMULL"], ["crcpop::crc32c_arm_pmull"], "crc32c_pmull.cpp.o"),
    "crc32c_arm_pmull_eor3": target(["PMULL", "SHA3"], ["crcpop::crc32c_arm_pmull_eor3"],
                                    "crc32c_pmull_eor3.cpp.o"),
    "popcount_sve": target(["SVE"], ["crcpop::popcount_sve"], "popcount_sve.cpp.o"),
}}
TARGETS = disasm_check.parse_targets(TARGETS_DOCUMENT)
OBJECT_OF = {"crcpop::crc32c_arm_crc": "crc32c_crc.cpp.o", "crcpop::crc32c_arm_pmull": "crc32c_pmull.cpp.o",
             "crcpop::crc32c_arm_pmull_eor3": "crc32c_pmull_eor3.cpp.o",
             "crcpop::popcount_sve": "popcount_sve.cpp.o"}

SCALAR = """\
   0:	4a010000 	eor	w0, w0, w1
   4:	d65f03c0 	ret
"""

FUNCTIONS = {
    **{name + ("()" if name.startswith("build") else ARGS): SCALAR for name in (
        "crc32c_bytewise", "crc32c_wordwise", "crc32c_slicing_by_4", "crc32c_slicing_by_8", "popcount_table",
        "popcount_table_wide", "build_crc_table", "build_slicing_tables")},
    # A branch whose target's address reads as a register name (b8) is no vector instruction.
    "popcount_bithacks" + ARGS: """\
  74:	1400000d 	b	b8 <_Z17popcount_bithacksPKhj+0xb8>
  78:	72001c3f 	tst	w1, #0xff
  7c:	540000d0 	b.eq	d8 <_Z17popcount_bithacksPKhj+0xd8>  // b.none
  80:	d65f03c0 	ret
""",
    "crcpop::crc32c_arm_crc" + UPDATE_ARGS: """\
  90:	713ffc5f 	cmp	w2, #0xfff
  94:	f8408428 	ldr	x8, [x1], #8
  98:	9ac85c00 	crc32cx	w0, w0, x8
  9c:	1ac85000 	crc32cb	w0, w0, w8
  a0:	d65f03c0 	ret
""",
    "crcpop::crc32c_arm_pmull" + UPDATE_ARGS: """\
  b0:	0ee1e0e2 	pmull	v2.1q, v7.1d, v1.1d
  b4:	4ee1e0c6 	pmull2	v6.1q, v6.2d, v1.2d
  b8:	6e261c42 	eor	v2.16b, v2.16b, v6.16b
  bc:	4e020040 	tbl	v0.16b, {v2.16b}, v2.16b
  c0:	d65f03c0 	ret
""",
    "crcpop::crc32c_arm_pmull_eor3" + UPDATE_ARGS: """\
  d0:	0ee1e0e2 	pmull	v2.1q, v7.1d, v1.1d
  d4:	ce061842 	eor3	v2.16b, v2.16b, v6.16b, v6.16b
  d8:	d65f03c0 	ret
""",
    # The baseline's own polynomial multiply, on bytes, is Advanced SIMD and needs no PMULL.
    "crcpop::popcount_neon" + ARGS: """\
  e0:	4e205821 	cnt	v1.16b, v1.16b
  e4:	6e206841 	uadalp	v1.8h, v2.16b
  e8:	0e22e020 	pmull	v0.8h, v1.8b, v2.8b
  ec:	4eb1b800 	addv	s0, v0.4s
  f0:	1e260000 	fmov	w0, s0
  f4:	d65f03c0 	ret
""",
    "crcpop::popcount_sve" + ARGS: """\
 100:	04bf508a 	rdvl	x10, #4
 104:	25d8e3e0 	ptrue	p0.d
 108:	a4094404 	ld1b	{z4.b}, p1/z, [x0, x9]
 10c:	04daa084 	cnt	z4.d, p0/m, z4.d
 110:	04c12080 	uaddv	d0, p0, z4.d
 114:	d65f03c0 	ret
""",
}


def problems(functions: dict[str, str], entries: dict[str, disasm_check.Entry] = ENTRIES,
             local: Collection[str] = ()) -> tuple[str, disasm_check.Result, disasm_check.Listing]:
    parsed = disasm_check.parse_listing(listing_text(functions, ARM))
    code = disasm_check.Listing(parsed.file_format, [
        disasm_check.Function(f.symbol, f.name, f.address, f.instructions,
                              OBJECT_OF.get(f.base, "baseline.cpp.o"),
                              "local" if f.base in local else "global")
        for f in parsed.functions])
    result = disasm_check.check(parsed, entries, TARGETS, code, report_timing=False)
    return "\n".join(result.problems), result, parsed


def with_line(name: str, line: str) -> dict[str, str]:
    """The functions with one instruction line added at the top of the one whose label starts with name."""
    out = dict(FUNCTIONS)
    label = next(k for k in out if k.startswith(name + "("))
    out[label] = line + out[label]
    return out


class CorrectListing(unittest.TestCase):
    def test_passes_with_the_counts_of_the_summary(self) -> None:
        found, result, parsed = problems(FUNCTIONS)
        self.assertEqual(found, "")
        self.assertEqual(disasm_check.summary("fixture", parsed, result),
                         "disasm: fixture (elf64-littleaarch64): 14 project functions, 11 kernels, "
                         "CRC32 in 1, PMULL in 2, SHA3 in 1, SVE in 1, no timed interval — ok")

    def test_immediates_stay_and_comments_go(self) -> None:
        parsed = disasm_check.parse_listing(listing_text(FUNCTIONS, ARM))
        bithacks = next(f for f in parsed.functions if f.base == "popcount_bithacks")
        self.assertEqual(bithacks.instructions[1].operands, ["w1", "#0xff"])
        self.assertEqual(bithacks.instructions[2].mnemonic, "b.eq")
        self.assertEqual(bithacks.instructions[2].operands, ["d8 <_Z17popcount_bithacksPKhj+0xd8>"])


# Each case: a function, one instruction added to it, and the problem it must give.
FAULTS = [
    ("crcpop::popcount_neon", "  dc:\t9ac85c00 \tcrc32cx\tw0, w0, x8\n",
     "CRC32 instruction in baseline.cpp.o, an object of no instruction-set target (ASIMD only); "
     "CRC32 not allowed"),
    ("crcpop::crc32c_arm_crc", "  8c:\t0ee1e0e2 \tpmull\tv2.1q, v7.1d, v1.1d\n",
     "PMULL instruction, but crc32c_crc.cpp.o is compiled for target crc32c_arm_crc: CRC32; "
     "PMULL not among them"),
    ("crcpop::crc32c_arm_pmull", "  ac:\tce061842 \teor3\tv2.16b, v2.16b, v6.16b, v6.16b\n",
     "SHA3 instruction, but crc32c_pmull.cpp.o is compiled for target crc32c_arm_pmull: PMULL; "
     "SHA3 not among them"),
    ("crcpop::popcount_neon", "  dc:\t04daa084 \tcnt\tz4.d, p0/m, z4.d\n",
     "SVE instruction in baseline.cpp.o"),
    # SVE without a z or p register: the vector length read into a general register.
    ("crcpop::popcount_neon", "  dc:\t04bf508a \trdvl\tx10, #4\n", "SVE instruction in baseline.cpp.o"),
    ("crcpop::popcount_sve", "  fc:\t04233822 \teor3\tz2.d, z2.d, z3.d, z1.d\n",
     "SVE2 instruction, but popcount_sve.cpp.o is compiled for target popcount_sve: SVE; "
     "SVE2 not among them"),
    ("crcpop::crc32c_arm_pmull_eor3", "  cc:\t4e284820 \taese\tv0.16b, v1.16b\n",
     "AES instruction, which no catalogue entry can need, allowed nowhere"),
    ("crcpop::popcount_neon", "  dc:\tb8e10041 \tldaddal\tw1, w1, [x2]\n",
     "LSE atomics instruction, which no catalogue entry can need, allowed nowhere"),
    ("crcpop::popcount_neon", "  dc:\t19010440 \tcpyfp\t[x0]!, [x1]!, x2!\n",
     "instruction in no list of this checker"),
    ("crc32c_bytewise", "  0:\t4e205821 \tcnt\tv1.16b, v1.16b\n", "crc32c_bytewise: 0x0: cnt"),
    ("build_crc_table", "  0:\t1e270020 \tfmov\ts0, w1\n", "vector instruction in scalar code"),
]


class Faults(unittest.TestCase):
    def test_each_fault_is_found(self) -> None:
        for name, line, message in FAULTS:
            with self.subTest(name=name, line=line.strip()):
                found, _, _ = problems(with_line(name, line))
                self.assertIn(message, found)

    def test_needs_of_the_entry_must_be_its_code_target(self) -> None:
        rows = [dict(row) for row in CATALOGUE["kernels"]]
        next(row for row in rows if row["id"] == "popcount_sve")["needs"] = []
        found, _, _ = problems(FUNCTIONS, entries=disasm_check.parse_catalogue({"kernels": rows}, "arm"))
        self.assertIn("popcount_sve: its entry needs nothing, but its code is in popcount_sve.cpp.o, "
                      "compiled for target popcount_sve: SVE", found)

    def test_a_global_helper_holding_an_extension_must_be_an_entry(self) -> None:
        functions = dict(FUNCTIONS)
        functions["crcpop::crc32c_arm_crc_step" + UPDATE_ARGS] = "  a4:\t9ac85c00 \tcrc32cx\tw0, w0, x8\n"
        OBJECT_OF["crcpop::crc32c_arm_crc_step"] = "crc32c_crc.cpp.o"
        try:
            found, _, _ = problems(functions)
            self.assertIn("none of target crc32c_arm_crc's entries", found)
            found, _, _ = problems(functions, local={"crcpop::crc32c_arm_crc_step"})
            self.assertEqual(found, "")
        finally:
            del OBJECT_OF["crcpop::crc32c_arm_crc_step"]

    def test_arm_names_are_refused_in_an_x86_catalogue_and_the_other_way(self) -> None:
        with self.assertRaisesRegex(disasm_check.CatalogueError, "unknown extension SVE"):
            disasm_check.parse_catalogue({"kernels": [entry("k", "SVE")]})
        with self.assertRaisesRegex(disasm_check.CatalogueError, "unknown extension AVX2"):
            disasm_check.parse_catalogue({"kernels": [entry("k", "AVX2")]}, "arm")
        with self.assertRaisesRegex(disasm_check.CatalogueError, "unknown architecture"):
            disasm_check.parse_targets({"architecture": "mips", "targets": {}})


# The Arm build's brackets, as clang 14 gives them.
SWEEP_CALL = """\
   0:	a9be7bfd 	stp	x29, x30, [sp, #-32]!
   4:	a9014ff4 	stp	x20, x19, [sp, #16]
   8:	910003fd 	mov	x29, sp
   c:	d5033fdf 	isb
  10:	d53be054 	mrs	x20, cntvct_el0
  14:	d5033fdf 	isb
  18:	aa0003e8 	mov	x8, x0
  1c:	aa0103e0 	mov	x0, x1
  20:	2a0203e1 	mov	w1, w2
  24:	aa0303f3 	mov	x19, x3
  28:	d63f0100 	blr	x8
  2c:	2a0003e9 	mov	w9, w0
  30:	d5033fdf 	isb
  34:	d53be048 	mrs	x8, cntvct_el0
  38:	cb140108 	sub	x8, x8, x20
  3c:	aa0803e0 	mov	x0, x8
  40:	b9000269 	str	w9, [x19]
  44:	a9414ff4 	ldp	x20, x19, [sp, #16]
  48:	a8c27bfd 	ldp	x29, x30, [sp], #32
  4c:	d65f03c0 	ret
"""
SWEEP_BATCH = """\
  80:	d5033fdf 	isb
  84:	d53be059 	mrs	x25, cntvct_el0
  88:	d5033fdf 	isb
  8c:	2a1f03fa 	mov	w26, wzr
  90:	aa1703e0 	mov	x0, x23
  94:	2a1603e1 	mov	w1, w22
  98:	d63f0300 	blr	x24
  9c:	4a140008 	eor	w8, w0, w20
  a0:	710006b5 	subs	w21, w21, #0x1
  a4:	2a1a011a 	orr	w26, w8, w26
  a8:	54ffff41 	b.ne	90 <_ZN6crcpop5sweep17time_batch_cntvctEPFjPKhjES2_jjjPj+0x40>  // b.any
  ac:	d5033fdf 	isb
  b0:	d53be048 	mrs	x8, cntvct_el0
  b4:	cb190100 	sub	x0, x8, x25
  b8:	b900027a 	str	w26, [x19]
  d0:	d65f03c0 	ret
"""
SWEEP_CHAIN = """\
  b8:	d5033fdf 	isb
  bc:	d53be058 	mrs	x24, cntvct_el0
  c0:	d5033fdf 	isb
  c4:	aa0003f7 	mov	x23, x0
  c8:	2a0403e0 	mov	w0, w4
  cc:	aa1603e1 	mov	x1, x22
  d0:	2a1503e2 	mov	w2, w21
  d4:	d63f02e0 	blr	x23
  d8:	2a0003e4 	mov	w4, w0
  dc:	71000694 	subs	w20, w20, #0x1
  e0:	54ffff41 	b.ne	c8 <_ZN6crcpop5sweep17time_chain_cntvctEPFjjPKhjES1_jjjPj+0x34>  // b.any
  e4:	d5033fdf 	isb
  e8:	d53be048 	mrs	x8, cntvct_el0
  ec:	cb180100 	sub	x0, x8, x24
  f0:	b9000264 	str	w4, [x19]
 104:	d65f03c0 	ret
"""
# A copy's chain: the register goes in w3, after the destination, source and length, and the
# call does not keep it, so the loop moves it in each time from where the result was kept.
SWEEP_COPY_CHAIN = """\
  10:	d5033fdf 	isb
  14:	d53be059 	mrs	x25, cntvct_el0
  18:	d5033fdf 	isb
  1c:	aa0003f8 	mov	x24, x0
  20:	aa1703e0 	mov	x0, x23
  24:	aa1603e1 	mov	x1, x22
  28:	2a1503e2 	mov	w2, w21
  2c:	2a0503e3 	mov	w3, w5
  30:	d63f0300 	blr	x24
  34:	2a0003e5 	mov	w5, w0
  38:	71000694 	subs	w20, w20, #0x1
  3c:	54ffff21 	b.ne	20 <_ZN6crcpop5sweep22time_copy_chain_cntvctEPFjPhPKhjjES0_S2_jjjPj+0x48>  // b.any
  40:	d5033fdf 	isb
  44:	d53be048 	mrs	x8, cntvct_el0
  48:	b9000265 	str	w5, [x19]
  58:	d65f03c0 	ret
"""


class SweepTimedIntervals(unittest.TestCase):
    def test_the_builds_brackets_pass_and_are_all_the_sweep_needs(self) -> None:
        # The copy's call and batch read as the kernel's do, with two more argument moves.
        copy_call = edited(SWEEP_CALL, "  24:\taa0303f3 \tmov\tx19, x3\n",
                           "  24:\taa0303f3 \tmov\tx19, x3\n  26:\t12800003 \tmov\tw3, #0xffffffff\n")
        copy_batch = edited(SWEEP_BATCH, "  94:\t2a1603e1 \tmov\tw1, w22\n",
                            "  94:\t2a1603e1 \tmov\tw1, w22\n  96:\t12800003 \tmov\tw3, #0xffffffff\n")
        every = {"call_cntvct": SWEEP_CALL, "batch_cntvct": SWEEP_BATCH, "chain_cntvct": SWEEP_CHAIN,
                 "copy_call_cntvct": copy_call, "copy_batch_cntvct": copy_batch,
                 "copy_chain_cntvct": SWEEP_COPY_CHAIN}
        found, result = sweep_problems("arm", every, required=True)
        self.assertEqual(found, "")
        self.assertEqual(len(result.sweep_timed), 6)
        for left_out in every:
            with self.subTest(left_out=left_out):
                kept = {k: v for k, v in every.items() if k != left_out}
                found, _ = sweep_problems("arm", kept, required=True)
                self.assertEqual(found, f"crcpop::sweep::time_{left_out}: missing from the binary")

    def test_a_copy_chain_passes_its_register_in_w3(self) -> None:
        self.assertEqual(sweep_problems("arm", {"copy_chain_cntvct": SWEEP_COPY_CHAIN})[0], "")
        broken = "the loop does not pass a call's result on as the next call's register"
        cases = [
            # The register never written: the call gets whatever w3 held.
            edited(SWEEP_COPY_CHAIN, "  2c:\t2a0503e3 \tmov\tw3, w5\n", ""),
            # w3 from a register that does not hold the result.
            edited(SWEEP_COPY_CHAIN, "  2c:\t2a0503e3 \tmov\tw3, w5\n", "  2c:\t2a1903e3 \tmov\tw3, w25\n"),
            # The result dropped: every call starts from the same register.
            edited(SWEEP_COPY_CHAIN, "  34:\t2a0003e5 \tmov\tw5, w0\n", ""),
            # Passed in w0 as a kernel's register form takes it, where the copy wants its destination.
            edited(SWEEP_COPY_CHAIN, "  2c:\t2a0503e3 \tmov\tw3, w5\n", "  2c:\t2a0503e0 \tmov\tw0, w5\n"),
        ]
        for body in cases:
            with self.subTest(body=body):
                self.assertIn(broken, sweep_problems("arm", {"copy_chain_cntvct": body})[0])

    def test_a_chain_that_does_not_pass_each_result_on_fails(self) -> None:
        broken = "the loop does not pass a call's result on as the next call's register"
        kept_out = "  d8:\t2a0003e4 \tmov\tw4, w0\n"
        cases = [
            # The result dropped: every call starts from the same register.
            edited(SWEEP_CHAIN, kept_out, ""),
            # Each call given another register than the one the call before returned.
            edited(SWEEP_CHAIN, "  c8:\t2a0403e0 \tmov\tw0, w4\n", "  c8:\t2a1903e0 \tmov\tw0, w25\n"),
            # The register kept, but overwritten before it goes back in.
            edited(SWEEP_CHAIN, kept_out, kept_out + "  da:\t2a1903e4 \tmov\tw4, w25\n"),
        ]
        for body in cases:
            with self.subTest(body=body):
                found, _ = sweep_problems("arm", {"chain_cntvct": body})
                self.assertIn(broken, found)
        # Left in w0, where the next call takes it, the result is passed on with no move at all.
        in_w0 = edited(edited(SWEEP_CHAIN, kept_out, ""), "  c8:\t2a0403e0 \tmov\tw0, w4\n", "")
        found, _ = sweep_problems("arm", {"chain_cntvct": in_w0})
        self.assertEqual(found, "")
        # Folding the results, as a batch does, is no part of a chain.
        folded = kept_out + "  da:\t2a1a011a \torr\tw26, w8, w26\n"
        found, _ = sweep_problems("arm", {"chain_cntvct": edited(SWEEP_CHAIN, kept_out, folded)})
        self.assertIn("orr\tw26, w8, w26: instruction not allowed in the timed interval", found)

    def test_faults_in_a_bracket_fail(self) -> None:
        call_line = "  28:\td63f0100 \tblr\tx8\n"
        cases = [
            ("call_cntvct", edited(SWEEP_CALL, call_line, call_line + "  2a:\t1b007c00 \tmul\tw0, w0, w0\n"),
             "mul\tw0, w0, w0: instruction not allowed in the timed interval"),
            ("call_cntvct", edited(SWEEP_CALL, call_line, call_line + "  2a:\t94000000 \tbl\t0 <memcpy>\n"),
             "call not allowed in the timed interval"),
            ("call_cntvct", edited(SWEEP_CALL, call_line, call_line + call_line.replace("28:", "2a:")),
             "2 indirect calls in the timed interval instead of 1"),
            # A load from the buffer (a compiler's hoisted read of the kernel's input) is work.
            ("call_cntvct", edited(SWEEP_CALL, call_line, "  27:\tb9400028 \tldr\tw8, [x1]\n" + call_line),
             "ldr\tw8, [x1]: instruction not allowed in the timed interval"),
            # The reads: a closing one the kernel's last instructions could pass, an opening one
            # the kernel's first could pass, and one missing.
            ("call_cntvct", edited(SWEEP_CALL, "  30:\td5033fdf \tisb\n", ""),
             "the second counter read is not ISB;MRS CNTVCT_EL0"),
            ("call_cntvct", edited(SWEEP_CALL, "  14:\td5033fdf \tisb\n", ""),
             "the first counter read is not ISB;MRS CNTVCT_EL0;ISB"),
            ("batch_cntvct", edited(SWEEP_BATCH, "  b0:\td53be048 \tmrs\tx8, cntvct_el0\n", ""),
             "1 counter reads instead of the pair around the call"),
            ("batch_cntvct", edited(SWEEP_BATCH, "  a8:\t54ffff41 \tb.ne\t90 "
                                    "<_ZN6crcpop5sweep17time_batch_cntvctEPFjPKhjES2_jjjPj+0x40>"
                                    "  // b.any\n", ""),
             "0 backward branches in the timed interval instead of the loop's 1"),
            ("call_cntvct", edited(SWEEP_CALL, "  4c:", "  44:\t17fffff9 \tb\t28 <F>\n  4c:"),
             "jumps into the timed interval"),
        ]
        for which, body, message in cases:
            with self.subTest(which=which, message=message):
                found, _ = sweep_problems("arm", {which: body})
                self.assertIn(message, found)


if __name__ == "__main__":
    unittest.main()
