#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The machine-code checker against small objdump listings (objdump -d -w -C -M intel), a small
catalogue and small instruction-set targets.

The instructions and their bytes are assembler output; the timed intervals are the ones the
three builds produce."""

import unittest
from collections.abc import Collection
from typing import Any

import disasm_check
from disasm_fixtures import edited, entry, listing_text, sweep_problems, target

ARGS = "(unsigned char const*, unsigned int)"
UPDATE_ARGS = "(unsigned int, unsigned char const*, unsigned int)"


# The report's 13 entries as the catalogue holds them, and kernels of the newer families.
CATALOGUE = {"kernels": [
    entry("crc32c_bytewise", label="Ostrevane"), entry("crc32c_wordwise", label="Tavinor"),
    entry("crc32c_slicing_by_4", label="Slicing-by-4"),
    entry("crc32c_slicing_by_8", label="Slicing-by-8"),
    entry("crc32c_hw", "SSE4.2", label="Hardware"),
    entry("crc32c_hw_unrolled", "SSE4.2", label="HardwareUnrl"),
    entry("popcount_bithacks", label="Bit Hacks"), entry("popcount_table", label="Table", servable=True),
    entry("popcount_sse2", label="SSE2"), entry("popcount_hw", "POPCNT", label="Hardware", servable=True),
    entry("popcount_hw_aligned", "POPCNT", label="HardwarePelrix"),
    entry("popcount_hw_unrolled", "POPCNT", label="HardwareUnrl"),
    entry("popcount_ssse3", "SSSE3", label="SSSE3"),
    entry("crc32c_clmul", "SSE4.1", "SSE4.2", "PCLMULQDQ", servable=True),
    # Its 128-bit VPCLMULQDQ (the last folds) needs the PCLMULQDQ bit.
    entry("crc32c_vpclmul", "PCLMULQDQ", "AVX", "AVX2", "VPCLMULQDQ", servable=True),
    entry("popcount_avx2_lookup", "AVX", "AVX2", servable=True),
    entry("read_avx", "AVX"),
    entry("bits_bmi", "BMI1", "BMI2", "LZCNT"),
    entry("crc32c_x", "SSE4.2", servable=True),
    entry("crc32c_x_wide", "AVX", "AVX2"),
]}
ENTRIES = disasm_check.parse_catalogue(CATALOGUE)


# Each target's object and the functions through which it is entered; every other object is
# compiled for no target. crc32c_x's object also holds its out-of-line helpers.
TARGETS_DOCUMENT = {"targets": {
    "crc32c_hw": target(["SSE4.2"], ["crc32c_hw", "crc32c_hw_unrolled"], "crc32c_hw.cpp.o"),
    "popcount_hw": target(["POPCNT"], ["popcount_hw", "popcount_hw_aligned", "popcount_hw_unrolled"],
                          "popcount_hw.cpp.o"),
    "popcount_ssse3": target(["SSSE3"], ["popcount_ssse3"], "popcount_ssse3.cpp.o"),
    "crc32c_clmul": target(["SSE4.1", "SSE4.2", "PCLMULQDQ"], ["crcpop::crc32c_clmul"], "crc32c_clmul.cpp.o"),
    "crc32c_vpclmul": target(["PCLMULQDQ", "AVX", "AVX2", "VPCLMULQDQ"], ["crcpop::crc32c_vpclmul"],
                             "crc32c_vpclmul.cpp.o"),
    "popcount_avx2": target(["AVX", "AVX2"], ["crcpop::popcount_avx2_lookup"], "popcount_avx2.cpp.o"),
    "read_avx": target(["AVX"], ["crcpop::read_avx"], "read_avx.cpp.o"),
    "bits_bmi": target(["BMI1", "BMI2", "LZCNT"], ["crcpop::bits_bmi"], "bits_bmi.cpp.o"),
    "crc32c_x": target(["SSE4.2"], ["crcpop::crc32c_x"], "crc32c_x.cpp.o"),
    "crc32c_x_wide": target(["AVX", "AVX2"], ["crcpop::crc32c_x_wide"], "crc32c_x_wide.cpp.o"),
}}
TARGETS = disasm_check.parse_targets(TARGETS_DOCUMENT)
# The object of each function that is not in baseline.cpp.o, and the functions that are local.
OBJECT_OF = {
    "crc32c_hw": "crc32c_hw.cpp.o", "crc32c_hw_unrolled": "crc32c_hw.cpp.o",
    "popcount_hw": "popcount_hw.cpp.o", "popcount_hw_aligned": "popcount_hw.cpp.o",
    "popcount_hw_unrolled": "popcount_hw.cpp.o", "popcount_ssse3": "popcount_ssse3.cpp.o",
    "crcpop::crc32c_clmul": "crc32c_clmul.cpp.o", "crcpop::crc32c_vpclmul": "crc32c_vpclmul.cpp.o",
    "crcpop::popcount_avx2_lookup": "popcount_avx2.cpp.o", "crcpop::read_avx": "read_avx.cpp.o",
    "crcpop::bits_bmi": "bits_bmi.cpp.o", "crcpop::crc32c_x": "crc32c_x.cpp.o",
    "crcpop::crc32c_x_update": "crc32c_x.cpp.o", "crcpop::crc32c_x_wide": "crc32c_x_wide.cpp.o",
    "crcpop::crc32c_x_wide_fold": "crc32c_x_wide.cpp.o",
}
LOCAL = {"crcpop::crc32c_x_update", "crcpop::crc32c_x_wide_fold"}
MEASURE_ROW = "measure_row(char const*, unsigned int (*)(unsigned char const*, unsigned int))"

# The x86-64 build's timed interval, between the RDTSC at 96 and the one at b0.
INTERVAL_X64 = """\
  98:	48 8d 3d 23 32 00 00 	lea    rdi,[rip+0x3223]        # 32c2 <crcpop::placed_table_region+0x409>
  9f:	8b 74 24 04          	mov    esi,DWORD PTR [rsp+0x4]
  a3:	41 89 c5             	mov    r13d,eax
  a6:	41 ff d6             	call   r14
  a9:	89 c6                	mov    esi,eax
  ab:	44 89 e0             	mov    eax,r12d
  ae:	0f a2                	cpuid
"""

FUNCTIONS = {
    "build_crc_table()": """\
   0:	89 c2                	mov    edx,eax
   2:	d1 ea                	shr    edx,1
   4:	83 e0 01             	and    eax,0x1
   7:	f7 d8                	neg    eax
   9:	c3                   	ret
""",
    "build_slicing_tables()": """\
   a:	c1 e8 08             	shr    eax,0x8
   d:	33 04 8a             	xor    eax,DWORD PTR [rdx+rcx*4]
  10:	c3                   	ret
""",
    "crc32c_bytewise" + ARGS: """\
  11:	0f b6 0f             	movzx  ecx,BYTE PTR [rdi]
  14:	31 c1                	xor    ecx,eax
  16:	c1 e8 08             	shr    eax,0x8
  19:	0f b6 c9             	movzx  ecx,cl
  1c:	33 04 8a             	xor    eax,DWORD PTR [rdx+rcx*4]
  1f:	c3                   	ret
""",
    "crc32c_wordwise" + ARGS: """\
  20:	33 07                	xor    eax,DWORD PTR [rdi]
  22:	c3                   	ret
""",
    "crc32c_slicing_by_4" + ARGS: """\
  23:	33 07                	xor    eax,DWORD PTR [rdi]
  25:	c3                   	ret
""",
    "crc32c_slicing_by_8" + ARGS: """\
  26:	33 07                	xor    eax,DWORD PTR [rdi]
  28:	c3                   	ret
""",
    "crc32c_hw" + ARGS: """\
  29:	f2 0f 38 f1 02       	crc32  eax,DWORD PTR [rdx]
  2e:	f2 0f 38 f0 41 ff    	crc32  eax,BYTE PTR [rcx-0x1]
  34:	c3                   	ret
""",
    "crc32c_hw_unrolled" + ARGS: """\
  35:	f2 41 0f 38 f1 c0    	crc32  eax,r8d
  3b:	c3                   	ret
""",
    "popcount_bithacks" + ARGS: """\
  3c:	89 c2                	mov    edx,eax
  3e:	d1 ea                	shr    edx,1
  40:	81 e2 55 55 55 55    	and    edx,0x55555555
  46:	29 d0                	sub    eax,edx
  48:	69 c0 01 01 01 01    	imul   eax,eax,0x1010101
  4e:	c3                   	ret
""",
    "popcount_table" + ARGS: """\
  4f:	0f b6 17             	movzx  edx,BYTE PTR [rdi]
  52:	0f b6 14 11          	movzx  edx,BYTE PTR [rcx+rdx*1]
  56:	01 d0                	add    eax,edx
  58:	c3                   	ret
""",
    "popcount_table_wide" + ARGS: """\
 195:	c3                   	ret
""",
    "popcount_sse2" + ARGS: """\
  59:	66 0f 6f 0f          	movdqa xmm1,XMMWORD PTR [rdi]
  5d:	66 0f 71 d1 01       	psrlw  xmm1,0x1
  62:	66 0f db cc          	pand   xmm1,xmm4
  66:	66 0f f8 c1          	psubb  xmm0,xmm1
  6a:	66 0f f6 c3          	psadbw xmm0,xmm3
  6e:	c3                   	ret
