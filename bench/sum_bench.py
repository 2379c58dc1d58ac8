#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""crcpop-sum on a file in the page cache and from a pipe, for `make bench`.

Each repetition runs, in turn and so interleaved with the others: `rhash --crc32c FILE` and
`crcpop-sum --threads 1 FILE` pinned to one logical processor; `crcpop-sum FILE` and its read
pass (`--read-pass`: the same blocks, pieces and threads, every byte loaded and nothing
computed) on every processor the bench may use; `cat FILE | cat > /dev/null` and
`cat FILE | crcpop-sum` on two processors. Ratios are taken within a repetition and their
medians, with the lowest and highest, are what meet or miss the goals:

  - one thread: at least 2 times the throughput of rhash --crc32c (process wall times);
  - every processor: at least 0.8 of the read pass's throughput (the times the tool reports);
  - from a pipe: within 10% of cat | cat (wall times of the pipelines).

  sum_bench.py [--binary PATH] [--runs N] [--cpu N] [--size BYTES] [--dir DIR] [--docs DIR]

The section sits between two marker lines of DIR/performance.md and replaces an earlier one.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from typing import Dict, List, Sequence, Tuple

from crcpop_tools import tables
from crcpop_tools.stats import spread
from crcpop_tools.sizes import fmt_size

BEGIN = "<!-- crcpop-sum: bench/sum_bench.py -->"
END = "<!-- end of crcpop-sum -->"
GIB = 1 << 30
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


def wall(command: Sequence[str], shell: bool = False) -> Tuple[float, str]:
    started = time.perf_counter()
    r = subprocess.run(command if not shell else command[0], shell=shell, capture_output=True, check=True,
                       executable="/bin/bash" if shell else None)
    return time.perf_counter() - started, r.stdout.decode()


def reported(command: Sequence[str]) -> Tuple[float, str]:
    _, out = wall(command)
    got = json.loads(out)
    return float(got["seconds"]), got.get("crc32c", "")


def fmt_spread(values: List[float], scale: float = 1.0, digits: int = 2) -> str:
    m, lo, hi = spread([v * scale for v in values])
    return f"{m:.{digits}f} ({lo:.{digits}f}–{hi:.{digits}f})"


def make_file(path: str, size: int) -> None:
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 64 << 20)
            f.write(os.urandom(n))
            left -= n
    with open(path, "rb") as f:  # in the page cache
        while f.read(64 << 20):
            pass


def usable() -> List[int]:
    return sorted(os.sched_getaffinity(0))


def measure(binary: str, path: str, runs: int, cpu: int, pipe_cpus: str) -> Dict[str, List[float]]:
    one = ["taskset", "-c", str(cpu)]
    names = ["rhash", "sum1", "map1", "sumall", "readall", "mapall", "catcat", "catsum"]
    samples: Dict[str, List[float]] = {k: [] for k in names}
    want = ""
    for _ in range(runs):
        t, out = wall(one + ["rhash", "--crc32c", path])
        samples["rhash"].append(t)
        want = out.split()[-2] if not want else want
        t, out = wall(one + [binary, "--threads", "1", path])
        samples["sum1"].append(t)
        if out.split()[0] != want.lower():
            sys.exit(f"crcpop-sum gave {out.split()[0]}, rhash {want}")
        t, _ = wall(one + [binary, "--threads", "1", "--map", path])
        samples["map1"].append(t)
        t, crc = reported([binary, "--json", path])
        samples["sumall"].append(t)
        if crc != want.lower():
            sys.exit(f"crcpop-sum on every processor gave {crc}, rhash {want}")
        t, _ = reported([binary, "--json", "--read-pass", path])
        samples["readall"].append(t)
        t, _ = reported([binary, "--json", "--map", path])
        samples["mapall"].append(t)
        t, _ = wall([f"taskset -c {pipe_cpus} bash -c 'cat \"{path}\" | cat > /dev/null'"], shell=True)
        samples["catcat"].append(t)
        t, out = wall([f"taskset -c {pipe_cpus} bash -c 'cat \"{path}\" | \"{binary}\"'"], shell=True)
        samples["catsum"].append(t)
        if out.split()[0] != want.lower():
            sys.exit(f"crcpop-sum from a pipe gave {out.split()[0]}, rhash {want}")
    return samples


