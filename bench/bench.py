#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Sweeps every kernel of the 32-bit and 64-bit builds with crcpop-sweep, each cell measured in
several repetitions interleaved in a random order, the builds alternating, and in a second sweep
the kernels for ranges beyond the caches, the peers and the read variants at 128 and 256 MiB;
lays ours beside the peers and the read ceiling with the goals (bench/sweep_summary.py); then
sweeps the x86-64 build in sequential runs of one repetition, for the interleaving's goal; then
runs both builds' reports several times, alternating; then times the library against the kernels
it may serve (bench/library_table.py); and writes the performance document and its figures.

Usage: bench.py [--runs N] [--sweep-runs N] [--sweep-repetitions N] [--sweep-sequential N]
                [--sweep-cpu N] [--library-runs N] [--x86 DIR] [--x64 DIR] [--docs DIR]
(the build directories of the linux-x86 and linux-x64 presets, and where the output goes).

The report's "cycles" are time-stamp-counter ticks; everything here is in those ticks.
"""
import argparse
import datetime
import difflib
import json
import os
import re
import statistics
import sys
import tempfile
import time
from typing import Any, Mapping, Optional, Sequence, TypedDict

import headline
import library_table
import report
import sum_bench
import sweep_summary
from crcpop_tools import proc, sweep_json, tables
from crcpop_tools.sizes import fmt_size
from crcpop_tools.tables import markdown_table

SIZES = report.SIZES
SECTION_NAMES = report.SECTION_NAMES
SECTION_FILES = ("crc32c.svg", "popcount.svg")
# The row every other row of its section is compared with. A population count and a checksum
# do different work, so population counts are compared with the first population-count row.
REFERENCE_ROWS = ("Ostrevane", "Bit Hacks")
BUILDS = (("linux-x86", "32-bit"), ("linux-x64", "64-bit"))

# Ticks per byte in the 1 MiB column of the 32-bit build that careful kernels reach on an
# AMD Zen 3 guest, keyed by (section index, row label).
TARGETS = {
    (0, "Ostrevane"): 6.3,
    (0, "Tavinor"): 5.8,
    (0, "Slicing-by-4"): 2.06,
    (0, "Slicing-by-8"): 1.30,
    (0, "Hardware"): 0.60,
    (0, "HardwareUnrl"): 0.59,
    (1, "Bit Hacks"): 0.95,
    (1, "Table"): 0.66,
    (1, "SSE2"): 0.17,
    (1, "Hardware"): 0.21,
    (1, "HardwarePelrix"): 0.21,
    (1, "HardwareUnrl"): 0.15,
    (1, "SSSE3"): 0.12,
}
TARGET_TOLERANCE = 0.10

# A sweep of every kernel at 64 bytes to 64 MiB takes about 15 s a repetition here, the large
# sizes' about 11 s: one sweep of each of 11 repetitions per build, and 11 sequential runs to hold
# the interleaving against.
SWEEP_RUNS = 1
SWEEP_SEQUENTIAL = 11
# Not 0 or 1, which take most of this machine's interrupts and its builds. The figures against the
# read ceiling hold for the processor they ran on: its read bandwidth differs from others' by up
# to half. The library's table runs on the same one.
SWEEP_CPU = 6
# A column whose median cell holds more than this share of bracket measures mostly the bracket.
BRACKET_SHARE_LIMIT = 0.10


class BenchError(Exception):
    """Runs that cannot be summarised: the results did not repeat, or a report is malformed."""


class Cell(TypedDict):
    """One cell of the report over its runs: the median, fewest and most ticks, and its result."""
    median: float
    low: int
    high: int
    result: int


Row = tuple[str, list[Cell]]
# Per section, its rows in report order.
Summary = list[list[Row]]
# Per column: (median cell of the section's rows, the bracket's share of it).
Shares = list[tuple[float, float]]
# (section index, label, measured, target, % difference, within tolerance)
Target = tuple[int, str, float, float, float, bool]
# A sweep run as sweep_summary.load_run gives it, and the context of a whole run.
SweepRun = dict[str, Any]
Context = dict[str, Any]


def check_header(text: str) -> None:
    """Fails unless the report has one header line per section, each listing exactly SIZES."""
    headers = [line for line in text.split("\n") if line.startswith(" " * 15) and line.strip()]
    if len(headers) != len(SECTION_NAMES):
        raise BenchError("expected %d header lines, found %d" % (len(SECTION_NAMES), len(headers)))
    for line in headers:
        if line != report.HEADER:
            raise BenchError("header does not list the expected sizes: %r" % line)


def check_repeats(reports: dict[str, list[str]]) -> None:
    """Fails unless every report, of every build, has the same lines and results.

    reports: {build: [text, ...]}. Two runs of any build on one processor print the same
    skeleton; only the cycle counts may differ.
    """
    first: Optional[tuple[str, int]] = None
    expected: list[str] = []
    for build, texts in reports.items():
        for run, text in enumerate(texts, 1):
            if first is None:
                first, expected = (build, run), report.skeleton(text)
                continue
            got = report.skeleton(text)
            if got != expected:
                diff = "\n".join(difflib.unified_diff(
                    expected, got, "%s run %d" % first, "%s run %d" % (build, run), lineterm=""))
                raise BenchError("results did not repeat:\n" + diff)


def check_columns_agree(text: str) -> None:
    """Fails unless, within each section, every row shows the same result in each column."""
    try:
        report.section_results(text)
    except report.ReportError as e:
        raise BenchError(str(e)) from e


def summarise(texts: Sequence[str]) -> Summary:
    """Per section, [(label, [cell per column])], each cell {median, low, high, result}.

    Rows are matched by their place in their section, never by label alone: both sections
    have rows called "Hardware" and "HardwareUnrl".
    """
    parsed = [report.sections(text) for text in texts]
    shape = [len(rows) for rows in parsed[0]]
    if any([len(rows) for rows in run] != shape for run in parsed):
        raise BenchError("the runs do not have the same rows: %s" % sorted({
            tuple(len(rows) for rows in run) for run in parsed}))
    out: Summary = []
    for s in range(len(parsed[0])):
        rows: list[Row] = []
        for r, (label, _) in enumerate(parsed[0][s]):
            cells: list[Cell] = []
            for col in range(len(SIZES)):
                counts: list[int] = []
                for run in parsed:
                    run_label, run_cells = run[s][r]
                    if run_label != label:
                        raise BenchError("row %d of section %d is %r in one run, %r in another" % (
                            r + 1, s + 1, label, run_label))
                    counts.append(run_cells[col][0])
                cells.append({
                    "median": statistics.median(counts),
                    "low": min(counts),
                    "high": max(counts),
                    "result": parsed[0][s][r][1][col][1],
                })
            rows.append((label, cells))
        out.append(rows)
    return out


def ticks_per_byte(cycles: float, size: int) -> float:
    """A column of size s times a range of s - 1 bytes."""
    return cycles / (size - 1)


def speedups(rows: list[Row], reference_label: str) -> Optional[dict[str, list[float]]]:
    """{label: [reference cycles / row cycles per column]}, or None without the reference row."""
    ref = dict(rows).get(reference_label)
    if ref is None:
        return None
    return {label: [r["median"] / c["median"] for r, c in zip(ref, cells)] for label, cells in rows}


# The first rows of each bracket run are left out: in a fresh process on a virtual machine the
# first CPUID exits often cost more, while the report's rows mostly come after many of them.
BRACKET_WARM_IN_ROWS = 2


def bracket_cells(texts: Sequence[str]) -> list[int]:
    """Every null-kernel cell of the bracket runs, less the warm-in rows of each run."""
    counts: list[int] = []
    for text in texts:
        rows = [row for row in map(report.parse_row, text.split("\n")) if row is not None]
        for _, cells in rows[BRACKET_WARM_IN_ROWS:]:
            counts.extend(cycles for cycles, _ in cells)
    if not counts:
        raise BenchError("the bracket program printed no row")
    return counts


def bracket_ticks(texts: Sequence[str]) -> float:
    """The median cell of the null kernel's rows: the cost of the measurement bracket alone."""
    return statistics.median(bracket_cells(texts))


