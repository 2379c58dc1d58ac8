#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The copy with CRC-32C beside memcpy, for `make bench`.

crcpop-sweep times the library's crcpop_crc32c_copy, every copy kernel of ours this processor
runs, and the copy's two peers, memcpy alone and memcpy followed by crcpop_crc32c, each copying
from the sweep's buffer to a destination buffer of its own, in batch mode, pinned to one logical
processor: one process per size whose repetitions interleave all of them in a random order. The
goals are taken within each repetition, where the copy and the peers were timed moments apart,
and their median over the repetitions is what meets or misses them:

  - from 1 MiB to 256 MiB, crcpop_crc32c_copy takes at most 1.10 of memcpy's ticks, and is at
    least 1.3 times as fast as memcpy followed by crcpop_crc32c;
  - at 4 KiB and 64 KiB it is no slower than memcpy followed by crcpop_crc32c.

  copy_table.py [--runs N] [--cpu N] [--sizes 4K,64K,1M..256M] [--docs DIR]
      sweeps build/linux-x64 and build/linux-x86 and writes the section of DIR/performance.md
  copy_table.py --from BUILD RUN.json [RUN.json ...] [--from ...] [--docs DIR]
      the same from earlier sweeps (crcpop-sweep --op copy ... --format json, one per size)