def render(s: Dict[str, List[float]], size: int, runs: int, cpu: int, pipe_cpus: str, threads: int,
           seconds: float) -> Tuple[str, List[str]]:
    gb = size / 1e9
    ratio = {
        "one": [r / t for r, t in zip(s["rhash"], s["sum1"])],
        "all": [r / t for r, t in zip(s["readall"], s["sumall"])],
        "pipe": [p / c for p, c in zip(s["catsum"], s["catcat"])],
    }
    goals = [
        ("one thread: throughput over rhash --crc32c's", ratio["one"], "at least 2",
         statistics.median(ratio["one"]) >= 2),
        (f"{threads} threads: throughput over the read pass's", ratio["all"], "at least 0.8",
         statistics.median(ratio["all"]) >= 0.8),
        ("from a pipe: time over cat \\| cat's", ratio["pipe"], "at most 1.10",
         statistics.median(ratio["pipe"]) <= 1.10),
    ]
    rows = [
        ["rhash --crc32c", f"1 (logical processor {cpu})", fmt_spread(s["rhash"]),
         fmt_spread([gb / t for t in s["rhash"]])],
        ["crcpop-sum --threads 1", f"1 (logical processor {cpu})", fmt_spread(s["sum1"], digits=3),
         fmt_spread([gb / t for t in s["sum1"]])],
        ["crcpop-sum --threads 1 --map (mapped windows)", f"1 (logical processor {cpu})",
         fmt_spread(s["map1"], digits=3), fmt_spread([gb / t for t in s["map1"]])],
        ["crcpop-sum", f"{threads} (every processor)", fmt_spread(s["sumall"], digits=3),
         fmt_spread([gb / t for t in s["sumall"]])],
        ["crcpop-sum --read-pass", f"{threads} (every processor)", fmt_spread(s["readall"], digits=3),
         fmt_spread([gb / t for t in s["readall"]])],
        ["crcpop-sum --map (mapped windows)", f"{threads} (every processor)",
         fmt_spread(s["mapall"], digits=3),
         fmt_spread([gb / t for t in s["mapall"]])],
        ["cat FILE \\| cat > /dev/null", f"2 (logical processors {pipe_cpus})", fmt_spread(s["catcat"]),
         fmt_spread([gb / t for t in s["catcat"]])],
        ["cat FILE \\| crcpop-sum", f"2 (logical processors {pipe_cpus})", fmt_spread(s["catsum"]),
         fmt_spread([gb / t for t in s["catsum"]])],
    ]
    text = [BEGIN, "", "## crcpop-sum: files in the page cache and from a pipe", "",
            f"A {fmt_size(size)} file of random bytes in the page cache, {runs} repetitions, each running "
            "every command below once in turn (so the samples interleave); medians with the lowest and "
            "highest in brackets. rhash and crcpop-sum --threads 1 are timed as processes (wall time, "
            "start-up included); crcpop-sum on every processor and its read pass by the seconds the tool "
            "reports for the file (the read pass reads the same blocks with the same pieces and threads and "
            "loads every byte, computing nothing); the pipes as whole pipelines. Written by "
            f"bench/sum_bench.py in {seconds:.0f} s.", "",
            tables.markdown_table(["command", "threads", "seconds", "GB/s"], rows, text_columns=2), "",
            tables.markdown_table(["goal", "ratio, per repetition", "wanted", "met"],
                                  [[g, fmt_spread(r), w, "yes" if ok else "no"] for g, r, w, ok in goals],
                                  text_columns=1, centred_columns=(3,)), "",
            "Regular files are read in 256 KiB blocks rather than mapped. A mapping (the hidden `--map`, "
            "through 64 MiB windows, in its rows above) fills as fast as the page cache lets it, which "
            "depends on how the file was written: this one, written in 64 MiB writes, maps about as fast as "
            "it reads; a 2 GiB file written by `head -c` in small writes took, measured by hand on this "
            "machine, 0.30 s mapped against 0.15 s in blocks on one thread, and 0.19 s against 0.026 s on "
            "15.", "", END, ""]
    lines = [f"{g}: {fmt_spread(r)} (wanted {w}): {'met' if ok else 'missed'}" for g, r, w, ok in goals]
    return "\n".join(text), lines


def run(docs: str) -> None:
    """make bench's hook (bench/bench.py): the default measurement, its section in DOCS."""
    main([sys.argv[0], "--docs", docs])


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary",
                        default=os.path.join(ROOT, "build", "linux-x64", "src", "sum", "crcpop-sum"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=None, help="the processor of the one-thread runs")
    parser.add_argument("--size", type=int, default=2 * GIB)
    parser.add_argument("--dir", default=None, help="where the file is made (default the build folder)")
    parser.add_argument("--docs", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args(argv[1:])
    cpus = usable()
    cpu = args.cpu if args.cpu is not None else cpus[0]
    others = [c for c in cpus if c > cpu] or [c for c in cpus if c != cpu]
    pipe_cpus = f"{cpu},{others[0]}" if others else str(cpu)
    started = time.monotonic()
    folder = args.dir or os.path.join(ROOT, "build")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="sum_bench_", dir=folder) as tmp:
        path = os.path.join(tmp, "file")
        print(f"crcpop-sum: a {fmt_size(args.size)} file, {args.runs} interleaved repetitions, one thread on "
              f"logical processor {cpu}, every one of {len(cpus)}, pipes on {pipe_cpus}...", flush=True)
        make_file(path, args.size)
        samples = measure(args.binary, path, args.runs, cpu, pipe_cpus)
    section, lines = render(samples, args.size, args.runs, cpu, pipe_cpus, len(cpus),
                            time.monotonic() - started)
    os.makedirs(args.docs, exist_ok=True)
    tables.write_section(os.path.join(args.docs, "performance.md"), section, BEGIN, END)
    for line in lines:
        print("  " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