def bracket_shares(rows: list[Row], bracket: float) -> Optional[Shares]:
    """Per column: (median cell of the section's rows, bracket / that cell); None for a
    section without rows."""
    if not rows:
        return None
    out = []
    for col in range(len(SIZES)):
        median_cell = statistics.median(cells[col]["median"] for _, cells in rows)
        out.append((median_cell, bracket / median_cell))
    return out


def smallest_cell(summary: Summary) -> float:
    """The smallest median cell of the first column over every row: an upper bound for the
    bracket in the report's own runs."""
    return min(cells[0]["median"] for rows in summary for _, cells in rows)


def bracket_verdict(shares: dict[str, list[Optional[Shares]]]) -> list[str]:
    """One sentence per build naming, per section, the columns of whose median cell the bracket
    is more than the limit, and those of which it is more than half.

    shares: {build: [per section, bracket_shares(...)]}.
    """
    def columns(section: Shares, limit: float) -> str:
        over = [str(size) for size, (_, share) in zip(SIZES, section) if share > limit]
        return ", ".join(over) if over else "none"

    out = []
    for build, name in BUILDS:
        parts = ["%s %s (more than half: %s)" % (SECTION_NAMES[s], columns(section, BRACKET_SHARE_LIMIT),
                                                 columns(section, 0.5))
                 for s, section in enumerate(shares[build]) if section is not None]
        out.append("%s build: the bracket is more than %d%% of the median cell in columns: %s." % (
            name, 100 * BRACKET_SHARE_LIMIT, "; ".join(parts)))
    return out


def largest_spread(summaries: dict[str, Summary]) -> tuple[float, str]:
    """(slowest - fastest) / median of the cell with the widest spread, and where it is."""
    best = (0.0, "none")
    for build, name in BUILDS:
        for s, rows in enumerate(summaries[build]):
            for label, cells in rows:
                for size, c in zip(SIZES, cells):
                    spread = (c["high"] - c["low"]) / c["median"]
                    if spread > best[0]:
                        best = (spread, "%s, %s \"%s\", column %d" % (name, SECTION_NAMES[s], label, size))
    return best


