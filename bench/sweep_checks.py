#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The checks of crcpop-sweep's measuring method on this machine, as a Markdown section.

- the default bracket (rdtscp) and the counter step, against CPUID's bracket;
- crc32c_hw in --mode call from 4 KiB up: 0.75 cycles per byte within 5% (one chain of CRC32
  instructions, 3 cycles per 4 bytes), which holds only if ticks, the bracket subtraction and
  cycles per tick are all right;
- --mode chain: crc32c_hw64 at 4 KiB, 0.375 cycles per byte within 5% (3 cycles per 8 bytes),
  and crc32c_fused at 16 KiB within 5% of its batch figure, both from interleaved repetitions;
- --timer cpuid --mode call --offset 9 at the report's sizes less one, the bracket added back,
  against the report's fewest ticks, in the cells where the bracket is under 10% of the cell;
- the default run (every kernel, 16..64M): its wall time and the run time it reports, and
  its plot (docs/sweep-default.svg).

Every process runs under `taskset -c CPU` (default: the last logical processor this process may
use), so the sweep and the report are pinned to the same one.

Usage: sweep_checks.py [--build DIR] [--runs N] [--cpu N] [--out FILE]
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time
from typing import Any, Sequence, TypeVar

import plot_sweep
import report  # the report's own parser and row table
from crcpop_tools import proc, sweep_json
from crcpop_tools.tables import markdown_table

HERE = os.path.dirname(os.path.abspath(__file__))
REPORT_BYTES = [size - 1 for size in report.SIZES]
PIN: list[str] = []  # taskset -c CPU, set by main

Doc = dict[str, Any]  # a sweep's JSON document
Cell = tuple[str, int]  # (kernel, size)
# (timer, median bracket, fewest, most, counter step, a run's median bracket)
BracketRow = tuple[str, float, float, float, float, float]
# (what, figure, goal, within 5%)
ChainRow = tuple[str, float, float, bool]
# The report's cells, the sweep's with the bracket added back, the bracket, each kernel's op, runs
Comparison = tuple[dict[Cell, float], dict[Cell, float], float, dict[str, str], int]
# Wall seconds of each run, the run time each reports, kernels, sizes
WallRun = tuple[list[float], list[float], int, int]
K = TypeVar("K")


def output_of(command: list[str]) -> str:
    return proc.output(PIN + command)


def sweep_run(sweep: str, args: list[str]) -> Doc:
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "run.json")
        proc.output(PIN + [sweep] + args + ["--format", "json", "--output", out])
        return sweep_json.load(out)


def medians(runs: list[dict[K, float]]) -> dict[K, float]:
    """{name: median over runs} of each run's {name: value}."""
    keys = runs[0].keys()
    return {k: statistics.median(r[k] for r in runs) for k in keys}


def aggregates(doc: Doc, which: str) -> dict[Cell, dict[str, Any]]:
    return {sweep_json.cell(b): b for b in sweep_json.aggregates(doc, which, offset=None)}


def bracket_and_step(sweep: str, runs: int) -> list[BracketRow]:
    rows = []
    for timer in ("rdtscp", "cpuid"):
        ctxs = [sweep_run(sweep, ["--kernels", "crc32c_hw", "--sizes", "64", "--samples", "3",
                                  "--timer", timer])["context"] for _ in range(runs)]
        rows.append((timer, statistics.median(c["bracket_ticks"] for c in ctxs),
                     min(c["bracket_ticks"] for c in ctxs), max(c["bracket_ticks"] for c in ctxs),
                     statistics.median(c["counter_step"] for c in ctxs),
                     statistics.median(c.get("bracket_median_ticks", 0) for c in ctxs)))
    return rows


CHAIN_REPETITIONS = 11


def chained(sweep: str) -> list[ChainRow]:
    """The chain goals: [(what, figure, goal, within)] from interleaved repetitions, or [] where
    the build lacks the kernels (the 32-bit builds have no crc32c_hw64)."""
    listed = {k["id"] for k in json.loads(output_of([sweep, "--list", "--format", "json"]))["kernels"]
              if k["runs"] and k.get("register_form")}
    reps = ["--repetitions", str(CHAIN_REPETITIONS), "--interleave"]
    rows: list[ChainRow] = []
    if "crc32c_hw64" in listed:
        doc = sweep_run(sweep, ["--kernels", "crc32c_hw64", "--mode", "chain", "--sizes", "4K"] + reps)
        cpb = aggregates(doc, "median")[("crc32c_hw64", 4096)]["cycles_per_byte"]
        rows.append(("`crc32c_hw64 --mode chain` at 4 KiB, cycles per byte", cpb, 0.375,
                     abs(cpb / 0.375 - 1) <= 0.05))
    if "crc32c_fused" in listed:
        args = ["--kernels", "crc32c_fused", "--sizes", "16K"] + reps
        chain = aggregates(sweep_run(sweep, args + ["--mode", "chain"]), "median")[("crc32c_fused", 16384)]
        batch = aggregates(sweep_run(sweep, args + ["--mode", "batch"]), "median")[("crc32c_fused", 16384)]
        ratio = chain["ticks_per_byte"] / batch["ticks_per_byte"]
        rows.append(("`crc32c_fused --mode chain` at 16 KiB over its batch figure (%.4f against %.4f ticks "
                     "per byte)" % (chain["ticks_per_byte"], batch["ticks_per_byte"]), ratio, 1.0,
                     abs(ratio - 1) <= 0.05))
    return rows


