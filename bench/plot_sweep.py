#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Draws crcpop-sweep JSON runs: ticks per byte (log) against size (log), one line per kernel (and
offset), ours solid, the library's widest, peers dashed, the read ceiling (the faster read kernel
at each size) as a dotted black line, the cache sizes of the run's context marked; at most
MAX_LINES lines a panel, each of its own colour, more kernels in more rows of panels.

plot_sweep.py RUN.json [OUT]: one panel per operation of one run (OUT ends in .svg or .png;
default RUN with .svg). plot_sweep.py --side-by-side OP OUT TITLE=RUN.json[,RUN.json...] ...: one
panel per TITLE for the operation OP, each the medians over its runs.
Run it with Debian's /usr/bin/python3, for which python3-matplotlib is installed, and the
project's scripts/ on PYTHONPATH: PYTHONPATH=scripts /usr/bin/python3 bench/plot_sweep.py ...
"""
import argparse
import os
import statistics
import sys
from typing import Any, Iterable, Optional

import matplotlib

from crcpop_tools import sweep_json
from crcpop_tools.sizes import fmt_size

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib import ticker  # noqa: E402
from matplotlib.axes import Axes  # noqa: E402
from matplotlib.axis import Axis  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

OP_TITLES = {"crc32c": "CRC-32C", "popcount": "Population count", "read": "Read"}

# A sweep's JSON document as json.load gives it.
Run = dict[str, Any]
# A line of a panel: (kernel, offset, owner), and its points (size, ticks per byte).
Key = tuple[str, int, str]
Points = list[tuple[int, float]]
Lines = dict[Key, Points]
# {op: lines}
Series = dict[str, Lines]
# A line's colour as matplotlib gives it: red, green, blue, alpha.
Colour = tuple[float, float, float, float]
# A column of a side-by-side figure: (title, median_series(...), the runs' context).
Panel = tuple[str, Series, dict[str, Any]]


def series(run: Run) -> Series:
    """{op: {(kernel, offset, owner): [(size, ticks_per_byte), ...]}} from the median aggregates."""
    out: Series = {}
    for b in sweep_json.aggregates(run, "median", offset=None):
        key = (b["kernel"], b["offset"], b["owner"])
        out.setdefault(b["op"], {}).setdefault(key, []).append((b["size"], b["ticks_per_byte"]))
    return out


def median_series(runs: Iterable[Run]) -> Series:
    """series() of several runs of one build: per kernel and size, the median over the runs that
    have the cell."""
    values: dict[str, dict[Key, dict[int, list[float]]]] = {}
    for run in runs:
        for op, lines in series(run).items():
            for key, points in lines.items():
                for size, tpb in points:
                    values.setdefault(op, {}).setdefault(key, {}).setdefault(size, []).append(tpb)
    return {op: {key: [(size, statistics.median(v)) for size, v in sorted(by_size.items())]
                 for key, by_size in lines.items()}
            for op, lines in values.items()}


def ceiling(read_lines: Lines) -> Points:
    """The faster read kernel at each size, over offset 0: [(size, ticks_per_byte), ...]."""
    best: dict[int, float] = {}
    for (_, offset, _), points in read_lines.items():
        if offset != 0:
            continue
        for size, tpb in points:
            if tpb > 0 and (size not in best or tpb < best[size]):
                best[size] = tpb
    return sorted(best.items())


def cache_marks(context: dict[str, Any]) -> list[tuple[int, str]]:
    marks = []
    for c in context.get("caches", []):
        if c["type"] in ("Data", "Unified"):
            marks.append((c["size"], "L%d %s" % (c["level"], fmt_size(c["size"]))))
    return marks


# Lines a panel holds at most: each its own colour of tab10, so no two lines of a panel look alike.
# The library's entry points and the peers are in every panel; our kernels are shared out.
MAX_LINES = 10


def groups_of(keys: Iterable[Key]) -> list[list[Key]]:
    """The line keys in panels of at most MAX_LINES: the library's and the peers' in each, ours
    shared out in order."""
    keys = list(dict.fromkeys(keys))
    fixed = [k for k in keys if k[2] in ("library", "peer")]
    ours = [k for k in keys if k not in fixed]
    room = max(1, MAX_LINES - len(fixed))
    chunks = [ours[i:i + room] for i in range(0, len(ours), room)] or [[]]
    return [fixed + chunk for chunk in chunks]


def colours_for(keys: Iterable[Key]) -> dict[Key, Colour]:
    """A colour per line key of one panel (or of the panels drawn from one group): the library
    first, then the peers, then ours, each a colour of tab10 of its own; so the library and the
    peers keep theirs in every group."""
    cmap = plt.get_cmap("tab10")
    ordered = sorted(dict.fromkeys(keys), key=lambda k: {"library": 0, "peer": 1}.get(k[2], 2))
    return {key: cmap(i % 10) for i, key in enumerate(ordered)}


def log_axis(axis: Axis) -> None:
    """A log axis labelled in plain numbers at 1, 2 and 5 of each decade, none at the minor ticks."""
    axis.set_major_locator(ticker.LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    axis.set_major_formatter(ticker.FuncFormatter(lambda v, _: "%g" % v))
    axis.set_minor_formatter(ticker.NullFormatter())


def panel(ax: Axes, lines: Lines, read_ceiling: Points, context: dict[str, Any], title: str,
          colours: dict[Key, Colour]) -> None:
    """One panel: lines {(kernel, offset, owner): points}, the ceiling's points (or none). The
    library's lines drawn widest, the peers' dashed and wide enough to see."""
    offsets = {k[1] for k in lines}
    for key, points in sorted(lines.items(), key=lambda item: item[0][2] == "peer"):
        kernel, offset, owner = key
        points = sorted(points)
        label = kernel if len(offsets) == 1 else "%s +%d" % (kernel, offset)
        # Zero figures (below the counter's resolution) cannot sit on a log axis.
        xs = [s for s, t in points if t > 0]
        ys = [t for s, t in points if t > 0]
        peer, library = owner == "peer", owner == "library"
        ax.plot(xs, ys, marker="o" if library else None if peer else ".", markersize=4,
                linewidth=3.0 if library else 2.0 if peer else 1.2, color=colours[key],
                linestyle="--" if peer else "-",
                label=label + (" (peer)" if peer else " (library)" if library else ""),
                zorder=3 if library else 2)
    if read_ceiling:
        ax.plot([s for s, _ in read_ceiling], [t for _, t in read_ceiling], color="black", linewidth=2.2,
                linestyle=":", label="read ceiling")
    for size, text in cache_marks(context):
        ax.axvline(size, color="grey", linewidth=0.8, linestyle=":")
        # Inside the top of the axes, beside its line: clear of the title and the tick labels.
        ax.annotate(text, (size, 0.98), xycoords=("data", "axes fraction"), rotation=90, va="top",
                    ha="right", fontsize=7, color="grey")
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    ax.xaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: fmt_size(int(v))))
    log_axis(ax.yaxis)
    ax.tick_params(axis="x", labelrotation=45)
    ax.set_xlabel("range size (bytes)")
    ax.set_ylabel("ticks per byte (median)")
    ax.set_title(title)
    ax.grid(True, which="major", linewidth=0.3)


def save(fig: Figure, out: str) -> None:
    metadata = {"Date": None} if out.endswith(".svg") else {}
    fig.savefig(out, metadata=metadata, bbox_inches="tight")
    plt.close(fig)


def setup() -> None:
    # A fixed salt for the element ids and text kept as text: the same figures give the same file.
    plt.rcParams["svg.hashsalt"] = "crcpop"
    plt.rcParams["svg.fonttype"] = "none"


def draw(run: Run, out: str) -> None:
    """One panel per operation of one run; the read rows are drawn as the ceiling in the others."""
    data = series(run)
    if not data:
        raise SystemExit("plot_sweep.py: the run has no median aggregates to draw")
    ops = [op for op in ("crc32c", "popcount") if op in data] or ["read"]
    read_ceiling = ceiling(data.get("read", {})) if ops != ["read"] else []
    ctx = run["context"]
    setup()
    # A row of panels per group of lines, a column per operation.
    grouped = {op: groups_of(data[op]) for op in ops}
    rows = max(len(g) for g in grouped.values())
    fig, axes = plt.subplots(rows, len(ops), figsize=(6.5 * len(ops), 5.6 * rows), squeeze=False)
    for col, op in enumerate(ops):
        for row in range(rows):
            ax = axes[row][col]
            if row >= len(grouped[op]):
                ax.set_visible(False)
                continue
            group = grouped[op][row]
            part = " (%d of %d)" % (row + 1, len(grouped[op])) if len(grouped[op]) > 1 else ""
            title = "%s, %s mode, timer %s%s" % (OP_TITLES.get(op, op), ctx.get("mode"), ctx.get("timer"),
                                                 part)
            panel(ax, {k: data[op][k] for k in group}, read_ceiling, ctx, title, colours_for(group))
            # Below the panel, where it hides neither a line nor a cache mark.
            ax.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.2), ncol=2, frameon=False)
    fig.suptitle("%s, logical processor %s" % (ctx.get("brand", ""), ctx.get("cpu")), fontsize=9)
    fig.tight_layout(rect=(0, 0, 1, 0.97))  # room for the title above the panels
    save(fig, out)


def side_by_side_figure(op: str, panels: list[Panel], suptitle: Optional[str] = None) -> Figure:
    """One operation, a column per build: panels [(title, median_series(...), context)], sharing
    the y axis; a row per group of at most MAX_LINES lines, its legend beside its last panel."""
    setup()
    keys = [key for _, data, _ in panels for key in data.get(op, {})]
    groups = groups_of(keys)
    fig, axes = plt.subplots(len(groups), len(panels), figsize=(7 * len(panels), 5.5 * len(groups)),
                             sharey=True, squeeze=False)
    for row, group in enumerate(groups):
        colours = colours_for(group)
        for ax, (title, data, context) in zip(axes[row], panels):
            lines = {k: v for k, v in data.get(op, {}).items() if k in group}
            if lines:
                panel(ax, lines, ceiling(data.get("read", {})), context,
                      title + (" (%d of %d)" % (row + 1, len(groups)) if len(groups) > 1 else ""), colours)
            else:
                ax.text(0.5, 0.5, "no %s kernels in this run" % op, transform=ax.transAxes, ha="center")
                ax.set_title(title)
        handles, labels = [], []
        for ax in axes[row]:
            for h, label in zip(*ax.get_legend_handles_labels()):
                if label not in labels:
                    handles.append(h)
                    labels.append(label)
        axes[row][-1].legend(handles, labels, fontsize="small", loc="upper left", bbox_to_anchor=(1.02, 1),
                             borderaxespad=0)
    fig.suptitle(suptitle or "%s: ticks per byte against size" % OP_TITLES.get(op, op))
    fig.tight_layout(rect=(0, 0, 1, 0.97))  # room for the title above the panels
    return fig


def draw_side_by_side(op: str, panels: list[Panel], out: str, suptitle: Optional[str] = None) -> None:
    save(side_by_side_figure(op, panels, suptitle), out)


def check_output(out: str) -> bool:
    if not out.endswith((".svg", ".png")):
        print("plot_sweep.py: %s: the output must end in .svg or .png" % out, file=sys.stderr)
        return False
    return True


def main(argv: list[str]) -> int:
    summary, rest = (__doc__ or "").split("\n\n", 1)
    parser = argparse.ArgumentParser(
        description=summary, epilog=rest, formatter_class=argparse.RawDescriptionHelpFormatter,
        usage="%(prog)s RUN.json [OUT]\n"
              "       %(prog)s --side-by-side OP OUT TITLE=RUN.json[,RUN.json...] ...")
    parser.add_argument("--side-by-side", nargs=2, metavar=("OP", "OUT"),
                        help="one panel per TITLE for the operation OP, drawn into OUT")
    parser.add_argument("inputs", nargs="+", metavar="RUN.json [OUT] | TITLE=RUN.json[,RUN.json...]",
                        help="a run and where its figure goes, or with --side-by-side the panels")
    args = parser.parse_args(argv)
    if args.side_by_side:
        if any("=" not in a for a in args.inputs):
            parser.error("each panel is TITLE=RUN.json[,RUN.json...]")
        op, out = args.side_by_side
        if not check_output(out):
            return 2
        panels = []
        for arg in args.inputs:
            title, paths = arg.split("=", 1)
            runs = [sweep_json.load(p) for p in paths.split(",")]
            panels.append((title, median_series(runs), runs[0]["context"]))
        draw_side_by_side(op, panels, out)
        return 0
    if len(args.inputs) > 2:
        parser.error("one run and at most one output")
    source = args.inputs[0]
    out = args.inputs[1] if len(args.inputs) == 2 else os.path.splitext(source)[0] + ".svg"
    if not check_output(out):
        return 2
    draw(sweep_json.load(source), out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
