#!/usr/bin/env python3
"""Static checks on the machine code of a built crcpop binary.

Reads `objdump -d` of an ELF (32/64-bit) or PE binary and checks the project's own functions:

1. instruction-set confinement: CRC32 only in the CRC32-instruction kernels, POPCNT only in the
   POPCNT kernels, anything newer than SSE2 only in popcount_ssse3 (and there only SSE3/SSSE3,
   the most its CPUID gate vouches for), no VEX/EVEX/XOP encoding anywhere;
2. the scalar kernels and the table builders use no vector register at all;
3. every kernel exists as a function of its own;
4. between the two counter reads of measure_row there is one indirect call, the closing CPUID
   and only the moves that pass the arguments and keep the readings: no branch, no other call.

The project's own functions are the ones defined in its object files (--objects), less the
instantiations of library templates (std::, __gnu_cxx::, testing::) that those objects carry:
code that libc, libstdc++ or GoogleTest bring along, and dispatch on the CPU themselves, is theirs.

Usage: disasm_check.py BINARY --objects OBJ_OR_LIB...
(each --objects argument may be a ';'-separated list, as CMake's $<TARGET_OBJECTS> gives it).
Exit status 0 when every check passes, 1 when one fails, 2 when the tools cannot run.
"""

import argparse
import dataclasses
import os
import re
import subprocess
import sys

# --- What the program is expected to hold ---------------------------------------------------

CRC_KERNELS = ("crc32c_bytewise", "crc32c_wordwise", "crc32c_slicing_by_4", "crc32c_slicing_by_8",
               "crc32c_hw", "crc32c_hw_unrolled")
POPCOUNT_KERNELS = ("popcount_bithacks", "popcount_table", "popcount_sse2", "popcount_ssse3",
                    "popcount_hw", "popcount_hw_aligned", "popcount_hw_unrolled")
KERNELS = CRC_KERNELS + POPCOUNT_KERNELS

CRC32_ALLOWED = frozenset({"crc32c_hw", "crc32c_hw_unrolled"})
POPCNT_ALLOWED = frozenset({"popcount_hw", "popcount_hw_aligned", "popcount_hw_unrolled",
                            "crcpop::peer_std_popcount_popcnt"})
# The only function past SSE2, and the extensions its SSSE3 gate covers (no SSSE3 processor
# lacks SSE3); an SSE4.1 instruction there would fault on an SSSE3-only processor.
SSSE3_FUNCTION = "popcount_ssse3"
SSSE3_FUNCTION_EXTENSIONS = frozenset({"SSE3", "SSSE3"})

SCALAR_FUNCTIONS = ("crc32c_bytewise", "crc32c_wordwise", "crc32c_slicing_by_4",
                    "crc32c_slicing_by_8", "popcount_bithacks", "popcount_table",
                    "build_crc_table", "build_slicing_tables")

TIMING_FUNCTION = "measure_row"

# Kernels beyond the report whose catalogue entries need AVX2 and the OS's YMM state: VEX code
# is allowed there and nowhere else, EVEX (AVX-512) nowhere.
VEX_ALLOWED = frozenset({"crcpop::read_avx2"})

# --- Instruction lists, by extension ---------------------------------------------------------
# Every mnemonic that the project's code may hold must be in one of these lists: one that is in
# none of them fails the check, so a new instruction is classified by hand, never guessed.

CONDITIONS = ("o no b nb c nc ae nae e z ne nz be nbe a na s ns p np pe po l nl ge nge le nle g "
              "ng").split()

BASELINE_INTEGER = frozenset(
    """
    aaa aad aam aas adc add and arpl bound bsf bsr bswap bt btc btr bts call cbw cwde cdqe cwd
    cdq cqo clc cld cli cmc cmp cmps cmpsb cmpsw cmpsq cmpxchg cmpxchg8b cpuid daa das dec div
    enter hlt idiv imul in inc ins insb insw insd int int1 int3 into iret iretd iretq jcxz jecxz
    jrcxz jmp lahf lds lea leave les lfs lgs lss lods lodsb lodsw lodsd lodsq loop loope loopz
    loopne loopnz mov movabs movs movsb movsw movsq movsx movsxd movzx mul neg nop not or out
    outs outsb outsw outsd pop popa popad popf popfd popfq push pusha pushad pushf pushfd pushfq
    rcl rcr rdtsc ret retf retn rol ror sahf sal sar sbb scas scasb scasw scasd scasq shl shld shr
    shrd stc std sti stos stosb stosw stosd stosq sub test ud0 ud1 ud2 xadd xchg xlat xlatb xor
    endbr32 endbr64 syscall sysenter sysexit sysret wait fwait
    """.split()
    + ["j" + c for c in CONDITIONS] + ["set" + c for c in CONDITIONS]
    + ["cmov" + c for c in CONDITIONS])

