#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The goals of crcpop_crc32c and crcpop_popcount on this machine, for `make bench`.

crcpop-sweep times, in one paired run of the x86-64 build (the kernels of a size one sample after
another, in an order drawn per repetition, the repetitions interleaved), pinned to one logical
processor: the library's two entry points, every other CRC-32C kernel of the catalogue and its
peers, every other population count the library may serve and its peers, the read variants and
the empty calls. Every figure is from that run's medians:

  - up to 4160 B, core cycles per call above the empty call of the same form (the library's entry
    above the sweep's empty library call, a kernel above the empty kernel), paired;
  - at 16 KiB (CRC-32C up to 16 MiB), bytes per core cycle of the whole call;
  - beyond, the speed as a share of the read ceiling (the fastest read variant at that size) and,
    for the count, of the fastest other population count.

Two more paired runs hold each entry point against its competitors on a fine grid of sizes
(GRID), one ratio of samples side by side per size; the worst ratio and its size are shown.

  goals_table.py [--cpu N] [--repetitions 7] [--budget S] [--grid SIZES] [--docs DIR] [--keep DIR]
  goals_table.py --from GOALS.json CRC-GRID.json COUNT-GRID.json [--docs DIR]

The section sits between two marker lines of DIR/performance.md and replaces an earlier one. Run
by hand, it wants scripts/ and bench/ on PYTHONPATH, as bench/run.sh sets them.
"""
import argparse
import json
import os
import sys
from dataclasses import dataclass
from typing import Dict, List, Optional, Sequence, Tuple

import headline
import library_table
from crcpop_tools import proc, sweep_json, tables
from crcpop_tools.sizes import fmt_size
from crcpop_tools.tables import markdown_table

BEGIN = "<!-- goals table: bench/goals_table.py -->"
END = "<!-- end of the goals table -->"
# Where a document without the section gets it: before the part by hand on what bounds the goals.
BEFORE = "\n<!-- by hand: what bounds the goals missed"
BUILD = "linux-x64"
CRC, COUNT = headline.LIBRARY["crc32c"], headline.LIBRARY["popcount"]
KIB, MIB = 1 << 10, 1 << 20
REPETITIONS = 7
BUDGET = 0.01
# Every size from 1 B to 63 B, eight per doubling to 8 KiB, two per doubling to 256 MiB: about
# 150 sizes, each once.
GRID = "1..63+1,64..8K/8,16K..256M/2"
# A figure at its goal's very edge meets it: the tolerance takes in the rounding of the
# divisions that give bytes per cycle and shares.
EDGE = 1e-9
NAMES = {headline.ISAL: "ISA-L", "crc32c_hw64": "CRC32 loop", "peer_boost_crc32c": "Boost"}

# Goal kinds: cycles above the empty call (at most), bytes per cycle (at least), a share of
# the read ceiling (at least), and shares of the fastest other and of the read ceiling (at least).
CYCLES, BPC, READ, SHARES = "cycles", "bpc", "read", "shares"


@dataclass(frozen=True)
class Goal:
    size: int
    kind: str
    bound: float
    read_bound: float = 0.0  # SHARES: the least share of the read ceiling beside `bound`

    def text(self) -> str:
        if self.kind == CYCLES:
            return "≤ %g cycles" % self.bound
        if self.kind == BPC:
            return "≥ %g B/cycle" % self.bound
        if self.kind == READ:
            return "≥ %.2f of the read ceiling" % self.bound
        return "≥ %.2f of the other and ≥ %.2f of the read ceiling" % (self.bound, self.read_bound)


def _goals(kind: str, bounds: Sequence[Tuple[int, float]]) -> List[Goal]:
    return [Goal(size, kind, bound) for size, bound in bounds]


SHORT = (64, 128, 256, 384, 520, 1024, 1500, 4096)
CRC_GOALS = (_goals(CYCLES, list(zip(SHORT, (5.6, 10.6, 20, 19, 35, 60, 80, 155))))
             + _goals(BPC, [(16 * KIB, 31), (64 * KIB, 31), (256 * KIB, 31), (MIB, 28), (4 * MIB, 26),
                            (16 * MIB, 26)])
             + _goals(READ, [(64 * MIB, 0.97), (256 * MIB, 0.97)]))
COUNT_GOALS = (_goals(CYCLES, list(zip(SHORT + (4160,), (2.0, 3.0, 2.5, 5.0, 4.5, 6.5, 13, 34, 34))))
               + _goals(BPC, [(16 * KIB, 115)])
               + [Goal(s, SHARES, 1.00, 0.97)
                  for s in (64 * KIB, 256 * KIB, MIB, 4 * MIB, 16 * MIB, 64 * MIB, 256 * MIB)])
ENTRIES = ((CRC, "crc32c", CRC_GOALS), (COUNT, "popcount", COUNT_GOALS))


def others(catalogue: dict, op: str) -> List[str]:
    """What an entry point is held against: for CRC-32C every other kernel of the catalogue and
    every peer; for the count the kernels the library may serve and the peers (the others read
    whole words around the range, so they do not count the same bytes)."""
    runs = [k for k in catalogue["kernels"] if k["op"] == op and k["runs"] and k["owner"] != "library"]
    if op == "crc32c":
        return [k["id"] for k in runs]
    return library_table.servable(catalogue, op) + [k["id"] for k in runs if k["owner"] == "peer"]


def at_least(value: float, bound: float) -> bool:
    return value >= bound * (1 - EDGE)


def at_most(value: float, bound: float) -> bool:
    return value <= bound * (1 + EDGE)


@dataclass
class Row:
    goal: Goal
    value: Optional[float] = None        # the entry point's figure in the goal's kind (SHARES: of the other)
    read_share: Optional[float] = None   # SHARES: the entry point's share of the read ceiling
    # SHARES: p10, p90 of the other's ticks over ours, side by side
    spread: Optional[Tuple[float, float]] = None
    other: Optional[str] = None          # the fastest other at this size
    # its figure in the same kind (READ, SHARES: its share of the read ceiling)
    other_value: Optional[float] = None
    met: Optional[bool] = None           # None: not measured


def judge(doc: dict, library: str, rivals: Sequence[str], goals: Sequence[Goal]) -> List[Row]:
    """The goals' rows of one entry point from one run's medians."""
    cpt = float(sweep_json.context(doc)["cycles_per_tick"])
    ticks = sweep_json.medians(doc)
    above = {cell: float(e["cycles"]) for cell, e in sweep_json.above_empty(doc).items()}
    rows = []
    for goal in goals:
        size, row = goal.size, Row(goal)
        rows.append(row)
        if goal.kind == CYCLES:
            timed = sorted((above[(k, size)], k) for k in rivals if (k, size) in above)
            if timed:
                row.other_value, row.other = timed[0]
            if (library, size) in above:
                row.value = above[(library, size)]
                row.met = at_most(row.value, goal.bound)
            continue
        best = headline.fastest(ticks, rivals, size)
        if best:
            row.other = best[0]
        lib = ticks.get((library, size))
        if goal.kind == BPC:
            if best:
                row.other_value = size / (best[1] * cpt)
            if lib:
                row.value = size / (lib * cpt)
                row.met = at_least(row.value, goal.bound)
            continue
        read = headline.read_ceiling(ticks, size)
        if read and best:
            row.other_value = read[1] / best[1]
        if not (lib and read):
            continue
        if goal.kind == READ:
            row.value = read[1] / lib
            row.met = at_least(row.value, goal.bound)
        elif best:
            row.value, row.read_share = best[1] / lib, read[1] / lib
            row.spread = headline.pair_spread(doc, best[0], library, size)
            row.met = at_least(row.value, goal.bound) and at_least(row.read_share, goal.read_bound)
    return rows


@dataclass
class Worst:
    size: int
    kernel: str
    ratio: float  # the entry point's ticks over the kernel's, samples side by side (median)
    p10: float
    p90: float
    sizes: int    # sizes of the grid judged
    lost: int     # sizes where the goal was missed


def worst_on_grid(doc: dict, library: str, strict: bool) -> Optional[Worst]:
    """The entry point against every kernel it was paired with on the grid (the run's baseline):
    at each size its ticks over the fastest one's there, and the size where that is largest.
    strict: it must be faster there (ratio below 1), else at least as fast (at most 1)."""
    by_size: Dict[int, Tuple[float, str, float, float]] = {}
    for (kernel, size), p in sweep_json.pairs_against(doc, library).items():
        if p["ratio"] <= 0:
            continue
        # The pair gives the kernel's ticks over the library's; turned round, p90 becomes p10.
        mine = (1 / p["ratio"], kernel, 1 / p["ratio_p90"] if p["ratio_p90"] > 0 else 0.0,
                1 / p["ratio_p10"] if p["ratio_p10"] > 0 else 0.0)
        if size not in by_size or mine[0] > by_size[size][0]:
            by_size[size] = mine
    if not by_size:
        return None
    lost = sum(1 for r in by_size.values() if (r[0] >= 1 if strict else not at_most(r[0], 1.0)))
    size = max(by_size, key=lambda s: by_size[s][0])
    ratio, kernel, p10, p90 = by_size[size]
    return Worst(size, kernel, ratio, p10, p90, len(by_size), lost)


def fmt_num(value: Optional[float], digits: int = 2) -> str:
    return "-" if value is None else "%.*f" % (digits, value)


def fmt_value(row: Row) -> str:
    if row.value is None:
        return "-"
    kind = row.goal.kind
    if kind == CYCLES:
        return "%s cycles" % fmt_num(row.value)
    if kind == BPC:
        return "%s B/cycle" % fmt_num(row.value)
    if kind == READ:
        return "%s of the read ceiling" % fmt_num(row.value, 3)
    spread = " (paired %.3f–%.3f)" % row.spread if row.spread else ""
    return "%s of the other%s, %s of the read ceiling" % (fmt_num(row.value, 3), spread,
                                                          fmt_num(row.read_share, 3))


def fmt_other(row: Row) -> str:
    if row.other is None:
        return "-"
    which = NAMES.get(row.other, "`%s`" % row.other)
    if row.other_value is None:
        return which
    unit = {CYCLES: " cycles", BPC: " B/cycle"}.get(row.goal.kind, " of the read ceiling")
    digits = 2 if row.goal.kind in (CYCLES, BPC) else 3
    return "%s%s (%s)" % (fmt_num(row.other_value, digits), unit, which)


def fmt_verdict(met: Optional[bool]) -> str:
    return "-" if met is None else "met" if met else "**missed**"


def grid_line(grid: Optional[dict], library: str, against: str, strict: bool) -> str:
    """The entry point against `against` on the grid: the goal, its verdict and the worst size."""
    worst = worst_on_grid(grid, library, strict) if grid is not None else None
    if grid is None or worst is None:
        return "`%s` against %s on the grid: not measured." % (library, against)
    ctx = sweep_json.context(grid)
    sizes = sorted({s for _, s in sweep_json.pairs_against(grid, library)})
    goal = "faster" if strict else "at least as fast"
    verdict = "Met" if worst.lost == 0 else "**Missed**"
    return ("`%s` against %s on a grid of %d sizes from %s to %s (`%s`; %d paired repetitions, %.0f s); "
            "goal: %s at every size. %s: %s at %d of %d sizes. The worst size: %s, where its ticks over "
            "`%s`'s are %.3f (samples side by side, p10–p90 %.3f–%.3f)." % (
                library, against, len(sizes), fmt_size(sizes[0]), fmt_size(sizes[-1]), ctx.get("sizes", "?"),
                int(ctx.get("repetitions", 1)), float(ctx.get("run_time_s", 0)), goal, verdict, goal,
                worst.sizes - worst.lost, worst.sizes, fmt_size(worst.size), worst.kernel, worst.ratio,
                worst.p10, worst.p90))


def render(goals_doc: dict, catalogue: dict, crc_grid: Optional[dict], count_grid: Optional[dict]) -> str:
    ctx = sweep_json.context(goals_doc)
    lines = [BEGIN, "## The kernels' goals on this machine", "",
             "`crcpop_crc32c` and `crcpop_popcount` as a user links them (x86-64 build, static library) "
             "against the fastest other implementation at each size, from one `crcpop-sweep --paired --empty "
             "--interleave` run on logical processor %s: medians of %d repetitions, %.3f core cycles per "
             "tick (measured by the sweep), %.0f s. Up to 4160 B the figure is core cycles per call above "
             "the empty call of the same form (the library's entry above the sweep's empty library call, the "
             "others above the empty kernel), paired; from 16 KiB bytes per core cycle of the whole call; "
             "beyond, shares of speed: of the read ceiling (the fastest read variant of the run at that "
             "size) and, for the count, of the fastest other count (with the p10–p90 of the two's ticks "
             "taken side by side). The others are, for CRC-32C, every kernel of the catalogue and the peers; "
             "for the count, the kernels the library may serve and the peers. A figure at its goal's edge "
             "meets it. Written by "
             "`bench/goals_table.py`." % (ctx.get("cpu", "?"), int(ctx.get("repetitions", 1)),
                                          float(ctx.get("cycles_per_tick", 0)),
                                          float(ctx.get("run_time_s", 0))),
             ""]
    grids = {CRC: (crc_grid, "ISA-L's `crc32_iscsi`", True),
             COUNT: (count_grid, "every other count it may serve and the peers (the fastest at each size)",
                     False)}
    for library, op, goals in ENTRIES:
        rows = judge(goals_doc, library, others(catalogue, op), goals)
        judged = [r for r in rows if r.met is not None]
        lines += ["### `%s`" % library, "",
                  "Goals met at %d of %d sizes." % (sum(1 for r in judged if r.met), len(rows)), ""]
        cells = [[fmt_size(r.goal.size), fmt_value(r), fmt_other(r), r.goal.text(), fmt_verdict(r.met)]
                 for r in rows]
        lines += [markdown_table(["size", "`%s`" % library, "fastest other (which)", "goal", "verdict"],
                                 cells, text_columns=(0, 1, 2, 3), centred_columns=(4,)), ""]
        grid, against, strict = grids[library]
        lines += [grid_line(grid, library, against, strict), ""]
    lines.append(END)
    return "\n".join(lines) + "\n"


def measure(cpu: int, repetitions: int, budget: float, grid: str,
            keep: Optional[str]) -> Optional[Tuple[dict, dict, dict, dict]]:
    """The goals' run and the two grid runs of the x86-64 build, with its catalogue; None without it."""
    sweep = headline.sweep_of(BUILD)
    if not os.path.exists(sweep):
        return None
    catalogue = json.loads(proc.output_or_exit([sweep, "--list", "--format", "json"]))
    crc, count = others(catalogue, "crc32c"), others(catalogue, "popcount")
    reads = [k["id"] for k in catalogue["kernels"] if k["op"] == "read" and k["runs"]]
    sizes = sorted({g.size for _, _, goals in ENTRIES for g in goals})
    print("goals table: %s, %d paired repetitions on logical processor %d" % (BUILD, repetitions, cpu),
          flush=True)
    goals_doc = headline.paired_sweep(sweep, [CRC, COUNT] + crc + count + reads, ",".join(map(str, sizes)),
                                      repetitions, cpu, budget)
    print("goals table: the grid %s, %d paired repetitions" % (grid, repetitions), flush=True)
    crc_grid = headline.paired_sweep(sweep, [CRC, headline.ISAL], grid, repetitions, cpu, budget,
                                     baseline=CRC, empty=False)
    count_grid = headline.paired_sweep(sweep, [COUNT] + count, grid, repetitions, cpu, budget, baseline=COUNT,
                                       empty=False)
    for doc in (crc_grid, count_grid):
        doc["context"]["sizes"] = grid
    goals_doc["catalogue"] = catalogue
    if keep:
        os.makedirs(keep, exist_ok=True)
        for name, doc in (("goals", goals_doc), ("crc-grid", crc_grid), ("count-grid", count_grid)):
            with open(os.path.join(keep, "%s.json" % name), "w") as f:
                json.dump(doc, f)
    return goals_doc, catalogue, crc_grid, count_grid


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--repetitions", type=int, default=REPETITIONS)
    parser.add_argument("--budget", type=float, default=BUDGET,
                        help="seconds of samples per cell and repetition")
    parser.add_argument("--grid", default=GRID, help="the sizes of the grid runs, as crcpop-sweep's --sizes")
    parser.add_argument("--docs", default="docs")
    parser.add_argument("--keep", help="a folder to keep the three runs in (goals.json holds the catalogue)")
    parser.add_argument("--from", dest="inputs", nargs=3,
                        metavar=("GOALS.json", "CRC-GRID.json", "COUNT-GRID.json"),
                        help="earlier runs kept with --keep instead of measuring")
    args = parser.parse_args(argv)
    if args.inputs:
        goals_doc, crc_grid, count_grid = (sweep_json.load(p) for p in args.inputs)
        catalogue = goals_doc.get("catalogue", {"kernels": []})
    else:
        os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
        measured = measure(args.cpu, args.repetitions, args.budget, args.grid, args.keep)
        if measured is None:
            print("goals table: no %s build with crcpop-sweep; the section is left as it was" % BUILD)
            return 0
        goals_doc, catalogue, crc_grid, count_grid = measured
    section = render(goals_doc, catalogue, crc_grid, count_grid)
    tables.write_section(os.path.join(args.docs, "performance.md"), section, BEGIN, END, before=BEFORE)
    print(section)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