""",
    "popcount_ssse3" + ARGS: """\
  6f:	66 0f 6f 0f          	movdqa xmm1,XMMWORD PTR [rdi]
  73:	66 0f 38 00 d1       	pshufb xmm2,xmm1
  78:	66 0f fc c2          	paddb  xmm0,xmm2
  7c:	c3                   	ret
""",
    "popcount_hw" + ARGS: """\
  7d:	f3 0f b8 17          	popcnt edx,DWORD PTR [rdi]
  81:	01 d0                	add    eax,edx
  83:	c3                   	ret
""",
    "popcount_hw_aligned" + ARGS: """\
  84:	f3 0f b8 54 8f fc    	popcnt edx,DWORD PTR [rdi+rcx*4-0x4]
  8a:	c3                   	ret
""",
    "popcount_hw_unrolled" + ARGS: """\
  8b:	f3 0f b8 57 04       	popcnt edx,DWORD PTR [rdi+0x4]
  90:	c3                   	ret
""",
    "crcpop::crc32c_clmul" + ARGS: """\
 100:	66 0f 3a 44 c1 10    	pclmullqhqdq xmm0,xmm1
 106:	66 0f 38 17 c1       	ptest  xmm0,xmm1
 10b:	f2 48 0f 38 f1 07    	crc32  rax,QWORD PTR [rdi]
 111:	c3                   	ret
""",
    "crcpop::crc32c_vpclmul" + ARGS: """\
 112:	c5 fe 6f 07          	vmovdqu ymm0,YMMWORD PTR [rdi]
 116:	c4 e3 75 44 1f 10    	vpclmullqhqdq ymm3,ymm1,YMMWORD PTR [rdi]
 11c:	c4 e3 71 44 c2 11    	vpclmulhqhqdq xmm0,xmm1,xmm2
 122:	c4 e3 7d 39 c8 01    	vextracti128 xmm0,ymm1,0x1
 128:	c5 f8 77             	vzeroupper
 12b:	c3                   	ret
""",
    "crcpop::popcount_avx2_lookup" + ARGS: """\
 12c:	c4 e2 7d 78 c1       	vpbroadcastb ymm0,xmm1
 131:	c4 e2 75 00 c2       	vpshufb ymm0,ymm1,ymm2
 136:	c5 f5 f6 c2          	vpsadbw ymm0,ymm1,ymm2
 13a:	c5 fd 71 d0 04       	vpsrlw ymm0,ymm0,0x4
 13f:	c4 e3 fd 00 c1 4e    	vpermq ymm0,ymm1,0x4e
 145:	c5 f8 77             	vzeroupper
 148:	c3                   	ret
""",
    "crcpop::read_avx" + ARGS: """\
 149:	c5 fe 6f 07          	vmovdqu ymm0,YMMWORD PTR [rdi]
 14d:	c5 fc 57 c0          	vxorps ymm0,ymm0,ymm0
 151:	c4 e2 7d 17 c1       	vptest ymm0,ymm1
 156:	c5 f9 ef c0          	vpxor  xmm0,xmm0,xmm0
 15a:	c5 f9 7e c0          	vmovd  eax,xmm0
 15e:	c5 f8 77             	vzeroupper
 161:	c3                   	ret
""",
    "crcpop::bits_bmi" + ARGS: """\
 162:	f3 0f bc c1          	tzcnt  eax,ecx
 166:	f3 0f bd c1          	lzcnt  eax,ecx
 16a:	c4 e2 71 f7 c3       	shlx   eax,ebx,ecx
 16f:	c3                   	ret
""",
    "crcpop::crc32c_x" + ARGS: """\
 170:	e9 00 00 00 00       	jmp    175 <crcpop::crc32c_x_update>
""",
    # Helpers that survive as functions: local ones, in their kernel's object.
    "crcpop::crc32c_x_update" + UPDATE_ARGS + " [clone .part.0]": """\
 175:	f2 48 0f 38 f1 07    	crc32  rax,QWORD PTR [rdi]
 17b:	c3                   	ret
""",
    "crcpop::crc32c_x_wide" + ARGS: """\
 17c:	c3                   	ret
""",
    "crcpop::crc32c_x_wide_fold" + UPDATE_ARGS: """\
 17d:	c5 f5 ef c2          	vpxor  ymm0,ymm1,ymm2
 181:	c3                   	ret
""",
    "crcpop::cpu::read_xcr0()": """\
 182:	31 c9                	xor    ecx,ecx
 184:	0f 01 d0             	xgetbv
 187:	c3                   	ret
""",
    "crcpop::sweep::time_rdtscp" + ARGS: """\
 188:	0f 01 f9             	rdtscp
 18b:	0f ae e8             	lfence
 18e:	0f ae 3f             	clflush BYTE PTR [rdi]
 191:	c3                   	ret
""",
    "main": """\
 192:	31 c0                	xor    eax,eax
 194:	c3                   	ret
""",
}


def measure_row(interval: str = INTERVAL_X64, after: str = "") -> str:
    return f"""\
  91:	44 89 e0             	mov    eax,r12d
  94:	0f a2                	cpuid
  96:	0f 31                	rdtsc
{interval}  b0:	0f 31                	rdtsc
  b2:	44 29 e8             	sub    eax,r13d
  b5:	41 39 c7             	cmp    r15d,eax
  b8:	44 0f 47 f8          	cmova  r15d,eax
  bc:	83 ed 01             	sub    ebp,0x1
  bf:	75 d0                	jne    91 <{MEASURE_ROW}>
{after}  c1:	e8 01 00 00 00       	call   c7 <printf@plt>
  c6:	c3                   	ret
