# SPDX-License-Identifier: BSD-3-Clause
"""The side-by-side part of `make bench`: crcpop-sweep runs of both builds (Google Benchmark's
JSON layout), summarised over runs, laid beside the peers and the read ceiling, and held to the
goals set for the CRC-32C and population-count kernels and for the library's entry points
against the peers and the read ceiling.

Each sweep measures every cell several times (--repetitions), the cells of all repetitions
interleaved in a random order, so that the machine's noise falls on every kernel alike. A
cell's figure is its median aggregate over the repetitions, its spread the min and max
aggregates (the sweep's own, not worked out again here); with several runs, the median of the
runs' medians and the widest of their spreads. A figure against a peer or the read ceiling is
taken within one repetition (ours and theirs of the same repetition index of the same run),
and its median over every repetition of every run is what meets or misses the goal; the lowest
and highest are shown beside it.
"""
import os
import statistics
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

import table_tool
from crcpop_tools import sweep_json
from crcpop_tools.sizes import fmt_size, parse_sizes
from crcpop_tools.tables import markdown_table

# The sweep's sizes: every kernel at 64 bytes to 64 MiB, doubling; beyond, to 256 MiB, the kernels
# that serve ranges beyond the caches, the peers and the read variants (a sweep of its own).
SWEEP_SIZE_LIST = "64..64M"
LARGE_SIZE_LIST = "128M..256M"
LARGE_KERNELS = ("crcpop_crc32c,crcpop_popcount,crc32c_avx512_*,crc32c_fused,crc32c_vpclmul,popcount_avx512,"
                 "popcount_avx2_harley_seal,read_*,peer_*")
SWEEP_SIZES = tuple(parse_sizes("64..256M"))
SWEEP_ARGS = ("--mode", "batch", "--sizes", SWEEP_SIZE_LIST, "--format", "json")
LARGE_ARGS = ("--mode", "batch", "--sizes", LARGE_SIZE_LIST, "--kernels", LARGE_KERNELS, "--format", "json")
SWEEP_REPETITIONS = 11


# The sweeps as make bench runs them: every repetition of every cell in a random order.
def interleaved_args(repetitions: int = SWEEP_REPETITIONS, large: bool = False) -> Tuple[str, ...]:
    return (LARGE_ARGS if large else SWEEP_ARGS) + ("--repetitions", str(repetitions), "--interleave")


# Below this many independent additions per core cycle, the sweep's throughput probe says the core
# was shared (the context gives the sweep's own threshold; this is for runs that lack it).
SHARED_CORE_BELOW = 3.0
KIB, MIB = 1024, 1024 * 1024

BUILDS = (("linux-x64", "x86-64"), ("linux-x86", "32-bit"))
OPERATIONS = (("crc32c", "CRC-32C"), ("popcount", "Population count"), ("read", "Read ceiling"))
PLOT_OPERATIONS = (("crc32c", "CRC-32C", "sweep_crc32c.svg"),
                   ("popcount", "Population count", "sweep_popcount.svg"))

ISAL = table_tool.ISAL
# The goals against the peers and the read ceiling are the library's: its entry points, as the
# sweep times them.
LIBRARY = table_tool.LIBRARY
STD_POPCNT = "peer_std_popcount_popcnt"


# A sweep run as load_run gives it, the runs of a build, and every build's.
Run = dict
Runs = Sequence[Run]
RunsByBuild = Dict[str, List[Run]]
# {median, low, high, runs} of one figure (spread, cell_over_runs); a goal row (goal).
Figure = Dict[str, float]
Goal = dict
# (size, our best and its figure, the best peer and its figure, ours / peer)
SideRow = Tuple[int, Optional[Tuple[str, Figure]], Optional[Tuple[str, Figure]], Optional[float]]
# The library's table per build and operation, as bench/library_table.py's summarise gives it.
LibraryRow = Tuple[int, float, str, float, float, float, bool]
Library = Dict[str, Dict[str, List[LibraryRow]]]


class SweepError(Exception):
    """Sweep output that cannot be summarised."""


# ---- reading the sweep's JSON ----

def load_run(doc: dict) -> Run:
    """One sweep run: {"context": ..., "cells": {(kernel, size): cell}, "repetitions": n,
    "unresolved": [...]} from the aggregates of each offset-0 benchmark, as the sweep names
    kernel, op, owner, size and offset in each entry. A cell holds ticks_per_byte and
    cycles_per_byte (the median aggregate), low and high of each (the min and max aggregates,
    or the median where a run has none), ticks (per call), result, op and owner, and with
    several repetitions "at": its ticks and cycles per byte in each repetition, by
    repetition_index (None below the counter's resolution). A median at zero, below the
    counter's resolution, is no figure: that cell is left out and named in "unresolved"."""
    cells: Dict[Tuple[str, int], dict] = {}
    unresolved: List[Tuple[str, int]] = []
    spreads: Dict[Tuple[str, int], Dict[str, dict]] = {}
    repeated: Dict[Tuple[str, int], List[Optional[Tuple[float, float]]]] = {}
    repetitions = int(sweep_json.context(doc).get("repetitions", 1))
    for b in sweep_json.aggregates(doc):
        if b.get("aggregate_name") in ("min", "max"):
            spreads.setdefault(sweep_json.cell(b), {})[b["aggregate_name"]] = b
    if repetitions > 1:
        for b in sweep_json.iterations(doc):
            at = repeated.setdefault(sweep_json.cell(b), [None] * repetitions)
            if not b.get("below_resolution") and float(b["ticks_per_byte"]) > 0:
                at[int(b["repetition_index"])] = (float(b["ticks_per_byte"]), float(b["cycles_per_byte"]))
    for b in sweep_json.aggregates(doc, "median"):
        tpb = float(b["ticks_per_byte"])
        key = sweep_json.cell(b)
        if tpb <= 0:
            unresolved.append(key)
            continue
        cell = {
            "ticks_per_byte": tpb, "cycles_per_byte": float(b["cycles_per_byte"]),
            "ticks": sweep_json.ticks_per_call(b), "result": int(b["result"]), "op": b["op"],
            "owner": b["owner"],
        }
        for field in ("ticks_per_byte", "cycles_per_byte"):
            ends = spreads.get(key, {})
            cell["low_" + field] = float(ends["min"][field]) if "min" in ends else cell[field]
            cell["high_" + field] = float(ends["max"][field]) if "max" in ends else cell[field]
        if key in repeated:
            cell["at"] = repeated[key]
        cells[key] = cell
    if not cells:
        raise SweepError("the run holds no median aggregate")
    return {"context": sweep_json.context(doc), "cells": cells, "repetitions": repetitions,
            "unresolved": unresolved}


def merged(run: Run, more: Optional[Run]) -> Run:
    """One run from two sweeps of other sizes (the whole catalogue, and the large sizes): the
    cells of both, the first one's context; a repetition of it is both sweeps' repetition of that
    index, and every figure taken within a repetition is within one size, so within one sweep."""
    if more is None:
        return run
    return dict(run, cells={**more["cells"], **run["cells"]},
                unresolved=run["unresolved"] + more["unresolved"])


