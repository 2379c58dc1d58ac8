#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""bench/plot_sweep.py draws a small sweep run to SVG and to PNG, and runs of two builds side by
side: peers dashed, the read ceiling as the faster read kernel, one colour per kernel.

Run it with the python3 that has matplotlib; without it the test is skipped (status 77).
"""
import argparse
import os
import subprocess
import sys
import tempfile
from typing import Any

HERE = os.path.dirname(os.path.abspath(__file__))
PLOT = os.path.join(HERE, "..", "bench", "plot_sweep.py")


def main(sweep: str) -> int:
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print("matplotlib is not installed for %s: skipped" % sys.executable)
        return 77
    with tempfile.TemporaryDirectory() as d:
        run = os.path.join(d, "run.json")
        subprocess.run([sweep, "--kernels", "crc32c_hw,crc32c_slicing_by_8,popcount_table",
                        "--sizes", "64..4K", "--samples", "3", "--format", "json", "--output", run],
                       check=True, stderr=subprocess.DEVNULL)
        for suffix, magic in ((".svg", b"<?xml"), (".png", b"\x89PNG")):
            out = os.path.join(d, "plot" + suffix)
            subprocess.run([sys.executable, PLOT, run, out], check=True)
            with open(out, "rb") as f:
                data = f.read()
            assert data.startswith(magic), "%s does not start as a %s file" % (out, suffix)
            if suffix == ".svg":
                text = data.decode()
                for needle in ("crc32c_hw", "crc32c_slicing_by_8", "popcount_table", "CRC-32C",
                               "Population count", "ticks per byte"):
                    assert needle in text, "the SVG has no %r" % needle
        bad = subprocess.run([sys.executable, PLOT, run, os.path.join(d, "plot.jpg")], capture_output=True)
        assert bad.returncode == 2 and not os.path.exists(os.path.join(d, "plot.jpg"))
        # A third argument is refused.
        extra = subprocess.run([sys.executable, PLOT, run, os.path.join(d, "x.svg"), "more"],
                               capture_output=True)
        assert extra.returncode == 2 and not os.path.exists(os.path.join(d, "x.svg"))
        side_by_side(sweep, d)
    print("plot_sweep.py drew SVG and PNG, and two builds side by side")
    return 0


def median_aggregate(kernel: str, op: str, owner: str, size: int, tpb: float) -> dict[str, Any]:
    return {"run_type": "aggregate", "aggregate_name": "median", "kernel": kernel, "op": op, "owner": owner,
            "size": size, "offset": 0, "ticks_per_byte": tpb}


def side_by_side(sweep: str, d: str) -> None:
    """The medians over runs, the ceiling and the line styles, on made-up runs; then the command
    line on real ones."""
    import plot_sweep

    def run(ours: float, peer: float, read_a: float, read_b: float) -> dict[str, Any]:
        return {"context": {"caches": []}, "benchmarks": [
            median_aggregate("crc32c_ours", "crc32c", "ours", 64, ours),
            median_aggregate("peer_theirs", "crc32c", "peer", 64, peer),
            median_aggregate("read_a", "read", "ours", 64, read_a),
            median_aggregate("read_a", "read", "ours", 128, read_a),
            median_aggregate("read_b", "read", "ours", 64, read_b)]}

    runs = [run(0.3, 0.5, 0.2, 0.1), run(0.1, 0.4, 0.2, 0.1), run(0.2, 0.9, 0.2, 0.3)]
    data = plot_sweep.median_series(runs)
    assert data["crc32c"][("crc32c_ours", 0, "ours")] == [(64, 0.2)], data
    assert data["crc32c"][("peer_theirs", 0, "peer")] == [(64, 0.5)], data
    # The faster read kernel at each size, of the medians: read_b's 0.1 at 64, read_a alone at 128.
    assert plot_sweep.ceiling(data["read"]) == [(64, 0.1), (128, 0.2)], plot_sweep.ceiling(data["read"])
    # The second build has no peer: the kernels keep their colours across the panels all the same.
    second = plot_sweep.median_series([{"context": {"caches": []}, "benchmarks": runs[0]["benchmarks"][:1]}])
    fig = plot_sweep.side_by_side_figure("crc32c", [("a", data, {}), ("b", second, {})])
    lines = [{line.get_label(): line for line in ax.get_lines()} for ax in fig.axes[:2]]
    assert lines[0]["peer_theirs (peer)"].get_linestyle() == "--"
    assert lines[0]["crc32c_ours"].get_linestyle() == "-"
    assert lines[0]["crc32c_ours"].get_color() == lines[1]["crc32c_ours"].get_color()
    assert list(lines[0]["read ceiling"].get_ydata()) == [0.1, 0.2]
    assert "read ceiling" not in lines[1]

    paths: list[str] = []
    for i in range(2):
        paths.append(os.path.join(d, "side%d.json" % i))
        subprocess.run([sweep, "--kernels", "crc32c_hw,peer_*,read_sse2", "--sizes", "64,4K",
                        "--samples", "3", "--format", "json", "--output", paths[-1]], check=True,
                       stderr=subprocess.DEVNULL)
    out = os.path.join(d, "side.svg")
    subprocess.run([sys.executable, PLOT, "--side-by-side", "crc32c", out, "one=%s,%s" % tuple(paths),
                    "two=%s" % paths[0]], check=True)
    with open(out) as f:
        text = f.read()
    for needle in ("crc32c_hw", "one", "two"):
        assert needle in text, "the side-by-side SVG has no %r" % needle
    bad = subprocess.run([sys.executable, PLOT, "--side-by-side", "crc32c", out, paths[0]],
                         capture_output=True)
    assert bad.returncode == 2, "a panel without TITLE= is refused"


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("sweep", metavar="SWEEP_BINARY", help="the crcpop-sweep that makes the runs drawn")
    sys.exit(main(parser.parse_args().sweep))
