#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The library's dispatch against the kernels it may serve, for `make bench`.

crcpop-sweep times crcpop_crc32c and crcpop_popcount (the public functions as catalogue entries)
beside every kernel of their operation that the catalogue marks servable and this processor runs,
in batch mode, pinned to one logical processor, one process per size whose repetitions (the
"runs" here) are paired: within each, the library and the kernels it is compared with take one
sample after another in a random order, so that a machine whose noise comes and goes lays it on
all of them alike. The fastest kernel at a
size is the one of least median over the runs; the library keeps up there when its median is
within 3% of that one or 2 ticks above it, whichever is larger, in the x86-64 build, and within 5%
or 3 ticks in the 32-bit one.

  library_table.py [--runs N] [--cpu N] [--sizes 1..256M] [--docs DIR]
      runs the sweeps of build/linux-x64 and build/linux-x86 (bringing crcpop-sweep and
      crcpop_library_forced up to date first) and writes its section of DIR/performance.md
  library_table.py --from BUILD CATALOGUE.json RUN.json [RUN.json ...] [--from ...] [--docs DIR]
      the same from earlier files: CATALOGUE.json is `crcpop-sweep --list --format json`

The section sits between two marker lines and replaces an earlier one. `make bench` measures it
through bench.py, which imports this module and writes the section with the rest of the document;
run by hand, it wants scripts/ on PYTHONPATH, as bench/run.sh sets it.
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
from typing import Dict, List, Optional, Sequence, Tuple

from crcpop_tools import proc, sweep_json
from crcpop_tools.sizes import fmt_size, parse_sizes
from crcpop_tools.tables import markdown_table
import table_tool

# bench.py walks the builds as this table does.
BUILDS = table_tool.BUILDS

OPERATIONS = tuple(table_tool.LIBRARY.items())
BEGIN = "<!-- library table: bench/library_table.py -->"
END = "<!-- end of the library table -->"
# (ratio, ticks) per build: the library is at most this much slower than the fastest kernel it may
# serve, or this many ticks, whichever is larger.
Bound = Tuple[float, float]
BOUNDS: Dict[str, Bound] = {"linux-x64": (1.03, 2.0), "linux-x86": (1.05, 3.0)}
# The powers of two, the sizes half-way between them in ratio (3 * 2^k) up to 48 MiB, where a
# size costs the run more than a second, and the sizes callers use between: MTU frames, jumbo
# frames, a 4 KiB page with its header.
SIZES = "1..256M,3..48M,520,1500,4160,9000"

Cells = Dict[Tuple[str, int], float]
# (size, library's ticks, fastest servable kernel, its ticks, their ratio, their difference, within the bound)
Row = Tuple[int, float, str, float, float, float, bool]
Summary = Dict[str, List[Row]]
Choices = Dict[str, Dict[int, str]]
# (label, summary, choices, the sweep's context, how many runs, the bound): one build's part
Build = Tuple[str, Summary, Choices, dict, int, Bound]


def within(library: float, best: float, bound: Bound = BOUNDS["linux-x86"]) -> bool:
    """The bound the library is held to at one size."""
    ratio, ticks = bound
    return library <= max(best * ratio, best + ticks)


def read_run(path: str) -> Tuple[Cells, dict]:
    """{(kernel, size): median ticks per call} of one sweep run (offset 0), and its context."""
    doc = sweep_json.load(path)
    return sweep_json.medians(doc), sweep_json.context(doc)


def servable(catalogue: dict, op: str) -> List[str]:
    """The ids the library may serve for op on the processor the catalogue was listed on."""
    return [k["id"] for k in catalogue["kernels"]
            if k["op"] == op and k["servable"] and k["owner"] == "ours" and k["runs"]]


def summarise(catalogue: dict, runs: Sequence[Cells], bound: Bound = BOUNDS["linux-x86"]) -> Summary:
    """Per operation, rows of (size, library median, fastest servable id, its median, ratio and
    tick difference of the two medians, within the bound). The fastest kernel is the one of least
    median over the runs (whose repetitions interleave the library and the kernels)."""
    out: Summary = {}
    for op, library in OPERATIONS:
        candidates = servable(catalogue, op)
        sizes = sorted({s for cells in runs for (k, s) in cells if k == library})
        rows: List[Row] = []
        for size in sizes:
            def median(kernel: str) -> Optional[float]:
                values = [cells[(kernel, size)] for cells in runs if (kernel, size) in cells]
                return statistics.median(values) if values else None
            timed = {k: t for k, t in ((k, median(k)) for k in candidates) if t is not None}
            if not timed:
                continue
            best = min(timed, key=lambda k: timed[k])
            lib = median(library)
            if lib is None:
                continue
            # The comparison is of the two medians the row shows, so that its figures agree.
            rows.append((size, lib, best, timed[best], lib / timed[best], lib - timed[best],
                         within(lib, timed[best], bound)))
        out[op] = rows
    return out


def fmt_ticks(t: float, sign: str = "") -> str:
    return ("%" + sign + ".1f") % t if abs(t) < 1000 else ("{:" + sign + ",.0f}").format(t)


