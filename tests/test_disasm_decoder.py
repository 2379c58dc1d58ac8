#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The instruction lists held to Capstone (scripts/disasm_decoder.py) on small listings whose
bytes are assembler output: the lists as they stand agree with Capstone, a fault put into a list
is found, and an instruction the lists do not know fails, listed apart when Capstone has no group
for it either."""

import re
import unittest
from unittest import mock

import disasm_check
import disasm_decoder
from disasm_fixtures import listing_text


def compared(lines: str, file_format: str = "elf64-x86-64") -> disasm_decoder.Comparison:
    """The lines, one function of an object, held to Capstone."""
    parsed = disasm_check.parse_listing(listing_text({"kernel": lines}, file_format))
    return disasm_decoder.compare(parsed, disasm_decoder.capstone_decoder(parsed.arch, parsed.is_64bit))


# One instruction of each kind of rule the lists hold, as the x86-64 builds' compilers emit them.
X86_AGREED = """\
   0:\t66 0f ef c1          \tpxor   xmm0,xmm1
   4:\tf2 0f 38 f1 c1       \tcrc32  eax,ecx
   9:\t66 0f 38 00 c1       \tpshufb xmm0,xmm1
   e:\t66 0f 3a 16 c0 01    \tpextrd eax,xmm0,0x1
  14:\t66 0f 3a 44 c1 00    \tpclmullqlqdq xmm0,xmm1
  1a:\tc5 f9 ef c0          \tvpxor  xmm0,xmm0,xmm0
  1e:\tc5 fd fe c0          \tvpaddd ymm0,ymm0,ymm0
  22:\tc4 e3 79 44 c1 00    \tvpclmullqlqdq xmm0,xmm0,xmm1
  28:\t62 f1 7d 48 fe c0    \tvpaddd zmm0,zmm0,zmm0
  2e:\t62 f1 fd 28 d4 c0    \t{evex} vpaddq ymm0,ymm0,ymm0
  34:\t62 f1 7f 48 6f 0a    \tvmovdqu8 zmm1,ZMMWORD PTR [rdx]
  3a:\tf3 0f bc c0          \ttzcnt  eax,eax
  3e:\tc4 e2 f9 f7 c1       \tshlx   rax,rcx,rax
  43:\tf3 0f b8 c0          \tpopcnt eax,eax
  47:\t62 f2 fd 48 55 c1    \tvpopcntq zmm0,zmm1
  4d:\tc3                   \tret
"""

ARM_AGREED = """\
   0:\t1ac25820 \tcrc32cw\tw0, w1, w2
   4:\t4ee0e020 \tpmull2\tv0.1q, v1.2d, v0.2d
   8:\t0e20e020 \tpmull\tv0.8h, v1.8b, v0.8b
   c:\t4e208420 \tadd\tv0.16b, v1.16b, v0.16b
  10:\t1e602820 \tfadd\td0, d1, d0
  14:\tce000000 \teor3\tv0.16b, v0.16b, v0.16b, v0.16b
  18:\td65f03c0 \tret
