#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Static checks on the machine code of a built crcpop binary and of the project's objects.

Reads `objdump -d` of the project's object files (ELF 32/64-bit or COFF, x86 or 64-bit Arm;
archives member by member), the instruction-set targets they were compiled for (kernel_targets.json, which
cmake/targets.cmake writes from each target's one declaration: its extensions, its entry points
and its objects), the build's catalogue (the JSON that `crcpop-sweep --list --format json`
prints) and `objdump -d` of a binary linked from those objects, and checks:

1. instruction-set confinement: every function of an object holds only the extensions of that
   object's target (an object of no target: SSE2 and nothing newer), save the named exceptions
   (XGETBV in the XCR0 reader, RDTSCP in the sweep). An EVEX-encoded (AVX-512) instruction needs
   AVX-512F and its own extension (AVX-512BW for byte and word elements and the wider mask
   registers, AVX-512VPOPCNTDQ, VPCLMULQDQ), and AVX-512VL where it works on xmm or ymm
   registers, so it stands only in objects whose target declares those; XOP is allowed nowhere;
2. a target's code is entered only where declared: a global or weak function of a target
   object that holds an extension instruction must be one of the target's ENTRIES. An inline
   helper left out of line would be a weak copy the linker may pick for code compiled without
   the extension;
3. the scalar kernels and the table builders use no vector register at all;
4. every catalogue kernel the binary must hold exists in it as a function of its own, defined in
   one of the objects, and in an object whose target's extensions are the entry's needs;
5. between the two counter reads of measure_row there is one indirect call, the closing CPUID
   and only the moves that pass the arguments and keep the readings: no branch, no other call;
   the same holds in crcpop-sweep's timing functions (crcpop::sweep::time_*, the copies' too)
   between their fenced reads, where the batch forms also hold their loop: the calls, the folding
   of each result into one register, the count and the one backward branch; and the chain forms
   theirs: the calls, each one's result moved on as the next one's register, the count and the
   branch.

A target's extensions vouch for those alone (SSSE3 also for SSE3): a VEX kernel's target lists
AVX beside AVX2, one whose 128-bit VPCLMULQDQ forms run lists PCLMULQDQ beside VPCLMULQDQ, and one
compiled for SSE4.2 whose compiler picks SSE4.1 instructions (PEXTRD, PTEST) lists SSE4.1.