"""


def as_code(parsed: disasm_check.Listing, object_of: dict[str, str] | None = None,
            local: Collection[str] | None = None) -> disasm_check.Listing:
    """The binary's functions as the project's objects hold them: each in its object (object_of:
    base name -> object; baseline.cpp.o for the rest), global unless its base name is in local."""
    object_of = OBJECT_OF if object_of is None else object_of
    local = LOCAL if local is None else local
    functions = [disasm_check.Function(f.symbol, f.name, f.address, f.instructions,
                                       object_of.get(f.base, "baseline.cpp.o"),
                                       "local" if f.base in local else "global")
                 for f in parsed.functions]
    return disasm_check.Listing(parsed.file_format, functions)


def functions_with(extra: dict[str, str] | None = None, rename: tuple[str, str] | None = None,
                   **row: str) -> dict[str, str]:
    """The correct functions, with instruction lines added at the top of some (extra: base name ->
    lines), one label renamed, or measure_row given other lines."""
    functions = {}
    for name, body in FUNCTIONS.items():
        base = disasm_check.base_name(name)
        if extra and base in extra:
            body = extra[base] + body
        functions[rename[1] if rename and name == rename[0] else name] = body
    functions[MEASURE_ROW] = measure_row(**row)
    return functions


def listing(extra: dict[str, str] | None = None, rename: tuple[str, str] | None = None,
            **row: str) -> disasm_check.Listing:
    return disasm_check.parse_listing(listing_text(functions_with(extra, rename, **row)))


def problems(parsed: disasm_check.Listing, code: disasm_check.Listing | None = None,
             entries: dict[str, disasm_check.Entry] = ENTRIES,
             targets: dict[str, disasm_check.Target] = TARGETS, **options: Any) -> str:
    """The problems of a binary whose objects (code; by default as_code) hold its functions."""
    code = as_code(parsed) if code is None else code
    return "\n".join(disasm_check.check(parsed, entries, targets, code, **options).problems)


class CorrectListing(unittest.TestCase):
    def test_passes_with_the_counts_of_the_summary(self) -> None:
        parsed = listing()
        result = disasm_check.check(parsed, ENTRIES, TARGETS, as_code(parsed))
        self.assertEqual(result.problems, [])
        self.assertEqual(
            disasm_check.summary("fixture", parsed, result),
            "disasm: fixture (elf64-x86-64): 29 project functions, 20 kernels, "
            "SSSE3 in 1, SSE4.1 in 1, SSE4.2 in 4, POPCNT in 3, PCLMULQDQ in 2, AVX in 4, "
            "AVX2 in 3, BMI1 in 1, BMI2 in 1, LZCNT in 1, VPCLMULQDQ in 1, XGETBV in 1, "
            "RDTSCP in 1, timed interval: 7 instructions, 1 indirect call — ok")
        self.assertEqual(result.target_of["crcpop::crc32c_x_update"], "crc32c_x")
        self.assertEqual(result.target_of["crcpop::crc32c_x_wide_fold"], "crc32c_x_wide")
        self.assertIsNone(result.target_of["crcpop::cpu::read_xcr0"])


# Each case: a function, one instruction added to it (bytes as the assembler gives them) and
# what the message must say.
class Confinement(unittest.TestCase):
    CASES = [
        # Each function is held to its object's target: the report's rules among them.
        ("popcount_bithacks", "f3 0f b8 c2          \tpopcnt eax,edx", "POPCNT not allowed"),
        ("crc32c_slicing_by_8", "f2 0f 38 f1 07       \tcrc32  eax,DWORD PTR [rdi]",
         "an object of no instruction-set target (SSE2 only); SSE4.2 not allowed"),
        ("popcount_hw", "f2 0f 38 f1 07       \tcrc32  eax,DWORD PTR [rdi]", "SSE4.2 not among"),
        ("popcount_sse2", "66 0f 38 00 d1       \tpshufb xmm2,xmm1", "SSSE3 not allowed"),
        ("crc32c_hw", "66 0f 38 17 c1       \tptest  xmm0,xmm1", "SSE4.1 not among"),
        ("popcount_sse2", "66 0f 3a 15 07 01    \tpextrw WORD PTR [rdi],xmm0,0x1", "SSE4.1 not allowed"),
        # An SSSE3 gate vouches for SSE3 too, and for nothing later.
        ("popcount_ssse3", "66 0f 38 17 c1       \tptest  xmm0,xmm1", "SSE4.1 not among"),
        # VEX code outside the AVX kernels: the encoding decides, not a "v" in the name.
        ("popcount_ssse3", "c5 f9 ef c0          \tvpxor  xmm0,xmm0,xmm0", "AVX not among"),
        ("crcpop::crc32c_clmul", "c4 e3 71 44 c2 11    \tvpclmulhqhqdq xmm0,xmm1,xmm2", "AVX not among"),
        ("crc32c_hw", "c4 e2 60 f2 c1       \tandn   eax,ebx,ecx", "BMI1 not among"),
        # An integer operation on ymm is AVX2, even where the moves and vptest are AVX.
        ("crcpop::read_avx", "c5 f5 ef c2          \tvpxor  ymm0,ymm1,ymm2", "AVX2 not among"),
        ("crcpop::read_avx", "c5 fd d7 c0          \tvpmovmskb eax,ymm0", "AVX2 not among"),
        ("crcpop::read_avx", "c4 e2 79 58 c1       \tvpbroadcastd xmm0,xmm1", "AVX2 not among"),
        # Carry-less multiply on ymm needs VPCLMULQDQ, on xmm PCLMULQDQ.
        ("crcpop::popcount_avx2_lookup", "c4 e3 75 44 c2 00    \tvpclmullqlqdq ymm0,ymm1,ymm2",
         "VPCLMULQDQ not among"),
        ("crcpop::popcount_avx2_lookup", "c4 e3 71 44 c2 11    \tvpclmulhqhqdq xmm0,xmm1,xmm2",
         "PCLMULQDQ not among"),
        ("popcount_ssse3", "66 0f 3a 44 c1 10    \tpclmullqhqdq xmm0,xmm1", "PCLMULQDQ not among"),
        # LZCNT and TZCNT run as BSR and BSF where they are missing: only where gated.
        ("popcount_hw", "f3 0f bd c1          \tlzcnt  eax,ecx", "LZCNT not among"),
        ("crcpop::crc32c_x", "f3 0f bc c1          \ttzcnt  eax,ecx", "BMI1 not among"),
        ("main", "f3 0f bc c1          \ttzcnt  eax,ecx", "an object of no instruction-set target"),
        # XGETBV only in the XCR0 reader, RDTSCP only in the sweep, even in a kernel.
        ("main", "0f 01 d0             \txgetbv", "XGETBV outside crcpop::cpu::read_xcr0"),
        ("crcpop::crc32c_vpclmul", "0f 01 d0             \txgetbv", "XGETBV outside"),
        ("crcpop::cpu::read_xcr0", "0f 01 f9             \trdtscp", "RDTSCP outside the sweep"),
        ("crc32c_hw", "0f 01 f9             \trdtscp", "RDTSCP outside the sweep"),
        # EVEX and XOP nowhere, not even in the AVX2 kernels.
        ("crcpop::crc32c_vpclmul", "62 f3 75 48 25 c2 96 \tvpternlogd zmm0,zmm1,zmm2,0x96", "EVEX"),
        ("crcpop::popcount_avx2_lookup", "62 a1 75 00 ef c2    \tvpxord xmm16,xmm17,xmm18", "EVEX"),
        ("crcpop::popcount_avx2_lookup", "8f e8 70 a2 c2 30    \tvpcmov xmm0,xmm1,xmm2,xmm3", "XOP"),
        ("crcpop::crc32c_clmul", "66 0f 38 dc 07       \taesenc xmm0,XMMWORD PTR [rdi]",
         "AES instruction, which no catalogue entry can need"),
        # A helper is held to its object's target, whatever its name.
        ("crcpop::crc32c_x_update", "c5 f5 ef c2          \tvpxor  ymm0,ymm1,ymm2",
         "crc32c_x.cpp.o is compiled for target crc32c_x: SSE4.2; AVX+AVX2 not among them"),
        # A legacy-encoded instruction that no list names fails instead of passing.
        ("popcount_ssse3", "f3 0f 38 dc 07       \taesenc128kl xmm0,[rdi]", "in no list"),
        # So does a VEX or EVEX one, in a kernel whose target has AVX: VAES on ymm and AVX-512's
        # floating point are in no list.
        ("crcpop::crc32c_vpclmul", "c4 e2 7d dc c1       \tvaesenc ymm0,ymm0,ymm1", "in no list"),
        ("crcpop::crc32c_vpclmul", "62 f1 74 48 58 c2    \tvaddps zmm0,zmm1,zmm2", "in no list"),
    ]

    def test_each_extension_stays_in_its_kernels(self) -> None:
        for function, line, message in self.CASES:
            with self.subTest(function=function, line=line):
                found = problems(listing(extra={function: f"   1:\t{line}\n"}))
                self.assertIn(f"{function}: 0x1: ", found)
                self.assertIn(message, found)

    def test_allowed_places_pass(self) -> None:
        extra = {
            "popcount_ssse3": "   1:\t66 0f 38 04 c1       \tpmaddubsw xmm0,xmm1\n"
                              "   2:\tf2 0f f0 07          \tlddqu  xmm0,[rdi]\n",  # SSE3
            "popcount_sse2": "   1:\t66 0f c5 c0 01       \tpextrw eax,xmm0,0x1\n",  # SSE2 form
            "crc32c_hw": "   1:\tf2 48 0f 38 f1 c1    \tcrc32  rax,rcx\n",
            "crcpop::crc32c_x_wide": "   1:\tc4 e3 7d 38 c1 01    \tvinserti128 ymm0,ymm0,xmm1,0x1\n",
            "crcpop::read_avx": "   1:\tc4 e3 7d 18 c1 01    \tvinsertf128 ymm0,ymm0,xmm1,0x1\n"
                                "   2:\tc4 e2 7d 18 07       \tvbroadcastss ymm0,DWORD PTR [rdi]\n",
            "crcpop::sweep::time_rdtscp": "   1:\t0f ae f0             \tmfence\n",
        }
        self.assertEqual(problems(listing(extra=extra)), "")

    def test_a_function_is_judged_by_its_object_not_its_name(self) -> None:
        # A kernel's name in an object of no target is no licence; a name of no kernel in the
        # kernel's object is held to that object's target.
        clmul = "   1:\t66 0f 3a 44 c1 10    \tpclmullqhqdq xmm0,xmm1\n   5:\tc3                   \tret\n"
        ymm = "   1:\tc5 f5 ef c2          \tvpxor  ymm0,ymm1,ymm2\n   5:\tc3                   \tret\n"
        cases = [
            ("crcpop::crc32c_clmul_fold" + UPDATE_ARGS, clmul, "baseline.cpp.o",
             "an object of no instruction-set target"),
            ("crcpop::(anonymous namespace)::fold" + UPDATE_ARGS, clmul, "crc32c_clmul.cpp.o", None),
            ("crcpop::crc32c_clmul" + ARGS + "::{lambda(long)#1}::operator()(long) const", ymm,
             "crc32c_clmul.cpp.o", "compiled for target crc32c_clmul"),
            ("other::helper" + UPDATE_ARGS, ymm, "popcount_avx2.cpp.o", None),
        ]
        for name, body, obj, message in cases:
            with self.subTest(name=name, obj=obj):
                parsed = disasm_check.parse_listing(listing_text({name: body}))
                code = as_code(parsed, object_of={disasm_check.base_name(name): obj},
                               local={disasm_check.base_name(name)})
                found = problems(parsed, code, entries={}, kernels="servable", report_timing=False)
                if message is None:
                    self.assertEqual(found, "")
                else:
                    self.assertIn(f"{disasm_check.base_name(name)}: 0x1: ", found)
                    self.assertIn(message, found)

    def test_a_target_is_entered_only_through_its_entries(self) -> None:
        # A global or weak function of a target's object that holds the target's extensions and
        # is no entry is a copy the linker may pick for code without them; a local one, or one
        # that holds nothing beyond SSE2, is not.
        ymm = "   1:\tc5 f5 ef c2          \tvpxor  ymm0,ymm1,ymm2\n   5:\tc3                   \tret\n"
        plain = "   1:\t31 c0                \txor    eax,eax\n   5:\tc3                   \tret\n"
        helper = "crcpop::vpclmul::fold" + UPDATE_ARGS
        cases = [
            (ymm, "weak", "in a weak function of popcount_avx2.cpp.o that is none of target "
                          "popcount_avx2's entries"),
            (ymm, "global", "in a global function of popcount_avx2.cpp.o that is none"),
            (ymm, "local", None),
            (plain, "weak", None),
        ]
        for body, binding, message in cases:
            with self.subTest(binding=binding, body=body):
                parsed = disasm_check.parse_listing(listing_text({helper: body}))
                code = as_code(parsed, object_of={"crcpop::vpclmul::fold": "popcount_avx2.cpp.o"},
                               local=set())
                code.functions[0].binding = binding
                found = problems(parsed, code, entries={}, kernels="servable", report_timing=False)
                if message is None:
                    self.assertEqual(found, "")
                else:
                    self.assertIn("crcpop::vpclmul::fold: 0x1: vpxor  ymm0,ymm1,ymm2: AVX+AVX2 instruction",
                                  found)
                    self.assertIn(message, found)
        # The same function declared an entry of its target passes.
        targets = dict(TARGETS_DOCUMENT["targets"])
        targets["popcount_avx2"] = target(["AVX", "AVX2"],
                                          ["crcpop::popcount_avx2_lookup", "crcpop::vpclmul::fold"],
                                          "popcount_avx2.cpp.o")
        parsed = disasm_check.parse_listing(listing_text({helper: ymm}))
        code = as_code(parsed, object_of={"crcpop::vpclmul::fold": "popcount_avx2.cpp.o"}, local=set())
        self.assertEqual(problems(parsed, code, entries={},
                                  targets=disasm_check.parse_targets({"targets": targets}),
                                  kernels="servable", report_timing=False), "")


class Win64Stack(unittest.TestCase):
    """64-bit Windows aligns stacks to 16 bytes only: an aligned 32-byte spill faults there."""

    def test_an_aligned_ymm_stack_slot_fails_in_a_pe_object_only(self) -> None:
        helper = "crcpop::popcount_avx2_lookup" + ARGS
        spill = "   0:\tc5 fd 7f 74 24 20    \tvmovdqa YMMWORD PTR [rsp+0x20],ymm6\n"
        cases = [("pei-x86-64", spill, "aligned move of a 32- or 64-byte stack slot"),
                 ("elf64-x86-64", spill, None),
                 ("pei-x86-64", spill.replace("c5 fd 7f", "c5 fe 7f").replace("vmovdqa", "vmovdqu"), None),
                 ("pei-x86-64", "   0:\tc5 f9 7f 74 24 20    \tvmovdqa XMMWORD PTR [rsp+0x20],xmm6\n", None)]
        for file_format, body, message in cases:
            with self.subTest(file_format=file_format, body=body.strip()):
                text = listing_text({helper: body}).replace("elf64-x86-64", file_format)
                parsed = disasm_check.parse_listing(text)
                found = problems(parsed, entries={}, kernels="servable", report_timing=False)
                if message is None:
                    self.assertEqual(found, "")
                else:
                    self.assertIn(message, found)


class Classification(unittest.TestCase):
    """What each VEX instruction needs, by the operand width and the Intel SDM's CPUID flags."""
    CASES = [
        ("c5 fe 6f 07", "vmovdqu ymm0,YMMWORD PTR [rdi]", {"AVX"}),
        ("c5 fd 7f 0c 24", "vmovdqa YMMWORD PTR [rsp],ymm1", {"AVX"}),
        ("c4 e2 7d 17 c1", "vptest ymm0,ymm1", {"AVX"}),
        ("c5 f8 77", "vzeroupper", {"AVX"}),
        ("c5 fc 57 c0", "vxorps ymm0,ymm0,ymm0", {"AVX"}),
        ("c5 fc 50 c0", "vmovmskps eax,ymm0", {"AVX"}),
        ("c5 f1 fc c2", "vpaddb xmm0,xmm1,xmm2", {"AVX"}),
        ("c4 e3 f9 16 c0 01", "vpextrq rax,xmm0,0x1", {"AVX"}),
        ("c4 e3 7d 18 c1 01", "vinsertf128 ymm0,ymm0,xmm1,0x1", {"AVX"}),
        ("c4 e2 7d 18 07", "vbroadcastss ymm0,DWORD PTR [rdi]", {"AVX"}),
        ("c4 e2 7d 18 c1", "vbroadcastss ymm0,xmm1", {"AVX", "AVX2"}),
        ("c5 f5 fc c2", "vpaddb ymm0,ymm1,ymm2", {"AVX", "AVX2"}),
        ("c5 fd 73 d8 08", "vpsrldq ymm0,ymm0,0x8", {"AVX", "AVX2"}),
        ("c5 fd 74 c1", "vpcmpeqb ymm0,ymm0,ymm1", {"AVX", "AVX2"}),
        ("c5 fd 60 c1", "vpunpcklbw ymm0,ymm0,ymm1", {"AVX", "AVX2"}),
        ("c4 e3 75 0f c2 08", "vpalignr ymm0,ymm1,ymm2,0x8", {"AVX", "AVX2"}),
        ("c4 e3 7d 02 c1 f0", "vpblendd ymm0,ymm0,ymm1,0xf0", {"AVX", "AVX2"}),
        ("c4 e3 7d 46 c1 21", "vperm2i128 ymm0,ymm0,ymm1,0x21", {"AVX", "AVX2"}),
        ("c4 e2 79 58 c1", "vpbroadcastd xmm0,xmm1", {"AVX", "AVX2"}),
        ("c4 e3 71 44 c2 11", "vpclmulhqhqdq xmm0,xmm1,xmm2", {"AVX", "PCLMULQDQ"}),
        ("c4 e3 75 44 c2 00", "vpclmullqlqdq ymm0,ymm1,ymm2", {"AVX", "VPCLMULQDQ"}),
        ("c4 e2 78 f3 cb", "blsr   eax,ebx", {"BMI1"}),
        ("c4 e2 e3 f5 c1", "pdep   rax,rbx,rcx", {"BMI2"}),
        ("f3 0f bc c1", "tzcnt  eax,ecx", {"BMI1"}),
        ("f3 0f bd c1", "lzcnt  eax,ecx", {"LZCNT"}),
        ("66 0f 3a 44 c1 10", "pclmullqhqdq xmm0,xmm1", {"PCLMULQDQ"}),
        ("f2 0f 38 f0 41 ff", "crc32  eax,BYTE PTR [rcx-0x1]", {"SSE4.2"}),
    ]

    def test_vex_and_bit_manipulation_needs(self) -> None:
        for code, text, needs in self.CASES:
            with self.subTest(text=text):
                insn = disasm_check.parse_instruction(0, bytes.fromhex(code.replace(" ", "")), text)
                found = disasm_check.needs_of(insn, True)
                self.assertEqual((found.kind, found.extensions), ("extensions", frozenset(needs)))

    # EVEX: AVX-512F and the instruction's own extension, and AVX-512VL on no 512-bit operand
    # (save the scalar moves); the mask registers' instructions by their width.
    AVX512_CASES = [
        ("62 f3 f5 48 25 c2 96", "vpternlogq zmm0,zmm1,zmm2,0x96", {"AVX-512F"}),
        ("62 f3 fd 48 3b c1 01", "vextracti64x4 ymm1,zmm0,0x1", {"AVX-512F"}),
        ("62 f1 7f c9 6f 0a", "vmovdqu8 zmm1{k1}{z},ZMMWORD PTR [rdx]", {"AVX-512F", "AVX-512BW"}),
        ("62 f2 fd 48 55 c1", "vpopcntq zmm0,zmm1", {"AVX-512F", "AVX-512VPOPCNTDQ"}),
        ("62 f3 75 48 44 c2 11", "vpclmulhqhqdq zmm0,zmm1,zmm2", {"AVX-512F", "VPCLMULQDQ"}),
        ("62 f1 f5 08 ef c2", "vpxorq xmm0,xmm1,xmm2", {"AVX-512F", "AVX-512VL"}),
        ("62 a1 75 00 ef c2", "vpxord xmm16,xmm17,xmm18", {"AVX-512F", "AVX-512VL"}),
        ("62 e1 fd 08 7e c0", "vmovq  rax,xmm16", {"AVX-512F"}),
        ("c5 f8 92 c8", "kmovw  k1,eax", {"AVX-512F"}),
        ("c4 e1 fb 92 c8", "kmovq  k1,rax", {"AVX-512F", "AVX-512BW"}),
    ]
    AVX512_REFUSED = [
        ("62 f2 f5 48 40 c2", "vpmullq zmm0,zmm1,zmm2", "forbidden", "AVX-512DQ"),
        ("c5 f9 92 c8", "kmovb  k1,eax", "forbidden", "AVX-512DQ"),
        ("62 f3 f5 48 71 c2 03", "vpshldq zmm0,zmm1,zmm2,0x3", "forbidden", "AVX-512VBMI2"),
        ("62 f1 74 48 58 c2", "vaddps zmm0,zmm1,zmm2", "unknown", ""),
    ]

    def test_avx512_needs(self) -> None:
        for code, text, needs in self.AVX512_CASES:
            with self.subTest(text=text):
                insn = disasm_check.parse_instruction(0, bytes.fromhex(code.replace(" ", "")), text)
                found = disasm_check.needs_of(insn, True)
                self.assertEqual((found.kind, found.extensions), ("extensions", frozenset(needs)))
                # Without the bytes, by name alone, the same.
                by_name = disasm_check.parse_instruction(0, None, text)
                self.assertEqual(disasm_check.needs_of(by_name, True).extensions, frozenset(needs))
        for code, text, kind, named in self.AVX512_REFUSED:
            with self.subTest(text=text):
                insn = disasm_check.parse_instruction(0, bytes.fromhex(code.replace(" ", "")), text)
                found = disasm_check.needs_of(insn, True)
                self.assertEqual(found.kind, kind)
                self.assertIn(named, found.what)

    def test_32_bit_les_lds_bound_pop_are_not_vex(self) -> None:
        for code, text in [("c4 06", "les    eax,FWORD PTR [esi]"), ("c5 06", "lds    eax,FWORD PTR [esi]"),
                           ("62 06", "bound  eax,QWORD PTR [esi]"), ("8f 06", "pop    DWORD PTR [esi]")]:
            with self.subTest(text=text):
                insn = disasm_check.parse_instruction(0, bytes.fromhex(code.replace(" ", "")), text)
                self.assertEqual(disasm_check.needs_of(insn, False).kind, "baseline")


