#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The shared pieces of the Python tools (scripts/crcpop_tools) where a slip would go unseen:
sizes that are no whole unit, a process ended by a signal or left waiting for input, a CPUID
leaf beyond the highest one, AVX-512 without its register state, a failed or disabled test in
GoogleTest's JSON report."""
import os
import signal
import subprocess
import sys
import tempfile
import unittest
from typing import Any

from crcpop_tools import cpuid, model_runs, proc, sweep_bytes, sweep_json
from crcpop_tools.sizes import fmt_size, parse_sizes
from crcpop_tools.tables import markdown_table

PYTHON = sys.executable
HERE = os.path.dirname(os.path.abspath(__file__))


class Sizes(unittest.TestCase):
    def test_a_unit_only_where_it_divides_the_size(self) -> None:
        cases = [(0, "0 B"), (1023, "1023 B"), (1024, "1 KiB"), (1536, "1536 B"), (1536 * 1024, "1536 KiB"),
                 (3 * 1048576, "3 MiB"), (64 * 1048576, "64 MiB"), (1073741824, "1 GiB")]
        for n, text in cases:
            with self.subTest(n=n):
                self.assertEqual(fmt_size(n), text)

    def test_lists_and_doubling_ranges(self) -> None:
        cases = [("100", [100]), ("1..5", [1, 2, 4]), ("48..200", [48, 96, 192]),
                 ("3K,1m,2G", [3072, 1048576, 2147483648]), ("1K..4K,7", [1024, 2048, 4096, 7])]
        for text, sizes in cases:
            with self.subTest(text=text):
                self.assertEqual(parse_sizes(text), sizes)
        every = parse_sizes("64..64M")
        self.assertEqual((len(every), every[0], every[-1]), (21, 64, 67108864))


class SweepBytes(unittest.TestCase):
    def test_splitmix64_gives_its_published_outputs(self) -> None:
        # The reference outputs from seeds 0 and 1234567.
        self.assertEqual(sweep_bytes.words(3, 0),
                         [0xE220A8397B1DCDAF, 0x6E789E6AA1B965F4, 0x06C45D188009454F])
        self.assertEqual(sweep_bytes.words(3, 1234567),
                         [6457827717110365317, 3203168211198807973, 9817491932198370423])

    def test_the_buffer_is_its_words_little_endian_at_any_length(self) -> None:
        self.assertEqual(sweep_bytes.buffer_bytes(11, 0).hex(), "afcd1d7b39a820e2f465b9")
        self.assertEqual(sweep_bytes.buffer_bytes(0), b"")
        whole = sweep_bytes.buffer_bytes(4096)
        self.assertEqual(sweep_bytes.buffer_bytes(4093), whole[:4093])
        first = sweep_bytes.words(1)[0]
        self.assertEqual(whole[:8], first.to_bytes(8, "little"))


class Processes(unittest.TestCase):
    def python(self, code: str, **kwargs: Any) -> str | bytes:
        return proc.output([PYTHON, "-c", code], **kwargs)

    def test_exit_text_tells_a_signal_from_a_status(self) -> None:
        for code, text in ((0, "status 0"), (2, "status 2"), (132, "status 132"), (-11, "signal 11")):
            self.assertEqual(proc.exit_text(code), text)

    def test_output_as_text_or_bytes_and_an_empty_standard_input(self) -> None:
        self.assertEqual(self.python("print('out')"), "out\n")
        self.assertEqual(self.python("print('out')", encoding=None), b"out\n")
        # A program that reads its input finds it empty, not the caller's (here a pipe holding text).
        read_end, write_end = os.pipe()
        os.write(write_end, b"the caller's")
        os.close(write_end)
        saved = os.dup(0)
        os.dup2(read_end, 0)
        try:
            got = self.python("import sys; print(repr(sys.stdin.read()))")
        finally:
            os.dup2(saved, 0)
            os.close(saved)
            os.close(read_end)
        self.assertEqual(got, "''\n")
        self.assertEqual(self.python("import sys; print(sys.stdin.read())", input=b"given"), "given\n")

    def test_failures_name_the_status_the_signal_and_the_errors(self) -> None:
        cases = [
            ("import sys; sys.stderr.write('went wrong\\n'); sys.exit(3)",
             "exited with status 3: went wrong$"),
            ("import os; os.kill(os.getpid(), %d)" % signal.SIGKILL,
             "exited with signal %d" % signal.SIGKILL),
            ("import time; time.sleep(30)", "did not finish in 1 s"),
        ]
        for code, message in cases:
            with self.subTest(message), self.assertRaisesRegex(proc.RunFailed, message):
                self.python(code, timeout=1)
        with self.assertRaisesRegex(proc.RunFailed, "cannot run"):
            proc.run([os.path.join(HERE, "no-such-program")])
        # run itself hands back any exit status.
        self.assertEqual(proc.run([PYTHON, "-c", "raise SystemExit(5)"]).returncode, 5)


