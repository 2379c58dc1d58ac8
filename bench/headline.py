#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""What a user gets who links libcrcpop here: the opening screen of docs/performance.md.

crcpop-sweep times, in one paired run per build (every kernel of a size one sample after
another, in an order drawn per repetition, the sizes' repetitions interleaved), pinned to one
logical processor: crcpop_crc32c and crcpop_popcount, the kernels they serve at each size (the
library's own answer), ISA-L's CRC-32C and every read variant. Every figure of a row comes from
that one run: the medians of its cells, and what is computed from them. The library's goal:
its call at most 1 tick (x86-64) or 2 ticks (32-bit) over the kernel it serves, or within 2%.

  headline.py [--repetitions N] [--cpu N] [--builds linux-x64,linux-x86] [--docs DIR]
"""
import argparse
import json
import os
import sys
import tempfile
from typing import Dict, List, Optional, Sequence, Tuple

import table_tool
from crcpop_tools import proc, sweep_json, tables
from library_table import parse_choices
from crcpop_tools.sizes import fmt_size
from crcpop_tools.tables import markdown_table

BEGIN = "<!-- headline: bench/headline.py -->"
END = "<!-- end of the headline -->"
SIZES = (64, 256, 512, 520, 1500, 4096, 4160, 9000, 64 << 10, 1 << 20, 16 << 20, 256 << 20)
BUILDS = table_tool.BUILDS
# The library's call over the kernel it serves: (ticks, ratio) per build; either suffices.
BOUNDS = {"linux-x64": (1.0, 1.02), "linux-x86": (2.0, 1.02)}
LIBRARY = table_tool.LIBRARY
# libcrcpop.so's entry points, called through a PLT; crcpop-sweep-shared times them beside the rest.
SHARED = {"crc32c": "crcpop_crc32c_shared", "popcount": "crcpop_popcount_shared"}
ISAL = table_tool.ISAL
REPETITIONS = 5
PLOT = "headline.svg"

Cells = Dict[Tuple[str, int], dict]


def cpu_identity() -> str:
    """'family 26, model 2' and the brand, as the first processor of /proc/cpuinfo gives them."""
    fields: Dict[str, str] = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key.strip() == "processor" and fields:
                    break
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        return "not known"
    return "%s (CPUID family %s, model %s, stepping %s)" % (
        fields.get("model name", "?"), fields.get("cpu family", "?"), fields.get("model", "?"),
        fields.get("stepping", "?"))


def kernels_to_time(catalogue: dict, choices: Dict[str, Dict[int, str]]) -> List[str]:
    """The library's entries, what they serve, ISA-L's CRC-32C and the read variants that run."""
    runs = {k["id"] for k in catalogue["kernels"] if k["runs"]}
    served = sorted({k for op in LIBRARY for k in choices.get(op, {}).values()})
    ids = list(LIBRARY.values()) + list(SHARED.values()) + served
    ids += [ISAL] + [k["id"] for k in catalogue["kernels"] if k["op"] == "read"]
    return [k for k in dict.fromkeys(ids) if k in runs]


def sweep_of(build: str) -> str:
    """The build's crcpop-sweep-shared where it has one (the same sweep with the shared library's
    entry points beside), else its crcpop-sweep."""
    folder = os.path.join("build", build, "src", "sweep")
    shared = os.path.join(folder, "crcpop-sweep-shared")
    return shared if os.path.exists(shared) else os.path.join(folder, "crcpop-sweep")


def paired_sweep(sweep: str, kernels: Sequence[str], sizes: str, repetitions: int, cpu: int, budget: float,
                 baseline: Optional[str] = None, empty: bool = True) -> dict:
    """One paired, interleaved batch run of `kernels` at `sizes` (the sweep's --sizes text), pinned
    to `cpu`: its JSON. With a baseline every pair is against it, else every two kernels are paired."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "run.json")
        proc.output_or_exit(["taskset", "-c", str(cpu), sweep, "--mode", "batch",
                             "--kernels", ",".join(kernels), "--sizes", sizes, "--cpu", str(cpu), "--paired"]
                            + (["--baseline", baseline] if baseline else []) + (["--empty"] if empty else [])
                            + ["--repetitions", str(repetitions), "--interleave",
                               "--budget", str(budget), "--format", "json", "--output", out])
        doc: dict = sweep_json.load(out)
    return doc


def measure(build: str, repetitions: int, cpu: int, sizes: Sequence[int] = SIZES,
            budget: float = 0.1) -> Optional[dict]:
    """One paired run of `build`: its JSON, with the choices beside it; None without the build."""
    sweep = sweep_of(build)
    forced = os.path.join("build", build, "tests", "crcpop_library_forced")
    if not (os.path.exists(sweep) and os.path.exists(forced)):
        return None
    catalogue = json.loads(proc.output_or_exit([sweep, "--list", "--format", "json"]))
    choices = parse_choices(proc.output_or_exit([forced, "--choices"] + [str(s) for s in sizes]))
    kernels = kernels_to_time(catalogue, choices)
    doc = paired_sweep(sweep, kernels, ",".join(str(s) for s in sizes), repetitions, cpu, budget)
    doc["choices"] = choices
    return doc


def fastest(ticks: Dict[Tuple[str, int], float], kernels: Sequence[str],
            size: int) -> Optional[Tuple[str, float]]:
    """The one of `kernels` of least median ticks at `size`, and its ticks; None if none was timed."""
    timed = [(ticks[(k, size)], k) for k in kernels if (k, size) in ticks]
    return (min(timed)[1], min(timed)[0]) if timed else None


def read_ceiling(ticks: Dict[Tuple[str, int], float], size: int) -> Optional[Tuple[str, float]]:
    """The read ceiling at `size`: the fastest read variant of the run there, and its ticks."""
    return fastest(ticks, sorted({k for k, _ in ticks if k.startswith("read_")}), size)


def pair_spread(doc: dict, a: str, b: str, size: int) -> Optional[Tuple[float, float]]:
    """p10 and p90 of a's ticks over b's, samples side by side, from the run's pairs."""
    for p in doc.get("pairs", []):
        if p["size"] != size or p["offset"] != 0:
            continue
        if (p["kernel"], p["against"]) == (a, b):
            return p["ratio_p10"], p["ratio_p90"]
        if (p["kernel"], p["against"]) == (b, a) and p["ratio_p10"] > 0:
            return 1 / p["ratio_p90"], 1 / p["ratio_p10"]
    return None


def rows_of(doc: dict, build: str) -> List[dict]:
    """One row per size: the figures of the table and the plot, all from the run's medians."""
    ctx = sweep_json.context(doc)
    hz, cpt = float(ctx["tsc_hz"]), float(ctx["cycles_per_tick"])
    ticks = sweep_json.medians(doc)
    max_ticks, max_ratio = BOUNDS[build]
    rows = []
    for size in sorted({s for _, s in ticks}):
        def rate(kernel: str) -> Optional[float]:
            t = ticks.get((kernel, size))
            return size * hz / t / 1e9 if t else None
        row: dict = {"size": size, "isal": rate(ISAL)}
        read = read_ceiling(ticks, size)
        row["read"] = rate(read[0]) if read else None
        for op, library in LIBRARY.items():
            served = doc["choices"].get(op, {}).get(size)
            lib, kernel = ticks.get((library, size)), ticks.get((served, size)) if served else None
            row[op] = {"gbps": rate(library), "bpc": size / (lib * cpt) if lib else None, "served": served,
                       "ticks": lib, "kernel_ticks": kernel}
            if lib and kernel:
                # The sweep reaches the library through a wrapper of its own (empty_library beside
                # empty measures it): its cost is taken out, so that the call is the user's.
                wrapper = ticks.get(("empty_library", size), 0.0) - ticks.get(("empty", size), 0.0)
                over, ratio = lib - wrapper - kernel, (lib - wrapper) / kernel
                row[op].update(over=over, ratio=ratio, met=over <= max_ticks or ratio <= max_ratio,
                               spread=pair_spread(doc, library, served, size))
            shared = ticks.get((SHARED[op], size))
            if lib and shared:
                # The same wrapper reaches both: the difference is the PLT and the shared object's code.
                row[op].update(shared_ticks=shared, plt=shared - lib,
                               plt_spread=pair_spread(doc, SHARED[op], library, size))
        rows.append(row)
    return rows


def fmt(value: Optional[float], digits: int = 2) -> str:
    if value is None:
        return "-"
    return ("{:,.%df}" % digits).format(value) if value < 100 else "{:,.0f}".format(value)


def fmt_ticks_over(ticks: float) -> str:
    return "%+.1f" % ticks if abs(ticks) < 100 else "{:+,.0f}".format(ticks)


def fmt_over(op: dict) -> str:
    if "over" not in op:
        return "-"
    spread = op.get("spread")
    text = "%s (%+.1f%%)" % (fmt_ticks_over(op["over"]), 100 * (op["ratio"] - 1))
    if spread:
        text += ", paired %.3f–%.3f" % spread
    return text


def fmt_plt(op: dict) -> str:
    if "plt" not in op:
        return "-"
    spread = op.get("plt_spread")
    text = "%s (%+.1f%%)" % (fmt_ticks_over(op["plt"]), 100 * op["plt"] / op["ticks"])
    return text + (", paired %.3f–%.3f" % spread if spread else "")


def render_shared(rows: List[dict]) -> List[str]:
    """The shared library beside the static one: their ticks and the difference, per size."""
    if not any("plt" in r[op] for r in rows for op in LIBRARY):
        return []
    cells = [[fmt_size(r["size"])] + [cell for op in LIBRARY for cell in (
        fmt(r[op].get("ticks"), 1), fmt(r[op].get("shared_ticks"), 1), fmt_plt(r[op]))] for r in rows]
    return ["The shared library beside: `libcrcpop.so`'s entry points called through the PLT of a module "
            "linked with `-lcrcpop` (bound when loaded, as after a lazily bound first call), in the same run "
            "(`crcpop-sweep-shared`, the sweep with these two entries added), reached by the same wrapper as "
            "the static ones; \"shared over static\" is the difference of their median ticks per call, with "
            "the ratio of samples taken side by side (p10–p90). That cost is the "
            "caller's, of linking the shared library; the goals above are the static library's.", "",
            markdown_table(["size", "CRC-32C static, ticks", "shared, ticks", "shared over static",
                            "popcount static, ticks", "shared, ticks", "shared over static"], cells), ""]


def render_build(label: str, build: str, doc: dict) -> List[str]:
    ctx = sweep_json.context(doc)
    rows = rows_of(doc, build)
    max_ticks, max_ratio = BOUNDS[build]
    met = {op: sum(1 for r in rows if r[op].get("met")) for op in LIBRARY}
    lines = ["### %s" % label, "",
             "Logical processor %s; %d paired repetitions (`crcpop-sweep --paired --interleave`), %.3f core "
             "cycles per tick, bracket %.0f ticks. The goal: the library's call at most %g tick%s over the "
             "kernel it serves, or "
             "within %g%% of it — `crcpop_crc32c` met at %d of %d sizes, `crcpop_popcount` at %d of %d." % (
                 ctx.get("cpu", "?"), int(ctx.get("repetitions", 1)), float(ctx.get("cycles_per_tick", 0)),
                 float(ctx.get("bracket_ticks", 0)), max_ticks, "" if max_ticks == 1 else "s",
                 round(100 * (max_ratio - 1)), met["crc32c"], len(rows), met["popcount"], len(rows))
             + ("" if any(r["isal"] for r in rows) else " ISA-L is not built for this target here."), ""]
    cells = []
    for r in rows:
        crc, pop = r["crc32c"], r["popcount"]
        vs_isal = crc["gbps"] / r["isal"] if crc["gbps"] and r["isal"] else None
        verdict = " ".join("ok" if op.get("met") else "**over**" if "met" in op else "-" for op in (crc, pop))
        cells.append([fmt_size(r["size"]), fmt(crc["gbps"]), fmt(crc["bpc"]), fmt(r["isal"]),
                      fmt(vs_isal), fmt(r["read"]), fmt(pop["gbps"]), fmt(pop["bpc"]),
                      fmt_over(crc), fmt_over(pop), verdict])
    lines.append(markdown_table(
        ["size", "CRC-32C GB/s", "B/cycle", "ISA-L GB/s", "ours / ISA-L", "read ceiling GB/s",
         "popcount GB/s", "B/cycle", "CRC-32C over its kernel, ticks", "popcount over its kernel, ticks",
         "goal (CRC, count)"], cells, centred_columns=(10,)))
    lines.append("")
    return lines + render_shared(rows)


def render(builds: List[Tuple[str, str, dict]], cpu_text: str) -> str:
    """builds: [(label, build, run JSON)] -> the section."""
    lines = [BEGIN, "## What you get if you link libcrcpop here", "",
             "Machine: %s, as /proc/cpuinfo names it; every figure below from `crcpop-sweep` on the logical "
             "processor each build names (one for both). Rates are of the static library's `crcpop_crc32c` "
             "and `crcpop_popcount` as `make bench` links them, called back to back (batch mode); B/cycle is "
             "bytes per core cycle. ISA-L is `crc32_iscsi` and the read ceiling the fastest of our read "
             "loops at that size, both from the same run. \"Over its kernel\" is the library's median ticks "
             "per call less the kernel it serves there (the library's own answer) and less the sweep's own "
             "wrapper of the library's calls (its empty call's ticks above the kernels' empty call), from "
             "the same run's medians, with the ratio of samples taken side by side (p10–p90) as its spread. "
             "Written by `bench/headline.py`; the detail, "
             "every kernel and both builds, follows." % cpu_text, ""]
    for label, build, doc in builds:
        lines += render_build(label, build, doc)
    lines += ["![The library, ISA-L and the read ceiling, GB/s against size](%s)" % PLOT, "", END]
    return "\n".join(lines) + "\n"


def plot(builds: List[Tuple[str, str, dict]], docs: str, png: Optional[str] = None) -> List[str]:
    """The headline figure: the library's two entry points, ISA-L and the read ceiling, GB/s
    against size, a panel per build; in docs as SVG, and as PNG at `png` when given."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FuncFormatter, LogLocator, NullFormatter

    fig, axes = plt.subplots(1, len(builds), figsize=(6.2 * len(builds), 4.6), squeeze=False)
    series = (("crcpop_crc32c", "C0", "-", "o"), ("crcpop_popcount", "C2", "-", "s"),
              ("ISA-L crc32_iscsi", "C1", "--", "^"), ("read ceiling", "0.35", ":", None))
    for ax, (label, build, doc) in zip(axes[0], builds):
        rows = rows_of(doc, build)
        sizes = [r["size"] for r in rows]
        values = {"crcpop_crc32c": [r["crc32c"]["gbps"] for r in rows],
                  "crcpop_popcount": [r["popcount"]["gbps"] for r in rows],
                  "ISA-L crc32_iscsi": [r["isal"] for r in rows], "read ceiling": [r["read"] for r in rows]}
        for name, colour, style, marker in series:
            points = [(s, v) for s, v in zip(sizes, values[name]) if v]
            if points:
                ax.plot([p[0] for p in points], [p[1] for p in points], color=colour, linestyle=style,
                        marker=marker, markersize=4, linewidth=2.2 if name.startswith("crcpop") else 1.6,
                        label=name)
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.xaxis.set_major_formatter(
            FuncFormatter(lambda x, _: fmt_size(int(round(x))).replace(" ", "\u2009")))
        ax.yaxis.set_major_locator(LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
        ax.yaxis.set_major_formatter(FuncFormatter(lambda y, _: "%g" % y))
        ax.yaxis.set_minor_formatter(NullFormatter())
        ax.set_xlabel("bytes per call")
        ax.set_ylabel("GB/s")
        ax.set_title(label)
        ax.grid(True, which="major", linewidth=0.4, alpha=0.5)
        ax.legend(loc="lower right", fontsize=8, framealpha=0.9)
        for tick in ax.get_xticklabels():
            tick.set_rotation(45)
    fig.tight_layout()
    plt.rcParams["svg.hashsalt"] = "crcpop"
    written = [os.path.join(docs, PLOT)] + ([png] if png else [])
    for path in written:
        fig.savefig(path, dpi=110, metadata={"Date": None} if path.endswith(".svg") else {})
    plt.close(fig)
    return written


def write(builds: List[Tuple[str, str, dict]], docs: str, png: Optional[str] = None) -> List[str]:
    """The section, at the top of the document after its opening paragraph, and the figure."""
    path = os.path.join(docs, "performance.md")
    tables.write_section(path, render(builds, cpu_identity()), BEGIN, END, before="\n## ")
    return [path] + plot(builds, docs, png)


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repetitions", type=int, default=REPETITIONS)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--builds", default=",".join(b for b, _ in BUILDS))
    parser.add_argument("--budget", type=float, default=0.1,
                        help="seconds of samples per kernel and repetition")
    parser.add_argument("--docs", default="docs")
    parser.add_argument("--from", dest="inputs", nargs=2, action="append", metavar=("BUILD", "RUN.json"),
                        help="an earlier run of headline.py's (--keep) instead of measuring")
    parser.add_argument("--keep", help="a folder to keep each build's run in")
    parser.add_argument("--png", help="also draw the figure as this PNG, to look at")
    args = parser.parse_args(argv)
    labels = dict(BUILDS)
    builds = []
    if args.inputs:
        for build, path in args.inputs:
            if build not in labels:
                parser.error("--from takes a build: %s" % ", ".join(labels))
            doc = sweep_json.load(path)
            # JSON gives the sizes of the choices back as text.
            doc["choices"] = {op: {int(n): k for n, k in by_size.items()}
                              for op, by_size in doc.get("choices", {}).items()}
            builds.append((labels[build], build, doc))
    else:
        os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
        for build in args.builds.split(","):
            if build not in labels:
                parser.error("--builds takes %s" % ", ".join(labels))
            print("headline: %s, %d paired repetitions on logical processor %d" % (
                build, args.repetitions, args.cpu), flush=True)
            run = measure(build, args.repetitions, args.cpu, budget=args.budget)
            if run is None:
                print("headline: no %s build with crcpop-sweep and crcpop_library_forced; left out" % build)
                continue
            if args.keep:
                os.makedirs(args.keep, exist_ok=True)
                with open(os.path.join(args.keep, "headline-%s.json" % build), "w") as f:
                    json.dump(run, f)
            builds.append((labels[build], build, run))
    if not builds:
        return 1
    for path in write(builds, args.docs, args.png):
        print("wrote %s" % path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