class Avx512Confinement(unittest.TestCase):
    """A kernel of an AVX-512 target: its EVEX code passes there, and each AVX-512 extension its
    target lacks fails, as EVEX code fails in every other object."""
    NEEDS = ("PCLMULQDQ", "AVX", "AVX2", "VPCLMULQDQ", "AVX-512F", "AVX-512BW")
    BODY = """\
 200:	62 f1 7f c9 6f 0a    	vmovdqu8 zmm1{k1}{z},ZMMWORD PTR [rdx]
 206:	62 f3 75 48 44 c2 11 	vpclmulhqhqdq zmm0,zmm1,zmm2
 20d:	62 f3 f5 48 25 c2 96 	vpternlogq zmm0,zmm1,zmm2,0x96
 214:	c4 e1 fb 92 c8       	kmovq  k1,rax
 219:	62 f3 fd 48 3b c1 01 	vextracti64x4 ymm1,zmm0,0x1
 220:	c4 e3 7d 39 c8 01    	vextracti128 xmm0,ymm1,0x1
 226:	c4 e3 71 44 c2 11    	vpclmulhqhqdq xmm0,xmm1,xmm2
 22c:	c5 f8 77             	vzeroupper
 22f:	c3                   	ret
"""

    def check(self, extra: str = "") -> str:
        functions = functions_with()
        functions["crcpop::crc32c_z" + ARGS] = extra + self.BODY
        parsed = disasm_check.parse_listing(listing_text(functions))
        catalogue = {"kernels": CATALOGUE["kernels"] + [entry("crc32c_z", *self.NEEDS)]}
        z_target = target(list(self.NEEDS), ["crcpop::crc32c_z"], "crc32c_z.cpp.o")
        document = {"targets": dict(TARGETS_DOCUMENT["targets"], crc32c_z=z_target)}
        code = as_code(parsed, object_of=dict(OBJECT_OF, **{"crcpop::crc32c_z": "crc32c_z.cpp.o"}))
        return problems(parsed, code, entries=disasm_check.parse_catalogue(catalogue),
                        targets=disasm_check.parse_targets(document))

    def test_its_target_vouches_for_its_evex_code(self) -> None:
        self.assertEqual(self.check(), "")

    def test_an_extension_its_target_lacks_fails(self) -> None:
        for line, message in [
                ("62 f2 fd 48 55 c1    \tvpopcntq zmm0,zmm1", "AVX-512VPOPCNTDQ not among them"),
                ("62 f1 f5 08 ef c2    \tvpxorq xmm0,xmm1,xmm2", "AVX-512VL not among them"),
                ("c5 f9 92 c8          \tkmovb  k1,eax",
                 "AVX-512DQ instruction, which no catalogue entry can need")]:
            with self.subTest(line=line):
                found = self.check(f"   1:\t{line}\n")
                self.assertIn("crcpop::crc32c_z: 0x1: ", found)
                self.assertIn(message, found)