def target_comparison(summary: Summary) -> list[Target]:
    """[(section index, label, measured, target, % difference, within tolerance)] for the 1 MiB
    column, in report order; rows without a target are left out."""
    out = []
    last = len(SIZES) - 1
    for s, rows in enumerate(summary):
        for label, cells in rows:
            target = TARGETS.get((s, label))
            if target is None:
                continue
            measured = ticks_per_byte(cells[last]["median"], SIZES[last])
            diff = (measured - target) / target
            out.append((s, label, measured, target, 100 * diff, abs(diff) <= TARGET_TOLERANCE))
    return out


def missing_targets(summary: Summary) -> list[tuple[int, str]]:
    """The (section, label) targets that no row of the summary has."""
    present = {(s, label) for s, rows in enumerate(summary) for label, _ in rows}
    return [key for key in TARGETS if key not in present]


# ---- the machine ----

def cpu_info() -> dict[str, str]:
    """The fields of the first processor in /proc/cpuinfo."""
    fields: dict[str, str] = {}
    count = 0
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            key, value = key.strip(), value.strip()
            if key == "processor":
                count += 1
            elif count == 1 and key:
                fields[key] = value
    return fields


def kernel_log_tsc() -> Optional[str]:
    """What the kernel log says of the counter's rate, or None when the log cannot be read."""
    try:
        log = proc.run(["dmesg"], timeout=10).stdout
    except proc.RunFailed:
        return None
    found = re.findall(
        r"tsc: (Detected [\d.]+ MHz processor|Refined TSC clocksource calibration: [\d.]+ MHz)",
        log.decode(errors="replace"))
    return found[-1] if found else None


def command_line(cmd: list[str]) -> str:
    try:
        return proc.run(cmd).stdout.decode().strip()
    except proc.RunFailed:
        return ""


def revision(root: str) -> str:
    """The commit the binaries were built from, marked when tracked files other than the
    generated docs differ from it."""
    commit = command_line(["git", "-C", root, "describe", "--always"]) or "unknown"
    changed = command_line(["git", "-C", root, "status", "--porcelain", "--untracked-files=no", "--",
                            ".", ":(exclude)docs"])
    return commit + (" with local changes" if changed else "")


def load_average() -> str:
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# ---- output ----

def fmt_tpb(value: float) -> str:
    return "%.2f" % value if value >= 1 else "%.3f" % value


def fmt_count(value: float) -> str:
    return "%d" % value if value == int(value) else "%.1f" % value


def section_tables(s: int, rows: list[Row], bracket: float) -> list[str]:
    """The three tables of one section of one build: cycles, ticks per byte, speed-up."""
    if not rows:
        return ["No rows in this section yet.", ""]
    size_header = ["Kernel"] + ["%d" % size for size in SIZES]

    def mark(cell: Cell) -> str:
        return " †" if bracket / cell["median"] > BRACKET_SHARE_LIMIT else ""

    cycles = [[label] + [fmt_count(c["median"]) + mark(c) for c in cells] for label, cells in rows]
    tpb = [[label] + [fmt_tpb(ticks_per_byte(c["median"], size)) for c, size in zip(cells, SIZES)]
           for label, cells in rows]
    out = ["Median cycles (TSC ticks) per call; † marks a cell of which the bracket alone is more "
           "than %d%%:" % (100 * BRACKET_SHARE_LIMIT), "", markdown_table(size_header, cycles), "",
           "Ticks per byte (median cycles / (size - 1)):", "", markdown_table(size_header, tpb), ""]
    ups = speedups(rows, REFERENCE_ROWS[s])
    if ups is not None:
        note = ""
        if s == 1:
            note = (" A population count does other work than a checksum, so a ratio to the byte-wise "
                    "CRC-32C row would mean nothing; these rows are compared with the first row of their "
                    "own section.")
        out += ["Speed-up over \"%s\" (its median cycles / the row's median cycles; above 1 is "
                "faster).%s" % (REFERENCE_ROWS[s], note), "",
                markdown_table(size_header, [[label] + ["%.2f×" % v for v in ups[label]]
                                             for label, _ in rows]),
                ""]
    return out


def cache_text(context: dict[str, Any]) -> str:
    """The sweep's cache sizes as "L1d 32 KiB, L2 512 KiB, L3 32 MiB (shared by 15)"."""
    parts = []
    for c in context.get("caches", []):
        if c.get("type") not in ("Data", "Unified"):
            continue
        text = "L%d%s %s" % (c["level"], "d" if c["type"] == "Data" else "",
                             fmt_size(c["size"]))
        if c.get("num_sharing", 1) > 1:
            text += " (shared by %d)" % c["num_sharing"]
        parts.append(text)
    return ", ".join(parts) or "not reported"


# A part of docs/performance.md written by hand (what no machine here can measure, such as the
# Arm kernels' estimates) lies between these lines; each run carries it over as it stands.
BY_HAND = re.compile(r"<!-- by hand: [^\n]*? -->\n.*?<!-- end of the part by hand -->\n?", re.S)


def carry_over_by_hand(old: str, new: str) -> str:
    """The new document with the old one's parts by hand after it, in their order."""
    kept = BY_HAND.findall(old)
    if not kept:
        return new
    return new.rstrip("\n") + "\n\n" + "\n".join(part.rstrip("\n") + "\n" for part in kept)


