#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The machine-code check's instruction lists held to a second decoder: every instruction of the
project's objects, as objdump lists it, is decoded again from its bytes by Capstone
(python3-capstone), and the extensions Capstone's instruction groups name are compared with the
ones disasm_tables.py and disasm_arm.py give the same instruction.

Capstone 4.0.2 has no group for some extensions (POPCNT, LZCNT, XGETBV) and decodes no
VPCLMULQDQ on ymm or zmm, no AVX512-VPOPCNTDQ, SHA3 or SVE: those instructions are compared with
nothing, and counted. A group Capstone gives and the lists contradict, or an extension the lists
give that Capstone has a group for and leaves out, is a disagreement. An instruction the lists do
not know fails whatever Capstone says, as it fails the check; the ones neither knows are listed
apart, since nothing but a hand-written entry can classify them.

Exit status 0 when the lists and Capstone agree on every instruction and the lists know every
one, 1 otherwise, 2 when objdump or Capstone cannot run.
"""

import argparse
import dataclasses
import sys
from collections.abc import Callable, Iterable

import disasm_arm
import disasm_check
from crcpop_tools import proc
from disasm_listing import Instruction, object_paths, utf8_stdout
from disasm_tables import EVEX_EXTENSION_OF, EXTENSION_OF, K_EXTENSION_OF

# Capstone's group names, each with the names the lists may give its extension (on Arm one
# group, crypto, stands for several). "baseline" is the lists' SSE2 (Armv8.0-A and Advanced
# SIMD): an instruction Capstone puts in those groups alone must need nothing beyond it.
X86_GROUPS: dict[str, frozenset[str]] = {
    "sse1": frozenset({"baseline"}), "sse2": frozenset({"baseline"}), "mmx": frozenset({"baseline"}),
    "fpu": frozenset({"baseline"}), "cmov": frozenset({"baseline"}),
    "sse3": frozenset({"SSE3"}), "ssse3": frozenset({"SSSE3"}), "sse41": frozenset({"SSE4.1"}),
    "sse42": frozenset({"SSE4.2"}), "sse4a": frozenset({"SSE4a"}), "pclmul": frozenset({"PCLMULQDQ"}),
    "aes": frozenset({"AES"}), "sha": frozenset({"SHA"}), "avx": frozenset({"AVX"}),
    "avx2": frozenset({"AVX2"}), "avx512": frozenset({"AVX-512F"}), "bwi": frozenset({"AVX-512BW"}),
    "dqi": frozenset({"AVX-512DQ"}), "cdi": frozenset({"AVX-512CD"}), "vlx": frozenset({"AVX-512VL"}),
    "bmi": frozenset({"BMI1"}), "bmi2": frozenset({"BMI2"}), "adx": frozenset({"ADX"}),
    "3dnow": frozenset({"PREFETCHW/3DNow!"}),
    # Extensions the lists name nowhere: any instruction Capstone puts there is a disagreement.
    "xop": frozenset({"XOP"}), "fma": frozenset({"FMA"}), "fma4": frozenset({"FMA4"}),
    "f16c": frozenset({"F16C"}), "tbm": frozenset({"TBM"}), "rtm": frozenset({"RTM"}),
    "hle": frozenset({"HLE"}), "sgx": frozenset({"SGX"}), "fsgsbase": frozenset({"FSGSBASE"}),
    "eri": frozenset({"AVX-512ER"}), "pfi": frozenset({"AVX-512PF"}),
}
# An extension that brings the one its group is read with (AVX2 code is AVX code, and every
# AVX-512 subset is AVX-512F's).
X86_IMPLIES = {"AVX2": "AVX", "AVX-512BW": "AVX-512F", "AVX-512DQ": "AVX-512F", "AVX-512CD": "AVX-512F",
               "AVX-512VL": "AVX-512F", "AVX-512ER": "AVX-512F", "AVX-512PF": "AVX-512F",
               "AVX-512VPOPCNTDQ": "AVX-512F"}
ARM_GROUPS: dict[str, frozenset[str]] = {
    "neon": frozenset({"baseline"}), "fparmv8": frozenset({"baseline"}), "crc": frozenset({"CRC32"}),
    "crypto": frozenset({"PMULL", "SHA3", "AES", "SHA1/SHA2", "SHA512", "SM3/SM4"}),
}


@dataclasses.dataclass
class Comparison:
    instructions: int = 0
    compared: int = 0  # instructions Capstone has a group for
    disagreements: dict[str, str] = dataclasses.field(default_factory=dict)  # form -> why
    unknown_to_lists: dict[str, str] = dataclasses.field(default_factory=dict)  # mnemonic -> example
    unknown_to_both: dict[str, str] = dataclasses.field(default_factory=dict)
    no_group: dict[str, int] = dataclasses.field(default_factory=dict)  # mnemonic -> instructions
    decoded_otherwise: dict[str, int] = dataclasses.field(default_factory=dict)  # "a as b" -> instructions
    mnemonics: set[str] = dataclasses.field(default_factory=set)

    @property
    def ok(self) -> bool:
        return not self.disagreements and not self.unknown_to_lists and not self.unknown_to_both


def listed_extensions(insn: Instruction, is_64bit: bool, arch: str) -> frozenset[str] | None:
    """The extensions the lists give an instruction ({"baseline"} for none beyond it), or None
    when it is in no list. One that no catalogue entry may need is named by its list."""
    needs = disasm_check.needs_of(insn, is_64bit, arch)
    if needs.kind == "baseline":
        return frozenset({"baseline"})
    if needs.kind == "extensions":
        return needs.extensions
    if needs.kind == "forbidden":
        m = insn.mnemonic
        if arch == "arm":
            return frozenset({disasm_arm.FORBIDDEN_OF.get(m, "SVE")})
        named = EVEX_EXTENSION_OF.get(m) or K_EXTENSION_OF.get(m) or EXTENSION_OF.get(m)
        return frozenset({named}) if named else frozenset()
    return None


def closed(extensions: Iterable[str], implies: dict[str, str]) -> frozenset[str]:
    out = set(extensions)
    for e in list(out):
        while e in implies:
            e = implies[e]
            out.add(e)
    return frozenset(out)


def disagreement(listed: frozenset[str], groups: list[str], arch: str) -> str | None:
    """Why the lists' extensions and Capstone's groups contradict each other, or None. groups
    holds only the groups of extensions (no mode, branch or privilege groups)."""
    table, implies = (ARM_GROUPS, {}) if arch == "arm" else (X86_GROUPS, X86_IMPLIES)
    listed_closed = closed(listed, implies)
    claimed = [table[g] for g in groups]
    beyond = [g for g, names in zip(groups, claimed) if "baseline" not in names]
    for g, names in zip(groups, claimed):
        if "baseline" in names:
            if not beyond and (listed_closed - {"baseline"}) & expressible(table):
                return f"Capstone: {g} (no extension); the lists: {'+'.join(sorted(listed))}"
        elif not names & listed_closed:
            return f"Capstone: {'+'.join(groups)}; the lists: {'+'.join(sorted(listed))}"
    covered = closed({n for g in beyond for n in table[g]}, implies)
    missing = sorted((listed_closed & expressible(table)) - covered - {"baseline"})
    if missing and beyond:
        return (f"Capstone: {'+'.join(groups)}, without {'+'.join(missing)}; "
                f"the lists: {'+'.join(sorted(listed))}")
    return None


def expressible(table: dict[str, frozenset[str]]) -> frozenset[str]:
    return frozenset(n for names in table.values() for n in names)


# Capstone's spelling of an instruction objdump names otherwise: the immediate's pclmul aliases,
# 66 90 (XCHG AX,AX, the two-byte NOP), and Arm's aliases of MOV, the widenings and the branches.
_PCLMUL_ALIASES = ("pclmullqlqdq", "pclmulhqlqdq", "pclmullqhqdq", "pclmulhqhqdq")
SPELLINGS: dict[str, frozenset[str]] = {
    **{m: frozenset({"pclmulqdq"}) for m in _PCLMUL_ALIASES},
    **{"v" + m: frozenset({"vpclmulqdq"}) for m in _PCLMUL_ALIASES},
    "xchg": frozenset({"nop"}),
    "mov": frozenset({"ins", "orr", "movz", "movn"}), "sxtl": frozenset({"sshll"}),
    "uxtl": frozenset({"ushll"}), "b.cc": frozenset({"b.lo"}), "b.cs": frozenset({"b.hs"}),
}
# objdump names a string instruction without its operand size, Capstone with it (MOVSQ).
STRING_INSTRUCTIONS = frozenset("movs stos lods scas cmps ins outs".split())


def same_instruction(listed: str, decoded: str) -> bool:
    """Whether Capstone's mnemonic (with its prefixes: LOCK, REP) names the instruction objdump
    lists as `listed`."""
    decoded = decoded.split()[-1]
    return (decoded == listed or decoded in SPELLINGS.get(listed, ())
            or (listed in STRING_INSTRUCTIONS and decoded[:-1] == listed))


# Capstone's mnemonic and extension groups for the one instruction some bytes hold.
Decoded = tuple[str, list[str]]
Decode = Callable[[bytes], Decoded | None]


def capstone_decoder(arch: str, is_64bit: bool) -> Decode:
    """bytes -> Capstone's mnemonic and extension groups for the one instruction they hold, or
    None when Capstone decodes them as no instruction of that length."""
    import capstone  # python3-capstone; imported here so that --help runs without it

    if arch == "arm":
        md = capstone.Cs(capstone.CS_ARCH_ARM64, capstone.CS_MODE_ARM)
        table = ARM_GROUPS
    else:
        md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_64 if is_64bit else capstone.CS_MODE_32)
        table = X86_GROUPS
    md.detail = True
    cache: dict[bytes, Decoded | None] = {}

    def decode(code: bytes) -> Decoded | None:
        if code not in cache:
            # objdump shows an Arm instruction as its 32-bit word; the word is stored little-endian.
            raw = code[::-1] if arch == "arm" else code
            decoded = next(md.disasm(raw, 0), None)
            if decoded is None or decoded.size != len(raw):
                cache[code] = None
            else:
                names = (decoded.group_name(g) for g in decoded.groups)
                cache[code] = (decoded.mnemonic, [name for name in names if name in table])
        return cache[code]
    return decode


def compare(listing: disasm_check.Listing, decode: Decode) -> Comparison:
    result = Comparison()
    arch, is_64bit = listing.arch, listing.is_64bit
    for f in listing.functions:
        for insn in f.instructions:
            if not insn.mnemonic or insn.mnemonic.startswith("("):  # objdump's "(bad)"
                continue
            result.instructions += 1
            result.mnemonics.add(insn.mnemonic)
            listed = listed_extensions(insn, is_64bit, arch)
            decoded = decode(insn.code) if insn.code else None
            if decoded is not None and not same_instruction(insn.mnemonic, decoded[0]):
                # Its groups are another instruction's. Capstone 4.0.2 reads EVEX.W as 0 in 32-bit
                # code, where the Intel SDM has the W1 forms too (VMOVDQA64 there is VMOVDQA32).
                pair = f"{insn.mnemonic} as {decoded[0]}"
                result.decoded_otherwise[pair] = result.decoded_otherwise.get(pair, 0) + 1
                decoded = None
            groups = decoded[1] if decoded else None
            if listed is None:
                where = result.unknown_to_both if not groups else result.unknown_to_lists
                where.setdefault(insn.mnemonic, f"{f.base}: {insn.text}")
                continue
            if not groups:
                result.no_group[insn.mnemonic] = result.no_group.get(insn.mnemonic, 0) + 1
                continue
            result.compared += 1
            why = disagreement(listed, groups, arch)
            if why is not None:
                result.disagreements.setdefault(f"{insn.mnemonic} {','.join(insn.operands)}", why)
    return result


def report(name: str, result: Comparison) -> list[str]:
    lines = [f"decoder: {name}: {problem}: {why}" for problem, why in sorted(result.disagreements.items())]
    lines += [f"decoder: {name}: {m}: in no list of the checker (Capstone knows it): {example}"
              for m, example in sorted(result.unknown_to_lists.items())]
    lines += [f"decoder: {name}: {m}: in no list of the checker, and Capstone has no group for it: {example}"
              for m, example in sorted(result.unknown_to_both.items())]
    if result.decoded_otherwise:
        lines.append(f"decoder: {name}: Capstone reads another instruction there, compared with nothing: "
                     + ", ".join(f"{pair} ({n})" for pair, n in sorted(result.decoded_otherwise.items())))
    verdict = "ok" if result.ok else "FAILED"
    lines.append(f"decoder: {name}: {result.instructions} instructions, {len(result.mnemonics)} mnemonics; "
                 f"{result.compared} compared with Capstone's groups; Capstone has none for "
                 f"{', '.join(sorted(result.no_group)) or 'none'} — {verdict}")
    return lines


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--name", default="objects", help="what the objects are, for the messages")
    parser.add_argument("--targets", required=True,
                        help="the build's instruction-set targets (kernel_targets.json): its architecture")
    parser.add_argument("--objects", nargs="+", required=True,
                        help="the project's object files and archives (each may be a ';'-separated list)")
    args = parser.parse_args(argv)
    objects = object_paths(args.objects)
    utf8_stdout()
    try:
        arch = disasm_check.load(args.targets, disasm_check.architecture)
    except disasm_check.CatalogueError as e:
        print(f"decoder: {args.targets}: {e}")
        return 2
    try:
        code = disasm_check.load_code(objects, arch)
        disasm_check.name_functions(code)
    except proc.RunFailed as e:
        print(f"decoder: {args.name}: {e}")
        return 2
    try:
        decode = capstone_decoder(code.arch, code.is_64bit)
    except ImportError:
        print(f"decoder: {args.name}: python3-capstone is not installed (scripts/deps.sh python3-capstone)")
        return 2
    result = compare(code, decode)
    print("\n".join(report(args.name, result)))
    return 0 if result.ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
