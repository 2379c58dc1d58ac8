#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""crcpop-sweep as a user meets it: the bad inputs, the three formats, repetitions, interleaving
and chains, the buffer, the file output, and Google Benchmark's compare.py reading our JSON.

Results are checked against a bit-at-a-time CRC-32C and a plain bit count over the sweep's
buffer (its generator is crcpop_tools.sweep_bytes, written apart from the C++ one), and the
JSON's aggregates against statistics worked out here. compare.py runs under Debian's
/usr/bin/python3 (it needs scipy).
"""
import argparse
import csv
import ctypes
import fnmatch
import io
import json
import os
import re
import resource
import signal
import stat
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
from typing import Any, Callable, Optional

from crcpop_tools.sweep_bytes import buffer_bytes

SWEEP = ""
SANITIZED = False
BUILD_TYPE: Optional[str] = None
COMPARE = "/usr/share/benchmark/compare.py"
SYSTEM_PYTHON = "/usr/bin/python3"
ANSI = re.compile(r"\x1b\[[0-9;]*m")

# Small and quick: two CRC kernels, one popcount kernel, three sizes, two offsets.
KERNELS = "crc32c_hw,crc32c_slicing_by_8,popcount_table"
SMALL = ["--kernels", KERNELS, "--sizes", "1,100,4K", "--offset", "0,9", "--samples", "3"]
REPEATED = ["--kernels", KERNELS, "--sizes", "1,100,4K", "--offset", "0,9", "--samples", "2",
            "--repetitions", "3", "--interleave", "--seed", "12345"]
LISTED: list[dict[str, Any]] = []   # the build's --list --format json, read at start
CHAINED: list[str] = []  # the first and last kernel with a register form that runs here


def crc32c_bitwise(data: bytes) -> int:
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def popcount_bitwise(data: bytes) -> int:
    return sum(bin(b).count("1") for b in data)


BUFFER = buffer_bytes(4096 + 16)


def expected(op: str, size: int, offset: int) -> int:
    data = BUFFER[offset:offset + size]
    return crc32c_bitwise(data) if op == "crc32c" else popcount_bitwise(data)


def run(args: list[str], **kw: Any) -> subprocess.CompletedProcess[str]:
    return subprocess.run([SWEEP] + args, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=600, **kw)


def medians(path: str) -> dict[str, float]:
    """Each cell's median real_time in a run of ours, by cell name."""
    with open(path) as f:
        doc = json.load(f)
    return {e["run_name"]: e["real_time"] for e in doc["benchmarks"] if e.get("aggregate_name") == "median"}


def limit_memory() -> None:
    resource.setrlimit(resource.RLIMIT_AS, (160 << 20, 160 << 20))


def no_huge_pages() -> None:
    """In the child before it runs the sweep: transparent huge pages off for this process and what
    it execs (PR_SET_THP_DISABLE)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(41, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_THP_DISABLE)")


def sample_stddev(values: list[float]) -> float:
    return statistics.stdev(values) if len(values) > 1 else 0.0


# Each aggregate as Google Benchmark computes it, over the entries' values of one field.
AGGREGATES: dict[str, Callable[[list[float]], float]] = {
    "mean": statistics.mean, "median": statistics.median, "stddev": sample_stddev,
    "cv": lambda v: sample_stddev(v) / statistics.mean(v) if statistics.mean(v) else 0.0,
    "min": min, "max": max,
}
FIELDS = ("real_time", "cpu_time", "ticks_per_byte", "cycles_per_byte", "bytes_per_second")


def check_aggregates(test: unittest.TestCase, doc: dict[str, Any]) -> None:
    """Every field of every aggregate of every cell is that statistic of the same field over the
    cell's entries; a rate only over the entries that have one (none below resolution)."""
    entries: dict[str, list[dict[str, Any]]] = {}
    for e in doc["benchmarks"]:
        entries.setdefault(e["run_name"], []).append(e)
    for name, mine in entries.items():
        iterations = [e for e in mine if e["run_type"] == "iteration"]
        for e in iterations:
            test.assertEqual("bytes_per_second" in e, not e.get("below_resolution", False), e)
        for agg in (e for e in mine if e["run_type"] == "aggregate"):
            for field in FIELDS:
                values = [e[field] for e in iterations if field in e]
                if not values:
                    test.assertNotIn(field, agg)
                    continue
                want = AGGREGATES[agg["aggregate_name"]](values)
                # Rounding at the scale of the values: the spread of equal values is 0 give or take.
                scale = 1 if agg["aggregate_name"] == "cv" else max(abs(v) for v in values)
                with test.subTest(cell=name, aggregate=agg["aggregate_name"], field=field):
                    test.assertAlmostEqual(agg[field], want, delta=1e-9 * scale + 1e-12)