def render(ctx: Context) -> str:
    """The performance document, from the run context and the summaries of both builds."""
    cpu, sweep = ctx["cpu"], ctx["sweep"]
    flags = set(cpu.get("flags", "").split())
    out = [
        "# Performance",
        "",
        "Written by `make bench` (bench/bench.py); regenerate rather than edit. It opens with what a user "
        "gets who links the library here; then come two parts: "
        "`crcpop-sweep` runs of every kernel of the catalogue beside the peers (the libraries a user "
        "would pick instead) and the read ceiling, with the goals measured; then the fixed report, "
        "whose %d runs per build give the medians of its cells (each the fewest ticks of 20 calls). "
        "Ticks are time-stamp-counter ticks, which run at a constant rate whatever the core clock "
        "does; the report calls them cycles. The estimates for 64-bit Arm at the end are written by "
        "hand, and each run carries them over." % ctx["runs"],
        "",
        "## Machine and run conditions",
        "",
        "- Processor: %s (family %s, model %s, stepping %s), %d logical processors; caches %s%s." % (
            ctx["brand"], cpu.get("cpu family", "?"), cpu.get("model", "?"), cpu.get("stepping", "?"),
            ctx["nproc"], cache_text(sweep["sweep_context"]),
            "; a virtual machine (the hypervisor flag is set)" if "hypervisor" in flags else ""),
        "- Extensions the gated rows need: %s." % ", ".join(
            "%s %s" % (name, "present" if flag in flags else "absent")
            for name, flag in (("SSE4.2", "sse4_2"), ("POPCNT", "popcnt"), ("SSSE3", "ssse3"),
                               ("PCLMULQDQ", "pclmulqdq"), ("AVX2", "avx2"), ("VPCLMULQDQ", "vpclmulqdq"))),
        "- Time-stamp counter: %.3f MHz, measured by crcpop-sweep against CLOCK_MONOTONIC_RAW, "
        "median over its %d runs%s." % (
            ctx["tsc_hz"] / 1e6, ctx["tsc_runs"],
            "; the kernel log says \"%s\"" % ctx["kernel_tsc"] if ctx["kernel_tsc"] else
            "; the kernel log could not be read"),
        "- Software: Linux %s, %s; source %s." % (ctx["kernel"], ctx["compiler"], ctx["revision"]),
    ]
    out += sweep_summary.machine_lines(sweep)
    out += [
        "- The report: %s, %d runs per build in %.0f s, each pinned by the binary to logical processor 0. "
        "Load average (1, 5, 15 minutes) %s before the runs and %s after. The machine was shared: "
        "other builds and tests ran on it at the same time, so single cells can be slow; the median "
        "over runs keeps such outliers out. The largest run-to-run spread of any cell, (slowest - "
        "fastest) / median, was %.0f%% (%s). Pinning keeps the report on processor 0 but keeps "
        "nothing else off it, and the host's other guests are out of sight: on a busy machine the "
        "medians of two `make bench` runs can differ by several percent, so a few percent off a "
        "target is within that noise." % (
            ctx["date"], ctx["runs"], ctx["seconds"], ctx["load_before"], ctx["load_after"],
            100 * ctx["spread"][0], ctx["spread"][1]),
        "",
    ]
    out += sweep_summary.render(sweep)
    out += [
        "## The report measured against the targets",
        "",
        "The report's rows: 32-bit build, 1 MiB column, ticks per byte, against what careful kernels "
        "reach on this kind of machine (AMD Zen 3 guest). A negative difference is faster than the "
        "target; \"within\" means within %d%% either way; the spread is the fastest and slowest of "
        "the runs; GB/s is 10^9 bytes per second at the measured counter rate." % (100 * TARGET_TOLERANCE),
        "",
    ]
    cmp_rows = []
    last = len(SIZES) - 1
    cells_32 = {(s, label): cells
                for s, rows in enumerate(ctx["summaries"]["linux-x86"]) for label, cells in rows}
    for s, label, measured, target, diff, within in ctx["targets"]:
        cell = cells_32[(s, label)][last]
        cmp_rows.append([SECTION_NAMES[s], label, fmt_tpb(measured), fmt_tpb(target), "%+.1f%%" % diff,
                         "yes" if within else "no",
                         "%s – %s" % (fmt_tpb(ticks_per_byte(cell["low"], SIZES[last])),
                                      fmt_tpb(ticks_per_byte(cell["high"], SIZES[last]))),
                         "%.2f" % (ctx["tsc_hz"] / measured / 1e9)])
    out.append(markdown_table(
        ["Section", "Kernel", "Measured", "Target", "Difference", "Within", "Spread", "GB/s"],
        cmp_rows, text_columns=2))
    if ctx["missing"]:
        out += ["", "Rows with a target that the report does not have yet: %s." % ", ".join(
            "%s \"%s\"" % (SECTION_NAMES[s], label) for s, label in ctx["missing"])]
    out += [
        "",
        "## The measurement bracket",
        "",
        "Every cell includes the bracket around the call: a CPUID-serialised counter read before it and "
        "another after it. On a virtual machine CPUID exits to the hypervisor, so the bracket alone costs "
        "thousands of ticks. bench/bracket.cpp measures it by timing a kernel that does nothing with the "
        "report's own measure_row; the median of its cells is %s ticks (%.2f µs) in the 32-bit build "
        "and %s in the 64-bit build. The report is meant to include this overhead, and it does; the "
        "table gives, per column, the bracket's share of the median cell of each section, and marks a "
        "share above %d%%: there the column's ticks per byte say more about the bracket than a tenth "
        "of the figure, and above half of it the column measures mostly the bracket. The bracket's cost "
        "moves with the host's load: the null cells ranged from %s to %s ticks in these runs. As a "
        "check from the report itself, its smallest median cell of the 250 column, the bracket "
        "plus 249 bytes of the fastest kernel there, is %s ticks in the 32-bit build and %s in the "
        "64-bit build." % (
            fmt_count(ctx["brackets"]["linux-x86"]), 1e6 * ctx["brackets"]["linux-x86"] / ctx["tsc_hz"],
            fmt_count(ctx["brackets"]["linux-x64"]),
            100 * BRACKET_SHARE_LIMIT, fmt_count(ctx["bracket_range"][0]), fmt_count(ctx["bracket_range"][1]),
            fmt_count(smallest_cell(ctx["summaries"]["linux-x86"])),
            fmt_count(smallest_cell(ctx["summaries"]["linux-x64"]))),
        "",
    ]
    header = ["Column", "Bytes"] + ["%s %s" % (name, section)
                                    for _, name in BUILDS for section in SECTION_NAMES]
    share_rows = []
    for col, size in enumerate(SIZES):
        row = ["%d" % size, "%d" % (size - 1)]
        for build, _ in BUILDS:
            for s in range(len(SECTION_NAMES)):
                shares = ctx["shares"][build]
                if s >= len(shares) or shares[s] is None:
                    row.append("–")
                    continue
                share = shares[s][col][1]
                row.append("%.1f%%%s" % (100 * share, " (over)" if share > BRACKET_SHARE_LIMIT else ""))
        share_rows.append(row)
    out.append(markdown_table(header, share_rows, text_columns=0))
    out += [""] + ["- " + line for line in bracket_verdict(ctx["shares"])] + [""]
    out += ["## Figures", ""]
    for name, path in zip(SECTION_NAMES, SECTION_FILES):
        out += ["![%s: ticks per byte against range size](%s)" % (name, path), ""]
    out += ["The dashed grey line is the bracket alone spread over the range: where a kernel's line "
            "meets it, the cell measures the bracket rather than the kernel.", ""]
    for build, name in BUILDS:
        out += ["## %s build (%s)" % (name, build), ""]
        for s, rows in enumerate(ctx["summaries"][build]):
            out += ["### %s" % SECTION_NAMES[s], ""]
            out += section_tables(s, rows, ctx["brackets"][build])
    return "\n".join(out).rstrip("\n") + "\n"


