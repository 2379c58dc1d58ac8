#!/usr/bin/env python3
"""bench/plot_sweep.py draws a small sweep run to SVG and to PNG.

Usage: test_plot_sweep.py SWEEP_BINARY   (run with the python3 that has matplotlib)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PLOT = os.path.join(HERE, "..", "bench", "plot_sweep.py")


def main(sweep):
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print("matplotlib is not installed for %s: skipped" % sys.executable)
        return 77
    with tempfile.TemporaryDirectory() as d:
        run = os.path.join(d, "run.json")
        subprocess.run([sweep, "--kernels", "crc32c_hw,crc32c_slicing_by_8,popcount_table", "--sizes", "64..4K",
                        "--samples", "3", "--format", "json", "--output", run], check=True,
                       stderr=subprocess.DEVNULL)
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
    print("plot_sweep.py drew SVG and PNG")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