BASELINE_X87 = frozenset(
    """
    f2xm1 fabs fadd faddp fbld fbstp fchs fclex fnclex fcmovb fcmove fcmovbe fcmovu fcmovnb
    fcmovne fcmovnbe fcmovnu fcom fcomp fcompp fcomi fcomip fucomi fucomip fcos fdecstp fdiv fdivp
    fdivr fdivrp ffree ffreep fiadd ficom ficomp fidiv fidivr fild fimul fincstp finit fninit fist
    fistp fisub fisubr fld fld1 fldcw fldenv fldl2e fldl2t fldlg2 fldln2 fldpi fldz fmul fmulp
    fnop fpatan fprem fprem1 fptan frndint frstor fsave fnsave fscale fsin fsincos fsqrt fst fstcw
    fnstcw fstenv fnstenv fstp fstsw fnstsw fsub fsubp fsubr fsubrp ftst fucom fucomp fucompp fxam
    fxch fxtract fyl2x fyl2xp1
    """.split())

MMX = frozenset(
    """
    emms movd movq packssdw packsswb packuswb paddb paddw paddd paddsb paddsw paddusb paddusw pand
    pandn pcmpeqb pcmpeqw pcmpeqd pcmpgtb pcmpgtw pcmpgtd pmaddwd pmulhw pmullw por pslld psllq
    psllw psrad psraw psrld psrlq psrlw psubb psubw psubd psubsb psubsw psubusb psubusw punpckhbw
    punpckhwd punpckhdq punpcklbw punpcklwd punpckldq pxor
    """.split())

_SSE_PREDICATES = "eq lt le unord neq nlt nle ord".split()

SSE = frozenset(
    """
    addps addss andnps andps cmpps cmpss comiss cvtpi2ps cvtps2pi cvtsi2ss cvtss2si cvttps2pi
    cvttss2si divps divss ldmxcsr maxps maxss minps minss movaps movhlps movhps movlhps movlps
    movmskps movntps movss movups mulps mulss orps rcpps rcpss rsqrtps rsqrtss shufps sqrtps
    sqrtss stmxcsr subps subss ucomiss unpckhps unpcklps xorps pavgb pavgw pextrw pinsrw pmaxsw
    pmaxub pminsw pminub pmovmskb pmulhuw psadbw pshufw maskmovq movntq prefetchnta prefetcht0
    prefetcht1 prefetcht2 sfence fxsave fxrstor fxsave64 fxrstor64
    """.split()
    + ["cmp" + p + s for p in _SSE_PREDICATES for s in ("ps", "ss")])

SSE2 = frozenset(
    """
    addpd addsd andnpd andpd cmppd cmpsd comisd cvtdq2pd cvtdq2ps cvtpd2dq cvtpd2pi cvtpd2ps
    cvtpi2pd cvtps2dq cvtps2pd cvtsd2si cvtsd2ss cvtsi2sd cvtss2sd cvttpd2dq cvttpd2pi cvttps2dq
    cvttsd2si divpd divsd maxpd maxsd minpd minsd movapd movhpd movlpd movmskpd movsd movupd mulpd
    mulsd orpd shufpd sqrtpd sqrtsd subpd subsd ucomisd unpckhpd unpcklpd xorpd movdq2q movdqa
    movdqu movq2dq paddq pmuludq pshufd pshufhw pshuflw pslldq psrldq psubq punpckhqdq punpcklqdq
    maskmovdqu movntdq movntpd movnti clflush lfence mfence pause
    """.split()
    + ["cmp" + p + s for p in _SSE_PREDICATES for s in ("pd", "sd")])

# SSE-family instructions that touch no vector register and do no vector arithmetic.
NON_VECTOR_SSE = frozenset(
    "prefetchnta prefetcht0 prefetcht1 prefetcht2 sfence lfence mfence pause clflush movnti "
    "fxsave fxrstor fxsave64 fxrstor64".split())

