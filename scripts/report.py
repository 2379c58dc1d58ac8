#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Reads crcpop reports and checks them.

A report's skeleton is its lines with every cycle count taken out: two runs of any build on
any processor with the same extensions must give the same skeleton. Its shape is the kind of
each line (header, row and its label, message, empty line); the shape follows from the three
feature bits of CPUID leaf 1 ECX alone, and expected_shape is the one statement of it here.
"""
import argparse
import concurrent.futures
import os
import re
import sys
from collections.abc import Sequence

from crcpop_tools import cpuid, model_runs, proc
from crcpop_tools.proc import RunFailed

CELL = re.compile(r" *(-?\d+) \[ *([0-9a-f]{1,8})\]")

SSE3, SSSE3, SSE41, SSE42, POPCNT, AVX = (cpuid.mask(name, "leaf1_ecx") for name in (
    "SSE3", "SSSE3", "SSE4.1", "SSE4.2", "POPCNT", "AVX"))
SSE2_EDX = cpuid.mask("SSE2", "leaf1_edx")
# FMA and F16C, which no catalogue entry needs.
FMA, F16C = 1 << 12, 1 << 29
# Every vector or bit-counting extension that came after SSE2, as CPUID leaf 1 ECX shows it:
# SSE3, SSSE3, FMA, SSE4.1, SSE4.2, POPCNT, AVX, F16C.
AFTER_SSE2 = SSE3 | SSSE3 | FMA | SSE41 | SSE42 | POPCNT | AVX | F16C
GATES = SSSE3 | SSE42 | POPCNT

SIZES = (250, 1025, 4103, 16384, 65537, 262151, 1048576)
HEADER = " " * 15 + "".join("%19d" % size for size in SIZES)

# Each section's rows in print order, with the bit that gates each (0: every processor).
CRC_ROWS = (("Ostrevane", 0), ("Tavinor", 0), ("Slicing-by-4", 0), ("Slicing-by-8", 0),
            ("Hardware", SSE42), ("HardwareUnrl", SSE42))
POPCOUNT_ROWS = (("Bit Hacks", 0), ("Table", 0), ("SSE2", 0),
                 ("Hardware", POPCNT), ("HardwarePelrix", POPCNT), ("HardwareUnrl", POPCNT),
                 ("SSSE3", SSSE3))
SECTIONS = (CRC_ROWS, POPCOUNT_ROWS)
SECTION_NAMES = ("CRC-32C", "Population count")
MESSAGES = {
    SSE42: "CRC32 instruction is not supported on this processor",
    POPCNT: "POPCNT instruction is not supported on this processor",
    SSSE3: "PSHUFB instruction is not supported on this processor",
}
FEATURE_NAMES = ((SSSE3, "SSSE3"), (SSE42, "SSE4.2"), (POPCNT, "POPCNT"))

# The instructions cpuid_probe runs on request, with the ECX bit a processor needs for each.
PROBE_INSTRUCTIONS = (("lddqu", SSE3), ("pshufb", SSSE3), ("pminud", SSE41), ("crc32", SSE42),
                      ("popcnt", POPCNT))


class ReportError(Exception):
    pass


Cells = list[tuple[int, int]]


def parse_row(line: str) -> tuple[str, Cells] | None:
    """(label, [(cycles, result), ...]) for a row line, or None for any other line."""
    if "[" not in line:
        return None
    label, rest = line[:15], line[15:]
    cells: Cells = []
    pos = 0
    while pos < len(rest):
        m = CELL.match(rest, pos)
        if not m:
            raise ReportError("malformed row: %r" % line)
        cells.append((int(m.group(1)), int(m.group(2), 16)))
        pos = m.end()
    if len(cells) != 7:
        raise ReportError("row without seven cells: %r" % line)
    return label.rstrip(), cells


def report_lines(text: str) -> list[str]:
    """The report's lines without their line ends; raises unless the last line has one."""
    lines = text.split("\n")
    if lines[-1] != "":
        raise ReportError("report does not end with a line end")
    return lines[:-1]


def sections(text: str) -> list[list[tuple[str, Cells]]]:
    """The report's two sections as lists of (label, cells), in print order."""
    out: list[list[tuple[str, Cells]]] = []
    for line in report_lines(text):
        if line == HEADER:
            out.append([])
            continue
        row = parse_row(line)
        if row is not None:
            if not out:
                raise ReportError("row before the first header: %r" % line)
            out[-1].append(row)
    return out


def skeleton(text: str) -> list[str]:
    """The report's lines with each cell reduced to its result; raises on a malformed row."""
    out = []
    for line in report_lines(text):
        row = parse_row(line)
        if row is None:
            out.append(line)
        else:
            label, cells = row
            out.append(label + " | " + " ".join("%x" % result for _, result in cells))
    return out