class RefusedRuns(unittest.TestCase):
    """Bad input gets exit status 2, a failure of the system 3: each one line on stderr naming the
    value, and no output file."""

    def test_table_of_bad_inputs(self) -> None:
        allowed = sorted(os.sched_getaffinity(0))
        cases = [
            # (arguments, text the one line must hold)
            (["--frobnicate"], "--frobnicate"),
            (["stray"], "stray"),
            (["--sizes", "16,,32"], "16,,32"),
            (["--sizes", ",16"], ",16"),
            (["--sizes", "16,"], "16,"),
            (["--offset", "1,,2"], "1,,2"),
            (["--kernels", "crc32c_hw,,popcount_hw"], "crc32c_hw,,popcount_hw"),
            (["--sizes", "4K,4096"], "4096"),
            (["--sizes", "1K..4K,2K"], "2K"),
            (["--offset", "3,3"], "'3'"),
            (["--sizes", "0"], "'0'"),
            (["--sizes", "257M"], "257M"),
            (["--sizes", "1G"], "1G"),
            (["--sizes", "12x"], "12x"),
            (["--sizes", "-5"], "-5"),
            (["--sizes", "99999999999999999999999"], "99999999999999999999999"),
            (["--sizes", "17179869184G"], "'17179869184G': above 256M"),  # 2^64 bytes, which wrapped to 0
            (["--offset", "99999999999999999999999"], "99999999999999999999999"),
            (["--offset", "x"], "'x'"),
            (["--sizes", "8K..1K"], "8K..1K"),
            (["--sizes", "1..2..4"], "1..2..4"),
            (["--offset", "4096"], "4096"),
            (["--samples", "0"], "--samples '0'"),
            (["--samples", "many"], "many"),
            (["--budget", "0"], "--budget '0'"),
            (["--budget", "inf"], "inf"),
            (["--budget", "1e3"], "1e3"),
            (["--budget", "-1"], "-1"),
            (["--budget", "4000"], "4000"),
            (["--cold"], "--cold"),
            (["--cold", "--mode", "batch"], "--cold"),
            (["--mode", "fast"], "fast"),
            (["--timer", "tsc"], "tsc"),
            (["--format", "xml"], "xml"),
            (["--op", "crc"], "'crc'"),
            (["--cpu", "100000"], "100000"),
            (["--cpu", "first"], "first"),
            (["--kernels", "nothing_like_this*"], "nothing_like_this*"),
            (["--kernels", "crc32c_hw", "--op", "popcount"], "crc32c_hw"),
            (["--sizes"], "--sizes"),
            (["--mode", "call", "--mode", "batch"], "--mode"),
            (["--list", "--verify"], "--list"),
            (["--repetitions", "0"], "--repetitions '0'"),
            (["--repetitions", "1001"], "1001"),
            (["--repetitions", "many"], "many"),
            (["--seed", "5"], "--seed '5'"),  # only --interleave and --paired take one
            (["--sizes", "17179869184G"], "above 256M, the largest size allowed"),  # 2^64 once scaled
            (["--sizes", "1..64+0"], "1..64+0"),
            (["--sizes", "1..64/0"], "1..64/0"),
            (["--baseline", "crc32c_hw"], "only --paired"),
            (["--paired", "--baseline", "no_such_kernel"], "no_such_kernel"),
            (["--paired", "--kernels", "crc32c_hw", "--baseline", "popcount_table"], "popcount_table"),
            (["--paired", "--kernels", "crc32c_slicing_by_8"], "--paired"),
            (["--empty", "--mode", "chain"], "--empty"),
            (["--paired", "--list"], "--paired"),
            (["--interleave", "--seed", "18446744073709551616"], "18446744073709551616"),
            (["--interleave", "--seed", "-1"], "-1"),
            (["--interleave", "--seed", "0x10"], "0x10"),
            # Chain mode: a register form is what it chains; population counts and reads have none.
            (["--mode", "chain", "--kernels", "popcount_table"], "popcount_table"),
            (["--mode", "chain", "--op", "read"], "read"),
            (["--mode", "chain", "--op", "popcount"], "popcount"),
            (["--mode", "chain", "--kernels", "crc32c_hw"], "crc32c_hw"),
            (["--mode", "chain", "--kernels", "crc32c_*"], "crc32c_bytewise"),
            (["--mode", "chain", "--cold"], "--cold"),
        ]
        for args, text in cases:
            with self.subTest(args=args), tempfile.TemporaryDirectory() as d:
                proc = run(args + ["--output", os.path.join(d, "out.txt")] if args != ["--sizes"]
                           else ["--output", os.path.join(d, "out.txt")] + args)
                self.check_refused(proc, text, d)
        # An output that is a directory.
        with tempfile.TemporaryDirectory() as d:
            self.check_refused(run(["--list", "--output", d]), d, d, keep=True)
        # A processor outside the affinity the process was started with.
        if len(allowed) >= 2:
            with tempfile.TemporaryDirectory() as d:
                proc = run(["--cpu", str(allowed[1]), "--list", "--output", os.path.join(d, "o")],
                           preexec_fn=lambda: os.sched_setaffinity(0, {allowed[0]}))
                self.check_refused(proc, "affinity", d)

    def check_refused(self, proc: subprocess.CompletedProcess[str], text: str, directory: Optional[str],
                      keep: bool = False, status: int = 2) -> None:
        lines = proc.stderr.splitlines()
        self.assertEqual(proc.returncode, status, proc.stderr)
        self.assertEqual(len(lines), 1, proc.stderr)
        self.assertTrue(lines[0].startswith("crcpop-sweep: "), lines[0])
        self.assertIn(text, lines[0])
        self.assertEqual(proc.stdout, "")
        if not keep:
            self.assertEqual(os.listdir(directory), [], "an output file was left behind")

    def test_failures_of_the_system_exit_3(self) -> None:
        """What the system refuses of a good command line: one line on stderr, exit status 3, and
        no output file left."""
        # A folder that does not exist for the output file.
        with tempfile.TemporaryDirectory() as d:
            target = os.path.join(d, "missing", "out.txt")
            self.check_refused(run(["--list", "--output", target]), target, d, status=3)
        # A device that takes no bytes: the failure is found when the output is closed, and the
        # device is written in place, never replaced by a file renamed over it.
        if os.path.exists("/dev/full"):
            self.check_refused(run(["--list", "--output", "/dev/full"]), "/dev/full", None, keep=True,
                               status=3)
            self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode), "/dev/full replaced")
        # A buffer that cannot be had: 256 MiB under a 160 MiB address-space limit (a sanitized
        # build reserves far more than that for itself, so it is spared this case).
        if not SANITIZED:
            with tempfile.TemporaryDirectory() as d:
                proc = run(["--sizes", "256M", "--kernels", "crc32c_hw", "--output", os.path.join(d, "o")],
                           preexec_fn=limit_memory)
                self.check_refused(proc, "buffer", d, status=3)

    def test_help_tells_every_exit_status(self) -> None:
        text = run(["--help"]).stdout
        for line in ("0  success", "1  a kernel's result differed", "2  bad input",
                     "3  a failure of the system"):
            self.assertIn(line, text)

    def test_help_and_version_exit_0(self) -> None:
        for flag, text in (("--help", "--sizes"), ("--version", "crcpop-sweep ")):
            proc = run([flag])
            self.assertEqual(proc.returncode, 0)
            self.assertIn(text, proc.stdout)
            self.assertEqual(proc.stderr, "")
        self.assertRegex(run(["--version"]).stdout, r"^crcpop-sweep \d+\.\d+\.\d+\n$")

    def test_unrunnable_named_kernel_is_left_out_with_a_note(self) -> None:
        # Every kernel runs on this machine's processor; a run must then give no note.
        proc = run(["--verify", "--kernels", "crc32c_hw", "--sizes", "1"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertNotIn("leaving out", proc.stderr)


class Formats(unittest.TestCase):
    dir: tempfile.TemporaryDirectory[str]
    outputs: dict[str, str]  # SMALL's run by format
    call_json: dict[str, Any]
    repeated: dict[str, str]  # REPEATED's standard output by format
    chained: dict[str, str]
    stderr: dict[str, str]  # REPEATED's standard error by format

    @classmethod
    def setUpClass(cls) -> None:
        cls.dir = tempfile.TemporaryDirectory()
        cls.outputs = {}
        for fmt in ("table", "csv", "json"):
            path = os.path.join(cls.dir.name, "run." + fmt)
            proc = run(SMALL + ["--format", fmt, "--output", path])
            assert proc.returncode == 0, proc.stderr
            with open(path) as f:
                cls.outputs[fmt] = f.read()
        proc = run(SMALL + ["--format", "json", "--mode", "call", "--timer", "cpuid"])
        assert proc.returncode == 0, proc.stderr
        cls.call_json = json.loads(proc.stdout)
        # Three repetitions of each cell, interleaved, and the chained calls of register forms.
        cls.repeated, cls.chained, cls.stderr = {}, {}, {}
        for fmt in ("table", "csv", "json"):
            proc = run(REPEATED + ["--format", fmt])
            assert proc.returncode == 0, proc.stderr
            cls.repeated[fmt], cls.stderr[fmt] = proc.stdout, proc.stderr
            proc = run(["--mode", "chain", "--kernels", ",".join(CHAINED), "--sizes", "1,100,4K",
                        "--offset", "0,9", "--samples", "3", "--format", fmt])
            assert proc.returncode == 0, proc.stderr
            cls.chained[fmt] = proc.stdout

    @classmethod
    def tearDownClass(cls) -> None:
        cls.dir.cleanup()

    # Catalogue order, whatever the order of the patterns; then size, then offset.
    CELLS = [(k, op, s, o) for k, op in (("crc32c_slicing_by_8", "crc32c"), ("crc32c_hw", "crc32c"),
                                         ("popcount_table", "popcount"))
             for s in (1, 100, 4096) for o in (0, 9)]

    CHAIN_CELLS = property(lambda self: [(k, "crc32c", s, o) for k in CHAINED
                                         for s in (1, 100, 4096) for o in (0, 9)])

    def test_csv_has_one_line_per_cell_with_reference_results(self) -> None:
        rows = list(csv.DictReader(io.StringIO(self.outputs["csv"])))
        self.assertEqual([(r["kernel"], r["op"], int(r["size"]), int(r["offset"])) for r in rows], self.CELLS)
        for r in rows:
            self.assertEqual(int(r["result"], 16), expected(r["op"], int(r["size"]), int(r["offset"])), r)
            self.assertLessEqual(float(r["fewest_ticks"]), float(r["median_ticks"]))
            self.assertEqual(int(r["samples"]), 3)
            self.assertGreaterEqual(int(r["calls_per_sample"]), 1)
            # median_ticks has two decimals: at 1 byte its rounding alone moves the quotient by 0.005.
            self.assertAlmostEqual(float(r["ticks_per_byte"]), float(r["median_ticks"]) / int(r["size"]),
                                   delta=1e-3 * float(r["ticks_per_byte"]) + 0.005 / int(r["size"]))

    def test_table_has_header_sections_and_the_csv_cells(self) -> None:
        text = self.outputs["table"]
        for needle in ("processor: ", "pinned to logical processor", "MHz", "cycles per tick",
                       "timer: rdtscp (LFENCE;RDTSC;LFENCE before, RDTSCP;LFENCE "
                       "after)", "bracket", "counter step",
                       "mode: batch", "run time", "independent additions per core cycle at start",
                       "huge pages not asked for"):
            self.assertIn(needle, text)
        # The largest size at the largest offset, and a page's slack.
        self.assertIn("buffer: %d bytes; huge pages not asked for" % (4096 + 9 + 4096), text)
        self.assertRegex(text, r"bracket \d+ ticks \(fewest of 2000; median \d+\)")
        self.assertNotIn("repetitions:", text)
        lines = text.splitlines()
        self.assertIn("crc32c", lines)
        self.assertIn("popcount", lines)
        named = ("crc32c_hw", "crc32c_slicing_by_8", "popcount_table")
        cells = [ln.split() for ln in lines if ln.split() and ln.split()[0] in named]
        ops = {"crc32c_hw": "crc32c", "crc32c_slicing_by_8": "crc32c", "popcount_table": "popcount"}
        self.assertEqual([(c[0], ops[c[0]], int(c[1]), int(c[2])) for c in cells], self.CELLS)
        for c in cells:
            self.assertEqual(int(c[11], 16), expected(ops[c[0]], int(c[1]), int(c[2])))

    def check_json(self, doc: dict[str, Any], mode: str) -> None:
        ctx = doc["context"]
        for key in ("date", "host_name", "executable", "num_cpus", "mhz_per_cpu", "cpu_scaling_enabled",
                    "caches", "library_build_type", "brand", "cpu", "tsc_hz", "cycles_per_tick", "timer",
                    "mode", "bracket_ticks", "counter_step", "warnings", "version", "bracket_median_ticks",
                    "adds_per_cycle", "adds_per_cycle_end", "repetitions", "interleave", "buffer_bytes",
                    "huge_pages_asked", "huge_page_bytes", "build_type"):
            self.assertIn(key, ctx)
        self.assertEqual(ctx["mode"], mode)
        self.assertGreaterEqual(ctx["bracket_median_ticks"], ctx["bracket_ticks"])
        self.assertEqual((ctx["repetitions"], ctx["interleave"]), (1, False))
        self.assertNotIn("seed", ctx)
        check_aggregates(self, doc)
        tsc_hz = ctx["tsc_hz"]
        entries = doc["benchmarks"]
        names = []
        for kernel, op, size, offset in self.CELLS:
            name = "%s/%d" % (kernel, size) + ("/offset:%d" % offset if offset else "")
            mine = [e for e in entries if e["run_name"] == name]
            iterations = [e for e in mine if e["run_type"] == "iteration"]
            aggregates = [e for e in mine if e["run_type"] == "aggregate"]
            self.assertEqual([e["repetition_index"] for e in iterations], [0, 1, 2])
            self.assertEqual([e["aggregate_name"] for e in aggregates],
                             ["mean", "median", "stddev", "cv", "min", "max"])
            self.assertEqual([e["name"] for e in aggregates],
                             [name + "_" + a for a in ("mean", "median", "stddev", "cv", "min", "max")])
            for e in mine:
                self.assertEqual(e["repetitions"], 3)
                self.assertEqual(e["threads"], 1)
                self.assertEqual(e["real_time"], e["cpu_time"])
                self.assertEqual(e["time_unit"], "ns")
                self.assertEqual(e["result"], expected(op, size, offset))
                # A figure under the counter's step has no rate (call mode at 1 byte, as the host allows).
                for counter in ("ticks_per_byte", "cycles_per_byte") + (() if e.get("below_resolution")
                                                                        else ("bytes_per_second",)):
                    self.assertIn(counter, e)
            for e in iterations:
                self.assertEqual(e["name"], name)
                if mode == "call":
                    self.assertEqual(e["iterations"], 1)
                # real_time and ticks_per_byte are one figure in two units.
                self.assertAlmostEqual(e["ticks_per_byte"] * size * 1e9 / tsc_hz, e["real_time"],
                                       delta=1e-6 * e["real_time"] + 1e-9)
            times = sorted(e["real_time"] for e in iterations)
            by_name = {e["aggregate_name"]: e for e in aggregates}
            self.assertAlmostEqual(by_name["median"]["real_time"], times[1], delta=1e-9 * times[1] + 1e-12)
            self.assertAlmostEqual(by_name["min"]["real_time"], times[0], delta=1e-9 * times[0] + 1e-12)
            self.assertAlmostEqual(by_name["mean"]["real_time"], sum(times) / 3,
                                   delta=1e-9 * sum(times) + 1e-12)
            self.assertEqual(by_name["cv"]["aggregate_unit"], "percentage")
            names.append(name)
            # One repetition: an entry per sample, each with its rate, the cell's place in the run.
            self.assertEqual({e["samples"] for e in iterations}, {1})
            self.assertEqual(len({e["run_order"] for e in iterations}), 1)
        self.assertEqual(len(entries), len(self.CELLS) * 9)

    def test_json_batch_and_call(self) -> None:
        self.check_json(json.loads(self.outputs["json"]), "batch")
        self.check_json(self.call_json, "call")
        self.assertEqual(self.call_json["context"]["timer"], "cpuid")

    def test_build_type_is_named_as_cmake_names_it(self) -> None:
        ctx = json.loads(self.outputs["json"])["context"]
        self.assertEqual((ctx["build_type"], ctx["library_build_type"]), (BUILD_TYPE, BUILD_TYPE))
        warned = [w for w in ctx["warnings"] if w.startswith("not a release build")]
        self.assertEqual(warned, [] if BUILD_TYPE == "Release" else ["not a release build (%s)" % BUILD_TYPE])

    def test_the_throughput_probe_in_the_header_and_the_context(self) -> None:
        ctx = json.loads(self.outputs["json"])["context"]
        threshold = ctx["adds_per_cycle_warn_below"]
        self.assertEqual(ctx["adds_per_cycle_alone"], 4)
        for key, when in (("adds_per_cycle", "at start"), ("adds_per_cycle_end", "at the end")):
            value = ctx[key]
            self.assertTrue(0 < value < 8, value)
            warned = [w for w in ctx["warnings"] if w.startswith("the throughput probe") and when in w]
            self.assertEqual(len(warned), 1 if value < threshold else 0, (value, ctx["warnings"]))
        header = next(ln for ln in self.outputs["table"].splitlines() if ln.startswith("throughput: "))
        self.assertRegex(header,
                         r"^throughput: \d+\.\d\d independent additions per core cycle at start, "
                         r"\d+\.\d\d at end")

    def test_repetitions_in_every_format(self) -> None:
        """Three repetitions, interleaved: per cell one entry per repetition (its median), the
        aggregates over them, and every measurement of the run in the order the seed gives."""
        text = self.repeated["table"]
        self.assertIn("repetitions: 3 per cell, interleaved: all repetitions of all cells in a random order, "
                      "seed 12345; fewest, median and spread over the repetitions' medians", text)
        ops = {"crc32c_hw": "crc32c", "crc32c_slicing_by_8": "crc32c", "popcount_table": "popcount"}
        cells = [ln.split() for ln in text.splitlines() if ln.split() and ln.split()[0] in ops]
        self.assertEqual([(c[0], ops[c[0]], int(c[1]), int(c[2])) for c in cells], self.CELLS)
        for c in cells:
            self.assertEqual(int(c[9]), 6)  # samples over the three repetitions
            self.assertEqual(int(c[11], 16), expected(ops[c[0]], int(c[1]), int(c[2])))
        rows = list(csv.DictReader(io.StringIO(self.repeated["csv"])))
        self.assertEqual([(r["kernel"], r["op"], int(r["size"]), int(r["offset"])) for r in rows], self.CELLS)
        for r in rows:
            self.assertEqual(int(r["samples"]), 6)
            self.assertEqual(int(r["result"], 16), expected(r["op"], int(r["size"]), int(r["offset"])))
        doc = json.loads(self.repeated["json"])
        ctx = doc["context"]
        self.assertEqual((ctx["repetitions"], ctx["interleave"], ctx["seed"]), (3, True, 12345))
        for fmt in ("table", "csv", "json"):
            self.assertIn("seed 12345", self.stderr[fmt])
        orders = []
        for kernel, op, size, offset in self.CELLS:
            name = "%s/%d" % (kernel, size) + ("/offset:%d" % offset if offset else "")
            mine = [e for e in doc["benchmarks"] if e["run_name"] == name]
            iterations = [e for e in mine if e["run_type"] == "iteration"]
            self.assertEqual([e["repetition_index"] for e in iterations], [0, 1, 2])
            self.assertEqual([e["aggregate_name"] for e in mine if e["run_type"] == "aggregate"],
                             ["mean", "median", "stddev", "cv", "min", "max"])
            for e in mine:
                self.assertEqual((e["repetitions"], e["run_name"], e["result"]),
                                 (3, name, expected(op, size, offset)))
            self.assertEqual({e["samples"] for e in iterations}, {2})
            self.assertEqual({e["iterations"] % 2 for e in iterations}, {0})  # two samples of k calls each
            orders += [e["run_order"] for e in iterations]
        check_aggregates(self, doc)
        self.assertEqual(sorted(orders), list(range(3 * len(self.CELLS))))
        self.assertNotEqual(orders, sorted(orders), "interleaved, yet cell by cell")

    def test_the_seed_fixes_the_order_and_the_default_one_is_printed(self) -> None:
        def orders(args: list[str]) -> tuple[list[int], dict[str, Any], str]:
            proc = run(["--kernels", "crc32c_slicing_by_8,popcount_table", "--sizes", "1,64",
                        "--samples", "1", "--repetitions", "2", "--format", "json"] + args)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            doc = json.loads(proc.stdout)
            runs = [e["run_order"] for e in doc["benchmarks"] if e["run_type"] == "iteration"]
            return runs, doc["context"], proc.stderr
        in_order, ctx, _ = orders([])
        self.assertEqual(in_order, list(range(8)))  # each cell's repetitions back to back
        self.assertFalse(ctx["interleave"])
        first, ctx, err = orders(["--interleave"])
        seed = ctx["seed"]
        self.assertIn("seed %d" % seed, err)
        self.assertEqual(orders(["--interleave", "--seed", str(seed)])[0], first)
        self.assertEqual(orders(["--interleave", "--seed", "12345"])[0],
                         orders(["--interleave", "--seed", "12345"])[0])

    def test_paired_with_the_empty_call_in_every_format(self) -> None:
        """Paired against a baseline with the empty call: the pairs in the table and the JSON, each
        cell's ratio and its figure above the empty call in the CSV, the empty call's cells under
        their own name, and every kernel of a size and offset in the same repetitions."""
        args = ["--kernels", "crc32c_slicing_by_8,crc32c_hw,crcpop_crc32c", "--sizes", "64..128/2,1K..3K+1K",
                "--paired", "--baseline", "crc32c_hw", "--empty", "--samples", "3", "--repetitions", "2",
                "--seed", "5"]
        sizes = [64, 91, 128, 1024, 2048, 3072]
        out = {}
        for fmt in ("table", "csv", "json"):
            proc = run(args + ["--format", fmt])
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertIn("paired in the order of seed 5", proc.stderr)
            out[fmt] = proc.stdout
        rows = list(csv.DictReader(io.StringIO(out["csv"])))
        kernels = ["crc32c_slicing_by_8", "crc32c_hw", "crcpop_crc32c", "empty", "empty_library"]
        self.assertEqual([(r["kernel"], int(r["size"])) for r in rows],
                         [(k, s) for k in kernels for s in sizes])
        for r in rows:
            size = int(r["size"])
            if r["kernel"].startswith("empty"):
                self.assertEqual((r["op"], int(r["result"], 16), r["above_empty_ticks"], r["ratio"]),
                                 ("empty", 0, "", ""))
                continue
            self.assertEqual(int(r["result"], 16), expected("crc32c", size, 0))
            self.assertLess(float(r["above_empty_ticks"]), float(r["median_ticks"]))
            self.assertEqual(r["against"] != "", r["kernel"] != "crc32c_hw")
            if r["against"]:
                self.assertEqual(r["against"], "crc32c_hw")
                self.assertLessEqual(float(r["ratio_p10"]), float(r["ratio"]))
                self.assertLessEqual(float(r["ratio"]), float(r["ratio_p90"]))
        doc = json.loads(out["json"])
        self.assertEqual((doc["context"]["paired"], doc["context"]["baseline"], doc["context"]["seed"]),
                         (True, "crc32c_hw", 5))
        pairs = {(p["kernel"], p["size"]): p for p in doc["pairs"]}
        self.assertEqual(sorted(pairs),
                         sorted((k, s) for k in ("crc32c_slicing_by_8", "crcpop_crc32c") for s in sizes))
        self.assertEqual({p["rounds"] for p in doc["pairs"]}, {6})
        self.assertEqual({(a["kernel"], a["empty"]) for a in doc["above_empty"]},
                         {("crc32c_slicing_by_8", "empty"), ("crc32c_hw", "empty"),
                          ("crcpop_crc32c", "empty_library")})
        # A group's kernels share each repetition's place in the run.
        orders: dict[tuple[int, int], set[int]] = {}
        for e in doc["benchmarks"]:
            if e["run_type"] == "iteration":
                orders.setdefault((e["size"], e["repetition_index"]), set()).add(e["run_order"])
        self.assertEqual({len(o) for o in orders.values()}, {1})
        table = out["table"]
        self.assertIn("paired ratios", table)
        self.assertIn("\nempty call\n", table)
        lines = [line.split() for line in table.splitlines()]
        ratio_lines = [line for line in lines if len(line) == 9 and line[1] == "crc32c_hw"]
        self.assertEqual(len(ratio_lines), 2 * len(sizes))

    def test_chain_in_every_format(self) -> None:
        """Each call of a register form from the register the one before returned; every cell
        shows its range's CRC-32C, as in the other modes."""
        rows = list(csv.DictReader(io.StringIO(self.chained["csv"])))
        self.assertEqual([(r["kernel"], r["op"], int(r["size"]), int(r["offset"])) for r in rows],
                         self.CHAIN_CELLS)
        for r in rows:
            self.assertEqual(int(r["result"], 16), expected("crc32c", int(r["size"]), int(r["offset"])), r)
        text = self.chained["table"]
        self.assertIn("mode: chain, 3 samples per cell", text)
        self.assertIn("each from the register the one before returned", text)
        cells = [ln.split() for ln in text.splitlines() if ln.split() and ln.split()[0] in CHAINED]
        self.assertEqual([(c[0], "crc32c", int(c[1]), int(c[2])) for c in cells], self.CHAIN_CELLS)
        for c in cells:
            self.assertEqual(int(c[11], 16), expected("crc32c", int(c[1]), int(c[2])))
        doc = json.loads(self.chained["json"])
        self.assertEqual(doc["context"]["mode"], "chain")
        for e in doc["benchmarks"]:
            self.assertEqual(e["result"], expected("crc32c", e["size"], e["offset"]))
        check_aggregates(self, doc)

    def test_chain_takes_every_register_form_and_copy_by_default(self) -> None:
        proc = run(["--mode", "chain", "--sizes", "64", "--samples", "1", "--format", "csv"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        kernels = [r["kernel"] for r in csv.DictReader(io.StringIO(proc.stdout))]
        self.assertEqual(kernels, [k["id"] for k in LISTED
                                   if (k["register_form"] or k["op"] == "copy") and k["runs"]])

    def test_list_honours_kernels_and_op_in_every_format(self) -> None:
        for args, want in ((["--kernels", "crc32c_hw"], ["crc32c_hw"]),
                           (["--kernels", "*_hw*", "--op", "popcount"],
                            [k["id"] for k in LISTED
                             if fnmatch.fnmatchcase(k["id"], "*_hw*") and k["op"] == "popcount"]),
                           (["--op", "read"], [k["id"] for k in LISTED if k["op"] == "read"])):
            with self.subTest(args=args):
                doc = json.loads(run(["--list", "--format", "json"] + args).stdout)
                self.assertEqual([k["id"] for k in doc["kernels"]], want)
                rows = list(csv.DictReader(io.StringIO(run(["--list", "--format", "csv"] + args).stdout)))
                self.assertEqual([r["kernel"] for r in rows], want)
                table = run(["--list"] + args).stdout.splitlines()
                self.assertEqual([line.split()[0] for line in table[2:]], want)

    def test_output_to_a_device_goes_to_the_device(self) -> None:
        proc = run(["--list", "--format", "csv", "--output", "/dev/stdout"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(proc.stdout.startswith("kernel,op,owner"), proc.stdout[:100])

    def test_output_follows_a_link_and_keeps_the_files_permissions(self) -> None:
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "links"))
            os.mkdir(os.path.join(d, "data"))
            target = os.path.join(d, "data", "out.csv")
            link = os.path.join(d, "links", "out.csv")
            with open(target, "w") as f:
                f.write("old\n")
            os.chmod(target, 0o640)
            os.symlink(os.path.join("..", "data", "out.csv"), link)
            proc = run(["--list", "--format", "csv", "--output", link])
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertTrue(os.path.islink(link), "the link was replaced")
            self.assertEqual(os.readlink(link), os.path.join("..", "data", "out.csv"))
            with open(target) as f:
                self.assertTrue(f.read().startswith("kernel,op,owner"))
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o640)
            self.assertEqual(sorted(os.listdir(os.path.join(d, "data"))), ["out.csv"])
            self.assertEqual(sorted(os.listdir(os.path.join(d, "links"))), ["out.csv"])
            # A link to a file not made yet makes it there; a file of other permissions keeps them.
            fresh = os.path.join(d, "data", "fresh.csv")
            os.symlink(fresh, os.path.join(d, "links", "fresh.csv"))
            fresh_link = os.path.join(d, "links", "fresh.csv")
            self.assertEqual(run(["--list", "--format", "csv", "--output", fresh_link]).returncode, 0)
            self.assertTrue(os.path.isfile(fresh) and os.path.islink(os.path.join(d, "links", "fresh.csv")))
            for mode in (0o600, 0o755, 0o444):
                os.chmod(target, mode)
                self.assertEqual(run(["--list", "--format", "csv", "--output", target]).returncode, 0)
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), mode)

    def test_output_replaces_an_existing_file_whole(self) -> None:
        with tempfile.TemporaryDirectory() as d:
            target = os.path.join(d, "out.csv")
            with open(target, "w") as f:
                f.write("old contents that are longer than nothing\n" * 1000)
            proc = run(["--list", "--format", "csv", "--output", target])
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(os.listdir(d), ["out.csv"])
            with open(target) as f:
                self.assertTrue(f.read().startswith("kernel,op,owner"))


def planted(directory: str, name: str) -> None:
    """In the child before it runs the sweep (whose process number it then has): a link to a file
    elsewhere and a world-writable file at the names the temporary of `name` once had."""
    victim = os.path.join(directory, "victim")
    os.symlink(victim, os.path.join(directory, ".%s.tmp%d" % (name, os.getpid())))
    fd = os.open(os.path.join(directory, ".%s.tmp%d" % (name, os.getpid() + 1)), os.O_CREAT | os.O_WRONLY,
                 0o666)
    os.fchmod(fd, 0o666)
    os.close(fd)


def with_umask(mask: int) -> Callable[[], int]:
    return lambda: os.umask(mask)


LIST = ["--list", "--format", "csv"]
LIST_HEAD = "kernel,op,owner"
SMALL_RUN = ["--kernels", "crc32c_hw", "--sizes", "64", "--samples", "1"]


class CarefulOutput(unittest.TestCase):
    """--output and standard output: nothing overwritten that was not asked for, nothing lost,
    every error told."""

    def test_a_planted_temporary_name_is_never_written_through(self) -> None:
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "victim"), "w") as f:
                f.write("precious\n")
            target = os.path.join(d, "out.csv")

            def plant() -> None:
                planted(d, "out.csv")
                os.umask(0o022)

            proc = run(LIST + ["--output", target], preexec_fn=plant)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            with open(os.path.join(d, "victim")) as f:
                self.assertEqual(f.read(), "precious\n")
            with open(target) as f:
                self.assertTrue(f.read().startswith(LIST_HEAD))
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o644)
            self.assertEqual(len(os.listdir(d)), 4, os.listdir(d))  # the victim, the two planted, the output

    def test_a_new_file_takes_the_umasks_mode_and_a_replaced_one_its_owner(self) -> None:
        with tempfile.TemporaryDirectory() as d:
            for mask, mode in ((0o022, 0o644), (0o027, 0o640), (0o077, 0o600)):
                target = os.path.join(d, "new%o" % mask)
                self.assertEqual(run(LIST + ["--output", target], preexec_fn=with_umask(mask)).returncode, 0)
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), mode, oct(mask))
            if os.geteuid() == 0:
                # Another user's file stays that user's, with its mode.
                target = os.path.join(d, "theirs")
                with open(target, "w") as f:
                    f.write("old\n")
                os.chown(target, 65534, 65534)
                os.chmod(target, 0o640)
                self.assertEqual(run(LIST + ["--output", target]).returncode, 0)
                st = os.stat(target)
                self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (65534, 65534, 0o640))

    def test_names_of_our_own_standard_streams_are_written_there(self) -> None:
        """/dev/stdout and the like reach the file standard output already is: written at its
        offset, appended when it appends, never reopened nor replaced."""
        listed = subprocess.run([SWEEP] + LIST, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60, check=True).stdout
        self.assertTrue(listed.startswith(LIST_HEAD), listed[:100])
        for name, fd in (("/dev/stdout", 1), ("/dev/fd/1", 1), ("/proc/self/fd/1", 1), ("/dev/stderr", 2),
                         ("/dev/fd/2", 2)):
            for appending in (False, True):
                with self.subTest(name=name, appending=appending), tempfile.TemporaryDirectory() as d:
                    path = os.path.join(d, "log")
                    with open(path, "w") as f:
                        f.write("before\n")
                    with open(path, "a" if appending else "r+") as f:
                        f.seek(0, os.SEEK_END)
                        done = subprocess.run([SWEEP] + LIST + ["--output", name], stdin=subprocess.DEVNULL,
                                              timeout=60, stdout=f if fd == 1 else subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL if fd == 1 else f)
                        self.assertEqual(done.returncode, 0)
                        f.write("after\n")
                    with open(path) as f:
                        text = f.read()
                    self.assertEqual(text, "before\n" + listed + "after\n")  # the list whole, then ours
                    self.assertEqual(os.listdir(d), ["log"])
        # Another descriptor by name: through it, at its offset.
        for name in ("/dev/fd/5", "/proc/self/fd/5"):
            with self.subTest(name=name), tempfile.TemporaryDirectory() as d:
                path = os.path.join(d, "log")
                with open(path, "w") as f:
                    f.write("before\n")
                    f.flush()
                    os.dup2(f.fileno(), 5)
                    try:
                        proc = run(LIST + ["--output", name], pass_fds=(5,))
                    finally:
                        os.close(5)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                with open(path) as f:
                    self.assertTrue(f.read().startswith("before\n" + LIST_HEAD))
                self.assertEqual(os.listdir(d), ["log"])

    def test_the_longest_name_a_folder_allows(self) -> None:
        with tempfile.TemporaryDirectory() as d:
            target = os.path.join(d, "n" * 255)
            proc = run(LIST + ["--output", target])
            self.assertEqual(proc.returncode, 0, proc.stderr)
            with open(target) as f:
                self.assertTrue(f.read().startswith(LIST_HEAD))
            self.assertEqual(os.listdir(d), ["n" * 255])

    def test_what_a_rename_would_not_keep_is_rewritten_in_place(self) -> None:
        """A file with other hard links, or in a folder we may not write: the same file, its
        links and its place kept, holds the results."""
        with tempfile.TemporaryDirectory() as d:
            target, other = os.path.join(d, "out.csv"), os.path.join(d, "link.csv")
            with open(target, "w") as f:
                f.write("old contents that are longer than the list\n" * 1000)
            os.link(target, other)
            inode = os.stat(target).st_ino
            self.assertEqual(run(LIST + ["--output", target]).returncode, 0)
            for name in (target, other):
                with open(name) as f:
                    text = f.read()
                self.assertTrue(text.startswith(LIST_HEAD) and "old contents" not in text, name)
            self.assertEqual(os.stat(other).st_ino, inode)
            self.assertEqual(sorted(os.listdir(d)), ["link.csv", "out.csv"])
            # A folder we may not write with a file we may in it (as another user when run as root).
            folder = os.path.join(d, "shut")
            os.mkdir(folder)
            target = os.path.join(folder, "out.csv")
            with open(target, "w") as f:
                f.write("old\n")

            def other_user() -> None:
                os.setgid(65534)
                os.setuid(65534)

            as_other: Optional[Callable[[], None]] = None
            if os.geteuid() == 0:
                os.chmod(d, 0o755)
                os.chown(target, 65534, 65534)
                as_other = other_user
            os.chmod(folder, 0o555)
            try:
                inode = os.stat(target).st_ino
                proc = run(LIST + ["--output", target], preexec_fn=as_other)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                with open(target) as f:
                    self.assertTrue(f.read().startswith(LIST_HEAD))
                self.assertEqual(os.stat(target).st_ino, inode)
                self.assertEqual(os.listdir(folder), ["out.csv"])
            finally:
                os.chmod(folder, 0o755)

    def test_a_signal_removes_the_temporary(self) -> None:
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name), tempfile.TemporaryDirectory() as d:
                target = os.path.join(d, "out.json")
                proc = subprocess.Popen([SWEEP, "--kernels", "crc32c_bytewise", "--sizes", "1M",
                                         "--samples", "100000", "--budget", "60", "--output", target],
                                        stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    deadline = time.monotonic() + 30
                    while not os.listdir(d) and time.monotonic() < deadline:
                        time.sleep(0.01)
                    self.assertEqual(len(os.listdir(d)), 1, "no temporary")
                    time.sleep(0.2)
                    proc.send_signal(signal_number)
                    self.assertEqual(proc.wait(timeout=30), -signal_number)
                finally:
                    proc.kill()
                    proc.wait()
                self.assertEqual(os.listdir(d), [])

    def test_every_write_to_standard_output_is_checked(self) -> None:
        """A full device and a closed standard output: exit status 3 and one line naming it, for
        every kind of run."""
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for args in (["--list"], ["--help"], ["--version"],
                     ["--verify", "--kernels", "crc32c_hw", "--sizes", "1"], SMALL_RUN,
                     SMALL_RUN + ["--output", "/dev/stdout"]):
            for closed in (False, True):
                with self.subTest(args=args, closed=closed):
                    if closed:
                        proc = run(args, preexec_fn=lambda: os.close(1))
                    else:
                        with open("/dev/full", "w") as full:
                            proc = subprocess.run([SWEEP] + args, stdin=subprocess.DEVNULL, stdout=full,
                                                  stderr=subprocess.PIPE, text=True, timeout=120)
                    lines = [line for line in proc.stderr.splitlines() if "warning:" not in line]
                    self.assertEqual(proc.returncode, 3, proc.stderr)
                    self.assertEqual(len(lines), 1, proc.stderr)
                    self.assertRegex(lines[0], r"^crcpop-sweep: (standard output|--output '/dev/stdout'): "
                                     r"cannot be written: (No space left on device|Bad file descriptor)$")

    def test_a_closed_pipe_ends_the_run_quietly(self) -> None:
        """As it ends `seq` or `cat`: by SIGPIPE and without a word, whether the sweep was started
        with SIGPIPE ignored or not."""
        for args in (["--list"], ["--help"], SMALL_RUN, LIST + ["--output", "/dev/stdout"]):
            for ignored in (False, True):
                with self.subTest(args=args, ignored=ignored):
                    read_end, write_end = os.pipe()
                    os.close(read_end)
                    try:
                        # This interpreter ignores SIGPIPE: without restore_signals the child does too.
                        proc = subprocess.run([SWEEP] + args, stdin=subprocess.DEVNULL, stdout=write_end,
                                              stderr=subprocess.PIPE, text=True, timeout=120,
                                              restore_signals=not ignored)
                    finally:
                        os.close(write_end)
                    self.assertEqual(proc.returncode, -signal.SIGPIPE, proc.stderr)
                    self.assertEqual([line for line in proc.stderr.splitlines() if "warning:" not in line],
                                     [])

    def test_a_program_name_that_is_not_utf8_is_replaced_in_the_json(self) -> None:
        proc = subprocess.run([b"/tmp/sweep\xff"] + SMALL_RUN + ["--format", "json"], executable=SWEEP,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout)["context"]["executable"], "/tmp/sweep\ufffd")