BASELINE = BASELINE_INTEGER | BASELINE_X87 | MMX | SSE | SSE2

# Newer than SSE2, by extension. CRC32 and POPCNT have rules of their own.
BEYOND_SSE2 = {
    "SSE3": "addsubpd addsubps fisttp haddpd haddps hsubpd hsubps lddqu movddup movshdup movsldup "
            "monitor mwait",
    "SSSE3": "pabsb pabsw pabsd palignr phaddw phaddd phaddsw phsubw phsubd phsubsw pmaddubsw "
             "pmulhrsw pshufb psignb psignw psignd",
    "SSE4.1": "blendpd blendps blendvpd blendvps dppd dpps extractps insertps movntdqa mpsadbw "
              "packusdw pblendvb pblendw pcmpeqq pextrb pextrd pextrq phminposuw pinsrb pinsrd "
              "pinsrq pmaxsb pmaxsd pmaxud pmaxuw pminsb pminsd pminud pminuw pmovsxbw pmovsxbd "
              "pmovsxbq pmovsxwd pmovsxwq pmovsxdq pmovzxbw pmovzxbd pmovzxbq pmovzxwd pmovzxwq "
              "pmovzxdq pmuldq pmulld ptest roundpd roundps roundsd roundss",
    "SSE4.2": "pcmpestri pcmpestrm pcmpistri pcmpistrm pcmpgtq",
    "CRC32": "crc32",
    "POPCNT": "popcnt",
    "SSE4a": "extrq insertq movntsd movntss",
    "AES": "aesenc aesenclast aesdec aesdeclast aesimc aeskeygenassist",
    "PCLMUL": "pclmulqdq pclmullqlqdq pclmulhqlqdq pclmullqhqdq pclmulhqhqdq",
    "SHA": "sha1rnds4 sha1nexte sha1msg1 sha1msg2 sha256rnds2 sha256msg1 sha256msg2",
    "GFNI": "gf2p8affineqb gf2p8affineinvqb gf2p8mulb",
    "LZCNT/BMI1": "lzcnt tzcnt",
    "MOVBE": "movbe",
    "ADX": "adcx adox",
    "RDRAND/RDSEED": "rdrand rdseed",
    "RDTSCP/RDPID": "rdtscp rdpid",
    "CMPXCHG16B": "cmpxchg16b",
    "PREFETCHW/3DNow!": "prefetch prefetchw prefetchwt1 femms pavgusb pf2id pf2iw pfacc pfadd "
                        "pfcmpeq pfcmpge pfcmpgt pfmax pfmin pfmul pfnacc pfpnacc pfrcp pfrcpit1 "
                        "pfrcpit2 pfrsqit1 pfrsqrt pfsub pfsubr pi2fd pi2fw pmulhrw pswapd",
    "CLFLUSHOPT/CLWB": "clflushopt clwb cldemote",
    "XSAVE": "xgetbv xsetbv xsave xsave64 xrstor xrstor64 xsaveopt xsaveopt64 xsavec xsavec64 "
             "xsaves xsaves64 xrstors xrstors64",
}
EXTENSION_OF = {m: ext for ext, names in BEYOND_SSE2.items() for m in names.split()}
VECTOR_EXTENSIONS = frozenset({"SSE3", "SSSE3", "SSE4.1", "SSE4.2", "SSE4a", "AES", "PCLMUL", "SHA",
                               "GFNI"})

# Prefixes objdump writes in front of a mnemonic.
PREFIXES = frozenset(
    "rep repz repe repnz repne lock cs ds es ss fs gs data16 data32 addr16 addr32 notrack bnd "
    "xacquire xrelease".split())

VECTOR_REGISTER = re.compile(r"\b(?:[xyz]mm\d+|mm[0-7]|k[0-7]|tmm[0-7])\b")
GENERAL_REGISTER = re.compile(
    r"^(?:[re]?(?:ax|bx|cx|dx|si|di|bp|sp)|[abcd][lh]|(?:si|di|bp|sp)l|r(?:[89]|1[0-5])[dwb]?)$")
