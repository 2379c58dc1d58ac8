#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Every kernel the library may serve, forced through its environment variable, one process each.

Usage: library_forced.py [--launcher "qemu-x86_64 -cpu MODEL"] [--probe CPUID_PROBE] [--servable-only] BINARY

BINARY is tests/crcpop_library_forced. Each process checks the library's results against the
references and prints the kernel it chose at a few sizes. A servable kernel this processor runs,
named in CRCPOP_CRC32C_KERNEL, CRCPOP_POPCOUNT_KERNEL or CRCPOP_CRC32C_COPY_KERNEL (which also takes
"memcpy", the copy's fallback), must be the choice at every size; any other value (unknown,
another operation's, not servable, the library's own entry, not runnable here) must leave the
automatic choice as it is. The automatic choices are printed.

With --sweep (src/sweep/crcpop-sweep), what the library was seen to do is held to what the sweep
says of it: each setting's note on the sweep's standard error says "taken" exactly when the library
used the kernel at every size, and --list --format json marks as "library_serves" exactly the
kernels the library was seen to use when forced.

With --probe (tests/cpuid_probe, or on 64-bit Arm tests/hwcap_probe), the processor's CPUID and
XCR0 words (the HWCAP words), read by the probe under the same launcher and decoded by
crcpop_tools.cpuid (crcpop_tools.hwcap), say independently of the library which extensions may
run: the library's own reading must agree for every entry, and no automatic choice may need one
outside them.
"""

import argparse
import json
import os
import shlex
import sys

from crcpop_tools import cpuid, hwcap, proc
from crcpop_tools.sizes import fmt_size

VARIABLES = {"crc32c": "CRCPOP_CRC32C_KERNEL", "popcount": "CRCPOP_POPCOUNT_KERNEL",
             "copy": "CRCPOP_CRC32C_COPY_KERNEL"}
# The copy's fallback, memcpy and then the library's CRC-32C: no kernel, yet a choice and a value.
MEMCPY = "memcpy"


def run(command: list[str], env_extra: dict[str, str]) -> tuple[int, str, str]:
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES.values()}
    env.update(env_extra)
    done = proc.run(command, env=env, timeout=600)
    # QEMU warns on stderr about model features its TCG lacks; only the exit status counts.
    return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


Choices = dict[str, list[tuple[str, str]]]


def choices(stdout: str) -> Choices:
    """{op: [(size, id), ...]} from a check run's last two lines."""
    result: Choices = {}
    for line in stdout.splitlines():
        words = line.split()
        if words and words[0] in VARIABLES:
            result[words[0]] = [(size, ident) for size, ident in (w.split(":", 1) for w in words[1:])]
    return result


def summary(pairs: list[tuple[str, str]]) -> str:
    """'crc32c_hw64 from 0 B, crc32c_hw_3way from 128 B': each choice from the first probe size it
    has."""
    parts: list[tuple[str, str]] = []
    for n, k in pairs:
        if not parts or parts[-1][1] != k:
            parts.append((n, k))
    return ", ".join(f"{k} from {fmt_size(int(n))}" for n, k in parts)