def views(run: Run) -> List[Run]:
    """The run as each of its repetitions saw it, each in a run's form ({"cells": ...}), for the
    figures taken within one repetition; a run of one repetition is its own view."""
    n = run.get("repetitions", 1)
    if n <= 1:
        return [run]
    out = []
    for i in range(n):
        cells = {}
        for key, cell in run["cells"].items():
            at = cell.get("at")
            if not at or i >= len(at) or at[i] is None:
                continue
            tpb, cpb = at[i]
            cells[key] = dict(cell, ticks_per_byte=tpb, cycles_per_byte=cpb, ticks=tpb * key[1])
        out.append({"context": run["context"], "cells": cells})
    return out


def probe(run: Run) -> Optional[Tuple[float, float, float]]:
    """(at start, at end, threshold) of the run's throughput probe, in additions per core cycle;
    None for a run without one."""
    c = run["context"]
    if "adds_per_cycle" not in c:
        return None
    return (float(c["adds_per_cycle"]), float(c.get("adds_per_cycle_end", c["adds_per_cycle"])),
            float(c.get("adds_per_cycle_warn_below", SHARED_CORE_BELOW)))


def shared_core_runs(runs_by_build: RunsByBuild) -> List[Tuple[str, int, float, float]]:
    """[(build, run number from 1, start, end)] of the runs whose probe fell below its threshold
    at start or at the end: the core was shared, and their throughput figures are low."""
    out = []
    for build, runs in runs_by_build.items():
        for i, run in enumerate(runs, 1):
            p = probe(run)
            if p and (p[0] < p[2] or p[1] < p[2]):
                out.append((build, i, p[0], p[1]))
    return out


def check_results(runs: RunsByBuild) -> None:
    """Fails unless every run of every build gives each kernel the same result at each size, and
    every kernel of an operation agrees at each size. runs: {build: [run, ...]}."""
    seen: Dict[Tuple[str, int], Tuple[int, str, str, int]] = {}
    for build, build_runs in runs.items():
        for i, run in enumerate(build_runs, 1):
            for (kernel, size), cell in run["cells"].items():
                key = (cell["op"], size)
                first = seen.setdefault(key, (cell["result"], kernel, build, i))
                if cell["result"] != first[0]:
                    raise SweepError(
                        "%s at %d bytes: %s gives %#x in %s run %d, %s gave %#x in %s run %d" % (
                            cell["op"], size, kernel, cell["result"], build, i, first[1], first[0],
                            first[2], first[3]))


# ---- across runs ----

def spread(values: Sequence[float]) -> Figure:
    """{median, low, high, runs} of one figure over the runs."""
    return {"median": statistics.median(values), "low": min(values), "high": max(values),
            "runs": len(values)}


def kernels_of(runs: Runs, op: str, owner: Optional[str] = None) -> List[str]:
    """The kernels of an operation present in every run, in first-seen order."""
    names = []
    for (kernel, _), cell in runs[0]["cells"].items():
        if cell["op"] == op and (owner is None or cell["owner"] == owner) and kernel not in names:
            names.append(kernel)
    return [k for k in names if all(any(key[0] == k for key in r["cells"]) for r in runs)]


def cell_over_runs(runs: Runs, kernel: str, size: int, field: str = "ticks_per_byte") -> Optional[Figure]:
    """{median, low, high, runs} of a cell: the median of the runs' median aggregates, the lowest
    min and highest max aggregate."""
    cells = [r["cells"][(kernel, size)] for r in runs if (kernel, size) in r["cells"]]
    if not cells:
        return None
    return {"median": statistics.median(c[field] for c in cells),
            "low": min(c["low_" + field] for c in cells),
            "high": max(c["high_" + field] for c in cells), "runs": len(cells)}


def best_in_run(run: Run, op: str, owner: str, size: int) -> Optional[Tuple[str, float]]:
    """(kernel, ticks per byte) of the fastest kernel of that operation and owner in one run at one
    size, or None."""
    found = [(cell["ticks_per_byte"], kernel) for (kernel, s), cell in run["cells"].items()
             if s == size and cell["op"] == op and cell["owner"] == owner]
    if not found:
        return None
    tpb, kernel = min(found)
    return kernel, tpb


def best_over_runs(runs: Runs, op: str, owner: str, size: int) -> Optional[Tuple[str, Figure]]:
    """The kernel with the lowest median over the runs, and its spread."""
    best = None
    for kernel in kernels_of(runs, op, owner):
        s = cell_over_runs(runs, kernel, size)
        if s is not None and (best is None or s["median"] < best[1]["median"]):
            best = (kernel, s)
    return best


def side_by_side(runs: Runs, op: str, sizes: Sequence[int] = SWEEP_SIZES) -> List[SideRow]:
    """Per size: (size, our best, its figure, best peer, its figure, ours / peer) from the medians
    over the runs; None where either is missing."""
    rows = []
    for size in sizes:
        ours = best_over_runs(runs, op, "ours", size)
        peer = best_over_runs(runs, op, "peer", size)
        ratio = ours[1]["median"] / peer[1]["median"] if ours and peer else None
        rows.append((size, ours, peer, ratio))
    return rows


def library_in_run(run: Run, op: str, size: int) -> Optional[Tuple[str, float]]:
    """(entry point, ticks per byte) of the library's call for op in one run at one size, or None."""
    cell = run["cells"].get((LIBRARY[op], size))
    return (LIBRARY[op], cell["ticks_per_byte"]) if cell else None


def read_ceiling_in_run(run: Run, size: int) -> Optional[float]:
    """Ticks per byte of the faster read kernel in one run at one size, or None."""
    best = best_in_run(run, "read", "ours", size)
    return best[1] if best else None


def ceiling_at(size: int) -> Callable[[Run], Optional[float]]:
    """read_ceiling_in_run at one size, for per_run."""
    return lambda run: read_ceiling_in_run(run, size)


# ---- goals ----

def goal(name: str, build: str, size: int, values: Optional[Sequence[float]], limit: float,
         at_most: bool = True, unit: str = "", kernel: Optional[str] = None, key: Optional[str] = None,
         figure: Optional[Figure] = None) -> Goal:
    """One goal row: its figure (the spread of its values, or one given), the median's verdict
    against the limit. A goal without a figure (its kernels were not measured) is missed."""
    s = figure if figure is not None else spread(values) if values else None
    met = s is not None and (s["median"] <= limit if at_most else s["median"] >= limit)
    return {"name": name, "key": key or kernel, "build": build, "size": size, "figure": s,
            "limit": limit, "at_most": at_most, "met": met, "unit": unit, "kernel": kernel}


def per_run(runs: Runs, fn: Callable[[Run], Optional[float]]) -> List[float]:
    """fn over every repetition of every run (each as views() gives it), leaving out those where
    it has no value."""
    return [v for v in (fn(view) for r in runs for view in views(r)) if v is not None]


def kernel_figure(kernel: str, size: int, field: str) -> Callable[[Run], Optional[float]]:
    def fn(run: Run) -> Optional[float]:
        cell = run["cells"].get((kernel, size))
        return cell[field] if cell else None
    return fn


