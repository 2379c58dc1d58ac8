#!/usr/bin/env python3
"""The machine-code checker against small objdump listings (objdump -d -w -C -M intel).

The instructions and their bytes are assembler output; the timed intervals are the ones the
three builds produce."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
import disasm_check  # noqa: E402

ARGS = "(unsigned char const*, unsigned int)"
MEASURE_ROW = "measure_row(char const*, unsigned int (*)(unsigned char const*, unsigned int))"

# The x86-64 build's timed interval, between the RDTSC at 96 and the one at b0.
INTERVAL_X64 = """\
  98:	48 8d 3d 23 32 00 00 	lea    rdi,[rip+0x3223]        # 32c2 <placed_sample_region+0x409>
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
}


def measure_row(interval=INTERVAL_X64, after=""):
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


def listing_text(functions):
    text = "\nfixture:     file format elf64-x86-64\n\n\nDisassembly of section .text:\n"
    for address, (name, body) in enumerate(functions.items()):
        text += f"\n{address:016x} <{name}>:\n{body}"
    return text


def listing(extra=None, rename=None, **row):
    """The correct listing, with instruction lines added at the top of some functions
    (extra: base name -> lines), one label renamed, or measure_row given other lines."""
    functions = {}
    for name, body in FUNCTIONS.items():
        base = name.split("(")[0]
        if extra and base in extra:
            body = extra[base] + body
        functions[rename[1] if rename and name == rename[0] else name] = body
    functions[MEASURE_ROW] = measure_row(**row)
    return disasm_check.parse_listing(listing_text(functions))


def problems(parsed, own=None):
    return "\n".join(disasm_check.check(parsed, own).problems)


class CorrectListing(unittest.TestCase):
    def test_passes_with_the_counts_of_the_summary(self):
        parsed = listing()
        result = disasm_check.check(parsed)
        self.assertEqual(result.problems, [])
        self.assertEqual(
            disasm_check.summary("fixture", parsed, result),
            "disasm: fixture (elf64-x86-64): 16 project functions, 13 kernels, CRC32 in 2, "
            "POPCNT in 3, SSSE3+ in 1, timed interval: 7 instructions, 1 indirect call — ok")


class Confinement(unittest.TestCase):
    CASES = [
        ("popcount_bithacks", "f3 0f b8 c2          \tpopcnt eax,edx", "POPCNT outside"),
        ("crc32c_slicing_by_8", "f2 0f 38 f1 07       \tcrc32  eax,DWORD PTR [rdi]", "CRC32 outside"),
        ("popcount_hw", "f2 0f 38 f1 07       \tcrc32  eax,DWORD PTR [rdi]", "CRC32 outside"),
        ("popcount_sse2", "66 0f 38 00 d1       \tpshufb xmm2,xmm1", "SSSE3 instruction outside"),
        ("crc32c_hw", "66 0f 38 17 c1       \tptest  xmm0,xmm1", "SSE4.1 instruction outside"),
        ("popcount_sse2", "66 0f 3a 15 07 01    \tpextrw WORD PTR [rdi],xmm0,0x1",
         "SSE4.1 instruction outside"),
        # Within popcount_ssse3 itself, only what its SSSE3 gate vouches for.
        ("popcount_ssse3", "66 0f 38 17 c1       \tptest  xmm0,xmm1", "beyond what the SSSE3 gate"),
        # VEX nowhere, not even where the newer instructions are allowed; andn shows that the
        # encoding decides, not a "v" in the name.
        ("popcount_ssse3", "c5 f9 ef c0          \tvpxor  xmm0,xmm0,xmm0", "VEX/EVEX"),
        ("crc32c_hw", "c4 e2 60 f2 c1       \tandn   eax,ebx,ecx", "VEX/EVEX"),
        # A legacy-encoded instruction that no list names fails instead of passing.
        ("popcount_ssse3", "f3 0f 38 dc 07       \taesenc128kl xmm0,[rdi]", "in no list"),
    ]

    def test_each_extension_stays_in_its_kernels(self):
        for function, line, message in self.CASES:
            with self.subTest(function=function, line=line):
                found = problems(listing(extra={function: f"   1:\t{line}\n"}))
                self.assertIn(f"{function}: 0x1: ", found)
                self.assertIn(message, found)

    def test_allowed_places_pass(self):
        extra = {
            "popcount_ssse3": "   1:\t66 0f 38 04 c1       \tpmaddubsw xmm0,xmm1\n",  # SSSE3
            "popcount_sse2": "   1:\t66 0f c5 c0 01       \tpextrw eax,xmm0,0x1\n",  # SSE2 form
            "crc32c_hw": "   1:\tf2 48 0f 38 f1 c1    \tcrc32  rax,rcx\n",
        }
        self.assertEqual(problems(listing(extra=extra)), "")