STACK_MEMORY = re.compile(r"\[(?:esp|rsp)(?:[+-][^\]]*)?\]$")
IMMEDIATE = re.compile(r"^-?(?:0x[0-9a-f]+|\d+)$")
BRANCH_TARGET = re.compile(r"^([0-9a-f]+)(?:\s+<.*>)?$")


# --- The listing ----------------------------------------------------------------------------

@dataclasses.dataclass
class Instruction:
    address: int
    code: bytes | None  # the raw bytes, when the listing shows them
    text: str           # as objdump prints it, without the trailing comment
    mnemonic: str
    operands: list[str]
    pseudo_prefixes: list[str]  # {vex}, {evex}, ... as objdump marks an explicit encoding

    def __str__(self):
        return f"{self.address:#x}: {self.text}"


@dataclasses.dataclass
class Function:
    symbol: str    # as objdump labels it
    name: str      # demangled, once main has run the labels through c++filt
    address: int
    instructions: list[Instruction]

    @property
    def base(self):
        return base_name(self.name)

    @property
    def is_clone(self):
        return "[clone " in self.name


@dataclasses.dataclass
class Listing:
    file_format: str
    functions: list[Function]

    @property
    def is_64bit(self):
        return "x86-64" in self.file_format


def base_name(demangled):
    """The function's name without its parameter list: 'crc32c_hw(unsigned char const*, ...)'
    gives 'crc32c_hw'. Qualified names keep their qualifiers and never equal a kernel's name."""
    return demangled.split("(", 1)[0] if not demangled.startswith("(") else demangled


def split_operands(text):
    operands, depth, current = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            operands.append(current.strip())
            current = ""
            continue
        depth += ch in "[({"
        depth -= ch in "])}"
        current += ch
    if current.strip():
        operands.append(current.strip())
    return operands


def parse_instruction(address, code, text):
    text = text.split("#", 1)[0].strip()
    tokens = text.split()
    pseudo = []
    while tokens and (tokens[0] in PREFIXES or tokens[0].startswith("{") or
                      tokens[0].startswith("rex")):
        if tokens[0].startswith("{"):
            pseudo.append(tokens[0])
        tokens.pop(0)
    mnemonic = tokens[0] if tokens else ""
    operands = split_operands(" ".join(tokens[1:]))
    return Instruction(address, code, text, mnemonic, operands, pseudo)


FUNCTION_LINE = re.compile(r"^([0-9a-f]+) <(.*)>:\s*$")
INSTRUCTION_LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f]{2}(?: [0-9a-f]{2})*)?\s*\t(.*)$")
FORMAT_LINE = re.compile(r"file format (\S+)")


def parse_listing(text):
    """Parses `objdump -d -w -M intel` output; each function's name is its label as it stands."""
    file_format, functions, current = "", [], None
    for line in text.splitlines():
        if not file_format:
            m = FORMAT_LINE.search(line)
            if m:
                file_format = m.group(1)
                continue
        m = FUNCTION_LINE.match(line)
        if m:
            current = Function(m.group(2), m.group(2), int(m.group(1), 16), [])
            functions.append(current)
            continue
        m = INSTRUCTION_LINE.match(line)
        if m and current is not None and m.group(3).strip():
            code = bytes.fromhex(m.group(2).replace(" ", "")) if m.group(2) else None
            current.instructions.append(parse_instruction(int(m.group(1), 16), code, m.group(3)))
    return Listing(file_format, functions)


# --- Classifying instructions ---------------------------------------------------------------

LEGACY_PREFIX_BYTES = frozenset(b"\x26\x2e\x36\x3e\x64\x65\x66\x67\xf0\xf2\xf3")


def opcode_byte(insn, is_64bit):
    """The first byte after the legacy (and, in 64-bit code, REX) prefixes."""
    if not insn.code:
        return None
    for byte in insn.code:
        if byte in LEGACY_PREFIX_BYTES or (is_64bit and 0x40 <= byte <= 0x4F):
            continue
        return byte
    return None


def is_vex_family(insn, is_64bit):
    """VEX, EVEX or XOP encoded. In 32-bit code C4/C5, 62 and 8F also begin LES/LDS, BOUND and
    POP, which objdump names as such."""
    first = opcode_byte(insn, is_64bit)
    legacy_alias = {0xC4: "les", 0xC5: "lds", 0x62: "bound", 0x8F: "pop"}
    if first in legacy_alias and insn.mnemonic != legacy_alias[first]:
        return True
    if any(p in ("{vex}", "{vex2}", "{vex3}", "{evex}") for p in insn.pseudo_prefixes):
        return True
    # Without the bytes, the AVX names; BMI's andn, shlx and the like are then in no list.
    return insn.mnemonic.startswith("v") and insn.mnemonic not in ("verr", "verw")