# The CRC-32C kernels' goals: kernel -> {build: (cycles per byte, ticks per byte)} at 16 KiB and
# 1 MiB, and what bounds each.
CRC_GOALS = {
    "crc32c_hw64": {"linux-x64": (0.40, 0.31)},
    "crc32c_hw_3way": {"linux-x64": (0.15, 0.12), "linux-x86": (0.28, 0.22)},
    "crc32c_clmul": {"linux-x64": (0.26, 0.20)},
    "crc32c_vpclmul": {"linux-x64": (0.13, 0.10)},
    "crc32c_fused": {"linux-x64": (0.085, 0.065), "linux-x86": (0.13, 0.10)},
}
CRC_BOUNDS = {
    "crc32c_hw64": "3 cycles of latency per 8 bytes (0.375 cycles/byte)",
    "crc32c_hw_3way": "one CRC32 per cycle (0.125 cycles/byte; 32-bit 0.25)",
    "crc32c_clmul": "two PCLMULQDQ per 16 bytes, one issued per 2 cycles (0.25 cycles/byte)",
    "crc32c_vpclmul": "the same per 32 bytes (0.125 cycles/byte)",
    "crc32c_fused": "the CRC unit and the multiplier together (about 0.063 cycles/byte)",
}
# The population-count kernels' goals: kernel -> {build: ticks per byte} at 16 KiB, and bounds.
POPCOUNT_GOALS = {
    "popcount_hw64_unrolled": {"linux-x64": 0.075},
    "popcount_avx2_lookup": {"linux-x64": 0.050},
    "popcount_avx2_harley_seal": {"linux-x64": 0.035, "linux-x86": 0.045},
}
POPCOUNT_BOUNDS = {
    "popcount_hw64_unrolled": "loads and POPCNT per 8 bytes",
    "popcount_avx2_lookup": "about 8 vector operations per 32 bytes",
    "popcount_avx2_harley_seal": "about 83 vector operations per 512 bytes on 4 pipes (0.032)",
}
GOAL_SIZES = (16 * KIB, MIB)


def crc_kernel_goals(runs_by_build: RunsByBuild) -> List[Tuple[Goal, Goal]]:
    """Each new CRC-32C kernel at 16 KiB and 1 MiB, in cycles and in ticks per byte."""
    rows = []
    for kernel, builds in CRC_GOALS.items():
        for build, (cpb, tpb) in builds.items():
            runs = runs_by_build.get(build, [])
            for size in GOAL_SIZES:
                rows.append((goal(kernel, build, size, None, cpb, unit="cycles/byte", kernel=kernel,
                                  figure=cell_over_runs(runs, kernel, size, "cycles_per_byte")),
                             goal(kernel, build, size, None, tpb, unit="ticks/byte", kernel=kernel,
                                  figure=cell_over_runs(runs, kernel, size, "ticks_per_byte"))))
    return rows


def popcount_kernel_goals(runs_by_build: RunsByBuild) -> List[Goal]:
    """Each new population-count kernel at 16 KiB, in ticks per byte."""
    rows = []
    for kernel, builds in POPCOUNT_GOALS.items():
        for build, tpb in builds.items():
            runs = runs_by_build.get(build, [])
            rows.append(goal(kernel, build, 16 * KIB, None, tpb, unit="ticks/byte", kernel=kernel,
                             figure=cell_over_runs(runs, kernel, 16 * KIB)))
    return rows


def crc_ratio(size: int) -> Callable[[Run], Optional[float]]:
    """crcpop_crc32c's ticks over ISA-L's at one size, within one run or repetition."""
    def fn(run: Run) -> Optional[float]:
        ours = library_in_run(run, "crc32c", size)
        isal = run["cells"].get((ISAL, size))
        return ours[1] / isal["ticks_per_byte"] if ours and isal else None
    return fn


def relative_spread(values: Sequence[float]) -> Optional[float]:
    """(highest - lowest) / median, or None without values."""
    return (max(values) - min(values)) / statistics.median(values) if values else None


InterleavingRow = Tuple[int, Optional[Figure], Optional[float], Optional[Figure], Optional[float], bool]


def interleaving_rows(interleaved: Runs, sequential: Runs,
                      sizes: Sequence[int] = GOAL_SIZES) -> List[InterleavingRow]:
    """Per size: the ratio of crcpop_crc32c to ISA-L over the repetitions of the interleaved
    runs and over the sequential runs (one repetition each, cells one after another as a sweep
    without --interleave makes them), each with its spread; the goal is the first spread at most
    half the second. [(size, interleaved spread(), its relative spread, sequential spread(), its
    relative spread, met)]."""
    rows: List[InterleavingRow] = []
    for size in sizes:
        a = per_run(interleaved, crc_ratio(size))
        b = per_run(sequential, crc_ratio(size))
        ra, rb = relative_spread(a), relative_spread(b)
        met = ra is not None and rb is not None and ra <= rb / 2
        rows.append((size, spread(a) if a else None, ra, spread(b) if b else None, rb, met))
    return rows


# The goals against the peers and the read ceiling (x86-64 build unless said).
ISAL_LIMIT = 0.95                          # crcpop_crc32c / ISA-L, from 256 B up
ISAL_TIGHT = {16 * KIB: 0.65, MIB: 0.65}   # ... and at these sizes
ISAL_SHORT = (64, 128)                     # at most ISA-L's ticks, or 2 more, at these sizes
ISAL_SHORT_TICKS = 2.0
CEILING_LIMIT = 1.10                       # the library / the read ceiling
CRC_CEILING_FROM = 16 * MIB
POPCOUNT_CEILING_FROM = MIB
CRC_32BIT_LIMIT = 0.09                     # ticks per byte, 32-bit build, at GOAL_SIZES
STD_SPEEDUP = 2.0                          # population count against std::popcount at 16 KiB
# A kernel of ours more than 3% under every read variant: a faster read exists.
FASTER_READ_BELOW = 0.97


def isal_limit(size: int, isal_ticks: Optional[float]) -> float:
    """The limit of crcpop_crc32c over ISA-L at a size; isal_ticks: ISA-L's ticks per call there."""
    if size in ISAL_TIGHT:
        return ISAL_TIGHT[size]
    if size in ISAL_SHORT:
        return max(1.0, 1 + ISAL_SHORT_TICKS / isal_ticks) if isal_ticks else 1.0
    return ISAL_LIMIT


def over_ceiling(op: Optional[str], size: int,
                 kernel: Optional[str] = None) -> Callable[[Run], Optional[float]]:
    """The library's call for op (or the kernel named) over the read ceiling, within one run or
    repetition."""
    def fn(run: Run) -> Optional[float]:
        if kernel is None:
            assert op is not None, "over_ceiling takes an operation or a kernel"
            ours = library_in_run(run, op, size)
            tpb = ours[1] if ours else None
        else:
            cell = run["cells"].get((kernel, size))
            tpb = cell["ticks_per_byte"] if cell else None
        ceiling = read_ceiling_in_run(run, size)
        return tpb / ceiling if tpb and ceiling else None
    return fn


def our_kernels(runs: Runs, ops: Sequence[str] = ("crc32c", "popcount")) -> List[str]:
    """Our kernels of those operations in the runs."""
    return [k for op in ops for k in kernels_of(runs, op, "ours")] if runs else []


