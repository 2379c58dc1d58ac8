#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Draws crcpop-sweep JSON runs: ticks per byte (log) against size (log), one line per kernel (and
offset), ours solid, peers dashed, the read ceiling (the faster read kernel at each size) as a
black line, the cache sizes of the run's context marked.

Usage: plot_sweep.py RUN.json [OUT]
           one panel per operation of one run (OUT ends in .svg or .png; default RUN with .svg)
       plot_sweep.py --side-by-side OP OUT TITLE=RUN.json[,RUN.json...] ...
           one panel per TITLE for the operation OP, each the medians over its runs
Run it with Debian's /usr/bin/python3, for which python3-matplotlib is installed, and the
project's scripts/ on PYTHONPATH: PYTHONPATH=scripts /usr/bin/python3 bench/plot_sweep.py ...
"""
import os
import statistics
import sys

import matplotlib

from crcpop_tools import sweep_json
from crcpop_tools.sizes import fmt_size

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib import ticker  # noqa: E402

OP_TITLES = {"crc32c": "CRC-32C", "popcount": "Population count", "read": "Read"}


def series(run):
    """{op: {(kernel, offset, owner): [(size, ticks_per_byte), ...]}} from the median aggregates."""
    out = {}
    for b in sweep_json.aggregates(run, "median", offset=None):
        key = (b["kernel"], b["offset"], b["owner"])
        out.setdefault(b["op"], {}).setdefault(key, []).append((b["size"], b["ticks_per_byte"]))
    return out


def median_series(runs):
    """series() of several runs of one build: per kernel and size, the median over the runs that
    have the cell."""
    values = {}
    for run in runs:
        for op, lines in series(run).items():
            for key, points in lines.items():
                for size, tpb in points:
                    values.setdefault(op, {}).setdefault(key, {}).setdefault(size, []).append(tpb)
    return {op: {key: [(size, statistics.median(v)) for size, v in sorted(by_size.items())]
                 for key, by_size in lines.items()}
            for op, lines in values.items()}


def ceiling(read_lines):
    """The faster read kernel at each size, over offset 0: [(size, ticks_per_byte), ...]."""
    best = {}
    for (_, offset, _), points in read_lines.items():
        if offset != 0:
            continue
        for size, tpb in points:
            if tpb > 0 and (size not in best or tpb < best[size]):
                best[size] = tpb
    return sorted(best.items())


def cache_marks(context):
    marks = []
    for c in context.get("caches", []):
        if c["type"] in ("Data", "Unified"):
            marks.append((c["size"], "L%d %s" % (c["level"], fmt_size(c["size"]))))
    return marks


def colours_for(keys):
    """A colour per line key, ours first, then the peers: the same kernel keeps its colour in
    every panel of a figure, and twenty lines are told apart."""
    cmap = plt.get_cmap("tab20")
    ordered = sorted(dict.fromkeys(keys), key=lambda k: k[2] == "peer")
    # tab20's strong colours first, then its light ones: neighbours in the legend never pair up.
    return {key: cmap((2 * i) % 20 + (2 * i // 20) % 2) for i, key in enumerate(ordered)}


def panel(ax, lines, read_ceiling, context, title, colours):
    """One panel: lines {(kernel, offset, owner): points}, the ceiling's points (or none)."""
    offsets = {k[1] for k in lines}
    for key, points in sorted(lines.items(), key=lambda item: item[0][2] == "peer"):
        kernel, offset, owner = key
        points = sorted(points)
        label = kernel if len(offsets) == 1 else "%s +%d" % (kernel, offset)
        # Zero figures (below the counter's resolution) cannot sit on a log axis.
        xs = [s for s, t in points if t > 0]
        ys = [t for s, t in points if t > 0]
        peer = owner == "peer"
        ax.plot(xs, ys, marker=None if peer else ".", markersize=4, linewidth=1.8 if peer else 1.2,
                color=colours[key],
                linestyle="--" if peer else "-", label=label + (" (peer)" if peer else ""))
    if read_ceiling:
        ax.plot([s for s, _ in read_ceiling], [t for _, t in read_ceiling], color="black", linewidth=2.2,
                label="read ceiling")
    for size, text in cache_marks(context):
        ax.axvline(size, color="grey", linewidth=0.8, linestyle=":")
        ax.annotate(text, (size, 1), xycoords=("data", "axes fraction"), rotation=90, va="top",
                    ha="right", fontsize=7, color="grey")
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    ax.xaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: fmt_size(int(v))))
    ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: "%g" % v))
    ax.tick_params(axis="x", labelrotation=45)
    ax.set_xlabel("range size (bytes)")
    ax.set_ylabel("ticks per byte (median)")
    ax.set_title(title)
    ax.grid(True, which="major", linewidth=0.3)