def words(**changes: int) -> dict[str, int]:
    """cpuid_probe's words of a processor with SSE2, SSE4.2, OSXSAVE and AVX (leaf 1), AVX2 and
    AVX-512F (leaf 7), LZCNT (0x80000001 ECX), and XCR0 with the x87, SSE, AVX and AVX-512
    state."""
    base = {"max": 0xD, "ext": 0x80000008, "leaf1_edx": 1 << 26, "leaf1_ecx": 1 << 20 | 1 << 27 | 1 << 28,
            "leaf7_ebx": 1 << 5 | 1 << 16, "leaf7_ecx": 0, "ext1_ecx": 1 << 5, "ext1_edx": 0, "ext7_edx": 0,
            "xcr0": 0xE7}
    return dict(base, **changes)


class Cpuid(unittest.TestCase):
    ALL = {"SSE2", "SSE4.2", "AVX", "AVX2", "AVX-512F", "LZCNT"}

    def test_what_is_reported_and_what_may_run(self) -> None:
        cases = [
            ("everything", words(), self.ALL, self.ALL),
            ("no AVX-512 state", words(xcr0=0x07), self.ALL, self.ALL - {"AVX-512F"}),
            ("no YMM state", words(xcr0=0x03), self.ALL, {"SSE2", "SSE4.2", "LZCNT"}),
            # Without OSXSAVE the XCR0 word is not the OS's: nothing that needs state may run.
            ("no OSXSAVE", words(leaf1_ecx=1 << 20 | 1 << 28), self.ALL, {"SSE2", "SSE4.2", "LZCNT"}),
            # Leaf 7 is beyond the highest leaf: whatever its words hold, it reports nothing.
            ("highest leaf 5", words(max=5), self.ALL - {"AVX2", "AVX-512F"},
             self.ALL - {"AVX2", "AVX-512F"}),
            ("no extended leaves", words(ext=0x00000004), self.ALL - {"LZCNT"}, self.ALL - {"LZCNT"}),
        ]
        for name, w, reported, usable in cases:
            with self.subTest(name):
                got_reported, got_usable, _ = cpuid.decode(w)
                self.assertEqual(got_reported, reported)
                self.assertEqual(got_usable, usable)

    def test_probe_words_and_masks(self) -> None:
        w = cpuid.parse_words("max 0000000d leaf1_ecx 00100000 xcr0 -\n")
        self.assertEqual(w, {"max": 13, "leaf1_ecx": 0x100000, "xcr0": 0})
        with self.assertRaises(ValueError):
            cpuid.parse_words("max 0000000d xcr0 7\n")
        self.assertEqual(cpuid.mask("SSE4.2", "leaf1_ecx"), 0x100000)
        with self.assertRaises(ValueError):
            cpuid.mask("AVX2", "leaf1_ecx")


class Tables(unittest.TestCase):
    def test_alignment_of_text_number_and_centred_columns(self) -> None:
        self.assertEqual(markdown_table(["Kernel", "Bytes", "Held"], [["a", "1", "yes"], ["b", "22", ""]],
                                        centred_columns=(2,)),
                         "| Kernel | Bytes | Held |\n|---|---:|:---:|\n| a | 1 | yes |\n| b | 22 |  |")
        self.assertEqual(markdown_table(["x", "y", "z"], [], text_columns=(0, 2)),
                         "| x | y | z |\n|---|---:|---|")


class SweepJson(unittest.TestCase):
    def test_aggregates_by_name_and_offset_never_the_samples(self) -> None:
        def entry(run_type: str, name: str | None, offset: int, tpb: float) -> sweep_json.Json:
            e: sweep_json.Json = {"run_type": run_type, "kernel": "k", "size": 64, "offset": offset,
                                  "ticks_per_byte": tpb}
            if name:
                e["aggregate_name"] = name
            return e
        doc = {"benchmarks": [entry("iteration", None, 0, 9.0), entry("aggregate", "median", 0, 0.5),
                              entry("aggregate", "min", 0, 0.25), entry("aggregate", "median", 9, 0.75)]}
        self.assertEqual([b["ticks_per_byte"] for b in sweep_json.aggregates(doc, "median")], [0.5])
        self.assertEqual([b["ticks_per_byte"] for b in sweep_json.aggregates(doc, "median", offset=None)],
                         [0.5, 0.75])
        self.assertEqual([b["ticks_per_byte"] for b in sweep_json.aggregates(doc)], [0.5, 0.25])
        median = next(sweep_json.aggregates(doc, "median"))
        self.assertEqual((sweep_json.cell(median), sweep_json.ticks_per_call(median)), (("k", 64), 32.0))