def faster_than_every_read(runs: Runs, size: int) -> Optional[Tuple[str, Figure]]:
    """(kernel, spread of its ratio to the read ceiling) of our kernel whose median ratio at this
    size is the least, or None."""
    best = None
    for kernel in our_kernels(runs):
        values = per_run(runs, over_ceiling(None, size, kernel))
        if values:
            s = spread(values)
            if best is None or s["median"] < best[1]["median"]:
                best = (kernel, s)
    return best


def side_goals(runs_by_build: RunsByBuild, sizes: Sequence[int] = SWEEP_SIZES) -> List[Goal]:
    """The goals against the peers and the read ceiling, each figure taken within one repetition."""
    rows = []
    x64 = runs_by_build.get("linux-x64", [])
    x86 = runs_by_build.get("linux-x86", [])

    for size in sizes:
        if size < ISAL_SHORT[0]:
            continue
        isal_ticks = per_run(x64, kernel_figure(ISAL, size, "ticks"))
        limit = isal_limit(size, statistics.median(isal_ticks) if isal_ticks else None)
        rows.append(goal("CRC-32C: `crcpop_crc32c` / ISA-L, ticks", "linux-x64", size,
                         per_run(x64, crc_ratio(size)), limit, unit="ratio", key="crc_vs_isal"))
    for size in sizes:
        if size >= CRC_CEILING_FROM:
            rows.append(goal("CRC-32C: `crcpop_crc32c` / the read ceiling", "linux-x64", size,
                             per_run(x64, over_ceiling("crc32c", size)), CEILING_LIMIT, unit="ratio",
                             key="crc_vs_read"))
    for size in sizes:
        if size >= POPCOUNT_CEILING_FROM:
            rows.append(goal("Population count: `crcpop_popcount` / the read ceiling", "linux-x64", size,
                             per_run(x64, over_ceiling("popcount", size)), CEILING_LIMIT, unit="ratio",
                             key="popcount_vs_read"))

    def library_of(size: int) -> Callable[[Run], Optional[float]]:
        def fn(run: Run) -> Optional[float]:
            lib = library_in_run(run, "crc32c", size)
            return lib[1] if lib else None
        return fn

    for size in GOAL_SIZES:
        rows.append(goal("CRC-32C, 32-bit build: `crcpop_crc32c`", "linux-x86", size,
                         per_run(x86, library_of(size)), CRC_32BIT_LIMIT, unit="ticks/byte", key="crc_32bit"))

    def speedup_over_std(run: Run) -> Optional[float]:
        ours = library_in_run(run, "popcount", 16 * KIB)
        peer = run["cells"].get((STD_POPCNT, 16 * KIB))
        return peer["ticks_per_byte"] / ours[1] if ours and peer else None

    rows.append(goal("Population count: speed-up of `crcpop_popcount` over %s" % STD_POPCNT, "linux-x64",
                     16 * KIB, per_run(x64, speedup_over_std), STD_SPEEDUP, at_most=False, unit="times",
                     key="popcount_vs_std"))

    for build, runs in (("linux-x64", x64), ("linux-x86", x86)):
        for size in sizes:
            found = faster_than_every_read(runs, size)
            if found:
                g = goal("No kernel of ours under every read variant by more than 3%", build, size, None,
                         FASTER_READ_BELOW, at_most=False, unit="ratio", key="read_is_fastest",
                         figure=found[1])
                g["kernel"] = found[0]
                rows.append(g)
    return rows


# ---- output ----

def fmt_value(v: Optional[float]) -> str:
    if v is None:
        return "–"
    if v >= 10:
        return "%.1f" % v
    if v >= 1:
        return "%.2f" % v
    return "%.3f" % v


def fmt_number(v: object) -> str:
    return "%.1f" % v if isinstance(v, (int, float)) else "?"


def fmt_percent(v: Optional[float]) -> str:
    return "–" if v is None else "%.1f%%" % (100 * v)


def fmt_spread(s: Figure) -> str:
    return "%s – %s" % (fmt_value(s["low"]), fmt_value(s["high"]))


def verdict(row: Goal) -> str:
    if row["figure"] is None:
        return "missed (not measured)"
    return "met" if row["met"] else "missed"


def machine_lines(ctx: dict) -> List[str]:
    """The logical processor the sweeps ran on and how they measured, as document lines."""
    c = ctx["sweep_context"]
    lines = [
        "- Every sweep ran pinned to logical processor %s%s. Read bandwidth differs between this "
        "machine's logical processors by up to half, so the absolute figures hold for this one; each "
        "figure against the read ceiling or a peer is taken against that one measured in the same "
        "run on the same processor." % (
            c.get("cpu", "?"), " (its core's logical processors: %s)" % ctx["siblings"]
            if ctx.get("siblings") and ctx["siblings"] != str(c.get("cpu")) else ""),
        "- The sweeps: %d per build (`crcpop-sweep %s --cpu %s`, every kernel this processor runs, "
        "peers and read rows included), x86-64 and 32-bit alternating, in %.0f s; %.3f core cycles "
        "per tick (median of the sweeps' own measurements, from %.3f to %.3f); timer %s, bracket %s "
        "ticks, counter step %s ticks (the first x86-64 sweep's)." % (
            ctx["sweep_runs"], " ".join(interleaved_args(c["repetitions"]) if c.get("repetitions", 1) > 1
                                        else SWEEP_ARGS),
            c.get("cpu", "?"), ctx["sweep_seconds"],
            ctx["cycles_per_tick"]["median"], ctx["cycles_per_tick"]["low"], ctx["cycles_per_tick"]["high"],
            c.get("timer", "?"), fmt_number(c.get("bracket_ticks")), fmt_number(c.get("counter_step"))),
    ]
    probes = []
    for build, name in BUILDS:
        for i, run in enumerate(ctx["sweeps"].get(build, []), 1):
            p = probe(run)
            if p:
                probes.append("%s run %d %.2f at start, %.2f at end" % (name, i, p[0], p[1]))
    if probes:
        shared = shared_core_runs(ctx["sweeps"])
        lines.append("- The throughput probe (four independent chains of additions, in additions per core "
                     "cycle; a core of its own retires 4, under %.1f the core is taken to be shared and "
                     "throughput figures are low): %s. Runs on a shared core: %s." % (
                         SHARED_CORE_BELOW, "; ".join(probes),
                         ", ".join("%s run %d" % (dict(BUILDS)[b], i) for b, i, _, _ in shared) or "none"))
    if c.get("warnings"):
        lines.append("- The sweep's warnings: %s." % "; ".join(str(w) for w in c["warnings"]))
    return lines


def goal_lines(runs_by_build: RunsByBuild, library: Optional[Library] = None) -> List[str]:
    """Every goal as one line of text, for the console: name, build, size, median, verdict; of a
    goal over many sizes, the sizes that miss and the one closest to its limit."""
    out = []
    for label, group in goal_groups(side_goals(runs_by_build)):
        worst = closest_to_limit(group)
        shown = [g for g in group if not g["met"]] or ([worst] if worst else [])
        out += [goal_line(g) for g in shown]
    for cpb, tpb in crc_kernel_goals(runs_by_build):
        out.append(goal_line(cpb))
        out.append(goal_line(tpb))
    out += [goal_line(g) for g in popcount_kernel_goals(runs_by_build)]
    for build, op, rows in library_goals(library):
        slow = [r for r in rows if not r[6]]
        name = "The library: %s against the fastest kernel it may serve" % op_library(op)
        out.append("%-62s %-7s %s" % (name, dict(BUILDS)[build], "met at every size" if not slow else
                                      "missed at " + ", ".join(fmt_size(r[0]) for r in slow)))
    return out