class ScalarCode(unittest.TestCase):
    def test_vector_registers_in_scalar_kernels_and_builders_fail(self) -> None:
        cases = [
            ("popcount_table", "66 0f ef c0          \tpxor   xmm0,xmm0"),
            ("popcount_table_wide", "66 0f ef c0          \tpxor   xmm0,xmm0"),
            ("build_slicing_tables", "0f 11 02             \tmovups XMMWORD PTR [rdx],xmm0"),
            ("crc32c_bytewise", "66 48 0f 7e c0       \tmovq   rax,xmm0"),
            ("popcount_bithacks", "0f ef c0             \tpxor   mm0,mm0"),
            ("crc32c_slicing_by_4", "c5 fd 6f 07          \tvmovdqa ymm0,YMMWORD PTR [rdi]"),
        ]
        for function, line in cases:
            with self.subTest(function=function):
                found = problems(listing(extra={function: f"   1:\t{line}\n"}))
                self.assertIn(f"{function}: 0x1: {line.split(chr(9))[1]}: vector instruction", found)


class Kernels(unittest.TestCase):
    def test_a_missing_or_renamed_kernel_fails(self) -> None:
        # A clone or a helper of the kernel's name is not the kernel's own function.
        cases = [
            ("popcount_hw_aligned", "popcount_hw_aligned" + ARGS, "popcount_hw_pelrix" + ARGS),
            ("popcount_hw_aligned", "popcount_hw_aligned" + ARGS,
             "popcount_hw_aligned" + ARGS + " [clone .part.0]"),
            ("crc32c_vpclmul", "crcpop::crc32c_vpclmul" + ARGS,
             "crcpop::crc32c_vpclmul_update" + UPDATE_ARGS),
        ]
        for kernel, old, new in cases:
            with self.subTest(label=new):
                self.assertIn(f"{kernel}: kernel missing", problems(listing(rename=(old, new))))

    def test_a_kernel_outside_the_project_objects_fails(self) -> None:
        parsed = listing()
        code = as_code(parsed)
        code.functions = [f for f in code.functions if f.base != "crc32c_wordwise"]
        self.assertIn("crc32c_wordwise: present, but not among the project's own functions",
                      problems(parsed, code))

    def test_a_kernel_in_an_object_of_another_target_fails(self) -> None:
        # The entry's needs and the target its code is compiled for come from one declaration;
        # a kernel moved to another target's file, or an entry naming another target, shows.
        parsed = listing()
        moved = dict(OBJECT_OF, crc32c_hw_unrolled="popcount_hw.cpp.o")
        found = problems(parsed, as_code(parsed, object_of=moved))
        self.assertIn("crc32c_hw_unrolled: its entry needs SSE4.2, but its code is in popcount_hw.cpp.o, "
                      "compiled for target popcount_hw: POPCNT", found)
        baseline = dict(OBJECT_OF, popcount_hw="baseline.cpp.o")
        found = problems(parsed, as_code(parsed, object_of=baseline))
        self.assertIn("popcount_hw: its entry needs POPCNT, but its code is in baseline.cpp.o, compiled for "
                      "no instruction-set target", found)

    def test_the_report_program_holds_the_report_kernels_only(self) -> None:
        # The report links the 13 report kernels and not the catalogue's table; the others,
        # when present, are still confined.
        report_only = {name: body for name, body in FUNCTIONS.items() if "crcpop::" not in name}
        report_only[MEASURE_ROW] = measure_row()
        parsed = disasm_check.parse_listing(listing_text(report_only))
        self.assertEqual(problems(parsed, kernels="report"), "")
        self.assertIn("crc32c_vpclmul: kernel missing", problems(parsed))
        del report_only["popcount_ssse3" + ARGS]
        parsed = disasm_check.parse_listing(listing_text(report_only))
        self.assertIn("popcount_ssse3: kernel missing", problems(parsed, kernels="report"))

    def test_the_libraries_hold_the_servable_kernels(self) -> None:
        # A library holds the kernels it may serve: one missing fails, the others need not be
        # there, and the report's builders are not asked for.
        parsed = listing()
        self.assertEqual(problems(parsed, kernels="servable"), "")
        parsed = listing(rename=("crcpop::crc32c_x" + ARGS, "crcpop::crc32c_y" + ARGS))
        self.assertIn("crc32c_x: kernel missing", problems(parsed, kernels="servable"))
        library = {name: body for name, body in FUNCTIONS.items()
                   if disasm_check.base_name(name).split("::")[-1] in
                   ("popcount_table", "popcount_hw", "crc32c_clmul", "crc32c_vpclmul", "popcount_avx2_lookup",
                    "crc32c_x", "crc32c_x_update", "read_xcr0")}
        parsed = disasm_check.parse_listing(listing_text(library))
        self.assertEqual(problems(parsed, kernels="servable", report_timing=False), "")
        self.assertIn("crc32c_bytewise: kernel missing", problems(parsed, report_timing=False))

    def test_a_binary_without_the_report_timing(self) -> None:
        functions = dict(FUNCTIONS)
        parsed = disasm_check.parse_listing(listing_text(functions))
        self.assertIn("measure_row: 0 functions", problems(parsed))
        self.assertEqual(problems(parsed, report_timing=False), "")


