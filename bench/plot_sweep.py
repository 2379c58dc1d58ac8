#!/usr/bin/env python3
"""Draws a crcpop-sweep JSON run: per operation, ticks per byte (log) against size (log), one
line per kernel (and offset), the cache sizes of the run's context marked.

Usage: plot_sweep.py RUN.json [OUT]   (OUT ends in .svg or .png; default RUN with .svg)
Run it with Debian's /usr/bin/python3, for which python3-matplotlib is installed.
"""
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

OP_TITLES = {"crc32c": "CRC-32C", "popcount": "Population count", "read": "Read"}


def series(run):
    """{op: {(kernel, offset, owner): [(size, ticks_per_byte), ...]}} from the median aggregates."""
    out = {}
    for b in run["benchmarks"]:
        if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
            continue
        key = (b["kernel"], b["offset"], b["owner"])
        out.setdefault(b["op"], {}).setdefault(key, []).append((b["size"], b["ticks_per_byte"]))
    return out


def cache_marks(context):
    marks = []
    for c in context.get("caches", []):
        if c["type"] in ("Data", "Unified"):
            marks.append((c["size"], "L%d %s" % (c["level"], human(c["size"]))))
    return marks


def human(n):
    for unit, scale in (("M", 1 << 20), ("K", 1 << 10)):
        if n >= scale and n % scale == 0:
            return "%d %siB" % (n // scale, unit)
    return "%d B" % n


def draw(run, out):
    data = series(run)
    if not data:
        raise SystemExit("plot_sweep.py: the run has no median aggregates to draw")
    ops = [op for op in ("crc32c", "popcount", "read") if op in data]
    ctx = run["context"]
    plt.rcParams["svg.hashsalt"] = "crcpop"
    plt.rcParams["svg.fonttype"] = "none"  # text stays text: smaller, and searchable
    rows = max(len(data[op]) for op in ops)
    fig, axes = plt.subplots(1, len(ops), figsize=(6.5 * len(ops), 5 + 0.12 * rows), squeeze=False)
    # Twenty colours, so that a dozen kernels in one panel never share one.
    colours = plt.get_cmap("tab20").colors
    for ax, op in zip(axes[0], ops):
        offsets = {k[1] for k in data[op]}
        ax.set_prop_cycle(color=colours[0::2] + colours[1::2])
        for (kernel, offset, owner), points in data[op].items():
            points.sort()
            label = kernel if len(offsets) == 1 else "%s +%d" % (kernel, offset)
            # Zero figures (below the counter's resolution) cannot sit on a log axis.
            xs = [s for s, t in points if t > 0]
            ys = [t for s, t in points if t > 0]
            ax.plot(xs, ys, marker=".", linestyle="--" if owner == "peer" else "-", label=label)
        for size, text in cache_marks(ctx):
            ax.axvline(size, color="grey", linewidth=0.8, linestyle=":")
            ax.annotate(text, (size, 1), xycoords=("data", "axes fraction"), rotation=90, va="top",
                        ha="right", fontsize=7, color="grey")
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_xlabel("range size (bytes)")
        ax.set_ylabel("ticks per byte (median)")
        ax.set_title("%s, %s mode, timer %s" % (OP_TITLES.get(op, op), ctx.get("mode"), ctx.get("timer")))
        ax.grid(True, which="major", linewidth=0.3)
        # Below the panel, where it hides neither a line nor a cache mark.
        ax.legend(fontsize=7, loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=3, frameon=False)
    fig.suptitle("%s, logical processor %s" % (ctx.get("brand", ""), ctx.get("cpu")), fontsize=9)
    fig.tight_layout()
    metadata = {"Date": None} if out.endswith(".svg") else {}
    fig.savefig(out, metadata=metadata)
    plt.close(fig)


def main(argv):
    if len(argv) not in (1, 2):
        print(__doc__, file=sys.stderr)
        return 2
    source = argv[0]
    out = argv[1] if len(argv) == 2 else os.path.splitext(source)[0] + ".svg"
    if not out.endswith((".svg", ".png")):
        print("plot_sweep.py: %s: the output must end in .svg or .png" % out, file=sys.stderr)
        return 2
    with open(source) as f:
        run = json.load(f)
    draw(run, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
