#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The Python module crcpop beside Debian's python3-crc32c: a section of docs/performance.md.

Usage: python_bench.py [--build build/linux-x64] [--runs 11] [--cpu N] [--docs docs]

Times crcpop.crc32c and crc32c.crc32c on a 64-byte and a 1 MiB bytes object, each sample a loop
of calls of about 20 ms, the two modules' samples alternating (their order swapped every run) on
one pinned logical processor. The loop's own cost is in both modules' times alike: a 64-byte
figure is what a Python caller pays per call. The goals: at 1 MiB at least 20 times
python3-crc32c's throughput; at 64 bytes at most 1.5 times its time per call. The ratios are
taken run by run, between neighbouring samples; medians are given with their lowest and highest.
The section sits between two marker lines and replaces an earlier one.
"""

import argparse
import os
import sys
import time
from typing import Callable

from crcpop_tools import tables
from crcpop_tools.stats import spread

BEGIN = "<!-- python table: bench/python_bench.py -->"
END = "<!-- end of the python table -->"
SMALL, LARGE = 64, 1 << 20
SAMPLE_NS = 20_000_000
# (size, the least crcpop may reach against python3-crc32c: throughput at 1 MiB, 1 / time at 64 B)
GOALS = {LARGE: 20.0, SMALL: 1 / 1.5}

Checksum = Callable[[bytes], int]


def calls_for(f: Checksum, data: bytes) -> int:
    """How many calls make a sample of about SAMPLE_NS."""
    calls = 1
    while True:
        start = time.perf_counter_ns()
        for _ in range(calls):
            f(data)
        took = time.perf_counter_ns() - start
        if took > SAMPLE_NS // 10:
            return max(1, calls * SAMPLE_NS // took)
        calls *= 4


def sample(f: Checksum, data: bytes, calls: int) -> float:
    """Nanoseconds per call."""
    start = time.perf_counter_ns()
    for _ in range(calls):
        f(data)
    return (time.perf_counter_ns() - start) / calls


def fmt(s: tuple[float, float, float], digits: int) -> str:
    return f"{s[0]:.{digits}f} ({s[1]:.{digits}f} to {s[2]:.{digits}f})"


def main(argv: list[str]) -> int:
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(root, "build", "linux-x64"))
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--docs", default=os.path.join(root, "docs"))
    args = parser.parse_args(argv)
    sys.path.insert(0, os.path.join(args.build, "python"))
    try:
        import crc32c  # python3-crc32c
        import crcpop  # the build's module, found through the path set above
    except ImportError as e:
        print(f"python bench: {e} (the build's python/ folder and python3-crc32c are needed); left out")
        return 0
    os.sched_setaffinity(0, {args.cpu})
    modules: dict[str, Checksum] = {"crcpop": crcpop.crc32c, "python3-crc32c": crc32c.crc32c}
    buffers = {n: os.urandom(n) for n in (SMALL, LARGE)}
    for n, data in buffers.items():
        assert crcpop.crc32c(data) == crc32c.crc32c(data)
    calls = {(name, n): calls_for(f, buffers[n]) for name, f in modules.items() for n in buffers}
    ns: dict[tuple[str, int], list[float]] = {key: [] for key in calls}
    ratios: dict[int, list[float]] = {n: [] for n in buffers}
    for run in range(args.runs):
        for n, data in buffers.items():
            order = list(modules.items()) if run % 2 == 0 else list(modules.items())[::-1]
            got = {name: sample(f, data, calls[(name, n)]) for name, f in order}
            for name, t in got.items():
                ns[(name, n)].append(t)
            ratios[n].append(got["python3-crc32c"] / got["crcpop"])
    rows = []
    met_all = True
    for n in buffers:
        ours, theirs = spread(ns[("crcpop", n)]), spread(ns[("python3-crc32c", n)])
        ratio = spread(ratios[n])
        met = ratio[1] >= GOALS[n]
        met_all &= met
        if n == LARGE:
            rate = [n / t for t in ns[("crcpop", n)]], [n / t for t in ns[("python3-crc32c", n)]]
            rows.append(["1 MiB: GB/s", fmt(spread(rate[0]), 1), fmt(spread(rate[1]), 2),
                         fmt(ratio, 1) + " times the throughput",
                         "at least 20 times: " + ("met" if met else "NOT met")])
        else:
            rows.append(["64 B: ns per call", fmt(ours, 1), fmt(theirs, 1),
                         fmt(spread([1 / r for r in ratios[n]]), 2) + " times the time",
                         "at most 1.5 times: " + ("met" if met else "NOT met")])
    kernels = f"{crcpop.crc32c_kernel(SMALL)} at 64 B, {crcpop.crc32c_kernel(LARGE)} at 1 MiB"
    section = "\n".join([
        BEGIN,
        "## The Python module beside python3-crc32c",
        "",
        f"`crcpop.crc32c` (crcpop {crcpop.__version__}; {kernels}) and python3-crc32c's `crc32c.crc32c` "
        f"(hardware_based = {crc32c.hardware_based}) under Debian's /usr/bin/python3 "
        f"{sys.version.split()[0]}, on logical processor {args.cpu}: {args.runs} runs, each with one sample "
        "of about 20 ms of calls per module and size, the modules alternating. Medians, lowest to highest "
        "in brackets; the ratios are taken run by run. Written by bench/python_bench.py (`make bench`).",
        "",
        tables.markdown_table(["size", "crcpop", "python3-crc32c", "crcpop against python3-crc32c", "goal"],
                              rows, text_columns=(0, 3, 4)),
        END,
        "",
    ])
    tables.write_section(os.path.join(args.docs, "performance.md"), section, BEGIN, END)
    print(section)
    return 0 if met_all else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