The section sits between two marker lines and replaces an earlier one. Run by hand, it wants
scripts/ on PYTHONPATH, as bench/run.sh sets it.
"""
import argparse
import os
import sys
import tempfile
from typing import Dict, List, Optional, Sequence, Tuple

import table_tool
from crcpop_tools import proc, sweep_json
from crcpop_tools.sizes import fmt_size, parse_sizes
from crcpop_tools.stats import spread
from crcpop_tools.tables import markdown_table

LIBRARY = "crcpop_crc32c_copy"
MEMCPY = "peer_memcpy"
MEMCPY_CRC = "peer_memcpy_crcpop_crc32c"
BEGIN = "<!-- copy table: bench/copy_table.py -->"
END = "<!-- end of the copy table -->"
KIB, MIB = 1024, 1024 * 1024
SIZES = "4K,64K,1M..256M"
# The goals: (from, to, the most of memcpy's ticks, the least speed-up over memcpy + CRC).
LARGE = (1 * MIB, 256 * MIB, 1.10, 1.3)
SMALL = (4 * KIB, 64 * KIB)

Cells = Dict[Tuple[str, int], float]
Spread = Tuple[float, float, float]
# ("large", the most of memcpy, the least speed-up) or ("small",)
Goal = Tuple
# (size, {kernel: ticks}, copy / memcpy, (memcpy + CRC) / copy, the goal, met or None without one)
Row = Tuple[int, Dict[str, Spread], Spread, Spread, Optional[Goal], Optional[bool]]
# (label, rows, the sweep's context, repetitions, what the library serves)
Build = Tuple[str, List[Row], dict, int, str]


def goal_of(size: int) -> Optional[Goal]:
    """What the copy is held to at this size: ("large", most of memcpy, least speed-up),
    ("small",) or None."""
    low, high, most, least = LARGE
    if low <= size <= high:
        return ("large", most, least)
    if size in SMALL:
        return ("small",)
    return None


def summarise(repetitions: Sequence[Cells]) -> List[Row]:
    """Rows per size: size, {kernel: (median, low, high) ticks}, copy/memcpy and
    (memcpy + CRC)/copy as (median, low, high) over the repetitions, the goal and whether it is met."""
    rows: List[Row] = []
    sizes = sorted({s for cells in repetitions for (k, s) in cells if k == LIBRARY})
    for size in sizes:
        kernels = sorted({k for cells in repetitions for (k, s) in cells if s == size})
        ticks = {k: spread([c[(k, size)] for c in repetitions if (k, size) in c]) for k in kernels}
        both = [c for c in repetitions if all((k, size) in c for k in (LIBRARY, MEMCPY, MEMCPY_CRC))]
        if not both:
            continue
        of_memcpy = spread([c[(LIBRARY, size)] / c[(MEMCPY, size)] for c in both])
        speedup = spread([c[(MEMCPY_CRC, size)] / c[(LIBRARY, size)] for c in both])
        goal = goal_of(size)
        met: Optional[bool]
        if goal is None:
            met = None
        elif goal[0] == "large":
            met = of_memcpy[0] <= goal[1] and speedup[0] >= goal[2]
        else:
            met = speedup[0] >= 1.0
        rows.append((size, ticks, of_memcpy, speedup, goal, met))
    return rows


def fmt_ticks(t: float) -> str:
    return "%.1f" % t if t < 1000 else "{:,.0f}".format(t)


def fmt_spread(s: Spread, digits: int = 2) -> str:
    return "%.*f (%.*f to %.*f)" % (digits, s[0], digits, s[1], digits, s[2])


def fmt_goal(goal: Optional[Goal]) -> str:
    if goal is None:
        return ""
    if goal[0] == "large":
        return "at most %.2f, at least %.1f" % (goal[1], goal[2])
    return "at least 1.0"


def render_build(label: str, rows: List[Row], context: dict, runs: int, copies: str) -> List[str]:
    lines = ["### %s" % label, ""]
    if context:
        lines.append("%s, logical processor %s; %d interleaved repetitions of `crcpop-sweep --op copy "
                     "--mode batch` per size, bracket %s ticks. The library serves %s." % (
                         context.get("brand", "?"), context.get("cpu", "?"), runs,
                         fmt_ticks(float(context.get("bracket_ticks", 0))), copies or "?"))
        lines.append("")
    judged = [r for r in rows if r[5] is not None]
    lines.append("Goals met at %d of %d sizes." % (sum(1 for r in judged if r[5]), len(judged)))
    lines.append("")
    cells = []
    for size, ticks, of_memcpy, speedup, goal, met in rows:
        cells.append([fmt_size(size), fmt_ticks(ticks[LIBRARY][0]), fmt_ticks(ticks[MEMCPY][0]),
                      fmt_ticks(ticks[MEMCPY_CRC][0]), fmt_spread(of_memcpy), fmt_spread(speedup),
                      fmt_goal(goal), "" if met is None else "met" if met else "**missed**"])
    lines.append(markdown_table(["size", "`%s` ticks" % LIBRARY, "`memcpy`", "`memcpy` + `crcpop_crc32c`",
                                 "copy / `memcpy`", "(`memcpy` + CRC) / copy", "goal", ""], cells,
                                text_columns=(0, 6, 7)))
    lines.append("")
    ours = sorted({k for _, ticks, *_ in rows for k in ticks} - {LIBRARY, MEMCPY, MEMCPY_CRC})
    if ours:
        cells = [[fmt_size(size)] + [fmt_ticks(ticks[k][0]) if k in ticks else "" for k in ours]
                 for size, ticks, *_ in rows]
        lines.append("Each copy kernel, median ticks per call:")
        lines.append("")
        lines.append(markdown_table(["size"] + ["`%s`" % k for k in ours], cells))
        lines.append("")
    return lines


def render(builds: Sequence[Build]) -> str:
    lines = [BEGIN, "## The copy with CRC-32C", "",
             "`crcpop_crc32c_copy` beside `memcpy` alone and `memcpy` followed by `crcpop_crc32c` (of the "
             "destination), each copying from crcpop-sweep's buffer to one of its own. Ticks are medians "
             "over the repetitions of each repetition's median ticks per call; the two ratios are taken "
             "within each repetition and given as their median with the lowest and highest beside it. The "
             "goals: from 1 MiB to 256 MiB the copy takes at most 1.10 of `memcpy`'s ticks and is at least "
             "1.3 times as fast as `memcpy` followed by `crcpop_crc32c`; at 4 KiB and 64 KiB it is no slower "
             "than that pair. Written by `bench/copy_table.py`.", ""]
    for label, rows, context, runs, copies in builds:
        lines += render_build(label, rows, context, runs, copies)
    lines.append(END)
    return "\n".join(lines) + "\n"


def served(forced: str, sizes: Sequence[int]) -> str:
    """'copy_x from 1 MiB, ...': what crcpop_crc32c_copy_kernel says at each size."""
    choices = proc.output_or_exit([forced, "--choices"] + [str(s) for s in sizes]).splitlines()
    line = next((c for c in choices if c.startswith("copy ")), "")
    parts: List[Tuple[int, str]] = []
    for word in line.split()[1:]:
        n, k = word.split(":", 1)
        if not parts or parts[-1][1] != k:
            parts.append((int(n), k))
    return ", ".join("`%s` from %s" % (k, fmt_size(n)) for n, k in parts)


def measure(build: str, runs: int, cpu: int, sizes: Sequence[int]) -> Optional[Tuple[List[Cells], dict, str]]:
    """Sweeps one build, one process per size: ([repetition cells], context, what it serves) or None."""
    sweep = os.path.join("build", build, "src", "sweep", "crcpop-sweep")
    forced = os.path.join("build", build, "tests", "crcpop_library_forced")
    if not os.path.exists(sweep):
        return None
    proc.output_or_exit(["cmake", "--build", "--preset", build, "-j", str(len(os.sched_getaffinity(0))),
                         "--target", "crcpop-sweep", "crcpop_library_forced"])
    repetitions: List[Cells] = [{} for _ in range(runs)]
    context: dict = {}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "run.json")
        for size in sizes:
            proc.output_or_exit(["taskset", "-c", str(cpu), sweep, "--op", "copy", "--mode", "batch",
                                 "--sizes", str(size), "--cpu", str(cpu), "--repetitions", str(runs),
                                 "--interleave", "--format", "json", "--output", out])
            got, context = sweep_json.repetition_cells(out)
            for cells, more in zip(repetitions, got):
                cells.update(more)
    return repetitions, context, served(forced, sizes)


def load(build: str, label: str, files: List[str]) -> Build:
    """One build's part from earlier sweeps (one per size)."""
    loaded = [sweep_json.repetition_cells(p) for p in files]
    count = max(len(r) for r, _ in loaded)
    repetitions: List[Cells] = [{} for _ in range(count)]
    for got, _ in loaded:
        for cells, more in zip(repetitions, got):
            cells.update(more)
    return label, summarise(repetitions), loaded[-1][1], count, ""


def measure_build(build: str, label: str, args: argparse.Namespace) -> Optional[Build]:
    measured = measure(build, args.runs, args.cpu, parse_sizes(args.sizes))
    if measured is None:
        return None
    repetitions, context, copies = measured
    return label, summarise(repetitions), context, args.runs, copies


def main(argv: Sequence[str]) -> int:
    return table_tool.table_main(argv, __doc__, "copy table", SIZES, BEGIN, END,
                                 (1, "BUILD RUN", "at least one run"), load, measure_build, render)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