def hw_cycles_per_byte(sweep: str, runs: int) -> tuple[dict[int, float], float]:
    docs = [sweep_run(sweep, ["--kernels", "crc32c_hw", "--mode", "call", "--sizes", "4K..64M",
                              "--budget", "1"])
            for _ in range(runs)]
    per_run = [{size: b["cycles_per_byte"] for (k, size), b in aggregates(d, "median").items()} for d in docs]
    cpt = statistics.median(d["context"]["cycles_per_tick"] for d in docs)
    return medians(per_run), cpt


def report_against_sweep(sweep: str, crcpop: str, runs: int) -> Comparison:
    catalogue = json.loads(output_of([sweep, "--list", "--format", "json"]))["kernels"]
    by_label: dict[tuple[str, str], str] = {}
    for k in catalogue:
        if k.get("report_label"):
            by_label[(k["op"], k["report_label"])] = k["id"]
    report_runs: list[dict[Cell, float]] = []
    sweep_runs: list[dict[Cell, float]] = []
    brackets: list[float] = []
    sizes = ",".join(str(n) for n in REPORT_BYTES)
    for _ in range(runs):
        text = output_of([crcpop])
        cells: dict[Cell, float] = {}
        for op, rows in zip(("crc32c", "popcount"), report.sections(text)):
            for label, row in rows:
                for size, (cycles, _) in zip(REPORT_BYTES, row):
                    cells[(by_label[(op, label)], size)] = cycles
        report_runs.append(cells)
        # The fewest of 20 calls, as the report takes.
        doc = sweep_run(sweep, ["--kernels", ",".join(sorted({k for k, _ in cells})), "--timer", "cpuid",
                                "--mode", "call", "--offset", "9", "--sizes", sizes, "--samples", "20"])
        bracket = doc["context"]["bracket_ticks"]
        brackets.append(bracket)
        tsc_hz = doc["context"]["tsc_hz"]
        fewest: dict[Cell, float] = {}
        for (kernel, size), b in aggregates(doc, "min").items():
            fewest[(kernel, size)] = b["real_time"] * tsc_hz / 1e9 + bracket
        sweep_runs.append(fewest)
    ops = {k["id"]: k["op"] for k in catalogue}
    return medians(report_runs), medians(sweep_runs), statistics.median(brackets), ops, runs


def default_run(sweep: str, runs: int, plot: str) -> WallRun:
    """(wall seconds of each run, the run time each reports, kernels, sizes); the last run drawn
    by plot_sweep.py into plot."""
    walls: list[float] = []
    reported: list[float] = []
    for _ in range(runs):
        start = time.monotonic()
        doc = sweep_run(sweep, [])
        walls.append(time.monotonic() - start)
        reported.append(doc["context"]["run_time_s"])
    plot_sweep.draw(doc, plot)
    return (walls, reported, len({b["kernel"] for b in doc["benchmarks"]}),
            len({b["size"] for b in doc["benchmarks"]}))