def extension(insn, is_64bit):
    """'baseline', 'VEX/EVEX', 'unknown' or the name of the extension past SSE2 that holds it."""
    if is_vex_family(insn, is_64bit):
        return "VEX/EVEX"
    m = insn.mnemonic
    if m == "pextrw" and insn.operands and "PTR" in insn.operands[0]:
        return "SSE4.1"  # only the register destination is SSE2
    if m in EXTENSION_OF:
        return EXTENSION_OF[m]
    if m in BASELINE:
        return "baseline"
    return "unknown"


def is_vector(insn):
    """Uses an MMX or vector register, or is vector arithmetic of any extension."""
    if VECTOR_REGISTER.search(" ".join(insn.operands)):
        return True
    m = insn.mnemonic
    if m in NON_VECTOR_SSE:
        return False
    return m in MMX or m in SSE or m in SSE2 or EXTENSION_OF.get(m) in VECTOR_EXTENSIONS


# --- The checks ----------------------------------------------------------------------------

@dataclasses.dataclass
class Result:
    problems: list[str] = dataclasses.field(default_factory=list)
    functions_checked: int = 0
    kernels_found: int = 0
    crc32_in: set = dataclasses.field(default_factory=set)
    popcnt_in: set = dataclasses.field(default_factory=set)
    newer_in: set = dataclasses.field(default_factory=set)
    interval: list = dataclasses.field(default_factory=list)
    indirect_calls: int = 0

    @property
    def ok(self):
        return not self.problems


def check_isa(function, is_64bit, result):
    base = function.base
    for insn in function.instructions:
        ext = extension(insn, is_64bit)
        if ext == "baseline":
            continue
        where = f"{base}: {insn}"
        if ext == "unknown":
            result.problems.append(f"{where}: instruction in no list of this checker; classify it")
        elif ext == "VEX/EVEX":
            if base not in VEX_ALLOWED:
                result.problems.append(f"{where}: VEX/EVEX-encoded instruction")
            elif opcode_byte(insn, is_64bit) == 0x62:
                result.problems.append(f"{where}: EVEX-encoded instruction in an AVX2 kernel")
        elif ext == "CRC32":
            result.crc32_in.add(base)
            if base not in CRC32_ALLOWED:
                result.problems.append(f"{where}: CRC32 outside {', '.join(sorted(CRC32_ALLOWED))}")
        elif ext == "POPCNT":
            result.popcnt_in.add(base)
            if base not in POPCNT_ALLOWED:
                result.problems.append(f"{where}: POPCNT outside {', '.join(sorted(POPCNT_ALLOWED))}")
        else:
            result.newer_in.add(base)
            if base != SSSE3_FUNCTION:
                result.problems.append(f"{where}: {ext} instruction outside {SSSE3_FUNCTION}")
            elif ext not in SSSE3_FUNCTION_EXTENSIONS:
                result.problems.append(f"{where}: {ext} instruction, beyond what the SSSE3 gate covers")


def check_scalar(function, result):
    for insn in function.instructions:
        if is_vector(insn):
            result.problems.append(f"{function.base}: {insn}: vector instruction in scalar code")


def branch_target(insn):
    if not insn.operands:
        return None
    m = BRANCH_TARGET.match(insn.operands[-1])
    return int(m.group(1), 16) if m else None


def is_branch(insn):
    m = insn.mnemonic
    return (m.startswith("j") or m.startswith("loop") or m in ("ret", "retf", "retn", "iret",
            "iretd", "iretq", "int", "int3", "into", "syscall", "sysenter", "ud2"))


def is_stack_operand(op):
    return bool(STACK_MEMORY.search(op))


def is_register(op):
    return bool(GENERAL_REGISTER.match(op))


def is_immediate(op):
    return bool(IMMEDIATE.match(op))


def is_memory(op):
    return "[" in op or "PTR" in op or ":" in op