def expected_shape(bits: int) -> list[str]:
    """The lines a report shows for the CPUID leaf 1 ECX word `bits`.

    A row stands as "<row LABEL>", any other line as its text.
    """
    def rows(section: int, gate: int) -> list[str]:
        return ["<row %s>" % label for label, bit in SECTIONS[section] if bit == gate]

    out = [HEADER] + rows(0, 0)
    if bits & SSE42:
        out += [""] + rows(0, SSE42)
    else:
        out.append(MESSAGES[SSE42])
    out += ["", "", HEADER] + rows(1, 0) + [""]
    out += rows(1, POPCNT) if bits & POPCNT else [MESSAGES[POPCNT]]
    out += rows(1, SSSE3) if bits & SSSE3 else [MESSAGES[SSSE3]]
    return out + ["", ""]


def shape(text: str) -> list[str]:
    """The report's lines in the form expected_shape gives them."""
    out = []
    for line in report_lines(text):
        row = parse_row(line)
        out.append(line if row is None else "<row %s>" % row[0])
    return out


def section_results(text: str) -> list[tuple[int, ...] | None]:
    """Per section the seven results, which every row of the section must show alike."""
    out: list[tuple[int, ...] | None] = []
    for name, rows in zip(SECTION_NAMES, sections(text)):
        for column, size in enumerate(SIZES):
            results = {label: cells[column][1] for label, cells in rows}
            if len(set(results.values())) > 1:
                raise ReportError("%s, column %d: rows disagree: %s" % (
                    name, size, ", ".join("%s %x" % item for item in results.items())))
        out.append(tuple(result for _, result in rows[0][1]) if rows else None)
    return out


def hexes(values: Sequence[int] | None) -> str:
    return " ".join("%x" % v for v in values) if values else "nothing"


def check_shape(text: str, bits: int) -> None:
    """Raises unless the report shows exactly the rows and messages that `bits` call for."""
    got, want = shape(text), expected_shape(bits)
    if got == want:
        return
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            raise ReportError("line %d is %r where %r belongs" % (i + 1, g, w))
    raise ReportError("the report has %d lines where %d belong" % (len(got), len(want)))


def crlf_text(data: bytes) -> str:
    """The text of Windows output whose every line ends in CR LF, with LF line ends instead."""
    text = data.decode("ascii")
    if not text.endswith("\r\n"):
        raise ReportError("the output does not end with CR LF")
    lines = text.split("\r\n")[:-1]
    for number, line in enumerate(lines, 1):
        if "\r" in line or "\n" in line:
            raise ReportError("line %d does not end with CR LF alone: %r" % (number, line))
    return "\n".join(lines) + "\n"


def describe(bits: int) -> str:
    """Which gated rows or messages the bits call for, in print order."""
    return ", ".join(("CRC32 rows" if bits & SSE42 else "CRC32 message",
                      "POPCNT rows" if bits & POPCNT else "POPCNT message",
                      "SSSE3 row" if bits & SSSE3 else "PSHUFB message"))


def feature_list(bits: int) -> str:
    return " ".join(name if bits & bit else "-" + name for bit, name in FEATURE_NAMES)


def run(cmd: Sequence[str]) -> str:
    """What a program prints, as text: a report is in ASCII alone."""
    return proc.output(cmd, timeout=1800, encoding="ascii")


def repeat(binary: str) -> None:
    first = skeleton(run([binary]))
    second = skeleton(run([binary]))
    if first != second:
        raise ReportError("two runs printed different results:\n%s\n---\n%s"
                          % ("\n".join(first), "\n".join(second)))
    print("two runs: exit status 0, the same %d lines and results" % len(first))


def windows(linux_binary: str, cmd: list[str]) -> None:
    reference = skeleton(run([linux_binary]))
    output = proc.output(cmd, timeout=1800, encoding=None)
    got = skeleton(crlf_text(output))
    if got != reference:
        for i, (g, w) in enumerate(zip(got, reference)):
            if g != w:
                raise ReportError("line %d is %r where the Linux build prints %r" % (i + 1, g, w))
        raise ReportError("%d lines where the Linux build prints %d" % (len(got), len(reference)))
    print("%s: exit status 0, %d lines each ending in CR LF, the same lines and results as %s"
          % (" ".join(cmd), len(got), linux_binary))


def parse_probe(output: str) -> tuple[int, int]:
    """(edx, ecx) from cpuid_probe's line."""
    m = re.fullmatch(r"edx ([0-9a-f]{8}) ecx ([0-9a-f]{8})\n", output)
    if not m:
        raise ReportError("unexpected probe output %r" % output)
    return int(m.group(1), 16), int(m.group(2), 16)


def probe_instructions(prefix: list[str], probe: str, ecx: int) -> None:
    """Runs each probe instruction; it must run exactly when the ECX word has its bit.

    This is what lets a clean exit of the report stand for proof: the emulator really refuses
    every instruction the model lacks.
    """
    try:
        model_runs.probe_instructions(prefix, probe,
                                      [(name, bool(ecx & bit)) for name, bit in PROBE_INSTRUCTIONS])
    except model_runs.Failure as e:
        raise ReportError(str(e)) from None