class Catalogue(unittest.TestCase):
    def test_the_catalogue_is_read_with_its_needs(self) -> None:
        self.assertEqual(ENTRIES["crc32c_vpclmul"].needs, {"PCLMULQDQ", "AVX", "AVX2", "VPCLMULQDQ"})
        self.assertEqual(TARGETS["popcount_ssse3"].allowed, {"SSE2", "SSE3", "SSSE3"})
        self.assertTrue(ENTRIES["popcount_table"].servable)
        self.assertFalse(ENTRIES["popcount_sse2"].servable)
        self.assertEqual(ENTRIES["popcount_table"].report_label, "Table")

    def test_a_catalogue_the_checker_cannot_trust_is_refused(self) -> None:
        cases = [
            ({"kernels": [entry("a", "AVX3")]}, "unknown extension AVX3"),
            ({"kernels": [entry("a"), entry("a")]}, "two entries"),
            ({"kernels": []}, "no kernels"),
            ({"entries": []}, "not a catalogue"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(disasm_check.CatalogueError, message):
                    disasm_check.parse_catalogue(data)


class Targets(unittest.TestCase):
    def test_an_object_is_found_by_its_file_name(self) -> None:
        # A path as CMake names it, or an archive's member.
        for path, name in [("/elsewhere/CMakeFiles/x.dir/crc32c_hw.cpp.o", "crc32c_hw"),
                           ("crc32c_clmul.cpp.o", "crc32c_clmul")]:
            found = disasm_check.target_of(path, TARGETS)
            self.assertEqual(found.name if found else None, name)
        self.assertIsNone(disasm_check.target_of("baseline.cpp.o", TARGETS))

    def test_targets_the_checker_cannot_trust_are_refused(self) -> None:
        cases = [
            ({"targets": {"t": target(["AVX3"], ["f"], "t.o")}}, "unknown extension AVX3"),
            ({"targets": {"t": target([], ["f"], "t.o")}}, "no extensions, entries or objects"),
            ({"targets": {"t": target(["AVX"], [], "t.o")}}, "no extensions, entries or objects"),
            ({"targets": {"t": target(["AVX"], ["f"], "a/t.o"), "u": target(["AVX2"], ["g"], "b/t.o")}},
             "an object of two targets"),
            ({"kernels": {}}, "not a list of targets"),
        ]
        for data, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(disasm_check.CatalogueError, message):
                    disasm_check.parse_targets(data)


class TimedInterval(unittest.TestCase):
    def interval_with(self, line: str, before: str = "  a6:") -> str:
        return INTERVAL_X64.replace(before, f"  a4:\t{line}\n{before}")

    def test_work_in_the_interval_fails(self) -> None:
        cases = [
            ("e8 00 00 00 00       \tcall   c7 <printf@plt>", "call not allowed"),
            ("74 0a                \tje     b2 <measure_row+0x21>", "branch not allowed"),
            ("eb 0a                \tjmp    b2 <measure_row+0x21>", "branch not allowed"),
            ("41 ff d6             \tcall   r14", "2 indirect calls"),
            ("89 05 00 01 00 00    \tmov    DWORD PTR [rip+0x100],eax", "instruction not allowed"),
            ("83 c0 01             \tadd    eax,0x1", "instruction not allowed"),
            ("0f 31                \trdtsc", "3 RDTSC"),
        ]
        for line, message in cases:
            with self.subTest(line=line):
                self.assertIn(message, problems(listing(interval=self.interval_with(line))))

    def test_a_call_through_a_fixed_address_is_not_the_kernel_call(self) -> None:
        interval = INTERVAL_X64.replace("41 ff d6             \tcall   r14",
                                        "ff 15 e2 2f 00 00    \tcall   QWORD PTR [rip+0x2fe2]")
        found = problems(listing(interval=interval))
        self.assertIn("call not allowed", found)
        self.assertIn("0 indirect calls", found)

    def test_a_jump_into_the_interval_fails(self) -> None:
        after = f"  c0:\teb e4                \tjmp    a6 <{MEASURE_ROW}+0x15>\n"
        self.assertIn("jumps into the timed interval", problems(listing(after=after)))

    def test_the_closing_cpuid_must_end_the_interval(self) -> None:
        interval = INTERVAL_X64.replace("  ae:\t0f a2                \tcpuid\n", "")
        self.assertIn("does not end with exactly one CPUID", problems(listing(interval=interval)))

    def test_the_32_bit_and_windows_intervals_pass(self) -> None:
        # Arguments pushed on the stack (32-bit Linux) or stored into it (MinGW).
        builds = {
            "elf32-i386": ("""\
    12d6:	83 ec 08             	sub    esp,0x8
    12d9:	89 c6                	mov    esi,eax
    12db:	ff 74 24 0c          	push   DWORD PTR [esp+0xc]
    12df:	ff 74 24 18          	push   DWORD PTR [esp+0x18]
    12e3:	ff 54 24 54          	call   DWORD PTR [esp+0x54]
    12e7:	89 44 24 18          	mov    DWORD PTR [esp+0x18],eax
    12eb:	31 c0                	xor    eax,eax
    12ed:	0f a2                	cpuid
""", 8),
            "pei-i386": ("""\
  401646:	89 c6                	mov    esi,eax
  401648:	8b 44 24 10          	mov    eax,DWORD PTR [esp+0x10]
  40164c:	c7 04 24 69 d4 40 00 	mov    DWORD PTR [esp],0x40d469
  401653:	89 44 24 04          	mov    DWORD PTR [esp+0x4],eax
  401657:	8b 44 24 18          	mov    eax,DWORD PTR [esp+0x18]
  40165b:	ff d0                	call   eax
  40165d:	89 44 24 14          	mov    DWORD PTR [esp+0x14],eax
  401661:	31 c0                	xor    eax,eax
  401663:	0f a2                	cpuid
""", 9),
        }
        for file_format, (interval, count) in builds.items():
            with self.subTest(file_format=file_format):
                text = (f"\nx:     file format {file_format}\n\n00000091 <{MEASURE_ROW}>:\n"
                        "  91:\t31 c0                \txor    eax,eax\n"
                        "  94:\t0f a2                \tcpuid\n"
                        "  96:\t0f 31                \trdtsc\n"
                        f"{interval}"
                        "  b0:\t0f 31                \trdtsc\n"
                        f"  bf:\t75 d0                \tjne    91 <{MEASURE_ROW}>\n")
                function = disasm_check.parse_listing(text).functions[0]
                result = disasm_check.Result()
                disasm_check.check_timed_interval(function, result)
                self.assertEqual(result.problems, [])
                self.assertEqual((len(result.interval), result.indirect_calls), (count, 1))


class ProjectFunctions(unittest.TestCase):
    def test_base_names(self) -> None:
        cases = {
            "crc32c_hw" + ARGS: "crc32c_hw",
            "crcpop::crc32c_clmul_update" + UPDATE_ARGS + " [clone .constprop.0]":
                "crcpop::crc32c_clmul_update",
            "unsigned int crcpop::crc32c_clmul_fold<4u>(unsigned int)": "crcpop::crc32c_clmul_fold<4u>",
            "crcpop::(anonymous namespace)::fold(unsigned int)": "crcpop::(anonymous namespace)::fold",
            MEASURE_ROW: "measure_row",
            "crcpop::crc32c_clmul" + ARGS + "::{lambda(long)#1}::operator()(long) const":
                "crcpop::crc32c_clmul" + ARGS + "::{lambda(long)#1}::operator()(long) const",
            "main": "main",
        }
        for demangled, base in cases.items():
            with self.subTest(demangled=demangled):
                self.assertEqual(disasm_check.base_name(demangled), base)

    def test_an_archives_functions_carry_their_members_and_bindings(self) -> None:
        text = """In archive libx.a:

a.cpp.o:     file format elf64-x86-64


Disassembly of section .text:

0000000000000000 <_Z1fv>:
   0:\tc3                   \tret

b.cpp.o:     file format elf64-x86-64


Disassembly of section .text._Z1gv:

0000000000000000 <_Z1gv>:
   0:\tc3                   \tret

0000000000000001 <_ZL1hv>:
   1:\tc3                   \tret
"""
        nm = """
a.cpp.o:
0000000000000000 T _Z1fv
0000000000000000 r .LC0

b.cpp.o:
0000000000000000 W _Z1gv
0000000000000001 t _ZL1hv
"""
        parsed = disasm_check.parse_listing(text)
        bindings = disasm_check.parse_bindings(nm, "libx.a")
        found = [(f.object, f.symbol, bindings.get((f.object, f.symbol), "local")) for f in parsed.functions]
        self.assertEqual(found, [("a.cpp.o", "_Z1fv", "global"), ("b.cpp.o", "_Z1gv", "weak"),
                                 ("b.cpp.o", "_ZL1hv", "local")])
        # A plain object: nm names no member, and objdump names the file.
        self.assertEqual(disasm_check.parse_bindings("0000000000000000 T _Z1fv\n", "x/a.o"),
                         {("x/a.o", "_Z1fv"): "global"})


# --- crcpop-sweep's timed brackets ------------------------------------------------------------
# As the builds produce them: x86-64 (call and batch, rdtscp), 32-bit Linux (batch, cpuid, with
# the assembler's padding before the loop) and 32-bit Windows (call, lfence).
SWEEP_TIME_CALL_RDTSCP = """\
   3e35c:	89 d6                	mov    esi,edx
   3e35e:	53                   	push   rbx
   3e35f:	0f ae e8             	lfence
   3e362:	0f 31                	rdtsc
   3e364:	0f ae e8             	lfence
   3e367:	89 d3                	mov    ebx,edx
   3e369:	89 c5                	mov    ebp,eax
   3e36b:	41 ff d0             	call   r8
   3e36e:	89 c6                	mov    esi,eax
   3e370:	0f 01 f9             	rdtscp
   3e373:	0f ae e8             	lfence
   3e376:	48 c1 e2 20          	shl    rdx,0x20
   3e394:	c3                   	ret
"""
SWEEP_TIME_BATCH_RDTSCP = """\
   3e3b8:	48 83 ec 28          	sub    rsp,0x28
   3e3bc:	4c 89 4c 24 08       	mov    QWORD PTR [rsp+0x8],r9
   3e3c1:	0f ae e8             	lfence
   3e3c4:	0f 31                	rdtsc
   3e3c6:	0f ae e8             	lfence
   3e3c9:	89 54 24 18          	mov    DWORD PTR [rsp+0x18],edx
   3e3cd:	31 ed                	xor    ebp,ebp
   3e3cf:	89 44 24 14          	mov    DWORD PTR [rsp+0x14],eax
   3e3d3:	0f 1f 44 00 00       	nop    DWORD PTR [rax+rax*1+0x0]
   3e3d8:	44 89 ee             	mov    esi,r13d
   3e3db:	4c 89 f7             	mov    rdi,r14
   3e3de:	41 ff d7             	call   r15
   3e3e1:	44 31 e0             	xor    eax,r12d
   3e3e4:	09 c5                	or     ebp,eax
   3e3e6:	83 eb 01             	sub    ebx,0x1
   3e3e9:	75 ed                	jne    3e3d8 <F>
   3e3eb:	0f 01 f9             	rdtscp
   3e3ee:	0f ae e8             	lfence
   3e3f1:	48 8b 4c 24 08       	mov    rcx,QWORD PTR [rsp+0x8]
   3e425:	c3                   	ret
"""
# Chains: x86-64 (rdtscp), where the result goes on in EDI, and 32-bit Linux (lfence), where it
# stays in EAX and is pushed at the top of the loop.
SWEEP_TIME_CHAIN_RDTSCP = """\
   3e44a:	48 83 ec 18          	sub    rsp,0x18
   3e44e:	0f ae e8             	lfence
   3e451:	0f 31                	rdtsc
   3e453:	0f ae e8             	lfence
   3e456:	89 44 24 0c          	mov    DWORD PTR [rsp+0xc],eax
   3e45a:	41 89 d6             	mov    r14d,edx
   3e45d:	0f 1f 00             	nop    DWORD PTR [rax]
   3e460:	89 ea                	mov    edx,ebp
   3e462:	4c 89 e6             	mov    rsi,r12
   3e465:	41 ff d5             	call   r13
   3e468:	89 c7                	mov    edi,eax
   3e46a:	83 eb 01             	sub    ebx,0x1
   3e46d:	75 f1                	jne    3e460 <F>
   3e46f:	0f 01 f9             	rdtscp
   3e472:	0f ae e8             	lfence
   3e475:	48 c1 e2 20          	shl    rdx,0x20
   3e4a0:	c3                   	ret
"""
SWEEP_TIME_CHAIN_LFENCE = """\
   41567:	8b 4c 24 50          	mov    ecx,DWORD PTR [esp+0x50]
   4156b:	0f ae e8             	lfence
   4156e:	0f 31                	rdtsc
   41570:	0f ae e8             	lfence
   41573:	89 54 24 1c          	mov    DWORD PTR [esp+0x1c],edx
   41577:	89 44 24 18          	mov    DWORD PTR [esp+0x18],eax
   4157b:	89 c8                	mov    eax,ecx
   4157d:	8d 76 00             	lea    esi,[esi+0x0]
   41580:	83 ec 04             	sub    esp,0x4
   41583:	56                   	push   esi
   41584:	57                   	push   edi
   41585:	50                   	push   eax
   41586:	ff d5                	call   ebp
   41588:	83 c4 10             	add    esp,0x10
   4158b:	83 eb 01             	sub    ebx,0x1
   4158e:	75 f0                	jne    41580 <F>
   41590:	89 c1                	mov    ecx,eax
   41592:	0f ae e8             	lfence
   41595:	0f 31                	rdtsc
   41597:	0f ae e8             	lfence
   4159a:	89 44 24 08          	mov    DWORD PTR [esp+0x8],eax
   415cf:	c3                   	ret
"""
SWEEP_TIME_BATCH_CPUID = """\
   3cfdb:	8b 6c 24 50          	mov    ebp,DWORD PTR [esp+0x50]
   3cfdf:	31 c0                	xor    eax,eax
   3cfe1:	0f a2                	cpuid
   3cfe3:	0f 31                	rdtsc
   3cfe5:	89 54 24 1c          	mov    DWORD PTR [esp+0x1c],edx
   3cfe9:	8b 5c 24 48          	mov    ebx,DWORD PTR [esp+0x48]
   3cfed:	31 ff                	xor    edi,edi
   3cfef:	89 44 24 18          	mov    DWORD PTR [esp+0x18],eax
   3cff3:	8d 74 26 00          	lea    esi,[esi+eiz*1+0x0]
   3cff7:	90                   	nop
   3cff8:	83 ec 08             	sub    esp,0x8
   3cffb:	53                   	push   ebx
   3cffc:	ff 74 24 50          	push   DWORD PTR [esp+0x50]
   3d000:	ff 54 24 50          	call   DWORD PTR [esp+0x50]
   3d004:	31 e8                	xor    eax,ebp
   3d006:	09 c7                	or     edi,eax
   3d008:	83 c4 10             	add    esp,0x10
   3d00b:	83 ee 01             	sub    esi,0x1
   3d00e:	75 e8                	jne    3cff8 <F>
   3d010:	31 c0                	xor    eax,eax
   3d012:	0f a2                	cpuid
   3d014:	0f 31                	rdtsc
   3d016:	89 44 24 08          	mov    DWORD PTR [esp+0x8],eax
   3d01a:	8b 44 24 1c          	mov    eax,DWORD PTR [esp+0x1c]
   3d04b:	c3                   	ret
"""
SWEEP_TIME_CALL_LFENCE = """\
  409d03:	53                   	push   ebx
  409d04:	83 ec 2c             	sub    esp,0x2c
  409d07:	0f ae e8             	lfence
  409d0a:	0f 31                	rdtsc
  409d0c:	0f ae e8             	lfence
  409d0f:	89 44 24 14          	mov    DWORD PTR [esp+0x14],eax
  409d13:	8b 44 24 48          	mov    eax,DWORD PTR [esp+0x48]
  409d17:	89 54 24 18          	mov    DWORD PTR [esp+0x18],edx
  409d1b:	89 44 24 04          	mov    DWORD PTR [esp+0x4],eax
  409d1f:	8b 44 24 44          	mov    eax,DWORD PTR [esp+0x44]
  409d23:	89 04 24             	mov    DWORD PTR [esp],eax
  409d26:	ff 54 24 40          	call   DWORD PTR [esp+0x40]
  409d2a:	89 c1                	mov    ecx,eax
  409d2c:	0f ae e8             	lfence
  409d2f:	0f 31                	rdtsc
  409d31:	0f ae e8             	lfence
  409d34:	8b 7c 24 14          	mov    edi,DWORD PTR [esp+0x14]
  409d57:	c3                   	ret
"""

# A copy kernel's batch, from the x86-64 build: its register of all ones is passed inside the loop.
SWEEP_TIME_COPY_BATCH_RDTSCP = """\
   3fba0:	41 57                	push   r15
   3fba2:	49 89 ff             	mov    r15,rdi
   3fba5:	41 56                	push   r14
   3fba7:	49 89 f6             	mov    r14,rsi
   3fbaa:	41 55                	push   r13
   3fbac:	49 89 d5             	mov    r13,rdx
   3fbaf:	41 54                	push   r12
   3fbb1:	45 89 cc             	mov    r12d,r9d
   3fbb4:	55                   	push   rbp
   3fbb5:	53                   	push   rbx
   3fbb6:	44 89 c3             	mov    ebx,r8d
   3fbb9:	48 83 ec 18          	sub    rsp,0x18
   3fbbd:	89 0c 24             	mov    DWORD PTR [rsp],ecx
   3fbc0:	0f ae e8             	lfence
   3fbc3:	0f 31                	rdtsc
   3fbc5:	0f ae e8             	lfence
   3fbc8:	89 54 24 08          	mov    DWORD PTR [rsp+0x8],edx
   3fbcc:	31 ed                	xor    ebp,ebp
   3fbce:	89 44 24 04          	mov    DWORD PTR [rsp+0x4],eax
   3fbd2:	66 0f 1f 44 00 00    	nop    WORD PTR [rax+rax*1+0x0]
   3fbd8:	8b 14 24             	mov    edx,DWORD PTR [rsp]
   3fbdb:	b9 ff ff ff ff       	mov    ecx,0xffffffff
   3fbe0:	4c 89 ee             	mov    rsi,r13
   3fbe3:	4c 89 f7             	mov    rdi,r14
   3fbe6:	41 ff d7             	call   r15
   3fbe9:	44 31 e0             	xor    eax,r12d
   3fbec:	09 c5                	or     ebp,eax
   3fbee:	83 eb 01             	sub    ebx,0x1
   3fbf1:	75 e5                	jne    3fbd8 <F>
   3fbf3:	0f 01 f9             	rdtscp
   3fbf6:	0f ae e8             	lfence
   3fbf9:	48 8b 4c 24 50       	mov    rcx,QWORD PTR [rsp+0x50]
   3fbfe:	89 c0                	mov    eax,eax
   3fc00:	48 c1 e2 20          	shl    rdx,0x20
   3fc04:	48 09 c2             	or     rdx,rax
   3fc07:	8b 44 24 04          	mov    eax,DWORD PTR [rsp+0x4]
   3fc0b:	89 29                	mov    DWORD PTR [rcx],ebp
   3fc0d:	48 8b 4c 24 08       	mov    rcx,QWORD PTR [rsp+0x8]
   3fc12:	48 83 c4 18          	add    rsp,0x18
   3fc16:	5b                   	pop    rbx
   3fc17:	5d                   	pop    rbp
   3fc18:	48 c1 e1 20          	shl    rcx,0x20
   3fc1c:	41 5c                	pop    r12
   3fc1e:	41 5d                	pop    r13
   3fc20:	48 09 c1             	or     rcx,rax
   3fc23:	48 89 d0             	mov    rax,rdx
   3fc26:	41 5e                	pop    r14
   3fc28:	41 5f                	pop    r15
   3fc2a:	48 29 c8             	sub    rax,rcx
   3fc2d:	c3                   	ret
   3fc2e:	66 90                	xchg   ax,ax

   41d63:	48 8d 0d 36 de ff ff 	lea    rcx,[rip+0xffffffffffffde36] # 3fba0 <crcpop::sweep::...>
   41d6a:	48 8d 3d cf dd ff ff 	lea    rdi,[rip+0xffffffffffffddcf] # 3fb40 <crcpop::sweep::...>
   41d71:	48 8d 15 b8 de ff ff 	lea    rdx,[rip+0xffffffffffffdeb8] # 3fc30 <crcpop::sweep::...>
   41d78:	40 84 f6             	test   sil,sil
   41d7b:	74 3a                	je     41db7 <crcpop::sweep::copy_timers(crcpop::sweep::Timer)+0x57>
   41d7d:	40 80 fe 02          	cmp    sil,0x2
   41d81:	48 8d 15 28 df ff ff 	lea    rdx,[rip+0xffffffffffffdf28] # 3fcb0 <crcpop::sweep::...>
   41d88:	48 8d 3d 91 e0 ff ff 	lea    rdi,[rip+0xffffffffffffe091] # 3fe20 <crcpop::sweep::...>
   41d8f:	48 0f 45 fa          	cmovne rdi,rdx
   41d93:	48 8d 0d e6 e0 ff ff 	lea    rcx,[rip+0xffffffffffffe0e6] # 3fe80 <crcpop::sweep::...>
   41d9a:	48 8d 15 6f df ff ff 	lea    rdx,[rip+0xffffffffffffdf6f] # 3fd10 <crcpop::sweep::...>
   41da1:	48 0f 45 ca          	cmovne rcx,rdx
   41da5:	48 8d 35 f4 df ff ff 	lea    rsi,[rip+0xffffffffffffdff4] # 3fda0 <crcpop::sweep::...>
   41dac:	48 8d 15 6d e1 ff ff 	lea    rdx,[rip+0xffffffffffffe16d] # 3ff20 <crcpop::sweep::...>
   41db3:	48 0f 45 d6          	cmovne rdx,rsi
   41db7:	48 89 38             	mov    QWORD PTR [rax],rdi
   41dba:	48 89 48 08          	mov    QWORD PTR [rax+0x8],rcx
   41dbe:	48 89 50 10          	mov    QWORD PTR [rax+0x10],rdx
   41dc2:	c3                   	ret
   41dc3:	66 66 2e 0f 1f 84 00 	data16 cs nop WORD PTR [rax+rax*1+0x0]
   41dca:	00 00 00 00
   41dce:	66 90                	xchg   ax,ax
"""

SWEEP_REAL = {"call_rdtscp": SWEEP_TIME_CALL_RDTSCP, "batch_rdtscp": SWEEP_TIME_BATCH_RDTSCP,
              "batch_cpuid": SWEEP_TIME_BATCH_CPUID, "call_lfence": SWEEP_TIME_CALL_LFENCE,
              "chain_rdtscp": SWEEP_TIME_CHAIN_RDTSCP, "chain_lfence": SWEEP_TIME_CHAIN_LFENCE,
              "copy_batch_rdtscp": SWEEP_TIME_COPY_BATCH_RDTSCP}


class SweepTimedIntervals(unittest.TestCase):
    def test_the_builds_brackets_pass(self) -> None:
        found, result = sweep_problems("x86", SWEEP_REAL)
        self.assertEqual(found, "")
        self.assertEqual(len(result.sweep_timed), 7)

    def test_the_sweep_must_hold_all_eighteen(self) -> None:
        found, _ = sweep_problems("x86", SWEEP_REAL, required=True)
        self.assertEqual(found.splitlines(), [
            "crcpop::sweep::time_call_cpuid: missing from the binary",
            "crcpop::sweep::time_batch_lfence: missing from the binary",
            "crcpop::sweep::time_chain_cpuid: missing from the binary"] + [
            f"crcpop::sweep::time_copy_{mode}_{timer}: missing from the binary"
            for mode in ("call", "batch", "chain") for timer in ("rdtscp", "lfence", "cpuid")
            if (mode, timer) != ("batch", "rdtscp")])

    def test_faults_in_a_bracket_fail(self) -> None:
        call, batch, chain = SWEEP_TIME_CALL_RDTSCP, SWEEP_TIME_BATCH_RDTSCP, SWEEP_TIME_CHAIN_RDTSCP
        call_line = "   3e36b:\t41 ff d0             \tcall   r8\n"
        cases = [
            # (which, body, the problem it must give)
            ("call_rdtscp", edited(call, call_line, call_line +
                                   "   3e36d:\t0f af c0             \timul   eax,eax\n"),
             "imul   eax,eax: instruction not allowed in the timed interval"),
            ("call_rdtscp", edited(call, call_line, call_line +
                                   "   3e36d:\te8 00 00 00 00       \tcall   3e372 <memcpy@plt>\n"),
             "call not allowed in the timed interval"),
            ("call_rdtscp", edited(call, call_line, call_line + call_line.replace("3e36b", "3e36d")),
             "2 indirect calls in the timed interval instead of 1"),
            # A load from the buffer (a compiler's hoisted read of the kernel's input) is work.
            ("call_rdtscp", edited(call, call_line,
                                   "   3e36a:\t8b 07                \tmov    eax,DWORD PTR [rdi]\n"
                                   + call_line),
             "mov    eax,DWORD PTR [rdi]: instruction not allowed in the timed interval"),
            # A loop has no place in a call bracket.
            ("call_rdtscp", edited(call, "   3e36e:",
                                   "   3e36d:\t75 fc                \tjne    3e36b <F>\n   3e36e:"),
             "branch not allowed in the timed interval"),
            # The reads themselves: a closing RDTSC where RDTSCP;LFENCE belongs, an opening one
            # without its LFENCE before or after it, and a read that is missing.
            ("call_rdtscp", edited(call, "0f 01 f9             \trdtscp", "0f 31                \trdtsc"),
             "the second counter read is not RDTSCP;LFENCE"),
            ("call_rdtscp", edited(call, "   3e35f:\t0f ae e8             \tlfence\n", ""),
             "the first counter read is not LFENCE;RDTSC;LFENCE"),
            ("call_rdtscp", edited(call, "   3e364:\t0f ae e8             \tlfence\n", ""),
             "the first counter read is not LFENCE;RDTSC;LFENCE"),
            ("batch_rdtscp", edited(batch, "   3e3c6:\t0f ae e8             \tlfence\n", ""),
             "the first counter read is not LFENCE;RDTSC;LFENCE"),
            ("call_lfence", edited(SWEEP_TIME_CALL_LFENCE, "  409d31:\t0f ae e8             \tlfence\n", ""),
             "the second counter read is not LFENCE;RDTSC;LFENCE"),
            ("batch_rdtscp", edited(batch, "   3e3c4:\t0f 31                \trdtsc\n", ""),
             "1 counter reads instead of the pair around the call"),
            # A jump from outside into the interval, and a batch whose loop is gone.
            ("call_rdtscp", edited(call, "   3e394:",
                                   "   3e380:\teb e9                \tjmp    3e36b <F>\n   3e394:"),
             "jumps into the timed interval"),
            ("batch_rdtscp", edited(batch, "   3e3e9:\t75 ed                \tjne    3e3d8 <F>\n", ""),
             "0 backward branches in the timed interval instead of the loop's 1"),
            # A forward branch out of a batch loop skips calls.
            ("batch_rdtscp", edited(batch, "   3e3e9:",
                                    "   3e3e8:\t74 01                \tje     3e3eb <F>\n   3e3e9:"),
             "branch not allowed in the timed interval"),
            # Work on the result beyond folding it into one register.
            ("batch_cpuid", edited(SWEEP_TIME_BATCH_CPUID, "xor    eax,ebp", "imul   eax,ebp"),
             "imul   eax,ebp: instruction not allowed"),
            # A chain that gives every call the same register, not the one before's result,
            # and one that folds its results as a batch does: neither is a chain.
            ("chain_rdtscp", edited(chain, "mov    edi,eax", "mov    edi,r8d"),
             "the loop does not pass a call's result on as the next call's register"),
            ("chain_lfence", edited(SWEEP_TIME_CHAIN_LFENCE, "push   eax", "push   ecx"),
             "the loop does not pass a call's result on as the next call's register"),
            ("chain_rdtscp", edited(chain, "   3e46a:",
                                    "   3e469:\t09 c5                \tor     ebp,eax\n   3e46a:"),
             "or     ebp,eax: instruction not allowed"),
            ("chain_rdtscp", edited(chain, "   3e453:\t0f ae e8             \tlfence\n",
                                    "   3e453:\t90                   \tnop\n"),
             "the first counter read is not LFENCE;RDTSC;LFENCE"),
            # A copy's batch with a look at the destination between its calls.
            ("copy_batch_rdtscp", edited(SWEEP_TIME_COPY_BATCH_RDTSCP, "   3fbe9:",
                                         "   3fbe8:\t41 8b 06             \tmov    eax,DWORD PTR [r14]\n"
                                         "   3fbe9:"),
             "mov    eax,DWORD PTR [r14]: instruction not allowed in the timed interval"),
        ]
        for which, body, message in cases:
            with self.subTest(which=which, message=message):
                found, _ = sweep_problems("x86", {which: body})
                self.assertIn(message, found)


if __name__ == "__main__":
    unittest.main()