def plot(summaries: dict[str, Summary], brackets: Mapping[str, float], runs: int, docs: str) -> list[str]:
    """One figure per section: ticks per byte against range size, 32-bit and 64-bit side by side.
    Returns the paths written."""
    import matplotlib
    matplotlib.use("svg")
    import matplotlib.pyplot as plt
    from matplotlib import ticker

    # A fixed salt for the element ids, text kept as text and no date: the same figures give
    # the same file, so regenerating changes only what the measurements changed.
    matplotlib.rcParams["svg.hashsalt"] = "crcpop"
    matplotlib.rcParams["svg.fonttype"] = "none"
    written = []
    sizes = [size - 1 for size in SIZES]
    for s, (name, filename) in enumerate(zip(SECTION_NAMES, SECTION_FILES)):
        fig, axes = plt.subplots(1, len(BUILDS), figsize=(13, 5), sharey=True)
        values = [ticks_per_byte(c["median"], size) for build, _ in BUILDS if s < len(summaries[build])
                  for _, cells in summaries[build][s] for c, size in zip(cells, SIZES)]
        for ax, (build, build_name) in zip(axes, BUILDS):
            # The scales first: setting a scale resets the tick formatters set below.
            ax.set_xscale("log")
            ax.set_yscale("log")
            rows = summaries[build][s] if s < len(summaries[build]) else []
            # A marker of its own for each line: rows that run alike lie on top of each other.
            for (label, cells), marker in zip(rows, "os^vDPX"):
                ax.plot(sizes, [ticks_per_byte(c["median"], size) for c, size in zip(cells, SIZES)],
                        marker=marker, markersize=4, label=label)
            if values:
                # The bracket's line falls far below every kernel at large sizes; the axis stops
                # a little under the fastest kernel rather than following it down.
                ax.set_ylim(bottom=min(values) / 1.5)
            else:
                ax.text(0.5, 0.5, "no rows in this section yet", transform=ax.transAxes, ha="center")
            ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: "%g" % v))
            ax.yaxis.set_minor_formatter(ticker.NullFormatter())
            ax.plot(sizes, [ticks_per_byte(brackets[build], size) for size in SIZES], color="grey",
                    linestyle="--", linewidth=1, label="bracket alone")
            ax.set_title("%s build" % build_name)
            ax.set_xlabel("bytes per call")
            ax.grid(True, which="major", linewidth=0.5, alpha=0.5)
            ax.grid(True, which="minor", linewidth=0.3, alpha=0.3)
        axes[0].set_ylabel("TSC ticks per byte (median of %d runs)" % runs)
        # Beside the plots, not on them: seven lines leave no empty corner.
        axes[-1].legend(fontsize="small", loc="upper left", bbox_to_anchor=(1.02, 1), borderaxespad=0)
        fig.suptitle("%s: ticks per byte against range size" % name)
        fig.tight_layout()
        path = os.path.join(docs, filename)
        fig.savefig(path, format="svg", metadata={"Date": None}, bbox_inches="tight")
        plt.close(fig)
        written.append(path)
    return written