class AvxKernels(unittest.TestCase):
    """VEX code where a kernel's entry needs AVX2, and only there."""

    def problems_with_read_avx2(self, line):
        functions = dict(FUNCTIONS)
        functions["crcpop::read_avx2" + ARGS] = f"   1:\t{line}\n   6:\tc3                   \tret\n"
        functions[MEASURE_ROW] = measure_row()
        return problems(disasm_check.parse_listing(listing_text(functions)))

    def test_vex_passes_in_the_avx2_kernel(self):
        self.assertEqual(self.problems_with_read_avx2(
            "c5 fd ef 07          \tvpxor  ymm0,ymm0,YMMWORD PTR [rdi]"), "")

    def test_evex_fails_even_there(self):
        self.assertIn("read_avx2: 0x1: ", self.problems_with_read_avx2(
            "62 f1 fd 28 ef 07    \tvpxorq ymm0,ymm0,YMMWORD PTR [rdi]"))


class ScalarCode(unittest.TestCase):
    def test_vector_registers_in_scalar_kernels_and_builders_fail(self):
        cases = [
            ("popcount_table", "66 0f ef c0          \tpxor   xmm0,xmm0"),
            ("build_slicing_tables", "0f 11 02             \tmovups XMMWORD PTR [rdx],xmm0"),
            ("crc32c_bytewise", "66 48 0f 7e c0       \tmovq   rax,xmm0"),
            ("popcount_bithacks", "0f ef c0             \tpxor   mm0,mm0"),
        ]
        for function, line in cases:
            with self.subTest(function=function):
                found = problems(listing(extra={function: f"   1:\t{line}\n"}))
                self.assertIn(f"{function}: 0x1: {line.split(chr(9))[1]}: vector instruction", found)


class Kernels(unittest.TestCase):
    def test_a_missing_or_renamed_kernel_fails(self):
        old = "popcount_hw_aligned" + ARGS
        for new in ("popcount_hw_pelrix" + ARGS, old + " [clone .part.0]"):
            with self.subTest(label=new):
                self.assertIn("popcount_hw_aligned: kernel missing",
                              problems(listing(rename=(old, new))))

    def test_a_kernel_outside_the_project_objects_fails(self):
        parsed = listing()
        own = {f.symbol for f in parsed.functions if f.base != "crc32c_wordwise"}
        self.assertIn("crc32c_wordwise: present, but not among the project's own functions",
                      problems(parsed, own))


class TimedInterval(unittest.TestCase):
    def interval_with(self, line, before="  a6:"):
        return INTERVAL_X64.replace(before, f"  a4:\t{line}\n{before}")

    def test_work_in_the_interval_fails(self):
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

    def test_a_call_through_a_fixed_address_is_not_the_kernel_call(self):
        interval = INTERVAL_X64.replace("41 ff d6             \tcall   r14",
                                        "ff 15 e2 2f 00 00    \tcall   QWORD PTR [rip+0x2fe2]")
        found = problems(listing(interval=interval))
        self.assertIn("call not allowed", found)
        self.assertIn("0 indirect calls", found)

    def test_a_jump_into_the_interval_fails(self):
        after = f"  c0:\teb e4                \tjmp    a6 <{MEASURE_ROW}+0x15>\n"
        self.assertIn("jumps into the timed interval", problems(listing(after=after)))

    def test_the_closing_cpuid_must_end_the_interval(self):
        interval = INTERVAL_X64.replace("  ae:\t0f a2                \tcpuid\n", "")
        self.assertIn("does not end with exactly one CPUID", problems(listing(interval=interval)))

    def test_the_32_bit_and_windows_intervals_pass(self):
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
    def test_library_template_instances_are_not_the_projects(self):
        cases = {
            "_ZNSt6vectorIiSaIiEE12emplace_backIJiEEERiDpOT_": True,   # std::vector<int>::emplace_back
            "_ZSt4sortIPiEvT_S1_": True,                               # std::sort
            "_ZNKSt5ctypeIcE8do_widenEc": True,                        # const member of std::ctype
            "_ZNSs6appendEPKc": True,                                  # std::string::append
            "_ZN7testing8internal11CmpHelperEQIjjEENS_15AssertionResultEPKcS4_RKT_RKT0_": True,
            "_ZN9__gnu_cxx13new_allocatorIiE8allocateEjPKv": True,
            "__ZNSt6vectorIiSaIiEE9push_backERKi": True,               # 32-bit Windows spelling
            "_Z9crc32c_hwPKhj": False,
            "__Z11measure_rowPKcPFjPKhjE": False,
            "_ZN12_GLOBAL__N_19CrcKernel5SetUpEv": False,              # a test fixture's SetUp
            "_ZN8testcase3runEv": False,                               # only a prefix of testing
            "main": False,
        }
        for symbol, library in cases.items():
            with self.subTest(symbol=symbol):
                self.assertIs(disasm_check.is_library_symbol(symbol), library)


if __name__ == "__main__":
    unittest.main()