# glibc takes its SSE4.2 string routines whenever CPUID shows SSE4.2, and they use SSSE3's
# PALIGNR as well. No real processor has SSE4.2 without SSSE3, but two of the models do, so
# there glibc is told to leave SSE4.2 alone; the CPUID words that the programs read are untouched.
GLIBC_WITHOUT_SSE42 = ["-E", "GLIBC_TUNABLES=glibc.cpu.hwcaps=-SSE4_2"]


def model_run(qemu: str | None, cpu: str, probe: str, binary: str) -> tuple[int, int, str, str]:
    """(edx, ecx, notes, report text) of one processor model, or of this processor when qemu
    is None; raises on any failure."""
    prefix: list[str] = [] if qemu is None else [qemu, "-cpu", cpu]
    edx, ecx = parse_probe(run(prefix + ([] if qemu is None else GLIBC_WITHOUT_SSE42) + [probe]))
    notes = ""
    if qemu is not None and ecx & SSE42 and not ecx & SSSE3:
        prefix += GLIBC_WITHOUT_SSE42
        notes = " (glibc's SSE4.2 routines off)"
    probe_instructions(prefix, probe, ecx)
    return edx, ecx, notes, run(prefix + [binary])


def check_coverage(words: Sequence[tuple[int, int]]) -> None:
    """Raises unless the ECX words give all eight combinations and one SSE2-only processor."""
    combos = {ecx & GATES for _, ecx in words}
    every = {a | b | c for a in (0, SSSE3) for b in (0, SSE42) for c in (0, POPCNT)}
    missing = sorted(every - combos)
    if missing:
        raise ReportError("no model for: %s" % "; ".join(feature_list(b) for b in missing))
    if not any(edx & SSE2_EDX and not ecx & AFTER_SSE2 for edx, ecx in words):
        raise ReportError("no model with SSE2 and nothing newer")


def models(qemu: str, probe: str, binary: str, cpus: Sequence[str]) -> None:
    jobs: list[tuple[str, str | None]] = [("native", None)] + [(cpu, qemu) for cpu in cpus]
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        futures = [(name, pool.submit(model_run, emulator, name, probe, binary))
                   for name, emulator in jobs]
        runs: dict[str, tuple[int, int, str, str]] = {}
        errors: list[str] = []
        for name, future in futures:
            try:
                runs[name] = future.result()
            except (RunFailed, ReportError) as e:
                errors.append("%s: %s" % (name, e))
    if errors:
        raise ReportError("\n".join(errors))

    check_coverage([(edx, ecx) for name, (edx, ecx, _, _) in runs.items() if name != "native"])
    reference = section_results(runs["native"][3])
    errors = []
    print("%-40s %-8s %-8s %-23s %s" % ("processor", "EDX", "ECX", "extensions", "report"))
    for name, (edx, ecx, notes, text) in runs.items():
        try:
            check_shape(text, ecx)
            for index, (mine, native) in enumerate(zip(section_results(text), reference)):
                if mine != native:
                    raise ReportError("section %d shows %s, the native run %s"
                                      % (index + 1, hexes(mine), hexes(native)))
        except ReportError as e:
            errors.append("%s: %s" % (name, e))
            continue
        label = "this processor" if name == "native" else "%s -cpu %s" % (qemu, name)
        print("%-40s %08x %08x %-23s %s; %d lines, results as here%s"
              % (label, edx, ecx, feature_list(ecx), describe(ecx), len(report_lines(text)), notes))
    if errors:
        raise ReportError("\n".join(errors))


def main(argv: Sequence[str] | None = None) -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    command = commands.add_parser("repeat", help="two runs of BINARY: exit status 0 and the same skeleton")
    command.add_argument("binary", metavar="BINARY")
    windows_command = commands.add_parser(
        "windows", help="CMD (a Windows build, under Wine) prints the same skeleton as LINUX_BINARY, every "
        "line ending in CR LF")
    windows_command.add_argument("linux_binary", metavar="LINUX_BINARY")
    # The rest of the line is the command as given, options and all.
    windows_command.add_argument("cmd", metavar="CMD ...", nargs=argparse.REMAINDER,
                                 help="the command that runs the Windows build")
    command = commands.add_parser(
        "models", help="BINARY under `QEMU -cpu CPU` for each CPU model: exit status 0, the shape its CPUID "
        "bits (read by PROBE under the same model) call for, and the results of the native run")
    command.add_argument("qemu", metavar="QEMU")
    command.add_argument("probe", metavar="PROBE")
    command.add_argument("binary", metavar="BINARY")
    command.add_argument("cpus", metavar="CPU", nargs="+")
    args = parser.parse_args(argv)
    if args.command == "windows" and not args.cmd:
        windows_command.error("the command that runs the Windows build is missing")
    try:
        if args.command == "repeat":
            repeat(args.binary)
        elif args.command == "windows":
            windows(args.linux_binary, args.cmd)
        else:
            models(args.qemu, args.probe, args.binary, args.cpus)
    except (ReportError, RunFailed) as e:
        sys.exit("%s: %s" % (args.command, e))


if __name__ == "__main__":
    main()