def render_build(label: str, summary: Summary, choices: Choices, context: dict, run_count: int,
                 bound: Bound = BOUNDS["linux-x86"]) -> List[str]:
    lines = ["### %s" % label, ""]
    if context:
        lines.append("%s, logical processor %s; %d interleaved repetitions of `crcpop-sweep --mode batch`, "
                     "bracket %s ticks, counter step %.1f ticks. The library is held to %g%% above the "
                     "fastest kernel, or %g ticks above it where that is more." % (
                         context.get("brand", "?"), context.get("cpu", "?"), run_count,
                         fmt_ticks(float(context.get("bracket_ticks", 0))),
                         float(context.get("counter_step", 0)), round(100 * (bound[0] - 1)), bound[1]))
        lines.append("")
    for op, library in OPERATIONS:
        rows = summary.get(op, [])
        if not rows:
            continue
        kept = sum(1 for row in rows if row[6])
        lines.append("`%s`: within the bound at %d of %d sizes." % (library, kept, len(rows)))
        lines.append("")
        cells = []
        for size, lib, best, best_ticks, ratio, diff, ok in rows:
            served = choices.get(op, {}).get(size, "?")
            against = "%+.1f%% (%s ticks)" % (100 * (ratio - 1), fmt_ticks(diff, "+"))
            cells.append([fmt_size(size), fmt_ticks(lib), "`%s`" % served, "`%s`" % best,
                          fmt_ticks(best_ticks), against, "ok" if ok else "**slow**"])
        lines.append(markdown_table(["size", "`%s` ticks" % library, "it serves", "fastest servable",
                                     "its ticks", "library against it", ""], cells, text_columns=(2, 3, 6)))
        lines.append("")
    return lines


def render(builds: Sequence[Tuple]) -> str:
    """builds: [(label, summary, choices, context, runs[, bound])] -> the section's text."""
    lines = [BEGIN, "## The library's dispatch", "",
             "`crcpop_crc32c` and `crcpop_popcount` against the fastest kernel the library may serve "
             "(ours, exact reach, compile-time tables; never a peer or a report row) at each size, timed "
             "by `crcpop-sweep --paired`, one process per size whose repetitions (the runs here) time the "
             "library and the kernels sample by sample in turn, in a random order, so that noise falls on "
             "all of them alike. The ticks are the median over the runs of each run's median ticks per "
             "call; \"library against it\" compares the two medians the row shows, and the library is held "
             "to 3% above the fastest, or 2 ticks above it where that is more, in the x86-64 build, and to "
             "5% or 3 ticks in the 32-bit one. The sizes are the powers of two, 3 × 2^k up to 48 MiB and "
             "520, 1500, 4160 and 9000 B, at offset 0 (so a page-aligned range). \"It serves\" is the "
             "library's own answer (`crcpop_*_kernel(n)`). Written by `bench/library_table.py`.", ""]
    for build in builds:
        lines += render_build(*build)
    lines.append(END)
    return "\n".join(lines) + "\n"


def parse_choices(text: str) -> Choices:
    """{op: {size: id}} from crcpop_library_forced --choices."""
    out: Choices = {}
    for line in text.splitlines():
        words = line.split()
        if words:
            out[words[0]] = {int(n): k for n, k in (w.split(":", 1) for w in words[1:])}
    return out


def measure(build: str, runs: int, cpu: int,
            sizes: str = SIZES) -> Optional[Tuple[dict, List[Cells], dict, Choices]]:
    """Sweeps one build; (catalogue, [run cells], context, choices) or None without its sweep."""
    if not os.path.isdir("src/sweep"):
        return None
    # bench/run.sh has configured the build; this brings its two programs up to date.
    proc.output_or_exit(["cmake", "--build", "--preset", build, "-j", str(len(os.sched_getaffinity(0))),
                         "--target", "crcpop-sweep", "crcpop_library_forced"])
    sweep = os.path.join("build", build, "src", "sweep", "crcpop-sweep")
    forced = os.path.join("build", build, "tests", "crcpop_library_forced")
    catalogue = json.loads(proc.output_or_exit([sweep, "--list", "--format", "json"]))
    kernels = [library for _, library in OPERATIONS]
    for op, _ in OPERATIONS:
        kernels += servable(catalogue, op)
    # Each repetition is a run here: the library and the kernels measured in it, interleaved.
    cells_per_run: List[Cells] = [{} for _ in range(runs)]
    context: dict = {}
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "run.json")
        for size in sorted(set(parse_sizes(sizes))):
            proc.output_or_exit(["taskset", "-c", str(cpu), sweep, "--mode", "batch",
                                 "--kernels", ",".join(kernels), "--sizes", str(size), "--cpu", str(cpu),
                                 "--repetitions", str(runs), "--paired", "--interleave",
                                 "--format", "json", "--output", out])
            repetitions, context = sweep_json.repetition_cells(out)
            for cells, more in zip(cells_per_run, repetitions):
                cells.update(more)
    all_sizes = sorted({s for cells in cells_per_run for (_, s) in cells})
    choices = parse_choices(proc.output_or_exit([forced, "--choices"] + [str(s) for s in all_sizes]))
    return catalogue, cells_per_run, context, choices


def load(build: str, label: str, files: List[str]) -> Build:
    """One build's part from a catalogue (`crcpop-sweep --list --format json`) and earlier runs."""
    with open(files[0]) as f:
        catalogue = json.load(f)
    loaded = [sweep_json.repetition_cells(p) for p in files[1:]]
    cells = [c for repetitions, _ in loaded for c in repetitions]
    return label, summarise(catalogue, cells, BOUNDS[build]), {}, loaded[-1][1], len(cells), BOUNDS[build]


def measure_build(build: str, label: str, args: argparse.Namespace) -> Optional[Build]:
    measured = measure(build, args.runs, args.cpu, args.sizes)
    if measured is None:
        return None
    catalogue, cells, context, choices = measured
    return label, summarise(catalogue, cells, BOUNDS[build]), choices, context, len(cells), BOUNDS[build]


def main(argv: Sequence[str]) -> int:
    return table_tool.table_main(argv, __doc__, "library table", SIZES, BEGIN, END,
                                 (2, "BUILD CATALOGUE RUN", "a catalogue and at least one run"), load,
                                 measure_build, render)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
