# SPDX-License-Identifier: BSD-3-Clause
"""What the machine-code checker's tests build their fixtures from, on x86 and Arm alike: a
catalogue entry, an instruction-set target, an objdump listing of named functions, and the
sweep's brackets checked alone."""

import disasm_check
from disasm_check import Json

# A sweep timing function's parameters, as c++filt gives them.
SWEEP_ARGS = "(unsigned int (*)(unsigned char const*, unsigned int), unsigned char const*, unsigned int)"


def entry(id: str, *needs: str, label: str | None = None, servable: bool = False) -> dict[str, Json]:
    return {"id": id, "report_label": label, "op": "crc32c", "needs": list(needs),
            "method": "fixture", "reach": "exact", "reach_unit": 1, "blocks": [], "owner": "ours",
            "servable": servable}


def target(extensions: list[str], entries: list[str], *objects: str) -> dict[str, Json]:
    return {"extensions": extensions, "entries": entries, "objects": [f"/build/{o}" for o in objects]}


def listing_text(functions: dict[str, str], file_format: str = "elf64-x86-64") -> str:
    """objdump -d -w of one object holding these functions (label -> instruction lines)."""
    text = f"\nfixture:     file format {file_format}\n\n\nDisassembly of section .text:\n"
    for address, (name, body) in enumerate(functions.items()):
        text += f"\n{address:016x} <{name}>:\n{body}"
    return text


def sweep_problems(arch: str, bodies: dict[str, str],
                   required: bool = False) -> tuple[str, disasm_check.Result]:
    """The sweep-timing problems of functions crcpop::sweep::time_<key> with these bodies, in
    code of arch ("x86" or "arm")."""
    file_format = "elf64-littleaarch64" if arch == "arm" else "elf64-x86-64"
    text = listing_text({f"crcpop::sweep::time_{key}{SWEEP_ARGS}": body for key, body in bodies.items()},
                        file_format)
    result = disasm_check.Result()
    disasm_check.check_sweep_timing(disasm_check.parse_listing(text).functions, result, required, arch)
    return "\n".join(result.problems), result


def edited(body: str, old: str, new: str) -> str:
    """body with the first old replaced by new; old must be there."""
    assert old in body, old
    return body.replace(old, new, 1)