def goal_line(g: Goal) -> str:
    return "%-62s %-7s %-7s %s %-6s median %-7s (%s)  %s" % (
        "%s, %s" % (g["name"], g["unit"]), dict(BUILDS)[g["build"]], fmt_size(g["size"]),
        "<=" if g["at_most"] else ">=",
        fmt_value(g["limit"]), fmt_value(g["figure"]["median"]) if g["figure"] else "-",
        fmt_spread(g["figure"]) if g["figure"] else "-", verdict(g))


def past_limit(g: Goal) -> Optional[float]:
    """How far a goal's median is past its limit (above 1: missed), or None without a figure."""
    if g["figure"] is None:
        return None
    m = g["figure"]["median"]
    return m / g["limit"] if g["at_most"] else (g["limit"] / m if m > 0 else float("inf"))


def closest_to_limit(goals: Sequence[Goal]) -> Optional[Goal]:
    """The goal of a group that is furthest past, or closest to, its limit."""
    measured = [g for g in goals if g["figure"] is not None]
    return max(measured, key=lambda g: past_limit(g) or 0.0) if measured else (goals[0] if goals else None)


def goal_groups(goals: Sequence[Goal]) -> List[Tuple[Tuple[str, str, str], List[Goal]]]:
    """The goals in the rows of the goal table: [(label, [goal, ...])], a row per goal and build
    over a run of sizes with one kind of limit, in the order the goals come."""
    def label(g: Goal) -> str:
        if g["key"] == "crc_vs_isal":
            if g["size"] in ISAL_TIGHT:
                return fmt_size(g["size"])
            return "short" if g["size"] in ISAL_SHORT else "other"
        if g["key"] in ("crc_32bit", "popcount_vs_std"):
            return fmt_size(g["size"])
        return "all"
    groups: Dict[Tuple[str, str, str], List[Goal]] = {}
    for g in goals:
        groups.setdefault((g["key"], g["build"], label(g)), []).append(g)
    return list(groups.items())


def sizes_text(group: Sequence[Goal]) -> str:
    sizes = sorted(g["size"] for g in group)
    return fmt_size(sizes[0]) if len(sizes) == 1 else "%s – %s" % (fmt_size(sizes[0]), fmt_size(sizes[-1]))


def limit_text(group: Sequence[Goal]) -> str:
    g = group[0]
    sign = "≤ " if g["at_most"] else "≥ "
    if g["key"] == "crc_vs_isal" and g["size"] in ISAL_SHORT:
        return "≤ 1.00 or +%g ticks" % ISAL_SHORT_TICKS
    return sign + fmt_value(g["limit"])


def group_row(label: Tuple[str, str, str], group: Sequence[Goal]) -> List[str]:
    """A row of the goal table: the goal, its build, its sizes, its limit, and the median and
    spread of the size closest to (or furthest past) its limit, named when there are several."""
    key, build, _ = label
    worst = closest_to_limit(group)
    met = sum(g["met"] for g in group)
    name = group[0]["name"]
    if key == "read_is_fastest" and worst is not None and worst["figure"] is not None:
        name += " (least: `%s` at %s)" % (worst["kernel"], fmt_size(worst["size"]))
    elif len(group) > 1 and worst is not None:
        name += " (closest to its limit: %s)" % fmt_size(worst["size"])
    if len(group) == 1:
        text = verdict(group[0])
    else:
        text = ("met" if met == len(group) else "missed") + " (%d of %d sizes)" % (met, len(group))
    cells = ["–", "–"] if worst is None or worst["figure"] is None else [
        fmt_value(worst["figure"]["median"]), fmt_spread(worst["figure"])]
    return [name, dict(BUILDS)[build], sizes_text(group), limit_text(group)] + cells + [text]


def op_library(op: str) -> str:
    return {"crc32c": "`crcpop_crc32c`", "popcount": "`crcpop_popcount`"}[op]


def library_goals(library: Optional[Library]) -> List[Tuple[str, str, List[LibraryRow]]]:
    """[(build, op, rows)] of the library's table (bench/library_table.py's summarise), in order."""
    if not library:
        return []
    return [(build, op, library[build][op]) for build, _ in BUILDS if build in library
            for op in ("crc32c", "popcount") if library[build].get(op)]


def library_rows(library: Optional[Library], bounds: Dict[str, Tuple[float, float]]) -> List[List[str]]:
    """The goal table's rows of the library: one per build and operation, met where the library is
    within its build's bound of the fastest kernel it may serve at every size."""
    rows = []
    for build, op, summary in library_goals(library):
        ratio, ticks = bounds[build]
        slow = [r for r in summary if not r[6]]
        # The size furthest past the bound, or closest to it: the difference over the larger allowance.
        worst = max(summary, key=lambda r: r[5] / max(r[3] * (ratio - 1), ticks))
        rows.append(["The library: %s against the fastest kernel it may serve (closest to its limit: %s, "
                     "`%s`)" % (op_library(op), fmt_size(worst[0]), worst[2]), dict(BUILDS)[build],
                     "%s – %s" % (fmt_size(summary[0][0]), fmt_size(summary[-1][0])),
                     "≤ +%g%% or +%g ticks" % (round(100 * (ratio - 1)), ticks),
                     "%+.1f%% (%+.1f ticks)" % (100 * (worst[4] - 1), worst[5]), "–",
                     ("met" if not slow else "missed") + " (%d of %d sizes)" % (len(summary) - len(slow),
                                                                                len(summary))])
    return rows


def figure_cells(g: Goal) -> List[str]:
    """Median, spread and verdict of a goal row."""
    if g["figure"] is None:
        return ["–", "–", verdict(g)]
    return [fmt_value(g["figure"]["median"]), fmt_spread(g["figure"]), verdict(g)]


def fastest_read(runs: Runs, size: int) -> Optional[Tuple[str, int, int]]:
    """(read kernel fastest in the most repetitions, in how many, of how many) at a size."""
    counts: Dict[str, int] = {}
    total = 0
    for run in runs:
        for view in views(run):
            best = best_in_run(view, "read", "ours", size)
            if best:
                counts[best[0]] = counts.get(best[0], 0) + 1
                total += 1
    if not counts:
        return None
    kernel = max(counts, key=lambda k: counts[k])
    return kernel, counts[kernel], total


def ceiling_rows(runs: Runs, goals: Sequence[Goal], sizes: Sequence[int]) -> List[List[str]]:
    """The table against the read ceiling, per size: the ceiling, the read that made it most
    often, and the library's two calls over it (within each repetition)."""
    by = {(g["key"], g["size"]): g for g in goals}
    rows = []
    for size in sizes:
        values = per_run(runs, lambda run: read_ceiling_in_run(run, size))
        if not values:
            continue
        fastest = fastest_read(runs, size)
        row = [fmt_size(size), fmt_value(statistics.median(values)),
               "`%s` (%d of %d)" % fastest if fastest else "–"]
        for op, key in (("crc32c", "crc_vs_read"), ("popcount", "popcount_vs_read")):
            g = by.get((key, size))
            ratio = g["figure"] if g else (lambda v: spread(v) if v else None)(
                per_run(runs, over_ceiling(op, size)))
            row += [fmt_value(ratio["median"]) if ratio else "–", fmt_spread(ratio) if ratio else "–",
                    verdict(g) if g else "–"]
        rows.append(row)
    return rows