On 64-bit Arm (kernel_targets.json's "architecture" is "arm", the listing elf64-littleaarch64)
the same checks run with Armv8.0-A and Advanced SIMD as the baseline and the extensions of
disasm_arm.py: CRC32 (CRC32C*), PMULL (only its 64-bit .1q form), SHA3 (EOR3, BCAX, RAX1, XAR),
SVE (any z or p register) and SVE2; the sweep's brackets are ISB;MRS CNTVCT_EL0;ISB and
ISB;MRS CNTVCT_EL0 around the call.

Usage: disasm_check.py BINARY --catalogue FILE --targets FILE --objects OBJ_OR_LIB...
       [--kernels all|servable|report] [--no-report-timing] [--sweep-timing]
(each --objects argument may be a ';'-separated list, as CMake's $<TARGET_OBJECTS> gives it).
Exit status 0 when every check passes, 1 when one fails, 2 when the tools cannot run or the
catalogue or the targets cannot be read.
"""

import argparse
import dataclasses
import json
import os
import re
import sys
from collections.abc import Callable, Iterable
from typing import Any, TypeVar

import disasm_arm
from crcpop_tools import cpuid, proc
from disasm_listing import CounterReads, Instruction, branch_target, object_paths, utf8_stdout
from disasm_tables import (BASELINE, EVEX_EXTENSION_OF, EVEX_ONLY, EVEX_SCALAR, EXTENSION_OF, K_EXTENSION_OF,
                           MMX, NON_VECTOR_SSE, PREFIXES, SSE, SSE2, VECTOR_EXTENSIONS, VEX_AVX2_NEW,
                           VEX_AVX_NEW, VEX_CLMUL, VEX_FLOAT, VEX_GENERAL, VEX_INTEGER,
                           VEX_INTEGER_AVX_AT_256)

# A parsed JSON document, whose shape the parsers check as they read it.
Json = Any
T = TypeVar("T")

# --- What the program is expected to hold ---------------------------------------------------

# The names the catalogue gives extensions (cpu::extension_name), in its order.
EXTENSIONS = cpuid.EXTENSIONS
# What a gate on an extension vouches for besides it: no SSSE3 processor lacks SSE3. Nothing
# else is implied: a VEX kernel lists AVX beside AVX2, as the SDM asks software to test both.
IMPLIED = {"SSSE3": frozenset({"SSE3"})}

# The processor-feature reader: XGETBV faults unless OSXSAVE is set, and only this function,
# which its caller runs after testing that bit, may hold it.
XCR0_READER = "crcpop::cpu::read_xcr0"
# The sweep's functions may hold RDTSCP (its `rdtscp` timer). The sweep must test CPUID's RDTSCP
# bit before running them; this check sees the instruction, not that gate.
SWEEP_NAMESPACE = "crcpop::sweep::"
# Extensions allowed outside every catalogue entry: in the function of that name, or in every
# function of a namespace (a name ending in "::").
NAMED_EXCEPTIONS = ((XCR0_READER, frozenset({"XGETBV"})),
                    (SWEEP_NAMESPACE, frozenset({"RDTSCP"})))

# The scalar report kernels and the table builders: no vector register at all. This is about
# how they are measured (as scalar code), not about gating, so it stays a list of its own.
SCALAR_FUNCTIONS = ("crc32c_bytewise", "crc32c_wordwise", "crc32c_slicing_by_4",
                    "crc32c_slicing_by_8", "popcount_bithacks", "popcount_table",
                    "popcount_table_wide", "build_crc_table", "build_slicing_tables")

TIMING_FUNCTION = "measure_row"
# The sweep's timed brackets: functions named crcpop::sweep::time_* (one per timer and mode, each
# holding the counter reads and the kernel call), which check_sweep_timing holds to that.
SWEEP_TIMING_PREFIX = "crcpop::sweep::time_"


def allowed_by(extensions: Iterable[str], arch: str = "x86") -> frozenset[str]:
    """What code compiled for these extensions may hold."""
    if arch == "arm":
        return frozenset(extensions) | {disasm_arm.BASELINE_NAME}
    extra = frozenset().union(*(IMPLIED.get(e, frozenset()) for e in extensions))
    return frozenset(extensions) | extra | {"SSE2"}


def extensions_of(arch: str) -> tuple[str, ...]:
    """The catalogue's names of the extensions of an instruction set, in its order."""
    return disasm_arm.EXTENSIONS if arch == "arm" else EXTENSIONS


def baseline_of(arch: str) -> str:
    return disasm_arm.BASELINE_NAME if arch == "arm" else "SSE2"


@dataclasses.dataclass(frozen=True)
class Entry:
    id: str
    needs: frozenset[str]
    report_label: str | None
    owner: str = "ours"
    servable: bool = False


@dataclasses.dataclass(frozen=True)
class Target:
    name: str
    extensions: frozenset[str]
    entries: frozenset[str]  # the functions' names, as base_name gives them
    objects: tuple[str, ...]  # paths of the objects compiled for it
    arch: str = "x86"   # "x86" or "arm"

    @property
    def allowed(self) -> frozenset[str]:
        return allowed_by(self.extensions, self.arch)


class CatalogueError(Exception):
    pass


def parse_catalogue(data: Json, arch: str = "x86") -> dict[str, Entry]:
    """The entries of a catalogue document of a build for `arch`, by id."""
    try:
        rows = data["kernels"]
        entries = {}
        for row in rows:
            needs = frozenset(row["needs"])
            unknown = needs - set(extensions_of(arch))
            if unknown:
                raise CatalogueError(f"{row['id']}: unknown extension {', '.join(sorted(unknown))}")
            if row["id"] in entries:
                raise CatalogueError(f"{row['id']}: two entries")
            entries[row["id"]] = Entry(row["id"], needs, row.get("report_label"), row.get("owner", "ours"),
                                       bool(row.get("servable", False)))
    except (KeyError, TypeError) as e:
        raise CatalogueError(f"not a catalogue: {e!r}") from e
    if not entries:
        raise CatalogueError("no kernels")
    return entries


def load(path: str, parse: Callable[[Json], T]) -> T:
    """parse (parse_catalogue or parse_targets) of the JSON document at path."""
    try:
        with open(path, encoding="utf-8") as f:
            return parse(json.load(f))
    except (OSError, ValueError) as e:
        raise CatalogueError(str(e)) from e


def architecture(data: Json) -> str:
    """The instruction set a kernel_targets.json document is of ("x86" where it says none)."""
    arch = data.get("architecture", "x86") if isinstance(data, dict) else "x86"
    if arch not in ("x86", "arm"):
        raise CatalogueError(f"unknown architecture {arch!r}")
    return arch


def parse_targets(data: Json) -> dict[str, Target]:
    """The targets of a kernel_targets.json document, by name."""
    arch = architecture(data)
    try:
        targets = {}
        for name, row in data["targets"].items():
            extensions = frozenset(row["extensions"])
            unknown = extensions - set(extensions_of(arch))
            if unknown:
                raise CatalogueError(f"target {name}: unknown extension {', '.join(sorted(unknown))}")
            if not extensions or not row["entries"] or not row["objects"]:
                raise CatalogueError(f"target {name}: no extensions, entries or objects")
            targets[name] = Target(name, extensions, frozenset(row["entries"]), tuple(row["objects"]), arch)
    except (KeyError, TypeError, AttributeError) as e:
        raise CatalogueError(f"not a list of targets: {e!r}") from e
    seen: dict[str, str] = {}
    for target in targets.values():
        for path in target.objects:
            key = os.path.basename(path)
            if seen.setdefault(key, target.name) != target.name:
                raise CatalogueError(f"{key}: an object of two targets, {seen[key]} and {target.name}")
    return targets


def target_of(obj: str, targets: dict[str, Target]) -> Target | None:
    """The target an object (a path, or an archive's member name) was compiled for, or None."""
    key = os.path.basename(obj)
    for target in targets.values():
        if any(os.path.basename(path) == key for path in target.objects):
            return target
    return None


# --- Instruction lists and operands ---------------------------------------------------------
# The instruction lists, by extension, are in disasm_tables.py beside this script (imported
# above): a mnemonic in none of them fails the check, so a new instruction is classified by hand.

VECTOR_REGISTER = re.compile(r"\b(?:[xyz]mm\d+|mm[0-7]|k[0-7]|tmm[0-7])\b")
GENERAL_REGISTER = re.compile(
    r"^(?:[re]?(?:ax|bx|cx|dx|si|di|bp|sp)|[abcd][lh]|(?:si|di|bp|sp)l|r(?:[89]|1[0-5])[dwb]?)$")
STACK_MEMORY = re.compile(r"\[(?:esp|rsp)(?:[+-][^\]]*)?\]$")
IMMEDIATE = re.compile(r"^-?(?:0x[0-9a-f]+|\d+)$")


# --- The listing ----------------------------------------------------------------------------

@dataclasses.dataclass
class Function:
    symbol: str    # as objdump labels it
    name: str      # demangled, once main has run the labels through c++filt
    address: int
    instructions: list[Instruction]
    object: str = ""         # the file (or archive member) objdump read it from
    binding: str = "global"  # "global", "weak" or "local", from the object's symbol table

    @property
    def base(self) -> str:
        return base_name(self.name)

    @property
    def is_clone(self) -> bool:
        return "[clone " in self.name


@dataclasses.dataclass
class Listing:
    file_format: str
    functions: list[Function]

    @property
    def is_64bit(self) -> bool:
        return "x86-64" in self.file_format

    @property
    def arch(self) -> str:
        return "arm" if "aarch64" in self.file_format else "x86"


_ANONYMOUS = "(anonymous namespace)"
_CLONE_OR_QUALIFIER = re.compile(r"^(?:\s*(?:const|volatile|&&|&|\[clone [^\]]*\]))*\s*$")


def base_name(demangled: str) -> str:
    """The function's qualified name without return type and parameter list:
    'crcpop::crc32c_clmul_update(unsigned int, ...) [clone .part.0]' gives
    'crcpop::crc32c_clmul_update'. A local entity (a lambda or a local class inside a function)
    keeps the whole text, so it never takes the name of the function around it."""
    text = demangled.replace(_ANONYMOUS, "\0")
    depth, i, open_at = 0, 0, -1
    while i < len(text):
        ch = text[i]
        if text.startswith("operator", i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            i += len("operator")
            while i < len(text) and text[i] in "()[]<>=!+-*/%^&|~,":
                if text.startswith("()", i) or text.startswith("[]", i):
                    i += 2
                    break
                if text[i] == "(":
                    break
                i += 1
            continue
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            open_at = i
            break
        i += 1
    if open_at < 0:
        return demangled
    level, close_at = 0, -1
    for j in range(open_at, len(text)):
        level += text[j] == "("
        level -= text[j] == ")"
        if level == 0:
            close_at = j
            break
    if close_at < 0 or not _CLONE_OR_QUALIFIER.match(text[close_at + 1:]):
        return re.sub(r"\s*\[clone [^\]]*\]", "", demangled)
    name = text[:open_at]
    # A template function's demangled name begins with its return type.
    depth, cut = 0, 0
    for j, ch in enumerate(name):
        depth += ch == "<"
        depth -= ch == ">"
        if ch == " " and depth == 0 and not name[:j].endswith("operator"):
            cut = j + 1
    return name[cut:].replace("\0", _ANONYMOUS)


def split_operands(text: str) -> list[str]:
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


def parse_instruction(address: int, code: bytes | None, text: str, arm: bool = False) -> Instruction:
    # Intel syntax's comments begin with '#'; on Arm '#' marks an immediate and '//' a comment.
    text = text.split("//" if arm else "#", 1)[0].strip()
    tokens = text.split()
    pseudo = []
    while not arm and tokens and (tokens[0] in PREFIXES or tokens[0].startswith("{") or
                                  tokens[0].startswith("rex")):
        if tokens[0].startswith("{"):
            pseudo.append(tokens[0])
        tokens.pop(0)
    mnemonic = tokens[0] if tokens else ""
    operands = split_operands(" ".join(tokens[1:]))
    return Instruction(address, code, text, mnemonic, operands, pseudo)


FUNCTION_LINE = re.compile(r"^([0-9a-f]+) <(.*)>:\s*$")
# The bytes as x86 objdump shows them, one by one, or as 64-bit Arm's shows its 32-bit word.
INSTRUCTION_LINE = re.compile(r"^\s*([0-9a-f]+):\t([0-9a-f]{2}(?: [0-9a-f]{2})*|[0-9a-f]{8})?\s*\t(.*)$")
FORMAT_LINE = re.compile(r"^(.*?):\s+file format (\S+)\s*$")


def parse_listing(text: str) -> Listing:
    """Parses `objdump -d -w -M intel` output of a binary, an object or an archive (whose members
    each begin with their own file-format line); each function's name is its label as it stands,
    and its object the file or member it was read from."""
    file_format, functions, current, obj = "", [], None, ""
    for line in text.splitlines():
        m = FORMAT_LINE.match(line)
        if m:
            obj, file_format, current = m.group(1), m.group(2), None
            continue
        m = FUNCTION_LINE.match(line)
        if m:
            current = Function(m.group(2), m.group(2), int(m.group(1), 16), [], obj)
            functions.append(current)
            continue
        m = INSTRUCTION_LINE.match(line)
        if m and current is not None and m.group(3).strip():
            code = bytes.fromhex(m.group(2).replace(" ", "")) if m.group(2) else None
            current.instructions.append(parse_instruction(int(m.group(1), 16), code, m.group(3),
                                                          "aarch64" in file_format))
    return Listing(file_format, functions)


# --- Classifying instructions ---------------------------------------------------------------

LEGACY_PREFIX_BYTES = frozenset(b"\x26\x2e\x36\x3e\x64\x65\x66\x67\xf0\xf2\xf3")


def opcode_byte(insn: Instruction, is_64bit: bool) -> int | None:
    """The first byte after the legacy (and, in 64-bit code, REX) prefixes."""
    if not insn.code:
        return None
    for byte in insn.code:
        if byte in LEGACY_PREFIX_BYTES or (is_64bit and 0x40 <= byte <= 0x4F):
            continue
        return byte
    return None


def encoding(insn: Instruction, is_64bit: bool) -> str:
    """'legacy', 'VEX', 'EVEX' or 'XOP'. In 32-bit code C4/C5, 62 and 8F also begin LES/LDS,
    BOUND and POP, which objdump names as such."""
    if any(p == "{evex}" for p in insn.pseudo_prefixes):
        return "EVEX"
    if any(p in ("{vex}", "{vex2}", "{vex3}") for p in insn.pseudo_prefixes):
        return "VEX"
    first = opcode_byte(insn, is_64bit)
    if first is not None:
        alias = {0xC4: "les", 0xC5: "lds", 0x62: "bound", 0x8F: "pop"}.get(first)
        if alias is None or insn.mnemonic == alias:
            return "legacy"
        return {0xC4: "VEX", 0xC5: "VEX", 0x62: "EVEX", 0x8F: "XOP"}[first]
    # Without the bytes, by name: AVX names begin with "v", and BMI's and the mask registers' are known.
    m = insn.mnemonic
    if m in EVEX_ONLY or (m.startswith("v") and EVEX_OPERAND.search(" ".join(insn.operands))):
        return "EVEX"
    if (m.startswith("v") and m not in ("verr", "verw")) or m in VEX_GENERAL or m in K_EXTENSION_OF:
        return "VEX"
    return "legacy"


EVEX_OPERAND = re.compile(r"\b(?:zmm\d+|k[0-7]|[xy]mm(?:1[6-9]|2\d|3[01]))\b|\{(?:k[0-7]|z|1to\d+|"
                          r"r[nduz]-sae|sae)\}")


def is_256(insn: Instruction) -> bool:
    text = " ".join(insn.operands)
    return bool(re.search(r"\bymm\d+\b", text)) or "YMMWORD" in text


def vex_needs(insn: Instruction) -> frozenset[str] | None:
    """The extensions a VEX-encoded instruction needs, or None when it is in no list."""
    m = insn.mnemonic
    if m in VEX_GENERAL:
        return frozenset({VEX_GENERAL[m]})
    if not m.startswith("v"):
        return None
    name = m[1:]
    if name in VEX_CLMUL:
        return frozenset({"AVX", "VPCLMULQDQ" if is_256(insn) else "PCLMULQDQ"})
    if name in VEX_AVX2_NEW:
        return frozenset({"AVX", "AVX2"})
    if name in ("broadcastss", "broadcastsd") and insn.operands and \
            re.fullmatch(r"xmm\d+", insn.operands[-1]):
        return frozenset({"AVX", "AVX2"})  # from a register: AVX2; from memory: AVX
    if name in VEX_INTEGER:
        wide = is_256(insn) and name not in VEX_INTEGER_AVX_AT_256
        return frozenset({"AVX", "AVX2"} if wide else {"AVX"})
    if name in VEX_FLOAT or name in VEX_AVX_NEW:
        return frozenset({"AVX"})
    return None


@dataclasses.dataclass(frozen=True)
class Needs:
    kind: str                        # 'baseline', 'extensions', 'forbidden' or 'unknown'
    extensions: frozenset[str] = frozenset()
    what: str = ""                   # how a message names it


BASELINE_NEEDS = Needs("baseline")


ZMM_OPERAND = re.compile(r"\bzmm\d+\b|ZMMWORD")


def avx512_needs(insn: Instruction, enc: str) -> "Needs | None":
    """The needs of an EVEX-encoded instruction or a mask-register one, or None for others."""
    m = insn.mnemonic
    if enc == "VEX" and m in K_EXTENSION_OF:
        extensions, what = frozenset({"AVX-512F", K_EXTENSION_OF[m]}), "mask-register (AVX-512)"
    elif enc == "EVEX":
        if m not in EVEX_EXTENSION_OF:
            return Needs("unknown")
        extensions, what = frozenset({"AVX-512F", EVEX_EXTENSION_OF[m]}), "EVEX-encoded"
        if not ZMM_OPERAND.search(" ".join(insn.operands)) and m not in EVEX_SCALAR:
            extensions |= {"AVX-512VL"}
    else:
        return None
    beyond = extensions - set(EXTENSIONS)
    if beyond:
        return Needs("forbidden", what=f"{what} {'+'.join(sorted(beyond))} instruction, which no catalogue "
                     f"entry can need")
    return Needs("extensions", extensions, f"{what} " + "+".join(e for e in EXTENSIONS if e in extensions))


def needs_of(insn: Instruction, is_64bit: bool, arch: str = "x86") -> "Needs":
    """What an instruction needs to run: nothing beyond the baseline (SSE2; Armv8.0-A with
    Advanced SIMD), a set of extensions, or nothing that any catalogue entry may need
    (forbidden), or it is in no list (unknown)."""
    if arch == "arm":
        kind, extensions, what = disasm_arm.classify(insn)
        return BASELINE_NEEDS if kind == "baseline" else Needs(kind, extensions, what)
    enc = encoding(insn, is_64bit)
    avx512 = avx512_needs(insn, enc)
    if avx512 is not None:
        return avx512
    if enc == "VEX" and EVEX_OPERAND.search(" ".join(insn.operands)):
        return Needs("forbidden",
                     what="VEX-encoded instruction on an AVX-512 register, which no encoding has")
    if enc == "XOP":
        return Needs("forbidden", what="XOP-encoded instruction")
    if enc == "VEX":
        ext = vex_needs(insn)
        if ext is None:
            return Needs("unknown")
        return Needs("extensions", ext, "+".join(e for e in EXTENSIONS if e in ext))
    m = insn.mnemonic
    if m == "pextrw" and insn.operands and "PTR" in insn.operands[0]:
        return Needs("extensions", frozenset({"SSE4.1"}), "SSE4.1")  # only the register form is SSE2
    if m in EXTENSION_OF:
        named = EXTENSION_OF[m]
        if named not in EXTENSIONS and named not in ("XGETBV", "RDTSCP"):
            return Needs("forbidden", what=f"{named} instruction, which no catalogue entry can need")
        return Needs("extensions", frozenset({named}), named)
    if m in BASELINE:
        return BASELINE_NEEDS
    return Needs("unknown")


def is_vector(insn: Instruction) -> bool:
    """Uses an MMX or vector register, or is vector arithmetic of any extension."""
    if VECTOR_REGISTER.search(" ".join(insn.operands)):
        return True
    m = insn.mnemonic
    if m in NON_VECTOR_SSE:
        return False
    if m.startswith("v") and (m[1:] in VEX_INTEGER or m[1:] in VEX_FLOAT or m[1:] in VEX_AVX_NEW
                              or m[1:] in VEX_AVX2_NEW or m[1:] in VEX_CLMUL):
        return True
    return m in MMX or m in SSE or m in SSE2 or EXTENSION_OF.get(m) in VECTOR_EXTENSIONS


# --- The checks ----------------------------------------------------------------------------

@dataclasses.dataclass
class Result:
    problems: list[str] = dataclasses.field(default_factory=list)
    functions_checked: int = 0
    kernels_found: int = 0
    uses: dict[str, set[str]] = dataclasses.field(default_factory=dict)  # extension -> functions holding it
    target_of: dict[str, str | None] = dataclasses.field(default_factory=dict)  # function -> target name
    interval: list[Instruction] = dataclasses.field(default_factory=list)
    indirect_calls: int = 0
    sweep_timed: list[str] = dataclasses.field(default_factory=list)

    @property
    def ok(self) -> bool:
        return not self.problems


def exceptions_for(base: str) -> frozenset[str]:
    """Extensions a function may hold outside every catalogue entry, by its name."""
    allowed: frozenset[str] = frozenset()
    for prefix, extensions in NAMED_EXCEPTIONS:
        if base == prefix or (prefix.endswith("::") and base.startswith(prefix)):
            allowed |= extensions
    return allowed


def check_isa(function: Function, is_64bit: bool, target: Target | None, result: Result,
              arch: str = "x86") -> None:
    """Rules 1 and 2 for one function of an object compiled for `target` (None: no target)."""
    base = function.base
    obj = os.path.basename(function.object) or "the binary"
    baseline = baseline_of(arch)
    result.target_of[base] = target.name if target else None
    allowed = (target.allowed if target else frozenset({baseline})) | exceptions_for(base)
    first_extension = None  # the first instruction beyond the baseline that a feature bit gates
    for insn in function.instructions:
        needs = needs_of(insn, is_64bit, arch)
        if needs.kind == "baseline":
            continue
        where = f"{base}: {insn}"
        if needs.kind == "unknown":
            result.problems.append(f"{where}: instruction in no list of this checker; classify it")
            continue
        if needs.kind == "forbidden":
            result.problems.append(f"{where}: {needs.what}, allowed nowhere")
            continue
        for e in needs.extensions:
            result.uses.setdefault(e, set()).add(base)
        if first_extension is None and needs.extensions - {"XGETBV", "RDTSCP"}:
            first_extension = (insn, needs)
        missing = needs.extensions - allowed
        if not missing:
            continue
        lacking = "+".join(e for e in extensions_of(arch) + ("XGETBV", "RDTSCP") if e in missing)
        if "XGETBV" in missing:
            result.problems.append(f"{where}: XGETBV outside {XCR0_READER}")
        elif "RDTSCP" in missing:
            result.problems.append(f"{where}: RDTSCP outside the sweep ({SWEEP_NAMESPACE})")
        elif target is None:
            result.problems.append(f"{where}: {needs.what} instruction in {obj}, an object of no "
                                   f"instruction-set target ({baseline} only); {lacking} not allowed")
        else:
            have = ", ".join(e for e in extensions_of(arch) if e in target.extensions)
            result.problems.append(f"{where}: {needs.what} instruction, but {obj} is compiled for "
                                   f"target {target.name}: {have}; {lacking} not among them")
        if insn.mnemonic == "tzcnt" and "BMI1" in missing:
            # GCC writes std::countr_zero and __builtin_ctz without BMI1 as REP BSF, the same
            # bytes: the check cannot tell the two apart, so neither passes ungated.
            result.problems[-1] += (" (a compiler's REP BSF for a trailing-zero count has these "
                                    "bytes too: count with a plain BSF, e.g. __builtin_ffs, or "
                                    "gate on BMI1)")
    if (target is not None and first_extension is not None and function.binding != "local"
            and base not in target.entries):
        insn, needs = first_extension
        result.problems.append(
            f"{base}: {insn}: {needs.what} instruction in a {function.binding} function of {obj} "
            f"that is none of target {target.name}'s entries: the linker may pick this copy for "
            f"code compiled without those extensions (keep it always_inline or internal, or "
            f"declare it an entry)")


# 64-bit Windows aligns the stack to 16 bytes, and GCC does not realign a frame for wider
# slots: an aligned 32- or 64-byte move to or from the stack faults there whenever the slot is
# only 16-byte aligned. Unaligned moves (VMOVUPS, VMOVDQU) are what such a spill must use.
WIN64_FORMATS = ("pei-x86-64", "pe-x86-64")
ALIGNED_WIDE_MOVES = frozenset("vmovaps vmovapd vmovdqa vmovdqa32 vmovdqa64 vmovntps vmovntpd vmovntdq "
                               "vmovntdqa".split())
WIDE_STACK_SLOT = re.compile(r"\b[YZ]MMWORD PTR \[(?:rsp|rbp)\b")


def check_win64_stack(function: Function, result: Result) -> None:
    for insn in function.instructions:
        if insn.mnemonic in ALIGNED_WIDE_MOVES and WIDE_STACK_SLOT.search(" ".join(insn.operands)):
            result.problems.append(f"{function.base}: {insn}: aligned move of a 32- or 64-byte stack slot, "
                                   f"which the 16-byte alignment of 64-bit Windows stacks does not give")


def check_scalar(function: Function, result: Result, arch: str = "x86") -> None:
    vector = disasm_arm.is_vector if arch == "arm" else is_vector
    for insn in function.instructions:
        if vector(insn):
            result.problems.append(f"{function.base}: {insn}: vector instruction in scalar code")


def is_branch(insn: Instruction) -> bool:
    m = insn.mnemonic
    return (m.startswith("j") or m.startswith("loop") or m in ("ret", "retf", "retn", "iret",
            "iretd", "iretq", "int", "int3", "into", "syscall", "sysenter", "ud2"))


def is_stack_operand(op: str) -> bool:
    return bool(STACK_MEMORY.search(op))


def is_register(op: str) -> bool:
    return bool(GENERAL_REGISTER.match(op))


def is_immediate(op: str) -> bool:
    return bool(IMMEDIATE.match(op))


def is_memory(op: str) -> bool:
    return "[" in op or "PTR" in op or ":" in op


def interval_role(insn: Instruction) -> str | None:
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


def check_timed_interval(function: Function, result: Result) -> None:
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


# --- crcpop-sweep's timed intervals ---------------------------------------------------------
# One function per mode and timer, crcpop::sweep::time_{call,batch,chain}_{rdtscp,lfence,cpuid},
# and the same for the copy kernels, crcpop::sweep::time_copy_{call,batch,chain}_{...}:
# the opening counter read, the kernel call (in batch, the loop of calls whose results are folded
# into one register; in chain, the loop of calls each given the register the one before
# returned), the closing read. The reads as each timer writes them: the opening one fenced on
# both sides, so that nothing before it is still running and the call starts after it.
SWEEP_TIMERS: CounterReads = {
    "rdtscp": (("lfence", "rdtsc", "lfence"), ("rdtscp", "lfence")),
    "lfence": (("lfence", "rdtsc", "lfence"), ("lfence", "rdtsc", "lfence")),
    "cpuid": (("cpuid", "rdtsc"), ("cpuid", "rdtsc")),
}
SWEEP_MODES = ("call", "batch", "chain")
SWEEP_LOOPS = ("batch", "chain")
SWEEP_FORMS = ("", "copy_")  # a kernel's, a copy's
SWEEP_TIMING = re.compile(r"^crcpop::sweep::time_(?:copy_)?(call|batch|chain)_(rdtscp|lfence|cpuid)$")
RESULT_REGISTERS = ("eax", "rax")


def passes_on(loop: list[Instruction], copy: bool = False) -> bool:
    """Whether a chain's loop moves a call's result (EAX) on, as the next call's register: into
    the argument register, or onto the stack where the 32-bit convention passes it (a kernel's
    and a copy's alike)."""
    return any(interval_role(insn) == "move" and insn.operands and insn.operands[-1] in RESULT_REGISTERS
               for insn in loop)


def sweep_loop_role(insn: Instruction, mode: str = "batch") -> str | None:
    """Beyond interval_role's moves and the call, what a batch loop may hold: folding each result
    into the mismatch register and counting the calls; a chain loop only the count, its results
    going on as arguments; and the assembler's padding."""
    m, ops = insn.mnemonic, insn.operands
    if mode == "batch" and m in ("xor", "or") and len(ops) == 2 and is_register(ops[0]) and (
            is_register(ops[1]) or is_stack_operand(ops[1])):
        return "fold"
    if m in ("sub", "add") and len(ops) == 2 and is_register(ops[0]) and is_immediate(ops[1]):
        return "count"
    if m in ("dec", "inc") and len(ops) == 1 and is_register(ops[0]):
        return "count"
    if m in ("cmp", "test") and len(ops) == 2 and is_register(ops[0]) and (
            is_register(ops[1]) or is_immediate(ops[1]) or is_stack_operand(ops[1])):
        return "count"
    return None


def is_padding(insn: Instruction) -> bool:
    return insn.mnemonic == "nop" or (insn.mnemonic == "xchg" and insn.operands == ["ax", "ax"])


@dataclasses.dataclass(frozen=True)
class SweepIsa:
    """How an instruction set's sweep brackets read: the counter-read sequences per timer, the
    name of each timing function, and the roles an instruction may have between the reads."""
    timers: CounterReads
    timing: re.Pattern[str]
    token: Callable[[Instruction], str]  # the name the read sequences are matched on
    is_read: Callable[[Instruction], bool]  # whether it reads the counter
    read_token: str  # the read in a sequence
    interval_role: Callable[[Instruction], str | None]
    loop_role: Callable[[Instruction, str], str | None]
    is_padding: Callable[[Instruction], bool]
    is_branch: Callable[[Instruction], bool]
    is_call: Callable[[Instruction], bool]
    branch_target: Callable[[Instruction], int | None]
    is_loop_branch: Callable[[Instruction], bool]  # whether it may be the loop's one backward branch
    # A chain's loop, and whether it is a copy's -> whether each call's result becomes the next's register.
    passes_on: Callable[[list[Instruction], bool], bool]


X86_SWEEP = SweepIsa(
    timers=SWEEP_TIMERS, timing=SWEEP_TIMING, token=lambda insn: insn.mnemonic,
    is_read=lambda insn: insn.mnemonic in ("rdtsc", "rdtscp"), read_token="rdtsc",
    interval_role=interval_role, loop_role=sweep_loop_role, is_padding=is_padding, is_branch=is_branch,
    is_call=lambda insn: insn.mnemonic == "call", branch_target=branch_target,
    is_loop_branch=lambda insn: insn.mnemonic.startswith("j") and insn.mnemonic != "jmp",
    passes_on=passes_on)
ARM_SWEEP = SweepIsa(
    timers=disasm_arm.SWEEP_TIMERS, timing=disasm_arm.SWEEP_TIMING, token=disasm_arm.token,
    is_read=disasm_arm.is_counter_read, read_token=disasm_arm.COUNTER_READ,
    interval_role=disasm_arm.interval_role, loop_role=disasm_arm.loop_role,
    is_padding=disasm_arm.is_padding, is_branch=disasm_arm.is_branch, is_call=disasm_arm.is_call,
    branch_target=branch_target, is_loop_branch=disasm_arm.is_backward_branch,
    passes_on=disasm_arm.passes_on)


def find_tokens(insns: list[Instruction], sequence: tuple[str, ...], token: Callable[[Instruction], str],
                start: int = 0) -> int | None:
    """The index of the first run of instructions whose tokens equal sequence, from start, or None."""
    names = [token(insn) for insn in insns]
    for i in range(start, len(names) - len(sequence) + 1):
        if tuple(names[i:i + len(sequence)]) == sequence:
            return i
    return None


def check_sweep_interval(function: Function, mode: str, timer: str, result: Result,
                         isa: SweepIsa = X86_SWEEP) -> None:
    name = function.base
    opening, closing = isa.timers[timer]
    insns = function.instructions
    reads = [insn for insn in insns if isa.is_read(insn)]
    if len(reads) != 2:
        result.problems.append(f"{name}: {len(reads)} counter reads instead of the pair around the call")
        return
    first = find_tokens(insns, opening, isa.token)
    if first is None or insns[first + opening.index(isa.read_token)] is not reads[0]:
        result.problems.append(f"{name}: the first counter read is not {';'.join(opening).upper()}")
        return
    begin = first + len(opening)
    end = find_tokens(insns, closing, isa.token, begin)
    if end is None or reads[1] not in insns[end:end + len(closing)]:
        result.problems.append(f"{name}: the second counter read is not {';'.join(closing).upper()}")
        return
    if timer == "cpuid" and end > begin and isa.interval_role(insns[end - 1]) == "zeroing":
        end -= 1  # the closing CPUID's leaf number belongs to the read
    interval = insns[begin:end]
    low, high = insns[begin - 1].address, insns[end].address
    inside = {id(insn) for insn in interval}
    for insn in insns:
        target = isa.branch_target(insn) if isa.is_branch(insn) or isa.is_call(insn) else None
        if target is not None and low < target <= high and id(insn) not in inside:
            result.problems.append(f"{name}: {insn}: jumps into the timed interval")
    calls = loops = 0
    loop = None  # the backward branch closing a batch's or a chain's loop
    for insn in interval:
        role = isa.interval_role(insn)
        if role == "cpuid" or role is None and isa.is_padding(insn):
            role = "padding" if isa.is_padding(insn) else None
        if role is None and mode in SWEEP_LOOPS:
            role = isa.loop_role(insn, mode)
            target = isa.branch_target(insn) if isa.is_loop_branch(insn) else None
            if role is None and target is not None and interval[0].address <= target < insn.address:
                role = "loop"  # the one backward branch, closing the loop of calls
                loops += 1
                loop = (target, insn.address)
        if role is None:
            kind = "call" if isa.is_call(insn) else "branch" if isa.is_branch(insn) else "instruction"
            result.problems.append(f"{name}: {insn}: {kind} not allowed in the timed interval")
        elif role == "indirect call":
            calls += 1
    if calls != 1:
        result.problems.append(f"{name}: {calls} indirect calls in the timed interval instead of 1")
    if mode in SWEEP_LOOPS and loops != 1:
        result.problems.append(f"{name}: {loops} backward branches in the timed interval instead of "
                               f"the loop's 1")
    if mode == "chain" and loop is not None and \
            not isa.passes_on([insn for insn in interval if loop[0] <= insn.address <= loop[1]],
                              name.startswith(SWEEP_TIMING_PREFIX + "copy_")):
        result.problems.append(f"{name}: the loop does not pass a call's result on as the next call's "
                               f"register")
    result.sweep_timed.append(name)


def check_sweep_timing(functions: list[Function], result: Result, required: bool = False,
                       arch: str = "x86") -> None:
    """The sweep's timed brackets: each of the functions named by SWEEP_TIMING holds only its
    counter reads, the moves that pass the arguments and keep the readings, and the kernel call
    (in batch, the loop of calls folding their results; in chain, the loop of calls passing each
    result on). required: the binary is the sweep, so all of them (a kernel's and a copy's, eighteen
    on x86, six on Arm) must be there, each once."""
    isa = ARM_SWEEP if arch == "arm" else X86_SWEEP
    found: dict[str, list[tuple[Function, str, str]]] = {}
    for f in functions:
        m = isa.timing.match(f.base)
        if m and not f.is_clone:
            found.setdefault(f.base, []).append((f, m.group(1), m.group(2)))
    for base, fs in sorted(found.items()):
        if len(fs) != 1:
            result.problems.append(f"{base}: {len(fs)} functions of that name instead of 1")
        else:
            function, mode, timer = fs[0]
            check_sweep_interval(function, mode, timer, result, isa)
    if required:
        for form in SWEEP_FORMS:
            for mode in SWEEP_MODES:
                for timer in isa.timers:
                    base = f"crcpop::sweep::time_{form}{mode}_{timer}"
                    if base not in found:
                        result.problems.append(f"{base}: missing from the binary")


def check(listing: Listing, entries: dict[str, Entry], targets: dict[str, Target] | None = None,
          code: Listing | None = None, kernels: str = "all", report_timing: bool = True,
          sweep_timing: bool = False) -> Result:
    """Runs every check. listing is the binary (parse_listing); entries the catalogue
    (parse_catalogue); targets the instruction-set targets (parse_targets); code the project's
    objects (load_code: their functions, each with its object and binding), or None to take the
    binary's functions as the project's, all of no target. kernels says which entries the binary
    must hold: 'all', 'servable' (the ones the library may serve, for the libraries) or 'report'
    (the ones with a report label, for the report program). report_timing: the binary holds
    measure_row. sweep_timing: the binary is crcpop-sweep, with all eighteen timing functions."""
    targets = targets or {}
    code = code or listing
    arch = code.arch
    result = Result()
    result.functions_checked = len(code.functions)
    object_targets = {}
    win64 = code.file_format in WIN64_FORMATS
    for f in code.functions:
        if f.object not in object_targets:
            object_targets[f.object] = target_of(f.object, targets)
        check_isa(f, code.is_64bit, object_targets[f.object], result, arch)
        if win64:
            check_win64_stack(f, result)

    def by_base_of(functions: list[Function]) -> dict[str, list[Function]]:
        out: dict[str, list[Function]] = {}
        for f in functions:
            name = f.base[len("crcpop::"):] if f.base.startswith("crcpop::") else f.base
            out.setdefault(name, []).append(f)
        return out

    in_binary, in_code = by_base_of(listing.functions), by_base_of(code.functions)
    own_symbols = {f.symbol for f in code.functions if not f.is_clone}

    def required_here(e: Entry) -> bool:
        if kernels == "report":
            return e.report_label is not None
        if kernels == "servable":
            return e.servable
        return True

    for e in entries.values():
        if not required_here(e):
            continue
        whole = [f for f in in_binary.get(e.id, []) if not f.is_clone]
        if not whole:
            result.problems.append(f"{e.id}: kernel missing from the binary")
            continue
        whole_symbols = {w.symbol for w in whole}
        defined = [f for f in in_code.get(e.id, []) if not f.is_clone and f.symbol in whole_symbols]
        if not defined:
            result.problems.append(f"{e.id}: present, but not among the project's own functions")
            continue
        result.kernels_found += 1
        for f in defined:
            target = object_targets.get(f.object)
            compiled_for = target.extensions if target else frozenset()
            if compiled_for != e.needs:
                where = f"target {target.name}" if target else "no instruction-set target"
                names = extensions_of(arch)
                result.problems.append(
                    f"{e.id}: its entry needs {', '.join(x for x in names if x in e.needs) or 'nothing'}, "
                    f"but its code is in {os.path.basename(f.object)}, compiled for {where}"
                    f"{': ' + ', '.join(x for x in names if x in compiled_for) if target else ''}")

    for name in SCALAR_FUNCTIONS:
        functions = in_code.get(name, [])
        if not functions and name not in entries and kernels != "servable":
            result.problems.append(f"{name}: missing from the objects, so its code cannot be checked")
        for f in functions:
            check_scalar(f, result, arch)

    if report_timing:
        timing = [f for f in in_binary.get(TIMING_FUNCTION, []) if not f.is_clone]
        if len(timing) != 1:
            result.problems.append(f"{TIMING_FUNCTION}: {len(timing)} functions of that name instead of 1")
        else:
            check_timed_interval(timing[0], result)
    check_sweep_timing([f for f in listing.functions if f.base.startswith(SWEEP_TIMING_PREFIX)
                        and f.symbol in own_symbols], result, sweep_timing, arch)
    return result


def summary(binary: str, listing: Listing, result: Result) -> str:
    verdict = "ok" if result.ok else f"FAILED ({len(result.problems)} problems)"
    order = extensions_of(listing.arch) + ("XGETBV", "RDTSCP")
    uses = ", ".join(f"{e} in {len(result.uses[e])}" for e in order if e in result.uses)
    timing = (f"timed interval: {len(result.interval)} instructions, {result.indirect_calls} "
              f"indirect call{'s' if result.indirect_calls != 1 else ''}" if result.interval
              else "no timed interval")
    if result.sweep_timed:
        timing += f", {len(result.sweep_timed)} sweep brackets"
    return (f"disasm: {binary} ({listing.file_format}): {result.functions_checked} project "
            f"functions, {result.kernels_found} kernels, {uses or baseline_of(listing.arch) + ' only'}, "
            f"{timing} — "
            f"{verdict}")


# --- The project's objects --------------------------------------------------------------------

def parse_bindings(text: str, path: str) -> dict[tuple[str, str], str]:
    """{(object, symbol): 'global' | 'weak' | 'local'} of the functions `nm --defined-only` lists
    for path, an object or an archive (whose members it lists under their names)."""
    bindings, obj = {}, path
    for line in text.splitlines():
        m = re.match(r"^(\S.*):$", line)
        if m:
            obj = m.group(1)
            continue
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "TtWwVvi":
            kind = parts[1]
            bindings[(obj, parts[2])] = "weak" if kind in "WwVv" else "global" if kind.isupper() else "local"
    return bindings


def load_code(paths: Iterable[str], arch: str = "x86") -> Listing:
    """The project's functions: every object and archive member at paths, disassembled, each
    function with its object and binding. A file given twice is read once."""
    functions, file_format, seen = [], "", set()
    nm = "aarch64-linux-gnu-nm" if arch == "arm" else "nm"
    for path in paths:
        real = os.path.realpath(path)
        if real in seen:
            continue
        seen.add(real)
        listing = parse_listing(disassemble(path, arch))
        bindings = parse_bindings(proc.output([nm, "--defined-only", path]), path)
        for f in listing.functions:
            f.binding = bindings.get((f.object, f.symbol), "local")
        functions += listing.functions
        file_format = file_format or listing.file_format
    return Listing(file_format, functions)


# --- Running the tools ----------------------------------------------------------------------

def disassemble(binary: str, arch: str = "x86") -> str:
    """objdump's listing; the host objdump reads PE, a MinGW one is the fallback. 64-bit Arm's
    is the cross binutils' own."""
    if arch == "arm":
        return proc.output(["aarch64-linux-gnu-objdump", "-d", "-w", binary])
    command = ["-d", "-w", "-M", "intel", binary]
    try:
        return proc.output(["objdump"] + command)
    except proc.RunFailed:
        return proc.output(["i686-w64-mingw32-objdump"] + command)


def demangle(symbols: Iterable[str], file_format: str) -> dict[str, str]:
    symbols = sorted(symbols)
    strip = file_format in ("pei-i386", "pe-i386")  # leading underscore on every name there
    names = ("\n".join(symbols) + "\n").encode()
    out = proc.output(["c++filt"] + (["-_"] if strip else ["-n"]), input=names)
    demangled = dict(zip(symbols, out.splitlines()))
    if strip:
        # A C function's name there is its underscore and the name, which c++filt leaves as is.
        for symbol, name in demangled.items():
            if name == symbol and symbol.startswith("_"):
                demangled[symbol] = symbol[1:]
    return demangled


def name_functions(listing: Listing) -> None:
    names = demangle({f.symbol for f in listing.functions}, listing.file_format)
    for f in listing.functions:
        f.name = names.get(f.symbol, f.symbol)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--catalogue", required=True,
                        help="the build's catalogue as JSON (crcpop-sweep --list --format json)")
    parser.add_argument("--targets", required=True,
                        help="the build's instruction-set targets (kernel_targets.json)")
    parser.add_argument("--objects", nargs="+", required=True,
                        help="the project's object files and archives linked into BINARY")
    parser.add_argument("--kernels", choices=("all", "servable", "report"), default="all",
                        help="which catalogue kernels BINARY must hold (servable: the ones the "
                        "library may serve, as the libraries do; report: the report's rows)")
    parser.add_argument("--no-report-timing", action="store_true",
                        help="BINARY holds no measure_row")
    parser.add_argument("--sweep-timing", action="store_true",
                        help="BINARY is crcpop-sweep: its eighteen timing functions must all be there")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="also list the project's functions and the timed interval")
    args = parser.parse_args(argv)
    objects = object_paths(args.objects)
    utf8_stdout()
    try:
        targets = load(args.targets, parse_targets)
        arch = next(iter(targets.values())).arch if targets else "x86"
        entries = load(args.catalogue, lambda data: parse_catalogue(data, arch))
    except CatalogueError as e:
        print(f"disasm: {args.catalogue}, {args.targets}: {e}")
        return 2
    try:
        listing = parse_listing(disassemble(args.binary, arch))
        name_functions(listing)
        code = load_code(objects, arch)
        name_functions(code)
    except proc.RunFailed as e:
        print(f"disasm: {args.binary}: {e}")
        return 2
    result = check(listing, entries, targets, code, args.kernels, not args.no_report_timing,
                   args.sweep_timing)
    if args.verbose:
        for f in code.functions:
            target = result.target_of.get(f.base)
            print(f"  {os.path.basename(f.object)}: {f.binding} {f.name}  "
                  f"[{target or 'no target: ' + baseline_of(code.arch) + ' only'}]")
        for insn in result.interval:
            print(f"  timed: {insn}")
        for name in result.sweep_timed:
            print(f"  sweep bracket checked: {name}")
    for problem in result.problems:
        print(f"disasm: {os.path.basename(args.binary)}: {problem}")
    print(summary(os.path.basename(args.binary), listing, result))
    return 0 if result.ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
