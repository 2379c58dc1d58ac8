"""The side-by-side part of `make bench`: crcpop-sweep runs of both builds (Google Benchmark's
JSON layout), summarised over runs, laid beside the peers and the read ceiling, and held to the
goals of the CRC-32C, population-count and peers issues.

Every goal figure is computed within one run (ours against a peer or the read ceiling measured
in that same run), then its median over the runs is what meets or misses the goal; the lowest
and highest run are shown beside it.
"""
import json
import os
import statistics

# The sweep's sizes: 64 bytes to 64 MiB, doubling.
SWEEP_SIZES = tuple(64 << k for k in range(21))
SWEEP_ARGS = ("--mode", "batch", "--sizes", "64..64M", "--format", "json")
KIB, MIB = 1024, 1024 * 1024

BUILDS = (("linux-x64", "x86-64"), ("linux-x86", "32-bit"))
OPERATIONS = (("crc32c", "CRC-32C"), ("popcount", "Population count"), ("read", "Read ceiling"))
PLOT_OPERATIONS = (("crc32c", "CRC-32C", "sweep_crc32c.svg"),
                   ("popcount", "Population count", "sweep_popcount.svg"))

ISAL = "peer_isal_crc32_iscsi"
STD_POPCNT = "peer_std_popcount_popcnt"


class SweepError(Exception):
    """Sweep output that cannot be summarised."""


# ---- reading the sweep's JSON ----

def kernel_kind(kernel, listed=None):
    """(operation, owner) of a kernel id: from the sweep's --list JSON where given, else from the
    catalogue's naming (operation first, peers as peer_, the library's entries as crcpop_)."""
    if listed and kernel in listed:
        return listed[kernel]
    if kernel.startswith("crcpop_"):
        op = kernel[len("crcpop_"):]
        return op, "library"
    if kernel.startswith("peer_"):
        return ("popcount" if "popcount" in kernel else "crc32c"), "peer"
    for op, _ in OPERATIONS:
        if kernel.startswith(op + "_"):
            return op, "ours"
    raise SweepError("kernel %r belongs to no operation" % kernel)


def listed_kinds(doc):
    """{id: (operation, owner)} from `crcpop-sweep --list --format json`, whether it is a list
    of entries or an object holding one under "kernels"."""
    entries = doc.get("kernels", []) if isinstance(doc, dict) else doc
    out = {}
    for e in entries:
        if not isinstance(e, dict) or "id" not in e:
            continue
        op = e.get("op", e.get("operation"))
        owner = e.get("owner")
        if op and owner:
            out[e["id"]] = (op, owner)
    return out


def load_run(doc, listed=None):
    """One sweep run: {"context": ..., "cells": {(kernel, size): cell}} from the median aggregate
    of each offset-0 benchmark. A cell holds ticks_per_byte, cycles_per_byte, ticks (per call),
    result, op and owner. The sweep names kernel, op, owner, size and offset in every entry;
    where an entry lacks them, its name (KERNEL/SIZE[/offset:N]) and the catalogue's naming
    stand in."""
    cells = {}
    for b in doc.get("benchmarks", []):
        if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
            continue
        parts = (b.get("run_name") or b["name"].rsplit("_", 1)[0]).split("/")
        offset = b.get("offset", 0 if len(parts) == 2 else None)
        if offset != 0:
            continue  # a cell at another offset
        kernel = b.get("kernel", parts[0])
        size = int(b.get("size", parts[1]))
        if "op" in b and "owner" in b:
            op, owner = b["op"], b["owner"]
        else:
            op, owner = kernel_kind(kernel, listed)
        tpb = float(b["ticks_per_byte"])
        cells[(kernel, size)] = {
            "ticks_per_byte": tpb, "cycles_per_byte": float(b["cycles_per_byte"]),
            "ticks": tpb * size, "result": int(b["result"]), "op": op, "owner": owner,
        }
    if not cells:
        raise SweepError("the run holds no median aggregate")
    return {"context": doc.get("context", {}), "cells": cells}


