# SPDX-License-Identifier: BSD-3-Clause
"""An instruction as objdump lists it, on x86 and on 64-bit Arm alike: what disasm_check.py and
disasm_arm.py both read."""

import dataclasses
import io
import re
import sys
from collections.abc import Iterable

# The sweep's counter reads by timer: the instructions that open a timed interval and the ones
# that close it, each named as the instruction set's token gives it.
CounterReads = dict[str, tuple[tuple[str, ...], tuple[str, ...]]]

# A direct branch's or call's last operand: the target's address, and the symbol objdump names.
BRANCH_TARGET = re.compile(r"^([0-9a-f]+)(?:\s+<.*>)?$")


@dataclasses.dataclass
class Instruction:
    address: int
    code: bytes | None  # the raw bytes, when the listing shows them
    text: str           # as objdump prints it, without the trailing comment
    mnemonic: str
    operands: list[str]
    pseudo_prefixes: list[str]  # {vex}, {evex}, ... as objdump marks an explicit encoding

    def __str__(self) -> str:
        return f"{self.address:#x}: {self.text}"


def branch_target(insn: Instruction) -> int | None:
    """The address a direct branch or call goes to, or None for an indirect one."""
    if not insn.operands:
        return None
    m = BRANCH_TARGET.match(insn.operands[-1])
    return int(m.group(1), 16) if m else None


def object_paths(arguments: Iterable[str]) -> list[str]:
    """The object files and archives named on a command line, each argument one path or, as CMake
    passes a target's objects, a ';'-separated list of them."""
    return [p for arg in arguments for p in arg.split(";") if p]


def utf8_stdout() -> None:
    """The checks print instructions and symbols as they are, whatever the locale's encoding."""
    if isinstance(sys.stdout, io.TextIOWrapper):
        sys.stdout.reconfigure(encoding="utf-8")