def render(build: str, cpu: int, runs: int, brackets: list[BracketRow], hw: dict[int, float], hw_cpt: float,
           cmp_: Comparison, wall: WallRun, chains: Sequence[ChainRow] = ()) -> str:
    out = ["## crcpop-sweep: the measuring method checked", "",
           "Written by `make bench` (bench/sweep_checks.py) from the %s build, every process pinned to "
           "logical processor %d with taskset; medians of %d runs unless said otherwise."
           % (os.path.basename(build), cpu, runs), "",
           "### The bracket and the counter's step", "",
           markdown_table(["Timer", "Bracket, median over the runs (ticks)", "Fewest – most over the runs",
                           "A run's median bracket (ticks)", "Counter step (ticks)"],
                          [[timer, "%.0f" % median, "%.0f – %.0f" % (low, high), "%.0f" % typical,
                            "%.1f" % step]
                           for timer, median, low, high, step, typical in brackets])]
    out += ["", "A run's bracket is the fewest ticks of 2,000 brackets around a call of an empty kernel "
            "(what it subtracts), shown beside their median; the step is the mean of the smallest "
            "differences between back-to-back counter reads.", "",
            "### crc32c_hw in --mode call: 0.75 cycles per byte", "",
            "Core cycles per tick (median of the runs' start-up measurement): %.3f." % hw_cpt, ""]
    all_ok, rows = True, []
    for size in sorted(hw):
        cpb = hw[size]
        off = cpb / 0.75 - 1
        ok = abs(off) <= 0.05
        all_ok &= ok
        rows.append(["%d" % size, "%.4f" % cpb, "%+.1f%%" % (100 * off), "yes" if ok else "**no**"])
    out.append(markdown_table(["Size", "Cycles per byte", "Off 0.75", "Within 5%"], rows, text_columns=0,
                              centred_columns=(3,)))
    out += ["", "Every size within 5%%: %s." % ("yes" if all_ok else "**no**"), ""]
    rep, swp, bracket, ops, runs = cmp_
    out += ["### --timer cpuid --mode call --offset 9 against the report", "",
            "Per cell: the sweep's fewest ticks of 20 samples with its CPUID bracket (%.0f ticks, median) "
            "added back, against the report's fewest ticks (median over its runs), at the report's sizes "
            "less one; %d runs of each, alternating. "
            "Held to 5%% where the bracket is under 10%% of the report's cell." % (bracket, runs), ""]
    held = met = 0
    rows = []
    for key in sorted(rep, key=lambda k: (ops[k[0]], list(ops).index(k[0]), k[1])):
        r, s = rep[key], swp[key]
        share = bracket / r
        diff = s / r - 1
        hold = share < 0.10
        ok = abs(diff) <= 0.05
        held += hold
        met += hold and ok
        rows.append([key[0], "%d" % key[1], "%.0f" % r, "%.0f" % s, "%+.1f%%" % (100 * diff),
                     "%.1f%%" % (100 * share), "yes" if hold else "",
                     ("yes" if ok else "**no**") if hold else ""])
    out.append(markdown_table(["Kernel", "Bytes", "Report", "Sweep + bracket", "Difference", "Bracket share",
                               "Held", "Within 5%"], rows, centred_columns=(6, 7)))
    out += ["", "Within 5%%: %d of the %d held cells." % (met, held), ""]
    if chains:
        out += ["### --mode chain", "",
                "Each call from the register the call before returned, so that no call overlaps the next; "
                "the median over %d interleaved repetitions." % CHAIN_REPETITIONS, "",
                markdown_table(["Figure", "Measured", "Goal", "Within 5%"],
                               [[what, "%.4f" % figure, "%.3f" % goal, "yes" if ok else "**no**"]
                                for what, figure, goal, ok in chains], centred_columns=(3,)), ""]
    walls, reported, kernels, sizes = wall
    out += ["### The default run", "",
            "`crcpop-sweep` with no options (%d kernels, %d sizes from 16 bytes to 64 MiB, 31 samples per "
            "cell within its time budget), %d runs: %.1f s wall time (median; %.1f – %.1f s); it reports "
            "%.1f s of its own. Under a minute: %s."
            % (kernels, sizes, len(walls), statistics.median(walls), min(walls), max(walls),
               statistics.median(reported), "yes" if max(walls) < 60 else "**no**"), ""]
    return "\n".join(out)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "linux-x64"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)),
                        help="the logical processor to pin every run to")
    parser.add_argument("--out", default=os.path.join(HERE, "..", "docs", "sweep-checks.md"))
    parser.add_argument("--plot", default=os.path.join(HERE, "..", "docs", "sweep-default.svg"),
                        help="where the default run's plot goes")
    args = parser.parse_args(argv)
    PIN[:] = ["taskset", "-c", str(args.cpu)]
    sweep = os.path.join(args.build, "src", "sweep", "crcpop-sweep")
    crcpop = os.path.join(args.build, "crcpop")
    try:
        brackets = bracket_and_step(sweep, args.runs)
        hw, hw_cpt = hw_cycles_per_byte(sweep, args.runs)
        cmp_ = report_against_sweep(sweep, crcpop, max(args.runs, 7))
        chains = chained(sweep)
        wall = default_run(sweep, 3, args.plot)
    except proc.RunFailed as e:
        sys.exit("sweep_checks.py: %s" % e)
    text = render(args.build, args.cpu, args.runs, brackets, hw, hw_cpt, cmp_, wall, chains)
    with open(args.out, "w") as f:
        f.write(text + "\n")
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