def fmt_tpb(v: Optional[float]) -> str:
    return fmt_value(v) + " t/B"


def median_of(runs: Runs, kernel: str, size: int) -> Optional[float]:
    s = cell_over_runs(runs, kernel, size)
    return s["median"] if s else None


def bound_lines(runs_by_build: RunsByBuild, goals: Sequence[Goal], library: Optional[Library] = None,
                bounds: Optional[Dict[str, Tuple[float, float]]] = None) -> List[str]:
    """What bounds each goal that is missed, from figures of the same sweeps: one line per goal
    and build, naming the sizes that miss."""
    lines = []
    missed: Dict[Tuple[str, str], List[Goal]] = {}
    for g in goals:
        if not g["met"] and g["figure"] is not None:
            missed.setdefault((g["key"], g["build"]), []).append(g)
    l1 = 16 * KIB  # a range in L1, where no kernel waits on memory

    def own_l1(kernel: str, runs: Runs) -> Optional[float]:
        return median_of(runs, kernel, l1)

    for (key, build), group in missed.items():
        runs = runs_by_build.get(build, [])
        sizes = ", ".join(fmt_size(g["size"]) for g in group)
        if key in ("crc_vs_read", "popcount_vs_read"):
            op = "crc32c" if key == "crc_vs_read" else "popcount"
            parts = []
            for g in group:
                best = cell_over_runs(runs, LIBRARY[op], g["size"])
                ceiling = spread(per_run(runs, ceiling_at(g["size"])))
                fastest_l1 = min((median_of(runs, k, l1) or float("inf"), k)
                                 for k in kernels_of(runs, op, "ours"))
                if not best:
                    continue
                compute = fastest_l1[0] / ceiling["median"]
                parts.append("at %s `%s` %s against the ceiling's %s: %s" % (
                    fmt_size(g["size"]), LIBRARY[op], fmt_tpb(best["median"]), fmt_tpb(ceiling["median"]),
                    "compute: our fastest kernel of this operation runs %s even from L1 (`%s`, 16 KiB), "
                    "%.2f of this ceiling" % (fmt_tpb(fastest_l1[0]), fastest_l1[1], compute)
                    if compute > CEILING_LIMIT / 1.02 else
                    "memory, not compute (from L1 the fastest runs %.2f of this ceiling): its loads feed "
                    "dependent %s, which hold back the misses a plain read keeps in flight" % (
                        compute, "multiplies" if op == "crc32c" else "counts and adds")))
                if op == "crc32c":
                    plain, stream = (median_of(runs, k, g["size"]) for k in ("crc32c_avx512_vpclmul",
                                                                             "crc32c_avx512_stream_nta"))
                    if plain and stream and compute <= CEILING_LIMIT / 1.02:
                        parts[-1] += (" (the same fold without prefetching, `crc32c_avx512_vpclmul`, %.2f of "
                                      "the ceiling; with it, `crc32c_avx512_stream_nta`, %.2f)" % (
                                          plain / ceiling["median"], stream / ceiling["median"]))
            lines.append("%s (%s build, missed at %s): %s." % (group[0]["name"], dict(BUILDS)[build], sizes,
                                                               "; ".join(parts)))
        elif key == "crc_vs_isal":
            parts = []
            for g in group:
                best = cell_over_runs(runs, LIBRARY["crc32c"], g["size"])
                isal = cell_over_runs(runs, ISAL, g["size"])
                ceilings = per_run(runs, ceiling_at(g["size"]))
                if not best or not isal:
                    continue
                l1_ticks = own_l1(LIBRARY["crc32c"], runs)
                parts.append("at %s `%s` %s, ISA-L %s, the read ceiling %s, the library in L1 (16 KiB) %s" % (
                    fmt_size(g["size"]), LIBRARY["crc32c"], fmt_tpb(best["median"]), fmt_tpb(isal["median"]),
                    fmt_tpb(statistics.median(ceilings)) if ceilings else "–",
                    fmt_tpb(l1_ticks) if l1_ticks else "–"))
            lines.append("%s (missed at %s): %s." % (group[0]["name"], sizes, "; ".join(parts)))
        elif key == "crc_32bit":
            parts = ["at %s %s" % (fmt_size(g["size"]), fmt_tpb(g["figure"]["median"])) for g in group]
            lines.append("%s (missed: %s): the fold's two multiplies per 16 bytes of each lane, as in the "
                         "x86-64 build, without its CRC32 chains beside them (the 32-bit build has too few "
                         "general-purpose registers for them)." % (group[0]["name"], "; ".join(parts)))
        elif key == "read_is_fastest":
            parts = ["`%s` at %s, %.3f of the ceiling" % (g["kernel"], fmt_size(g["size"]),
                                                          g["figure"]["median"]) for g in group]
            lines.append("A kernel of ours under every read variant by more than 3%% (%s build): %s. Its "
                         "layout is a read's that the catalogue lacks, or the machine moved between the "
                         "cells." % (dict(BUILDS)[build], "; ".join(parts)))
        else:
            lines.append("%s (%s build, missed at %s)." % (group[0]["name"], dict(BUILDS)[build], sizes))
    for build, op, summary in library_goals(library):
        assert bounds is not None, "the library's goals come with their bounds"
        ratio, ticks = bounds[build]
        slow = [r for r in summary if not r[6]]
        if not slow:
            continue
        short = [r for r in slow if r[3] < ticks / (ratio - 1)]
        lines.append("The library's %s (%s build) misses at %s: %s" % (
            op_library(op), dict(BUILDS)[build], ", ".join(fmt_size(r[0]) for r in slow),
            "the dispatch's fixed cost per call, a compare, a load of the size's slot and a jump through it "
            "(the size class worked out first from 64 bytes up), %s ticks in the median where the kernel "
            "takes under %.0f ticks" % (", ".join("%+.1f" % r[5] for r in short), ticks / (ratio - 1))
            if short else "the served kernel is not the fastest there"
            ) + ("; elsewhere the kernel it serves is not the fastest one (%s)" % ", ".join(
                "%s: `%s`" % (fmt_size(r[0]), r[2]) for r in slow if r not in short)
                if short and len(short) < len(slow) else "") + ".")
    return lines