def interval_role(insn):
    """What an instruction between the counter reads is there for, or None when it has no
    business there."""
    m, ops = insn.mnemonic, insn.operands
    if m == "cpuid":
        return "cpuid"
    if m == "call":
        if len(ops) != 1 or branch_target(insn) is not None:
            return None  # a direct call
        return "indirect call" if is_register(ops[0]) or is_stack_operand(ops[0]) else None
    if m == "mov" and len(ops) == 2:
        dst, src = ops
        dst_ok = is_register(dst) or is_stack_operand(dst)
        src_ok = is_register(src) or is_immediate(src) or is_stack_operand(src)
        if dst_ok and src_ok and not (is_memory(dst) and is_memory(src)):
            return "move"
        return None
    if m == "lea" and len(ops) == 2 and is_register(ops[0]):
        return "move"  # address arithmetic for an argument; reads no memory
    if m == "push" and len(ops) == 1:
        op = ops[0]
        return "move" if is_register(op) or is_immediate(op) or is_stack_operand(op) else None
    if m == "pop" and len(ops) == 1 and is_register(ops[0]):
        return "stack adjustment"
    if m in ("add", "sub") and len(ops) == 2 and ops[0] in ("esp", "rsp") and is_immediate(ops[1]):
        return "stack adjustment"
    if m == "xor" and len(ops) == 2 and ops[0] == ops[1] and is_register(ops[0]):
        return "zeroing"  # the leaf number of the closing CPUID
    return None


def check_timed_interval(function, result):
    name = function.base
    insns = function.instructions
    reads = [i for i, insn in enumerate(insns) if insn.mnemonic == "rdtsc"]
    if len(reads) != 2:
        result.problems.append(f"{name}: {len(reads)} RDTSC instead of the pair around the call")
        return
    first, second = reads
    if first == 0 or insns[first - 1].mnemonic != "cpuid":
        result.problems.append(f"{name}: {insns[first]}: the first counter read is not preceded by CPUID")
    interval = insns[first + 1:second]
    result.interval = interval
    start, end = insns[first].address, insns[second].address
    inside = {id(insn) for insn in interval}
    for insn in insns:
        target = branch_target(insn) if is_branch(insn) or insn.mnemonic == "call" else None
        if target is not None and start < target <= end and id(insn) not in inside:
            result.problems.append(f"{name}: {insn}: jumps into the timed interval")
    calls = 0
    for insn in interval:
        role = interval_role(insn)
        if role is None:
            kind = "branch" if is_branch(insn) else "call" if insn.mnemonic == "call" else "instruction"
            result.problems.append(f"{name}: {insn}: {kind} not allowed in the timed interval")
        elif role == "indirect call":
            calls += 1
    result.indirect_calls = calls
    if calls != 1:
        result.problems.append(f"{name}: {calls} indirect calls in the timed interval instead of 1")
    cpuids = [i for i, insn in enumerate(interval) if insn.mnemonic == "cpuid"]
    # Last, so that the kernel call has retired before the counter is read.
    if len(cpuids) != 1 or cpuids[0] != len(interval) - 1:
        result.problems.append(f"{name}: the timed interval does not end with exactly one CPUID "
                               f"directly before the second RDTSC")


def check(listing, own=None):
    """Runs every check over a parsed listing. own holds the labels of the project's functions;
    None takes every function in the listing as the project's."""
    result = Result()
    mine = [f for f in listing.functions if own is None or f.symbol in own]
    mine_ids = {id(f) for f in mine}
    result.functions_checked = len(mine)
    for f in mine:
        check_isa(f, listing.is_64bit, result)

    by_base = {}
    for f in listing.functions:
        by_base.setdefault(f.base, []).append(f)

    for name in KERNELS:
        whole = [f for f in by_base.get(name, []) if not f.is_clone]
        if not whole:
            result.problems.append(f"{name}: kernel missing from the binary")
        elif not any(id(f) in mine_ids for f in whole):
            result.problems.append(f"{name}: present, but not among the project's own functions")
        else:
            result.kernels_found += 1

    for name in SCALAR_FUNCTIONS:
        functions = by_base.get(name, [])
        if not functions and name not in KERNELS:
            result.problems.append(f"{name}: missing from the binary, so its code cannot be checked")
        for f in functions:
            check_scalar(f, result)

    timing = [f for f in by_base.get(TIMING_FUNCTION, []) if not f.is_clone]
    if len(timing) != 1:
        result.problems.append(f"{TIMING_FUNCTION}: {len(timing)} functions of that name instead of 1")
    else:
        check_timed_interval(timing[0], result)
    return result