"""


class Agreement(unittest.TestCase):
    def test_the_lists_agree_with_capstone(self) -> None:
        for name, lines, file_format, compared_count in [
                ("x86-64", X86_AGREED, "elf64-x86-64", 13),
                ("aarch64", ARM_AGREED, "elf64-littleaarch64", 5)]:
            with self.subTest(name=name):
                result = compared(lines, file_format)
                self.assertTrue(result.ok, disasm_decoder.report(name, result))
                self.assertEqual(result.compared, compared_count)
        # POPCNT and ret have no group; VPOPCNTQ and EOR3 Capstone 4 does not decode.
        self.assertEqual(sorted(compared(X86_AGREED).no_group), ["popcnt", "ret", "vpopcntq"])
        self.assertEqual(sorted(compared(ARM_AGREED, "elf64-littleaarch64").no_group), ["eor3", "ret"])

    def test_a_fault_in_a_list_is_found(self) -> None:
        # Each fault puts an instruction under another extension than its own.
        cases = [
            ("crc32", "SSE4.1", "Capstone: sse42; the lists: SSE4.1"),
            ("pshufb", "SSE3", "Capstone: ssse3; the lists: SSE3"),
            ("pclmullqlqdq", "SSE4.2", "Capstone: pclmul; the lists: SSE4.2"),
            ("tzcnt", "LZCNT", "Capstone: bmi; the lists: LZCNT"),
        ]
        for mnemonic, wrong, message in cases:
            with self.subTest(mnemonic=mnemonic):
                with mock.patch.dict(disasm_check.EXTENSION_OF, {mnemonic: wrong}):
                    result = compared(X86_AGREED)
                self.assertFalse(result.ok)
                self.assertEqual(list(result.disagreements.values()), [message])
        # A baseline instruction listed as an extension's, and an extension's listed as the baseline.
        with mock.patch.object(disasm_check, "BASELINE", disasm_check.BASELINE | {"pextrd"}), \
                mock.patch.dict(disasm_check.EXTENSION_OF):
            del disasm_check.EXTENSION_OF["pextrd"]
            self.assertEqual(list(compared(X86_AGREED).disagreements.values()),
                             ["Capstone: sse41; the lists: baseline"])
        with mock.patch.dict(disasm_check.EXTENSION_OF, {"pxor": "SSE4.1"}):
            self.assertEqual(list(compared(X86_AGREED).disagreements.values()),
                             ["Capstone: sse2 (no extension); the lists: SSE4.1"])
        # An integer operation on ymm taken for AVX alone, and an EVEX one on ymm without AVX-512VL.
        with mock.patch.object(disasm_check, "VEX_INTEGER_AVX_AT_256",
                               disasm_check.VEX_INTEGER_AVX_AT_256 | {"paddd"}):
            self.assertIn("Capstone: avx2", list(compared(X86_AGREED).disagreements.values())[0])
        with mock.patch.object(disasm_check, "EVEX_SCALAR", disasm_check.EVEX_SCALAR | {"vpaddq"}):
            self.assertEqual(list(compared(X86_AGREED).disagreements.values()),
                             ["Capstone: avx512+vlx; the lists: AVX-512F"])
        # And one on zmm taken for one on ymm: the lists ask for more than Capstone has.
        with mock.patch.object(disasm_check, "ZMM_OPERAND", re.compile(r"(?!)")):
            self.assertEqual(compared(X86_AGREED).disagreements["vpaddd zmm0,zmm0,zmm0"],
                             "Capstone: avx512, without AVX-512VL; the lists: AVX-512F+AVX-512VL")

    def test_an_arm_fault_is_found(self) -> None:
        arm = disasm_check.disasm_arm
        with mock.patch.object(arm, "CRC32", frozenset()), \
                mock.patch.object(arm, "BASELINE", arm.BASELINE | {"crc32cw"}):
            result = compared(ARM_AGREED, "elf64-littleaarch64")
        self.assertEqual(list(result.disagreements.values()), ["Capstone: crc; the lists: baseline"])


class AnotherInstruction(unittest.TestCase):
    def test_capstones_reading_of_another_instruction_is_compared_with_nothing(self) -> None:
        # In 32-bit code Capstone 4.0.2 reads EVEX.W1 as W0: VMOVDQA64 as VMOVDQA32. objdump's
        # aliases of an instruction (PCLMULLQLQDQ for PCLMULQDQ with 0, REP STOS) are the same one.
        result = compared("""\
   0:\t62 f1 fd 48 6f c1    \tvmovdqa64 zmm0,zmm1
   6:\t66 0f 3a 44 c1 00    \tpclmullqlqdq xmm0,xmm1
   c:\tf3 ab                \trep stos DWORD PTR es:[edi],eax
   e:\tc3                   \tret
""", "elf32-i386")
        self.assertTrue(result.ok)
        self.assertEqual(result.decoded_otherwise, {"vmovdqa64 as vmovdqa32": 1})
        self.assertEqual(result.compared, 1)
        self.assertIn("vmovdqa64 as vmovdqa32 (1)", "\n".join(disasm_decoder.report("fixture", result)))


class Unknown(unittest.TestCase):
    def test_an_instruction_in_no_list_fails(self) -> None:
        # FMA and AES on xmm Capstone knows; VAES on ymm neither Capstone 4 nor the lists.
        result = compared("""\
   0:\tc4 e2 75 b8 c2       \tvfmadd231ps ymm0,ymm1,ymm2
   5:\tc4 e2 79 dc c1       \tvaesenc xmm0,xmm0,xmm1
   a:\tc4 e2 7d dc c1       \tvaesenc ymm0,ymm0,ymm1
   f:\tc3                   \tret
""")
        self.assertFalse(result.ok)
        self.assertEqual(sorted(result.unknown_to_lists), ["vaesenc", "vfmadd231ps"])
        self.assertEqual(sorted(result.unknown_to_both), ["vaesenc"])
        lines = "\n".join(disasm_decoder.report("fixture", result))
        self.assertIn("vaesenc: in no list of the checker, and Capstone has no group for it: kernel: "
                      "vaesenc ymm0,ymm0,ymm1", lines)
        self.assertTrue(lines.endswith("FAILED"))


if __name__ == "__main__":
    unittest.main()