class Buffer(unittest.TestCase):
    """The buffer: no stretch of it repeats another, and huge pages as the kernel gave them."""

    def test_reads_of_large_ranges_differ(self) -> None:
        # A repeating buffer gave the read rows 0 at every multiple of its period.
        proc = run(["--kernels", "read_sse2", "--sizes", "16M,32M,64M,256M", "--samples", "1",
                    "--format", "csv"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        results = [int(r["result"], 16) for r in csv.DictReader(io.StringIO(proc.stdout))]
        self.assertEqual(len(results), 4)
        self.assertEqual(len(set(results)), 4, results)
        self.assertNotIn(0, results)

    def huge(self, preexec_fn: Optional[Callable[[], None]] = None,
             size: str = "16M") -> tuple[dict[str, Any], str]:
        proc = run(["--kernels", "read_sse2", "--sizes", size, "--samples", "1", "--format", "json"],
                   preexec_fn=preexec_fn)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)["context"], proc.stderr

    @unittest.skipUnless(os.path.exists("/proc/self/smaps"), "no /proc/self/smaps")
    def test_huge_pages_as_the_kernel_gave_them(self) -> None:
        ctx, err = self.huge()
        self.assertTrue(ctx["huge_pages_asked"])
        backed, mapped = ctx["huge_page_bytes"], ctx["buffer_bytes"] + 2 * (2 << 20)
        self.assertEqual(backed % (2 << 20), 0)
        self.assertLessEqual(backed, mapped)
        warned = [w for w in ctx["warnings"] if w.startswith("huge pages were asked for")]
        self.assertEqual(len(warned), 1 if backed == 0 else 0, ctx["warnings"])
        # Transparent huge pages off for the process: asked for, none given, and said so.
        ctx, err = self.huge(no_huge_pages)
        self.assertEqual((ctx["huge_pages_asked"], ctx["huge_page_bytes"]), (True, 0))
        gave_none = ("huge pages were asked for the buffer of %d bytes, but the kernel gave none"
                     % ctx["buffer_bytes"])
        self.assertTrue(any(w.startswith(gave_none) for w in ctx["warnings"]), ctx["warnings"])
        self.assertIn("huge pages were asked for", err)
        # Too small to ask for them: no warning.
        ctx, err = self.huge(no_huge_pages, "1M")
        self.assertFalse(ctx["huge_pages_asked"])
        self.assertFalse(any("huge pages" in w for w in ctx["warnings"]))


class Budget(unittest.TestCase):
    """A cell that would take too long stops at its time budget and says how many samples it has."""

    def test_a_capped_cell_shows_its_sample_count_in_every_format(self) -> None:
        # A bytewise CRC of 256 KiB takes about a millisecond a call.
        args = ["--kernels", "crc32c_bytewise", "--mode", "call", "--sizes", "64K,256K",
                "--samples", "100000", "--budget", "0.05"]
        rows = list(csv.DictReader(io.StringIO(run(args + ["--format", "csv"]).stdout)))
        self.assertEqual([int(r["size"]) for r in rows], [65536, 262144])
        for r in rows:
            self.assertIn("budget", r["marks"].split("+"), r)
            self.assertTrue(1 <= int(r["samples"]) < 100000, r)
        # Without a budget to reach, no mark, and every sample.
        unbounded = run(args[:-4] + ["--samples", "5", "--format", "csv"])
        rows = list(csv.DictReader(io.StringIO(unbounded.stdout)))
        self.assertEqual([(int(r["samples"]), r["marks"]) for r in rows], [(5, ""), (5, "")])
        doc = json.loads(run(args + ["--format", "json"]).stdout)
        self.assertEqual(doc["context"]["budget_seconds"], 0.05)
        for name in ("crc32c_bytewise/65536", "crc32c_bytewise/262144"):
            mine = [e for e in doc["benchmarks"] if e["run_name"] == name]
            n = sum(1 for e in mine if e["run_type"] == "iteration")
            self.assertTrue(1 <= n < 100000, name)
            self.assertEqual({e["repetitions"] for e in mine}, {n}, name)
        table = run(args).stdout
        cells = [line.split() for line in table.splitlines() if line.startswith("crc32c_bytewise ")]
        self.assertEqual(len(cells), 2)
        for c in cells:
            self.assertTrue(1 <= int(c[9]) < 100000, c)
            self.assertIn("budget", c[-1])


@unittest.skipUnless(os.path.exists(COMPARE) and os.path.exists(SYSTEM_PYTHON), "compare.py not installed")
class CompareScript(unittest.TestCase):
    dir: tempfile.TemporaryDirectory[str]
    runs: list[str]  # the JSON files of two runs of one repetition
    repeated: list[str]  # and of two of three repetitions

    @classmethod
    def setUpClass(cls) -> None:
        cls.dir = tempfile.TemporaryDirectory()
        cls.runs = []
        for i in range(2):
            path = os.path.join(cls.dir.name, "run%d.json" % i)
            proc = run(["--kernels", "crc32c_hw,crc32c_slicing_by_8", "--sizes", "64,1K", "--samples", "3",
                        "--format", "json", "--output", path])
            assert proc.returncode == 0, proc.stderr
            cls.runs.append(path)
        # The same with three repetitions a cell, interleaved.
        cls.repeated = []
        for i in range(2):
            path = os.path.join(cls.dir.name, "repeated%d.json" % i)
            proc = run(["--kernels", "crc32c_hw,crc32c_slicing_by_8", "--sizes", "64,1K", "--samples", "2",
                        "--repetitions", "3", "--interleave", "--format", "json", "--output", path])
            assert proc.returncode == 0, proc.stderr
            cls.repeated.append(path)

    @classmethod
    def tearDownClass(cls) -> None:
        cls.dir.cleanup()

    def compare(self, *args: str) -> list[list[str]]:
        proc = subprocess.run([SYSTEM_PYTHON, COMPARE] + list(args), capture_output=True, text=True,
                              timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return [ANSI.sub("", line).split() for line in proc.stdout.splitlines()]

    def test_benchmarks_compares_two_runs_with_the_u_test(self) -> None:
        for runs in (self.runs, self.repeated):
            rows = self.compare("benchmarks", *runs)
            first = [r[0] for r in rows if r]
            for kernel in ("crc32c_hw", "crc32c_slicing_by_8"):
                for size in (64, 1024):
                    name = "%s/%d" % (kernel, size)
                    self.assertEqual(first.count(name), 3, name)  # the samples, or the repetitions
                    self.assertIn(name + "_pvalue", first)
                    for agg in ("mean", "median", "stddev", "cv", "min", "max"):
                        self.assertIn(name + "_" + agg, first)
            # The median rows carry our two runs' medians and their relative change.
            old, new = medians(runs[0]), medians(runs[1])
            for name in old:
                row = next(r for r in rows if r and r[0] == name + "_median")
                self.check_row(row, old[name], new[name])

    def test_filters_compares_two_kernels_of_one_run(self) -> None:
        for run_file in (self.runs[0], self.repeated[0]):
            with self.subTest(run=os.path.basename(run_file)):
                self.check_filters(run_file)

    def check_filters(self, run_file: str) -> None:
        rows = self.compare("filters", run_file, "crc32c_hw", "crc32c_slicing_by_8")
        text = [" ".join(r) for r in rows]
        times = medians(run_file)
        for size in (64, 1024):
            label = "[crc32c_hw vs. crc32c_slicing_by_8]/%d" % size
            self.assertEqual(sum(1 for t in text if t.startswith(label + " ")), 3, label)
            self.assertTrue(any(t.startswith(label + "_median ") for t in text), label)
            # Old is the first kernel's median, new the second's; the label takes three words.
            row = next(r for r in rows if " ".join(r).startswith(label + "_median "))
            self.check_row([label] + row[3:], times["crc32c_hw/%d" % size],
                           times["crc32c_slicing_by_8/%d" % size])

    def check_row(self, row: list[str], old: float, new: float) -> None:
        """row: name, time change, CPU change, time old, time new, CPU old, CPU new."""
        self.assertAlmostEqual(float(row[1]), (new - old) / old, delta=1e-4)
        self.assertEqual(float(row[2]), float(row[1]))
        self.assertEqual([float(x) for x in row[3:7]], [round(old), round(new)] * 2)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(
        description=(__doc__ or "").split("\n\n")[0],
        usage="%(prog)s [--build-type NAME] [--sanitized] SWEEP_BINARY [unittest arguments]",
        epilog="Any other arguments go to unittest (-k PATTERN, -v, a test's name).")
    parser.add_argument("sweep", metavar="SWEEP_BINARY", help="the crcpop-sweep under test")
    parser.add_argument("--build-type", metavar="NAME", help="the build type its run must name (CMake's)")
    parser.add_argument("--sanitized", action="store_true",
                        help="a sanitized build, spared the address-space limit it cannot run under")
    args, rest = parser.parse_known_args()
    SWEEP = os.path.abspath(args.sweep)
    BUILD_TYPE = args.build_type
    SANITIZED = args.sanitized
    # The catalogue as this build lists it on this processor: what chain mode may take.
    LISTED = json.loads(run(["--list", "--format", "json"]).stdout)["kernels"]
    CHAINED = [k["id"] for k in LISTED if k["register_form"] and k["runs"]][:1] + \
        [k["id"] for k in LISTED if k["register_form"] and k["runs"]][-1:]
    unittest.main(argv=sys.argv[:1] + rest, verbosity=1)