def render(ctx: dict) -> List[str]:
    """The sweep part of docs/performance.md, as a list of lines."""
    runs = ctx["sweeps"]
    library, bounds = ctx.get("library"), ctx.get("library_bounds")
    out = ["## Beside the peers and the read ceiling (crcpop-sweep)", "",
           "Figures here are `crcpop-sweep` medians in batch mode (back-to-back calls, per call): each the "
           "median aggregate over the repetitions of a sweep (a repetition's figure is the median of its "
           "samples, and the repetitions of all cells ran interleaved in a random order); the tables give it "
           "and, as the spread, the sweep's own min and max aggregates (over several sweeps, the median of "
           "their medians and the widest spread). A goal is met when that median meets it. The goals against "
           "the peers and the read ceiling are the library's: `crcpop_crc32c` and `crcpop_popcount` as the "
           "sweep calls them, each figure taken within each repetition (the library against ISA-L, "
           "std::popcount or the read ceiling of the same repetition), its median and spread over those. "
           "Every kernel is swept from 64 bytes to 64 MiB; the library, the kernels for ranges beyond the "
           "caches, the peers and the read variants (`%s`) also at 128 and 256 MiB, in a sweep of their own "
           "of as many repetitions. The read ceiling at a size is the fastest read variant in the same "
           "repetition." % LARGE_KERNELS,
           ""]

    out += ["### The goals", ""]
    goals = side_goals(runs)
    rows = [group_row(label, group) for label, group in goal_groups(goals)]
    if library:
        rows += library_rows(library, bounds or {})
    out += [markdown_table(["Goal", "Build", "Size", "Limit", "Median", "Spread", "Verdict"], rows,
                           text_columns=3), ""]
    if library:
        out += ["The library's rows come from the section \"The library's dispatch\" below: the median over "
                "its repetitions of the library against the fastest kernel it may serve, compared within "
                "each repetition (no spread of its own is kept there).", ""]
    lines = bound_lines(runs, goals, library, bounds)
    out += ["### What bounds the goals that are missed", ""]
    out += ["- " + line for line in lines] if lines else ["Every goal is met."]
    out += [""]
    isal = {size: per_run(runs.get("linux-x64", []), kernel_figure(ISAL, size, "ticks"))
            for size in SWEEP_SIZES}
    rows = [[fmt_size(g["size"]), fmt_value(statistics.median(isal[g["size"]])) if isal[g["size"]] else "–",
             "≤ " + fmt_value(g["limit"])] + figure_cells(g)
            for g in goals if g["key"] == "crc_vs_isal"]
    out += ["CRC-32C against ISA-L at every size (x86-64 build): `crcpop_crc32c`'s ticks over "
            "`%s`'s in the same repetition. At most %s at 16 KiB and 1 MiB and %s from 256 B up; at 64 and "
            "128 B at most 1.00, or %g ticks more than ISA-L's call where that is more." % (
                ISAL, fmt_value(ISAL_TIGHT[16 * KIB]), fmt_value(ISAL_LIMIT), ISAL_SHORT_TICKS), "",
            markdown_table(["Size", "ISA-L ticks per call", "Limit", "Library / ISA-L", "Spread", "Verdict"],
                           rows, text_columns=1), ""]
    x64 = runs.get("linux-x64", [])
    rows = ceiling_rows(x64, goals, [s for s in SWEEP_SIZES if s >= POPCOUNT_CEILING_FROM])
    out += ["Against the read ceiling (x86-64 build): the fastest of the read variants in each repetition, "
            "the one fastest in the most repetitions, and `crcpop_crc32c` and `crcpop_popcount` over it "
            "within each repetition (the CRC-32C goal from %s up, the population count's from %s)." % (
                fmt_size(CRC_CEILING_FROM), fmt_size(POPCOUNT_CEILING_FROM)), "",
            markdown_table(["Size", "Ceiling t/B", "Fastest read", "`crcpop_crc32c` / ceiling", "Spread",
                            "Goal", "`crcpop_popcount` / ceiling", "Spread", "Goal"], rows,
                           text_columns=(0, 2)), ""]

    if ctx.get("sequential"):
        rows = []
        for size, a, ra, b, rb, met in interleaving_rows(runs.get("linux-x64", []), ctx["sequential"]):
            rows.append([fmt_size(size),
                         fmt_value(a["median"]) if a else "–", fmt_spread(a) if a else "–", fmt_percent(ra),
                         fmt_value(b["median"]) if b else "–", fmt_spread(b) if b else "–", fmt_percent(rb),
                         "met" if met else "missed"])
        reps = ctx["sweep_context"].get("repetitions", 1)
        out += ["### Interleaved repetitions against sequential runs", "",
                "`crcpop_crc32c` over ISA-L (x86-64 build), taken within each of the %d interleaved "
                "repetitions of the sweeps above, against the same ratio over %d sequential runs of one "
                "repetition each (`crcpop-sweep %s`, each cell's samples back to back, then the next "
                "cell's), run just after them on the same processor. The spread is (highest - lowest) / "
                "median; the goal is the interleaved spread at most half the sequential one." % (
                    reps, len(ctx["sequential"]), " ".join(SWEEP_ARGS)), "",
                markdown_table(["Size", "Interleaved: median", "Range", "Spread", "Sequential: median",
                                "Range", "Spread", "Goal"], rows, text_columns=1), ""]

    out += ["### The CRC-32C kernels' goals", "",
            "At 16 KiB and 1 MiB. Cycles per byte are the steadier figure: ticks per byte move a few per "
            "cent with the core clock.", ""]
    rows = []
    for cpb, tpb in crc_kernel_goals(runs):
        rows.append(["`%s`" % cpb["kernel"], dict(BUILDS)[cpb["build"]], fmt_size(cpb["size"]),
                     fmt_value(cpb["limit"])] + figure_cells(cpb) + [fmt_value(tpb["limit"])] +
                    figure_cells(tpb) + [CRC_BOUNDS[cpb["kernel"]]])
    out += [markdown_table(["Kernel", "Build", "Size", "Goal cycles/byte", "Median", "Spread", "Verdict",
                            "Goal ticks/byte", "Median", "Spread", "Verdict", "What bounds it"], rows,
                           text_columns=(0, 1, 2, 11)), ""]

    out += ["### The population-count kernels' goals", "", "At 16 KiB, ticks per byte.", ""]
    rows = [["`%s`" % g["kernel"], dict(BUILDS)[g["build"]], fmt_size(g["size"]), fmt_value(g["limit"])] +
            figure_cells(g) + [POPCOUNT_BOUNDS[g["kernel"]]] for g in popcount_kernel_goals(runs)]
    out += [markdown_table(["Kernel", "Build", "Size", "Goal", "Median", "Spread", "Verdict",
                            "What bounds it"], rows, text_columns=(0, 1, 2, 7)), ""]

    out += ["### Our best against the best peer", "",
            "Per operation and size, the fastest of our kernels and of the peers by median ticks per "
            "byte over the runs; the ratio is ours / peer (below 1: ours is faster). The read ceiling "
            "is the faster read kernel.", ""]
    for build, build_name in BUILDS:
        if not runs.get(build):
            continue
        out += ["#### %s build" % build_name, ""]
        for op, op_name in OPERATIONS[:2]:
            rows = []
            for size, ours, peer, ratio in side_by_side(runs[build], op):
                ceiling = best_over_runs(runs[build], "read", "ours", size)
                rows.append([fmt_size(size),
                             "`%s`" % ours[0] if ours else "–",
                             fmt_value(ours[1]["median"]) if ours else "–",
                             "`%s`" % peer[0] if peer else "–",
                             fmt_value(peer[1]["median"]) if peer else "–",
                             fmt_value(ratio),
                             fmt_value(ceiling[1]["median"]) if ceiling else "–"])
            out += ["%s, ticks per byte:" % op_name, "",
                    markdown_table(["Size", "Our best", "Ticks/byte", "Best peer", "Ticks/byte",
                                    "Ours / peer", "Read ceiling"], rows, text_columns=(0, 1, 3)), ""]
    out += ["### Figures", "",
            "Drawn by bench/plot_sweep.py from the medians over the runs: ours solid, peers dashed, "
            "the read ceiling black.", ""]
    for _, op_name, filename in PLOT_OPERATIONS:
        out += ["![%s: ticks per byte against size, ours solid, peers dashed, the read ceiling in "
                "black](%s)" % (op_name, filename), ""]
    out += ["![The goals against size: the library over ISA-L, over the read ceiling and over the fastest "
            "kernel it may serve, each with its limit](sweep_goals.svg)", ""]
    return out