def read_run_file(path, listed=None):
    with open(path) as f:
        return load_run(json.load(f), listed)


def check_results(runs):
    """Fails unless every run of every build gives each kernel the same result at each size, and
    every kernel of an operation agrees at each size. runs: {build: [run, ...]}."""
    seen = {}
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

def spread(values):
    """{median, low, high, runs} of one figure over the runs."""
    return {"median": statistics.median(values), "low": min(values), "high": max(values),
            "runs": len(values)}


def kernels_of(runs, op, owner=None):
    """The kernels of an operation present in every run, in first-seen order."""
    names = []
    for (kernel, _), cell in runs[0]["cells"].items():
        if cell["op"] == op and (owner is None or cell["owner"] == owner) and kernel not in names:
            names.append(kernel)
    return [k for k in names if all(any(key[0] == k for key in r["cells"]) for r in runs)]


def cell_over_runs(runs, kernel, size, field="ticks_per_byte"):
    values = [r["cells"][(kernel, size)][field] for r in runs if (kernel, size) in r["cells"]]
    return spread(values) if values else None


def best_in_run(run, op, owner, size):
    """(kernel, ticks per byte) of the fastest kernel of that operation and owner in one run at one
    size, or None."""
    found = [(cell["ticks_per_byte"], kernel) for (kernel, s), cell in run["cells"].items()
             if s == size and cell["op"] == op and cell["owner"] == owner]
    if not found:
        return None
    tpb, kernel = min(found)
    return kernel, tpb


def best_over_runs(runs, op, owner, size):
    """The kernel with the lowest median over the runs, and its spread."""
    best = None
    for kernel in kernels_of(runs, op, owner):
        s = cell_over_runs(runs, kernel, size)
        if s is not None and (best is None or s["median"] < best[1]["median"]):
            best = (kernel, s)
    return best


def side_by_side(runs, op, sizes=SWEEP_SIZES):
    """Per size: (size, our best, its figure, best peer, its figure, ours / peer) from the medians
    over the runs; None where either is missing."""
    rows = []
    for size in sizes:
        ours = best_over_runs(runs, op, "ours", size)
        peer = best_over_runs(runs, op, "peer", size)
        ratio = ours[1]["median"] / peer[1]["median"] if ours and peer else None
        rows.append((size, ours, peer, ratio))
    return rows


def read_ceiling_in_run(run, size):
    """Ticks per byte of the faster read kernel in one run at one size, or None."""
    best = best_in_run(run, "read", "ours", size)
    return best[1] if best else None


# ---- goals ----

def goal(name, build, size, values, limit, at_most=True, unit="", kernel=None, key=None):
    """One goal row: its figure per run, the median's verdict against the limit. A goal without
    a figure (its kernels were not measured) is missed."""
    s = spread(values) if values else None
    met = s is not None and (s["median"] <= limit if at_most else s["median"] >= limit)
    return {"name": name, "key": key or kernel, "build": build, "size": size, "figure": s,
            "limit": limit, "at_most": at_most, "met": met, "unit": unit, "kernel": kernel}


def per_run(runs, fn):
    """fn(run) over the runs, leaving out the runs where it has no value."""
    return [v for v in (fn(r) for r in runs) if v is not None]


def kernel_figure(kernel, size, field):
    def fn(run):
        cell = run["cells"].get((kernel, size))
        return cell[field] if cell else None
    return fn