def run_all(binaries: dict[str, str], bracket_binaries: dict[str, str],
            runs: int) -> tuple[dict[str, list[str]], dict[str, list[str]]]:
    """Runs the reports and the bracket program, alternating the builds run by run."""
    reports: dict[str, list[str]] = {build: [] for build, _ in BUILDS}
    bracket_runs: dict[str, list[str]] = {build: [] for build, _ in BUILDS}
    for _ in range(runs):
        for build, _ in BUILDS:
            reports[build].append(report.run([binaries[build]]))
            bracket_runs[build].append(report.run([bracket_binaries[build]]))
    return reports, bracket_runs


def swept_kernels(binary: str, patterns: Optional[str] = None) -> str:
    """The --kernels of the sweeps: every entry (or those the patterns match) but the copies,
    which bench/copy_table.py times against memcpy on sizes of their own."""
    selection = ["--kernels", patterns] if patterns else []
    try:
        listed = json.loads(proc.output([binary, "--list", "--format", "json"] + selection))
    except (proc.RunFailed, ValueError) as e:
        raise BenchError(str(e)) from None
    return ",".join(k["id"] for k in listed["kernels"] if k["op"] != "copy")


def sweep_once(binary: str, cpu: int, keep: str, args: Sequence[str]) -> SweepRun:
    """One sweep of every kernel but the copies, read back; its context, aggregates and (with
    several repetitions) the repetitions' entries are kept in the file `keep` (in the sweep's
    layout, which plot_sweep.py and compare.py read) for a second look."""
    args = list(args)
    patterns = None
    if "--kernels" in args:  # a sweep of some kernels (the large sizes'): its patterns, less the copies
        at = args.index("--kernels")
        patterns = args[at + 1]
        del args[at:at + 2]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "run.json")
        try:
            proc.output([binary] + args + ["--kernels", swept_kernels(binary, patterns), "--cpu", str(cpu),
                                           "--output", out])
        except proc.RunFailed as e:
            raise BenchError(str(e)) from None
        doc = sweep_json.load(out)
    run = sweep_summary.load_run(doc)
    if run["repetitions"] <= 1:
        doc["benchmarks"] = list(sweep_json.aggregates(doc, offset=None))  # a run's samples are many
    with open(keep, "w") as f:
        json.dump(doc, f)
    return run


def report_probe(build: str, i: int, run: SweepRun) -> None:
    p = sweep_summary.probe(run)
    if p and (p[0] < p[2] or p[1] < p[2]):
        print("  %s run %d: the throughput probe gave %.2f additions per cycle at start, %.2f at the end "
              "(under %.1f): the core was shared, its throughput figures are low"
              % (build, i, p[0], p[1], p[2]), flush=True)


def run_sweeps(binaries: dict[str, str], runs: int, cpu: int, keep_dir: str,
               repetitions: int) -> tuple[dict[str, list[SweepRun]], float]:
    """Sweeps both builds, alternating run by run, each run interleaving its repetitions:
    {build: [run, ...]} and the seconds taken."""
    os.makedirs(keep_dir, exist_ok=True)
    out: dict[str, list[SweepRun]] = {build: [] for build in binaries}
    started = time.monotonic()
    for i in range(runs):
        for build, binary in binaries.items():
            print("  sweep %d of %d, %s, %d repetitions interleaved" % (i + 1, runs, build, repetitions),
                  flush=True)
            run = sweep_once(binary, cpu, os.path.join(keep_dir, "%s-%d.json" % (build, i + 1)),
                             sweep_summary.interleaved_args(repetitions))
            print("  sweep %d of %d, %s, %s, %d repetitions interleaved" % (
                i + 1, runs, build, sweep_summary.LARGE_SIZE_LIST, repetitions), flush=True)
            large = sweep_summary.interleaved_args(repetitions, large=True)
            run = sweep_summary.merged(run, sweep_once(binary, cpu, os.path.join(
                keep_dir, "%s-%d-large.json" % (build, i + 1)), large))
            for kernel, size in run["unresolved"]:
                print("  %s at %s: median below the counter's resolution, left out" % (
                    kernel, fmt_size(size)), flush=True)
            report_probe(build, i + 1, run)
            out[build].append(run)
    return out, time.monotonic() - started


def run_sequential(binary: str, runs: int, cpu: int, keep_dir: str) -> list[SweepRun]:
    """Sweeps of one repetition each, cell after cell, one after another: what the interleaved
    repetitions are held against."""
    out = []
    for i in range(runs):
        print("  sequential sweep %d of %d, linux-x64" % (i + 1, runs), flush=True)
        run = sweep_once(binary, cpu, os.path.join(keep_dir, "linux-x64-sequential-%d.json" % (i + 1)),
                         sweep_summary.SWEEP_ARGS)
        report_probe("linux-x64 sequential", i + 1, run)
        out.append(run)
    return out