def plot_series(runs: Runs) -> Dict[str, Dict[Tuple[str, int, str], List[Tuple[int, float]]]]:
    """The medians over the runs of one build in bench/plot_sweep.py's form:
    {op: {(kernel, 0, owner): [(size, ticks per byte), ...]}}."""
    out: Dict[str, Dict[Tuple[str, int, str], List[Tuple[int, float]]]] = {}
    for op, _ in OPERATIONS:
        for kernel in kernels_of(runs, op):
            owner = next(cell["owner"] for (k, _), cell in runs[0]["cells"].items() if k == kernel)
            points = [(size, cell_over_runs(runs, kernel, size)) for size in SWEEP_SIZES]
            out.setdefault(op, {})[(kernel, 0, owner)] = [(size, s["median"]) for size, s in points if s]
    return out


def plot(runs: RunsByBuild, docs: str) -> List[str]:
    """One figure per operation, drawn by bench/plot_sweep.py: median ticks per byte against size,
    ours solid, peers dashed, the read ceiling as a black line, x86-64 and 32-bit side by side.
    Returns the paths written."""
    import plot_sweep  # matplotlib only where figures are drawn
    written = []
    for op, op_name, filename in PLOT_OPERATIONS:
        panels = [("%s build" % build_name, plot_series(runs[build]), runs[build][0]["context"])
                  for build, build_name in BUILDS if runs.get(build)]
        path = os.path.join(docs, filename)
        plot_sweep.draw_side_by_side(op, panels, path, "%s: ticks per byte against size (crcpop-sweep, "
                                     "batch mode, medians over the runs)" % op_name)
        written.append(path)
    return written


def goal_series(runs: Runs, fn: Callable[[int], Callable[[Run], Optional[float]]],
                sizes: Sequence[int] = SWEEP_SIZES) -> List[Tuple[int, Figure]]:
    """[(size, spread of fn over the repetitions)] where fn has values."""
    out = []
    for size in sizes:
        values = per_run(runs, fn(size))
        if values:
            out.append((size, spread(values)))
    return out


def plot_goals(runs_by_build: RunsByBuild, library: Optional[Library], docs: str) -> List[str]:
    """docs/sweep_goals.svg: each goal's figure against size with its limit, the median line in
    the band of the lowest and highest repetition: the library over ISA-L and over the read ceiling,
    and over the fastest kernel it may serve. Returns the paths written."""
    import plot_sweep  # matplotlib only where figures are drawn
    from matplotlib import ticker
    plt = plot_sweep.plt
    plot_sweep.setup()
    x64 = runs_by_build.get("linux-x64", [])
    fig, axes = plt.subplots(1, 3, figsize=(19, 5.5), squeeze=False)

    def band(ax: Any, points: Sequence[Tuple[int, Figure]], label: str, colour: str) -> None:
        if not points:
            return
        xs = [s for s, _ in points]
        ax.fill_between(xs, [p["low"] for _, p in points], [p["high"] for _, p in points], color=colour,
                        alpha=0.15, linewidth=0)
        ax.plot(xs, [p["median"] for _, p in points], marker=".", color=colour, label=label)

    def axis(ax: Any, title: str, ylabel: str) -> None:
        ax.set_xscale("log", base=2)
        ax.xaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: fmt_size(int(v))))
        ax.tick_params(axis="x", labelrotation=45)
        ax.set_xlabel("range size (bytes)")
        ax.set_ylabel(ylabel)
        ax.set_title(title, fontsize=10)
        ax.grid(True, which="major", linewidth=0.3)
        ax.legend(fontsize=7, loc="upper right")

    ax = axes[0][0]
    band(ax, goal_series(x64, crc_ratio), "crcpop_crc32c / ISA-L", "tab:blue")
    isal_ticks = {s: per_run(x64, kernel_figure(ISAL, s, "ticks")) for s in SWEEP_SIZES}
    limits = [(s, isal_limit(s, statistics.median(t) if t else None)) for s, t in isal_ticks.items() if t]
    ax.step([s for s, _ in limits], [v for _, v in limits], where="mid", color="black", linewidth=1,
            label="limit")
    axis(ax, "CRC-32C against ISA-L (x86-64 build), ticks",
         "library / ISA-L (median, lowest to highest repetition)")

    ax = axes[0][1]
    band(ax, goal_series(x64, lambda s: over_ceiling("crc32c", s)), "crcpop_crc32c / read ceiling",
         "tab:blue")
    band(ax, goal_series(x64, lambda s: over_ceiling("popcount", s)), "crcpop_popcount / read ceiling",
         "tab:green")
    for start, colour in ((CRC_CEILING_FROM, "tab:blue"), (POPCOUNT_CEILING_FROM, "tab:green")):
        ax.hlines(CEILING_LIMIT, start, SWEEP_SIZES[-1], colors=colour, linestyles="--", linewidth=1)
    ax.axhline(FASTER_READ_BELOW, color="grey", linestyle=":", linewidth=1,
               label="under this, a faster read exists")
    ax.set_yscale("log")
    ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: "%g" % v))
    axis(ax, "Against the read ceiling (x86-64 build); limits dashed",
         "the library / the fastest read variant")

    ax = axes[0][2]
    colours = {("linux-x64", "crc32c"): "tab:blue", ("linux-x64", "popcount"): "tab:green",
               ("linux-x86", "crc32c"): "tab:purple", ("linux-x86", "popcount"): "tab:olive"}
    for build, op, rows in library_goals(library):
        ratio, ticks = library_table_bound(build)
        xs = [r[0] for r in rows]
        ax.plot(xs, [r[4] for r in rows], marker=".", color=colours[(build, op)],
                label="%s, %s build" % (op_library(op).strip("`"), dict(BUILDS)[build]))
        ax.plot(xs, [max(ratio, 1 + ticks / r[3]) for r in rows], color=colours[(build, op)], linestyle="--",
                linewidth=0.8)
    ax.set_yscale("log")
    ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: "%g" % v))
    if not library:
        ax.text(0.5, 0.5, "the library was not timed", transform=ax.transAxes, ha="center")
    axis(ax, "The library against the fastest kernel it may serve; its bound dashed",
         "library / fastest servable kernel (median)")
    fig.suptitle("The goals of make bench, median over the interleaved repetitions")
    fig.tight_layout()
    path = os.path.join(docs, "sweep_goals.svg")
    plot_sweep.save(fig, path)
    return [path]


def library_table_bound(build: str) -> Tuple[float, float]:
    """The library's bound in a build, as bench/library_table.py holds it."""
    import library_table
    return library_table.BOUNDS[build]