def save(fig, out):
    metadata = {"Date": None} if out.endswith(".svg") else {}
    fig.savefig(out, metadata=metadata, bbox_inches="tight")
    plt.close(fig)


def setup():
    # A fixed salt for the element ids and text kept as text: the same figures give the same file.
    plt.rcParams["svg.hashsalt"] = "crcpop"
    plt.rcParams["svg.fonttype"] = "none"


def draw(run, out):
    """One panel per operation of one run; the read rows are drawn as the ceiling in the others."""
    data = series(run)
    if not data:
        raise SystemExit("plot_sweep.py: the run has no median aggregates to draw")
    ops = [op for op in ("crc32c", "popcount") if op in data] or ["read"]
    read_ceiling = ceiling(data.get("read", {})) if ops != ["read"] else []
    ctx = run["context"]
    setup()
    rows = max(len(data[op]) for op in ops)
    fig, axes = plt.subplots(1, len(ops), figsize=(6.5 * len(ops), 5 + 0.12 * rows), squeeze=False)
    for ax, op in zip(axes[0], ops):
        panel(ax, data[op], read_ceiling, ctx,
              "%s, %s mode, timer %s" % (OP_TITLES.get(op, op), ctx.get("mode"), ctx.get("timer")),
              colours_for(data[op]))
        # Below the panel, where it hides neither a line nor a cache mark.
        ax.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=3, frameon=False)
    fig.suptitle("%s, logical processor %s" % (ctx.get("brand", ""), ctx.get("cpu")), fontsize=9)
    fig.tight_layout()
    save(fig, out)


def side_by_side_figure(op, panels, suptitle=None):
    """One operation, one panel per build: panels [(title, median_series(...), context)], sharing
    the y axis; the legend beside the last panel."""
    setup()
    fig, axes = plt.subplots(1, len(panels), figsize=(7 * len(panels), 5.5), sharey=True, squeeze=False)
    colours = colours_for([key for _, data, _ in panels for key in data.get(op, {})])
    for ax, (title, data, context) in zip(axes[0], panels):
        if op in data:
            panel(ax, data[op], ceiling(data.get("read", {})), context, title, colours)
        else:
            ax.text(0.5, 0.5, "no %s kernels in this run" % op, transform=ax.transAxes, ha="center")
            ax.set_title(title)
    handles, labels = [], []
    for ax in axes[0]:
        for h, label in zip(*ax.get_legend_handles_labels()):
            if label not in labels:
                handles.append(h)
                labels.append(label)
    axes[0][-1].legend(handles, labels, fontsize="small", loc="upper left", bbox_to_anchor=(1.02, 1),
                       borderaxespad=0)
    fig.suptitle(suptitle or "%s: ticks per byte against size" % OP_TITLES.get(op, op))
    fig.tight_layout()
    return fig


def draw_side_by_side(op, panels, out, suptitle=None):
    save(side_by_side_figure(op, panels, suptitle), out)


def check_output(out):
    if not out.endswith((".svg", ".png")):
        print("plot_sweep.py: %s: the output must end in .svg or .png" % out, file=sys.stderr)
        return False
    return True


def main(argv):
    if argv[:1] == ["--side-by-side"]:
        if len(argv) < 4 or any("=" not in a for a in argv[3:]):
            print(__doc__, file=sys.stderr)
            return 2
        op, out = argv[1], argv[2]
        if not check_output(out):
            return 2
        panels = []
        for arg in argv[3:]:
            title, paths = arg.split("=", 1)
            runs = [sweep_json.load(p) for p in paths.split(",")]
            panels.append((title, median_series(runs), runs[0]["context"]))
        draw_side_by_side(op, panels, out)
        return 0
    if len(argv) not in (1, 2):
        print(__doc__, file=sys.stderr)
        return 2
    source = argv[0]
    out = argv[1] if len(argv) == 2 else os.path.splitext(source)[0] + ".svg"
    if not check_output(out):
        return 2
    draw(sweep_json.load(source), out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