class GoogleTestReport(unittest.TestCase):
    """gtest_report.json is a report crcpop_tests wrote of four tests, with a failure and a
    disabled test put in by hand."""

    FIXTURE = os.path.join(HERE, "fixtures", "gtest_report.json")

    def test_each_tests_outcome(self) -> None:
        report = model_runs.read_report(self.FIXTURE)
        assert report is not None
        entry = "Popcount/CatalogueKernel.%s/popcount_hw%s"
        self.assertEqual(list(model_runs.outcomes(report)), [
            ("Detect.AgreesWithTheReportsReadingOfLeaf1", "OK"),
            (entry % ("EmptyRangeGivesZero", ""), "OK"),
            (entry % ("EmptyRangeGivesZero", "_aligned"), "FAILED"),
            (entry % ("ReadsExactlyItsRangeAtGuardedPageEdges", "_aligned"), "SKIPPED"),
            (entry % ("DISABLED_TimesNothing", ""), "DISABLED")])
        self.assertEqual(model_runs.passed_count(report), 2)

    def test_a_run_names_its_failed_tests_and_needs_its_report(self) -> None:
        # A stand-in for a test program: writes `report` to the path of --gtest_output=json:PATH
        # (unless it is None) and exits with `status`.
        program = ("import shutil, sys; path = sys.argv[-1].split('json:', 1)[1]; report, status = %r, %d\n"
                   "if report: shutil.copy(report, path)\nsys.exit(status)")
        with open(self.FIXTURE) as f:
            whole = f.read()
        with tempfile.TemporaryDirectory() as tmp:
            cut = os.path.join(tmp, "cut.json")
            with open(cut, "w") as f:
                f.write(whole[:len(whole) // 2])
            cases = [(self.FIXTURE, 1, "exited with status 1: Popcount/CatalogueKernel.EmptyRangeGivesZero/"
                                       "popcount_hw_aligned $"),
                     (None, 0, "wrote no JSON report"), (cut, 0, "wrote no JSON report"),
                     (None, -9, "exited with signal 9")]
            for report, status, message in cases:
                code = program % (report, status) if status >= 0 else "import os; os.kill(os.getpid(), 9)"
                with self.subTest(message), self.assertRaisesRegex(model_runs.Failure, message):
                    model_runs.gtest_run([PYTHON, "-c", code], "stand-in")
            _, report_read = model_runs.gtest_run([PYTHON, "-c", program % (self.FIXTURE, 0) + "\n"], "x")
            self.assertEqual(model_runs.passed_count(report_read), 2)


class ProbeInstructions(unittest.TestCase):
    def test_an_instruction_runs_exactly_where_allowed_and_ends_with_sigill_elsewhere(self) -> None:
        # A stand-in probe: the instructions named "faults..." end with SIGILL, the others run.
        probe = ("import os, signal, sys\n"
                 "if sys.argv[-1].startswith('faults'): os.kill(os.getpid(), signal.SIGILL)")
        prefix = [PYTHON, "-c", probe]
        model_runs.probe_instructions(prefix, "probe", [("runs", True), ("faults", False)])
        cases = [([("faults", True)], "faults failed with signal 4 where the words allow it"),
                 ([("runs", False)], "runs ended with status 0 where the words forbid it, not with SIGILL")]
        for instructions, message in cases:
            with self.subTest(message), self.assertRaisesRegex(model_runs.Failure, message):
                model_runs.probe_instructions(prefix, "probe", instructions)


class TestParts(unittest.TestCase):
    """make test's steps: a part whose command fails counts as failed, whether or not it said so."""

    def run_parts(self, script: str) -> str:
        parts = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "test_parts.sh")
        command = f'set -u; source "{parts}"; {script}; echo "counts $failed $skipped"'
        done = subprocess.run(["bash", "-c", command],
                              capture_output=True, text=True, check=True)
        return done.stdout.splitlines()[-1]

    def test_a_step_fails_the_run_when_its_command_fails(self) -> None:
        cases = [("step one true", "counts 0 0"), ("step one false", "counts 1 0"),
                 ("step one false || fail one", "counts 1 0"),
                 ("step one bash -c 'exit 3'; step two true", "counts 1 0"),
                 ("step one true; skip two", "counts 0 1")]
        for script, counts in cases:
            with self.subTest(script=script):
                self.assertEqual(self.run_parts(script), counts)


if __name__ == "__main__":
    unittest.main()