# Issue 11's table: kernel -> {build: (cycles per byte, ticks per byte)} at 16 KiB and 1 MiB.
CRC_GOALS = {
    "crc32c_hw64": {"linux-x64": (0.40, 0.31)},
    "crc32c_hw_3way": {"linux-x64": (0.15, 0.12), "linux-x86": (0.28, 0.22)},
    "crc32c_clmul": {"linux-x64": (0.26, 0.20)},
    "crc32c_vpclmul": {"linux-x64": (0.13, 0.10)},
    "crc32c_fused": {"linux-x64": (0.085, 0.065), "linux-x86": (0.13, 0.10)},
}
# Issue 12's table: kernel -> {build: ticks per byte} at 16 KiB.
POPCOUNT_GOALS = {
    "popcount_hw64_unrolled": {"linux-x64": 0.075},
    "popcount_avx2_lookup": {"linux-x64": 0.050},
    "popcount_avx2_harley_seal": {"linux-x64": 0.035, "linux-x86": 0.045},
}
GOAL_SIZES = (16 * KIB, MIB)


def crc_kernel_goals(runs_by_build):
    """Issue 11: each kernel at 16 KiB and 1 MiB, in cycles and in ticks per byte."""
    rows = []
    for kernel, builds in CRC_GOALS.items():
        for build, (cpb, tpb) in builds.items():
            runs = runs_by_build.get(build, [])
            for size in GOAL_SIZES:
                rows.append((goal(kernel, build, size, per_run(runs, kernel_figure(kernel, size, "cycles_per_byte")),
                                  cpb, unit="cycles/byte", kernel=kernel),
                             goal(kernel, build, size, per_run(runs, kernel_figure(kernel, size, "ticks_per_byte")),
                                  tpb, unit="ticks/byte", kernel=kernel)))
    return rows


def popcount_kernel_goals(runs_by_build):
    """Issue 12: each kernel at 16 KiB in ticks per byte."""
    rows = []
    for kernel, builds in POPCOUNT_GOALS.items():
        for build, tpb in builds.items():
            runs = runs_by_build.get(build, [])
            rows.append(goal(kernel, build, 16 * KIB,
                             per_run(runs, kernel_figure(kernel, 16 * KIB, "ticks_per_byte")),
                             tpb, unit="ticks/byte", kernel=kernel))
    return rows


def side_goals(runs_by_build, sizes=SWEEP_SIZES):
    """Issue 13's goals, each figure taken within one run."""
    rows = []
    x64 = runs_by_build.get("linux-x64", [])
    x86 = runs_by_build.get("linux-x86", [])

    def crc_ratio(size):
        def fn(run):
            ours = best_in_run(run, "crc32c", "ours", size)
            isal = run["cells"].get((ISAL, size))
            return ours[1] / isal["ticks_per_byte"] if ours and isal else None
        return fn

    for size in sizes:
        values = per_run(x64, crc_ratio(size))
        if size in GOAL_SIZES:
            rows.append(goal("CRC-32C: our best / ISA-L, ticks", "linux-x64", size, values, 0.65,
                             unit="ratio", key="crc_vs_isal"))
        else:
            # 3 ticks more than ISA-L's call is allowed where that is more than 3%.
            isal_ticks = per_run(x64, kernel_figure(ISAL, size, "ticks"))
            limit = max(1.03, 1 + 3 / statistics.median(isal_ticks)) if isal_ticks else 1.03
            rows.append(goal("CRC-32C: our best / ISA-L, ticks", "linux-x64", size, values, limit,
                             unit="ratio", key="crc_vs_isal"))
    for size in GOAL_SIZES:
        rows.append(goal("CRC-32C, 32-bit build: our best", "linux-x86", size,
                         per_run(x86, lambda run, size=size: (best_in_run(run, "crc32c", "ours", size) or (None, None))[1]),
                         0.10, unit="ticks/byte", key="crc_32bit"))

    def speedup_over_std(run):
        ours = best_in_run(run, "popcount", "ours", 16 * KIB)
        peer = run["cells"].get((STD_POPCNT, 16 * KIB))
        return peer["ticks_per_byte"] / ours[1] if ours and peer else None

    rows.append(goal("Population count: speed-up of our best over %s" % STD_POPCNT, "linux-x64",
                     16 * KIB, per_run(x64, speedup_over_std), 2.0, at_most=False, unit="times",
                     key="popcount_vs_std"))

    def over_ceiling(size):
        def fn(run):
            ours = best_in_run(run, "popcount", "ours", size)
            ceiling = read_ceiling_in_run(run, size)
            return ours[1] / ceiling if ours and ceiling else None
        return fn

    for size in (MIB, 64 * MIB):
        rows.append(goal("Population count: our best / read ceiling", "linux-x64", size,
                         per_run(x64, over_ceiling(size)), 1.10, unit="ratio",
                         key="popcount_vs_read"))
    return rows