def sweep_context(sweeps: dict[str, list[SweepRun]], cpu: int, runs: int, seconds: float) -> Context:
    """What the document says of the sweeps: the x86-64 build's context, the counter's rate and
    cycles per tick over every sweep, and the pinned processor's siblings."""
    contexts = [r["context"] for build_runs in sweeps.values() for r in build_runs]
    siblings = None
    try:
        with open("/sys/devices/system/cpu/cpu%d/topology/thread_siblings_list" % cpu) as f:
            siblings = f.read().strip()
    except OSError:
        pass
    return {
        "sweeps": sweeps, "sweep_context": sweeps["linux-x64"][0]["context"], "siblings": siblings,
        "sweep_tsc_hz": statistics.median(float(c["tsc_hz"]) for c in contexts),
        "cycles_per_tick": sweep_summary.spread([float(c["cycles_per_tick"]) for c in contexts]),
        "sweep_runs": runs, "sweep_seconds": seconds,
    }


def main(argv: list[str]) -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--x86", default=os.path.join(root, "build", "linux-x86"))
    parser.add_argument("--x64", default=os.path.join(root, "build", "linux-x64"))
    parser.add_argument("--docs", default=os.path.join(root, "docs"))
    parser.add_argument("--sweep-runs", type=int, default=SWEEP_RUNS,
                        help="interleaved sweeps per build")
    parser.add_argument("--sweep-repetitions", type=int, default=sweep_summary.SWEEP_REPETITIONS,
                        help="repetitions of each cell in a sweep")
    parser.add_argument("--sweep-sequential", type=int, default=SWEEP_SEQUENTIAL,
                        help="sequential one-repetition sweeps of the x86-64 build (0: none)")
    parser.add_argument("--sweep-cpu", type=int, default=SWEEP_CPU,
                        help="the logical processor the sweeps and the library's table are pinned to")
    parser.add_argument("--library-runs", type=int, default=11,
                        help="interleaved repetitions of the library's table at each size (0: none)")
    parser.add_argument("--headline-repetitions", type=int, default=headline.REPETITIONS,
                        help="paired repetitions of the opening screen's run per build (0: none)")
    args = parser.parse_args(argv[1:])
    if args.runs < 1 or args.sweep_runs < 1 or args.sweep_repetitions < 1 or args.sweep_sequential < 0:
        parser.error("--runs, --sweep-runs and --sweep-repetitions take at least 1, --sweep-sequential 0")
    dirs = {"linux-x86": args.x86, "linux-x64": args.x64}
    binaries = {build: os.path.join(d, "crcpop") for build, d in dirs.items()}
    bracket_binaries = {build: os.path.join(d, "bench", "bench_bracket") for build, d in dirs.items()}
    sweep_binaries = {build: os.path.join(dirs[build], "src", "sweep", "crcpop-sweep")
                      for build, _ in sweep_summary.BUILDS}
    keep_dir = os.path.join(root, "build", "bench-sweeps")

    print("sweeping every kernel %d time(s) per build, %d repetitions interleaved, pinned to logical "
          "processor %d..." % (args.sweep_runs, args.sweep_repetitions, args.sweep_cpu))
    try:
        sweeps, sweep_seconds = run_sweeps(sweep_binaries, args.sweep_runs, args.sweep_cpu, keep_dir,
                                           args.sweep_repetitions)
        sequential = run_sequential(sweep_binaries["linux-x64"], args.sweep_sequential, args.sweep_cpu,
                                    keep_dir)
        sweep_summary.check_results(dict(sweeps, sequential=sequential))
    except (BenchError, sweep_summary.SweepError, OSError, ValueError, KeyError) as e:
        sys.exit("make bench: %s" % e)
    sweep = sweep_context(sweeps, args.sweep_cpu, args.sweep_runs, sweep_seconds)
    sweep["sequential"] = sequential

    load_before = load_average()
    print("running each report %d times, 32-bit and 64-bit alternating..." % args.runs)
    started = time.monotonic()
    reports, bracket_runs = run_all(binaries, bracket_binaries, args.runs)
    seconds = time.monotonic() - started
    load_after = load_average()

    try:
        for texts in reports.values():
            for text in texts:
                check_header(text)
                check_columns_agree(text)
        check_repeats(reports)
        summaries = {build: summarise(texts) for build, texts in reports.items()}
        brackets = {build: bracket_ticks(texts) for build, texts in bracket_runs.items()}
        every_bracket = [count for texts in bracket_runs.values() for count in bracket_cells(texts)]
    except (BenchError, ValueError) as e:
        sys.exit("make bench: %s" % e)
    shares = {build: [bracket_shares(rows, brackets[build]) for rows in summaries[build]]
              for build, _ in BUILDS}
    targets = target_comparison(summaries["linux-x86"])

    # The library against the kernels it may serve, on the sweeps' processor: its goal is one of
    # the sweep part's, and its table a section of the document.
    library_section, library = "", {}
    if args.library_runs > 0:
        started = time.monotonic()
        os.chdir(root)
        builds = []
        for build, label in library_table.BUILDS:
            print("timing the library's dispatch, %s: %d interleaved repetitions at each size of %s, logical "
                  "processor %d..." % (build, args.library_runs, library_table.SIZES, args.sweep_cpu),
                  flush=True)
            timed = library_table.measure(build, args.library_runs, args.sweep_cpu)
            if timed is None:
                continue
            catalogue, cells, lib_context, choices = timed
            library[build] = library_table.summarise(catalogue, cells, library_table.BOUNDS[build])
            builds.append((label, library[build], choices, lib_context, len(cells),
                           library_table.BOUNDS[build]))
        library_section = library_table.render(builds) if builds else ""
        print("  in %.0f s" % (time.monotonic() - started), flush=True)
    sweep["library"], sweep["library_bounds"] = library, library_table.BOUNDS
    # The opening screen: the library, ISA-L and the read ceiling in one paired run per build, on
    # the sweeps' processor too.
    headline_runs = []
    if args.headline_repetitions > 0:
        started = time.monotonic()
        os.chdir(root)
        for build, label in headline.BUILDS:
            print("the opening screen, %s: %d paired repetitions, logical processor %d..." % (
                build, args.headline_repetitions, args.sweep_cpu), flush=True)
            run = headline.measure(build, args.headline_repetitions, args.sweep_cpu)
            if run is not None:
                headline_runs.append((label, build, run))
        print("  in %.0f s" % (time.monotonic() - started), flush=True)
    cpu = cpu_info()
    sweep_ctx = sweep["sweep_context"]
    ctx = {
        "runs": args.runs, "cpu": cpu, "brand": sweep_ctx["brand"], "nproc": sweep_ctx["num_cpus"],
        # The sweeps measure the counter's rate against CLOCK_MONOTONIC_RAW themselves.
        "tsc_hz": sweep["sweep_tsc_hz"], "tsc_runs": 2 * args.sweep_runs,
        "kernel_tsc": kernel_log_tsc(), "kernel": command_line(["uname", "-r"]),
        "compiler": command_line(["g++", "--version"]).split("\n")[0],
        "revision": revision(root),
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "seconds": seconds, "load_before": load_before, "load_after": load_after,
        "spread": largest_spread(summaries),
        "summaries": summaries, "brackets": brackets,
        "bracket_range": (min(every_bracket), max(every_bracket)), "shares": shares, "targets": targets,
        "missing": missing_targets(summaries["linux-x86"]),
        "sweep": sweep,
    }

    os.makedirs(args.docs, exist_ok=True)
    doc = os.path.join(args.docs, "performance.md")
    old = ""
    if os.path.exists(doc):
        with open(doc) as f:
            old = f.read()
    with open(doc, "w") as f:
        f.write(render(ctx))
    if library_section:
        tables.write_section(doc, library_section, library_table.BEGIN, library_table.END)
    figures = headline.write(headline_runs, args.docs)[1:] if headline_runs else []
    # The parts by hand go last, after the library's section too.
    with open(doc) as f:
        new = f.read()
    with open(doc, "w") as f:
        f.write(carry_over_by_hand(old, new))
    figures += plot(summaries, brackets, args.runs, args.docs)
    figures += sweep_summary.plot(sweeps, args.docs)
    figures += sweep_summary.plot_goals(sweeps, library, args.docs)

    print("every run printed the same results (%d runs of each build)" % args.runs)
    print("TSC %.3f MHz; bracket %s ticks (32-bit), %s ticks (64-bit)" % (
        ctx["tsc_hz"] / 1e6, fmt_count(brackets["linux-x86"]), fmt_count(brackets["linux-x64"])))
    for line in bracket_verdict(shares):
        print(line)
    print()
    print("32-bit, 1 MiB column, ticks per byte:")
    print("%-17s %-15s %9s %9s %9s  %s" % ("section", "kernel", "measured", "target", "diff", "within 10%"))
    for s, label, measured, target, diff, within in targets:
        print("%-17s %-15s %9s %9s %+8.1f%%  %s" % (
            SECTION_NAMES[s], label, fmt_tpb(measured), fmt_tpb(target), diff, "yes" if within else "no"))
    if ctx["missing"]:
        print("not in the report yet: %s" % ", ".join(
            "%s %s" % (SECTION_NAMES[s], label) for s, label in ctx["missing"]))
    print()
    print("goals of the sweeps (medians over %d repetitions of %d run(s)):" % (
        args.sweep_repetitions, args.sweep_runs))
    for line in sweep_summary.goal_lines(sweeps, library):
        print("  " + line)
    for size, a, ra, b, rb, met in sweep_summary.interleaving_rows(sweeps["linux-x64"], sequential):
        print("  crcpop_crc32c / ISA-L at %s: spread %s interleaved, %s over sequential runs: %s" % (
            fmt_size(size), sweep_summary.fmt_percent(ra), sweep_summary.fmt_percent(rb),
            "met" if met else "missed"))
    shared = sweep_summary.shared_core_runs(dict(sweeps, sequential=sequential))
    print("  runs on a shared core (throughput probe): %s" % (
        ", ".join("%s run %d" % (b, i) for b, i, _, _ in shared) or "none"))
    # crcpop-sum on a file in the page cache and from a pipe: a section of its own.
    sum_bench.run(args.docs)
    print()
    print("wrote %s" % os.path.relpath(doc))
    for path in figures:
        print("wrote %s" % os.path.relpath(path))


if __name__ == "__main__":
    main(sys.argv)