def summary(binary, listing, result):
    verdict = "ok" if result.ok else f"FAILED ({len(result.problems)} problems)"
    return (f"disasm: {binary} ({listing.file_format}): {result.functions_checked} project "
            f"functions, {result.kernels_found} kernels, CRC32 in {len(result.crc32_in)}, "
            f"POPCNT in {len(result.popcnt_in)}, SSSE3+ in {len(result.newer_in)}, timed interval: "
            f"{len(result.interval)} instructions, {result.indirect_calls} indirect call"
            f"{'s' if result.indirect_calls != 1 else ''} — {verdict}")


# --- Which functions are the project's ------------------------------------------------------

LIBRARY_NAMESPACES = ("testing", "__gnu_cxx", "__cxxabiv1")


def is_library_symbol(symbol):
    """True for a mangled name in std:: (St, or one of the Sa/Sb/Ss/Si/So/Sd abbreviations),
    __gnu_cxx::, __cxxabiv1:: or testing::, wherever its first component stands."""
    if symbol.startswith("__Z"):
        symbol = symbol[1:]  # 32-bit Windows puts an underscore in front of every name
    if not symbol.startswith("_Z"):
        return False
    rest = symbol[2:]
    if rest.startswith("N"):
        rest = rest[1:].lstrip("rVKRO")
    if rest[:2] in ("St", "Sa", "Sb", "Ss", "Si", "So", "Sd"):
        return True
    m = re.match(r"(\d+)", rest)
    if m:
        length = int(m.group(1))
        component = rest[len(m.group(1)):len(m.group(1)) + length]
        return component in LIBRARY_NAMESPACES
    return False


def own_symbols(objects):
    """The functions defined in the given object files and archives."""
    symbols = set()
    for path in objects:
        out = run(["nm", "--defined-only", path])
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[1] in "TtWwi":
                symbol = parts[2]
                if not symbol.startswith(".") and not is_library_symbol(symbol):
                    symbols.add(symbol)
    return symbols


# --- Running the tools ----------------------------------------------------------------------

class ToolError(Exception):
    pass


def run(command, stdin=None):
    try:
        done = subprocess.run(command, input=stdin, capture_output=True, text=True)
    except FileNotFoundError as e:
        raise ToolError(f"{command[0]} is not installed") from e
    if done.returncode != 0:
        raise ToolError(f"{' '.join(command)}: {done.stderr.strip()}")
    return done.stdout


def disassemble(binary):
    """objdump's listing; the host objdump reads PE, a MinGW one is the fallback."""
    command = ["-d", "-w", "-M", "intel", binary]
    try:
        return run(["objdump"] + command)
    except ToolError:
        return run(["i686-w64-mingw32-objdump"] + command)


def demangle(symbols, file_format):
    symbols = sorted(symbols)
    strip = file_format in ("pei-i386", "pe-i386")  # leading underscore on every name there
    out = run(["c++filt"] + (["-_"] if strip else ["-n"]), "\n".join(symbols) + "\n")
    return dict(zip(symbols, out.splitlines()))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--objects", nargs="+", required=True,
                        help="the project's object files and archives linked into BINARY")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="also list the project's functions and the timed interval")
    args = parser.parse_args(argv)
    objects = [p for arg in args.objects for p in arg.split(";") if p]
    sys.stdout.reconfigure(encoding="utf-8")
    try:
        listing = parse_listing(disassemble(args.binary))
        names = demangle({f.symbol for f in listing.functions}, listing.file_format)
        for f in listing.functions:
            f.name = names.get(f.symbol, f.symbol)
        own = own_symbols(objects)
    except ToolError as e:
        print(f"disasm: {args.binary}: {e}")
        return 2
    result = check(listing, own)
    if args.verbose:
        for f in listing.functions:
            if f.symbol in own:
                print(f"  project function: {f.name}")
        for insn in result.interval:
            print(f"  timed: {insn}")
    for problem in result.problems:
        print(f"disasm: {os.path.basename(args.binary)}: {problem}")
    print(summary(os.path.basename(args.binary), listing, result))
    return 0 if result.ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