# ---- output ----

def fmt_size(size):
    if size >= MIB and size % MIB == 0:
        return "%d MiB" % (size // MIB)
    if size >= KIB and size % KIB == 0:
        return "%d KiB" % (size // KIB)
    return "%d B" % size


def fmt_value(v):
    if v is None:
        return "–"
    if v >= 10:
        return "%.1f" % v
    if v >= 1:
        return "%.2f" % v
    return "%.3f" % v


def fmt_number(v):
    return "%.1f" % v if isinstance(v, (int, float)) else "?"


def fmt_spread(s):
    return "%s – %s" % (fmt_value(s["low"]), fmt_value(s["high"]))


def verdict(row):
    if row["figure"] is None:
        return "missed (not measured)"
    return "met" if row["met"] else "missed"


def table(header, rows, text_columns=1):
    """A markdown table; text_columns is how many leading columns are text, or the set of the
    text columns' indices."""
    text = set(range(text_columns)) if isinstance(text_columns, int) else set(text_columns)
    rule = ["---" if i in text else "---:" for i in range(len(header))]
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(rule) + "|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def machine_lines(ctx):
    """The machine and the logical processor the sweeps ran on."""
    c = ctx["sweep_context"]
    lines = [
        "- Processor (the sweep's CPUID brand string): %s." % c.get("brand", "unknown"),
        "- Every sweep ran pinned to logical processor %s%s. Read bandwidth differs between this "
        "machine's logical processors by up to half, so figures against the read ceiling hold for "
        "this one; the ceiling is measured on it in the same run." % (
            c.get("cpu", "?"), " (its core's logical processors: %s)" % ctx["siblings"]
            if ctx.get("siblings") else ""),
        "- Time-stamp counter %.3f MHz and %.3f core cycles per tick (medians of the sweeps' own "
        "measurements, from %.3f to %.3f cycles per tick); timer %s, bracket %s ticks, counter step "
        "%s ticks (the first x86-64 sweep's)." % (
            ctx["sweep_tsc_hz"] / 1e6, ctx["cycles_per_tick"]["median"], ctx["cycles_per_tick"]["low"],
            ctx["cycles_per_tick"]["high"], c.get("timer", "?"), fmt_number(c.get("bracket_ticks")),
            fmt_number(c.get("counter_step"))),
        "- %d sweeps per build (`crcpop-sweep %s`, every kernel this processor runs), x86-64 and "
        "32-bit alternating, in %.0f s." % (ctx["sweep_runs"], " ".join(SWEEP_ARGS), ctx["sweep_seconds"]),
    ]
    if c.get("warnings"):
        lines.append("- The sweep's warnings: %s." % "; ".join(str(w) for w in c["warnings"]))
    return lines


def other_sizes_row(goals):
    """The CRC-32C goal at every size but 16 KiB and 1 MiB as one row: met when every size's
    median is within its limit; it shows the size closest to (or furthest past) its limit."""
    measured = [g for g in goals if g["figure"] is not None]
    met = sum(g["met"] for g in measured)
    text = "met" if measured and met == len(goals) else "missed"
    text += " (%d of %d sizes)" % (met, len(goals))
    if not measured:
        return [goals[0]["name"] + ", every other size", "x86-64", "64 B – 64 MiB",
                "≤ 1.03 or +3 ticks", "–", "–", text]
    worst = max(measured, key=lambda g: g["figure"]["median"] / g["limit"])
    return [goals[0]["name"] + ", every other size (closest to its limit: %s)" % fmt_size(worst["size"]),
            "x86-64", "%s – %s" % (fmt_size(goals[0]["size"]), fmt_size(goals[-1]["size"])),
            "≤ %s" % fmt_value(worst["limit"]), fmt_value(worst["figure"]["median"]),
            fmt_spread(worst["figure"]), text]


def render(ctx):
    """The sweep part of docs/performance.md, as a list of lines."""
    runs = ctx["sweeps"]
    out = ["## Beside the peers and the read ceiling (crcpop-sweep)", "",
           "Figures here are `crcpop-sweep` medians in batch mode (back-to-back calls, per call), each "
           "the median of its samples in one run; the tables give the median over the runs and, as "
           "the spread, the lowest and highest run. Ticks are time-stamp-counter ticks.", ""]
    out += machine_lines(ctx) + [""]

    out += ["### Goals", "",
            "A goal is met when the median over the runs meets it; each figure is taken within one "
            "run (ours against ISA-L, std::popcount or the read ceiling of that same run).", ""]
    rows = []
    goals = side_goals(runs)
    others = [g for g in goals if g["key"] == "crc_vs_isal" and g["size"] not in GOAL_SIZES]
    for g in goals:
        if g in others:
            if g is others[0]:
                rows.append(other_sizes_row(others))
            continue
        rows.append([g["name"], dict(BUILDS)[g["build"]], fmt_size(g["size"]),
                     ("≤ " if g["at_most"] else "≥ ") + fmt_value(g["limit"]),
                     fmt_value(g["figure"]["median"]) if g["figure"] else "–",
                     fmt_spread(g["figure"]) if g["figure"] else "–", verdict(g)])
    out += [table(["Goal", "Build", "Size", "Goal", "Median", "Spread", "Verdict"], rows,
                  text_columns=3), ""]

    out += ["#### CRC-32C kernels", "", "Cycles per byte are the steadier figure: ticks per byte move "
            "a few per cent with the core clock.", ""]
    rows = []
    for cpb, tpb in crc_kernel_goals(runs):
        rows.append(["`%s`" % cpb["kernel"], dict(BUILDS)[cpb["build"]], fmt_size(cpb["size"]),
                     fmt_value(cpb["limit"]),
                     fmt_value(cpb["figure"]["median"]) if cpb["figure"] else "–",
                     fmt_spread(cpb["figure"]) if cpb["figure"] else "–", verdict(cpb),
                     fmt_value(tpb["limit"]),
                     fmt_value(tpb["figure"]["median"]) if tpb["figure"] else "–",
                     fmt_spread(tpb["figure"]) if tpb["figure"] else "–", verdict(tpb)])
    out += [table(["Kernel", "Build", "Size", "Goal cycles/byte", "Median", "Spread", "Verdict",
                   "Goal ticks/byte", "Median", "Spread", "Verdict"], rows, text_columns=3), ""]

    out += ["#### Population-count kernels", ""]
    rows = []
    for g in popcount_kernel_goals(runs):
        rows.append(["`%s`" % g["kernel"], dict(BUILDS)[g["build"]], fmt_size(g["size"]),
                     fmt_value(g["limit"]),
                     fmt_value(g["figure"]["median"]) if g["figure"] else "–",
                     fmt_spread(g["figure"]) if g["figure"] else "–", verdict(g)])
    out += [table(["Kernel", "Build", "Size", "Goal ticks/byte", "Median", "Spread", "Verdict"], rows,
                  text_columns=3), ""]

    out += ["### Our best against the best peer", "",
            "Per operation and size, the fastest of our kernels and of the peers by median ticks per "
            "byte; the ratio is ours / peer (below 1: ours is faster). The read ceiling is the faster "
            "read kernel.", ""]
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
                    table(["Size", "Our best", "Ticks/byte", "Best peer", "Ticks/byte", "Ours / peer",
                           "Read ceiling"], rows, text_columns=(0, 1, 3)), ""]
    out += ["### Figures", ""]
    for _, op_name, filename in PLOT_OPERATIONS:
        out += ["![%s: ticks per byte against size, ours solid, peers dashed, the read ceiling in "
                "black](%s)" % (op_name, filename), ""]
    return out


def plot(runs, docs):
    """One figure per operation: median ticks per byte against size, ours solid, peers dashed, the
    read ceiling as a black line, x86-64 and 32-bit side by side. Returns the paths written."""
    import matplotlib
    matplotlib.use("svg")
    import matplotlib.pyplot as plt
    from matplotlib import ticker

    matplotlib.rcParams["svg.hashsalt"] = "crcpop"
    matplotlib.rcParams["svg.fonttype"] = "none"
    written = []
    for op, op_name, filename in PLOT_OPERATIONS:
        fig, axes = plt.subplots(1, len(BUILDS), figsize=(14, 5.5), sharey=True)
        for ax, (build, build_name) in zip(axes, BUILDS):
            ax.set_xscale("log", base=2)
            ax.set_yscale("log")
            build_runs = runs.get(build, [])
            if not build_runs:
                ax.text(0.5, 0.5, "no sweep of this build", transform=ax.transAxes, ha="center")
            else:
                kernels = kernels_of(build_runs, op)
                colours = plt.get_cmap("tab20")
                for i, kernel in enumerate(kernels):
                    owner = build_runs[0]["cells"][next(k for k in build_runs[0]["cells"] if k[0] == kernel)]["owner"]
                    points = [(size, cell_over_runs(build_runs, kernel, size)) for size in SWEEP_SIZES]
                    points = [(size, s["median"]) for size, s in points if s is not None]
                    ax.plot([p[0] for p in points], [p[1] for p in points], color=colours(i % 20),
                            linestyle="--" if owner == "peer" else "-", linewidth=1.2,
                            marker="." if owner != "peer" else None, markersize=3, label=kernel)
                ceiling = [(size, best_over_runs(build_runs, "read", "ours", size)) for size in SWEEP_SIZES]
                ceiling = [(size, b[1]["median"]) for size, b in ceiling if b is not None]
                if ceiling:
                    ax.plot([p[0] for p in ceiling], [p[1] for p in ceiling], color="black", linewidth=2,
                            label="read ceiling")
                for c in build_runs[0]["context"].get("caches", []):
                    if c.get("type") in ("Data", "Unified"):
                        ax.axvline(c["size"], color="grey", linewidth=0.8, linestyle=":")
                        ax.annotate("L%d %s" % (c["level"], fmt_size(c["size"])), (c["size"], 1),
                                    xycoords=("data", "axes fraction"), rotation=90, va="top",
                                    ha="right", fontsize=7, color="grey")
            ax.xaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: fmt_size(int(v))))
            ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: "%g" % v))
            ax.yaxis.set_minor_formatter(ticker.NullFormatter())
            ax.set_title("%s build" % build_name)
            ax.set_xlabel("bytes per call")
            ax.grid(True, which="major", linewidth=0.5, alpha=0.5)
            ax.tick_params(axis="x", labelrotation=45)
        axes[0].set_ylabel("TSC ticks per byte (median over runs)")
        handles, labels = [], []
        for ax in axes:
            for h, label in zip(*ax.get_legend_handles_labels()):
                if label not in labels:
                    handles.append(h)
                    labels.append(label)
        axes[-1].legend(handles, labels, fontsize="small", loc="upper left", bbox_to_anchor=(1.02, 1),
                        borderaxespad=0)
        fig.suptitle("%s: ticks per byte against size (crcpop-sweep, batch mode)" % op_name)
        fig.tight_layout()
        path = os.path.join(docs, filename)
        fig.savefig(path, format="svg", metadata={"Date": None}, bbox_inches="tight")
        plt.close(fig)
        written.append(path)
    return written