def sweep_note(sweep: list[str], variable: str, value: str, taken: bool) -> list[str]:
    """Problems with the note crcpop-sweep --list writes for variable=value: it must say "taken"
    exactly when the library took the value."""
    code, _, err = run(sweep + ["--list", "--format", "json"], {variable: value})
    prefix = f"crcpop-sweep: note: {variable}={value}: "
    notes = [line for line in err.splitlines() if line.startswith(prefix)]
    if code != 0 or len(notes) != 1:
        return [f"crcpop-sweep --list with {variable}={value!r}: exit {code}, notes {notes}: {err}"]
    says_taken = notes[0].split(": ")[3].startswith("taken")
    if says_taken != taken:
        return [f"crcpop-sweep says {notes[0]!r}, but the library {'took' if taken else 'ignored'} it"]
    return []


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", default="")
    parser.add_argument("--probe", help="tests/cpuid_probe, for the words the choices are held to")
    parser.add_argument("--servable-only", action="store_true",
                        help="force only the servable kernels (the runs under the processor models)")
    parser.add_argument("--sweep", help="crcpop-sweep, whose --list is held to what the library does")
    parser.add_argument("binary")
    args = parser.parse_args(argv)
    base = shlex.split(args.launcher) + [args.binary]
    failures: list[str] = []

    code, out, err = run(base + ["--list"], {})
    if code != 0:
        print(f"--list failed ({code}): {err}")
        return 1
    entries: list[tuple[str, str, str, bool, bool]] = []
    needs: dict[str, set[str]] = {}
    for line in out.splitlines():
        ident, op, owner, servable_flag, runnable_flag, needed = line.split()
        entries.append((ident, op, owner, servable_flag == "1", runnable_flag == "1"))
        needs[ident] = set() if needed == "-" else set(needed.split(","))

    usable: set[str] | None = None
    if args.probe:
        code, words, err = run(shlex.split(args.launcher) + [args.probe, "words"], {})
        if code != 0:
            print(f"the probe failed ({code}): {err}")
            return 1
        if words.startswith("hwcap "):
            usable = hwcap.decode(hwcap.parse_words(words))
        else:
            _, usable, _ = cpuid.decode(cpuid.parse_words(words))
        print("  usable: " + (" ".join(sorted(usable)) or "-"))
        for ident, _, _, _, runnable in entries:
            if runnable != (needs[ident] <= usable):
                failures.append(f"{ident}: the library says it {'runs' if runnable else 'does not run'} "
                                f"here, the probe's words say it needs "
                                f"{sorted(needs[ident] - usable) or 'nothing missing'}")

    code, out, err = run(base, {})
    if code != 0:
        print(f"automatic choice: exit {code}\n{out}{err}")
        return 1
    auto = choices(out)
    for op in VARIABLES:
        print(f"  automatic {op:8}: {summary(auto.get(op, []))}")
        for n, k in auto.get(op, []):
            if op == "copy" and k == MEMCPY:
                continue
            if not any(e[0] == k and e[1] == op and e[3] and e[4] for e in entries):
                failures.append(f"automatic {op} choice at {n} bytes is {k}, not a servable kernel run here")
            elif usable is not None and not needs[k] <= usable:
                failures.append(f"automatic {op} choice at {n} bytes is {k}, which needs "
                                f"{sorted(needs[k] - usable)} beyond the probe's words")

    # (op, value, expected id or None for the automatic choice)
    settings: list[tuple[str, str, str | None]] = []
    for ident, op, owner, servable, runnable in entries:
        if op not in VARIABLES:
            continue
        if servable:
            settings.append((op, ident, ident if runnable else None))
    settings.append(("copy", MEMCPY, MEMCPY))
    for op, variable in ({} if args.servable_only else VARIABLES).items():
        other = next(e[0] for e in entries if e[1] not in (op, "read") and e[3])
        settings.append((op, other, None))
        settings.append((op, "no_such_kernel", None))
        settings.append((op, "", None))
        unservable = next((e[0] for e in entries if e[1] == op and not e[3] and e[2] == "ours"), None)
        if unservable:
            settings.append((op, unservable, None))
        own = next((e[0] for e in entries if e[1] == op and e[2] == "library"), None)
        if own:
            settings.append((op, own, None))
        peer = next((e[0] for e in entries if e[1] == op and e[2] == "peer"), None)
        if peer:
            settings.append((op, peer, None))

    used: set[str] = set()  # the kernels seen used at every size when forced
    for op, value, expected in settings:
        code, out, err = run(base, {VARIABLES[op]: value})
        label = f"{VARIABLES[op]}={value!r}"
        if code != 0:
            failures.append(f"{label}: exit {code}\n{out}{err}")
            continue
        got = choices(out)
        taken = bool(got.get(op)) and all(k == value for _, k in got[op])
        if taken and value != MEMCPY:
            used.add(value)
        if args.sweep:
            failures += sweep_note(shlex.split(args.launcher) + [args.sweep], VARIABLES[op], value, taken)
        if expected is None:
            if got != auto:
                failures.append(f"{label}: the automatic choice changed: {got}")
            else:
                print(f"  {label}: ignored, as it must be" + ("" if not any(
                    e[0] == value and e[1] == op and e[3] for e in entries) else " (not runnable here)"))
        else:
            wrong = [f"{n}:{k}" for n, k in got.get(op, []) if k != expected]
            if wrong:
                failures.append(f"{label}: chose {' '.join(wrong)}")
            else:
                print(f"  {label}: used at every size, results exact")
            # The other operation keeps its automatic choice.
            others = {o: v for o, v in got.items() if o != op}
            if others != {o: v for o, v in auto.items() if o != op}:
                failures.append(f"{label}: changed the other operation's choice: {others}")

    if args.sweep:
        code, out, err = run(shlex.split(args.launcher) + [args.sweep, "--list", "--format", "json"], {})
        marked = ({k["id"] for k in json.loads(out)["kernels"] if k.get("library_serves")}
                  if code == 0 else None)
        if marked != used:
            failures.append(f"crcpop-sweep --list marks as served {sorted(marked or [])}, "
                            f"the library used {sorted(used)} when forced")
        else:
            print(f"  crcpop-sweep --list marks the {len(used)} kernels the library used when forced")

    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
