#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Checks the arithmetic and the checks of bench/bench.py on small made-up reports."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from typing import Any, Callable, Optional, Sequence, TypeVar, Union

import bench
import sweep_summary

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")

SIZES = (250, 1025, 4103, 16384, 65537, 262151, 1048576)
CRC_RESULTS = (0xF0C40CA9, 0x7B30D248, 0xF2A67BC2, 0xAB540A8F, 0x1E3904DC, 0x500BDCA5, 0x8B91984D)
POP_RESULTS = (0x3E5, 0xFF7, 0x4011, 0x1002D, 0x3FF2E, 0xFFEC4, 0x3FFDC8)


Cycles = Union[int, list[int]]  # one count for every column, or one per column
# The rows of a section: (label, cycles), None for the empty line.
Rows = list[Optional[tuple[str, Cycles]]]
Doc = dict[str, Any]  # a sweep's JSON, or a run of it as sweep_summary reads it
Cell = tuple[str, int]  # (kernel, size)
T = TypeVar("T")


def present(value: Optional[T]) -> T:
    """A figure the fixture is known to have."""
    assert value is not None
    return value


def row(label: str, cycles: Cycles, results: Sequence[int]) -> str:
    """One row line in the report's layout: "%-15s", then "%8d [%8x]" per column."""
    if isinstance(cycles, int):
        cycles = [cycles] * 7
    return "%-15s" % label + "".join("%8d [%8x]" % cell for cell in zip(cycles, results)) + "\n"


def header() -> str:
    return "%15c" % " " + "".join("%19d" % size for size in SIZES) + "\n"


def report(crc: Rows, pop: Rows, crc_results: Sequence[int] = CRC_RESULTS,
           pop_results: Sequence[int] = POP_RESULTS) -> str:
    """A whole report from {label: cycles} for the table rows and the gated rows of each section.

    crc and pop are lists of (label, cycles); None in the list stands for the empty line.
    """
    text = header()
    for item in crc:
        text += "\n" if item is None else row(item[0], item[1], crc_results)
    text += "\n\n" + header()
    for item in pop:
        text += "\n" if item is None else row(item[0], item[1], pop_results)
    return text + "\n\n"


def full_report(scale: float = 1) -> str:
    """Every row of both sections; a kernel's cycles are proportional to the bytes it is given."""
    def cycles(per_byte: float) -> list[int]:
        return [round(scale * per_byte * (size - 1)) for size in SIZES]
    crc: Rows = [("Ostrevane", cycles(6.3)), ("Tavinor", cycles(5.8)), ("Slicing-by-4", cycles(2.06)),
                 ("Slicing-by-8", cycles(1.3)), None, ("Hardware", cycles(0.6)),
                 ("HardwareUnrl", cycles(0.59))]
    pop: Rows = [("Bit Hacks", cycles(0.95)), ("Table", cycles(0.66)), ("SSE2", cycles(0.17)), None,
                 ("Hardware", cycles(0.21)), ("HardwarePelrix", cycles(0.21)), ("HardwareUnrl", cycles(0.15)),
                 ("SSSE3", cycles(0.12))]
    return report(crc, pop)


class Summary(unittest.TestCase):
    def test_median_low_high_per_cell(self) -> None:
        runs = [report([("Ostrevane", c)], [("Bit Hacks", 10 * c)]) for c in (300, 100, 200)]
        (crc,), (pop,) = bench.summarise(runs)
        self.assertEqual(crc[0], "Ostrevane")
        self.assertEqual([(c["median"], c["low"], c["high"]) for c in crc[1]], [(200, 100, 300)] * 7)
        self.assertEqual(pop[1][0]["median"], 2000)
        self.assertEqual([c["result"] for c in pop[1]], list(POP_RESULTS))

    def test_runs_with_other_rows_fail(self) -> None:
        runs = [report([("Ostrevane", 5)], []), report([("Ostrevane", 5), ("Tavinor", 4)], [])]
        with self.assertRaisesRegex(bench.BenchError, "same rows"):
            bench.summarise(runs)

    def test_even_run_count_takes_the_middle_pair(self) -> None:
        runs = [report([("Ostrevane", c)], []) for c in (100, 400, 200, 300)]
        self.assertEqual(bench.summarise(runs)[0][0][1][0]["median"], 250)

    def test_rows_of_the_same_label_in_both_sections_stay_apart(self) -> None:
        runs = [report([("Ostrevane", 900), ("Hardware", 100)], [("Bit Hacks", 50), ("Hardware", 7)])] * 3
        crc, pop = bench.summarise(runs)
        self.assertEqual(dict(crc)["Hardware"][6]["median"], 100)
        self.assertEqual(dict(pop)["Hardware"][6]["median"], 7)

    def test_ticks_per_byte_divides_by_the_bytes_given(self) -> None:
        self.assertEqual(bench.ticks_per_byte(249, 250), 1.0)
        self.assertEqual(bench.ticks_per_byte(2 * 1048575, 1048576), 2.0)

    def test_speedup_is_against_the_sections_own_reference(self) -> None:
        runs = [report([("Ostrevane", 600), ("Slicing-by-8", 150)], [("Bit Hacks", 90), ("SSE2", 30)])]
        crc, pop = bench.summarise(runs)
        self.assertEqual((bench.speedups(crc, "Ostrevane") or {})["Slicing-by-8"], [4.0] * 7)
        self.assertEqual((bench.speedups(pop, "Bit Hacks") or {})["SSE2"], [3.0] * 7)
        self.assertIsNone(bench.speedups(pop, "Ostrevane"))


class Checks(unittest.TestCase):
    def test_cycle_counts_may_differ_between_runs_and_builds(self) -> None:
        bench.check_repeats({"linux-x86": [full_report(1), full_report(1.1)],
                             "linux-x64": [full_report(0.9)]})

    def test_a_result_that_changes_fails(self) -> None:
        changed = list(CRC_RESULTS)
        changed[3] ^= 1
        odd = report([("Ostrevane", 5)], [], crc_results=changed)
        good = report([("Ostrevane", 5)], [])
        cases = [
            ("within a build", {"linux-x86": [good, good, odd], "linux-x64": [good]}),
            ("across builds", {"linux-x86": [good, good], "linux-x64": [odd]}),
        ]
        for name, reports in cases:
            with self.subTest(name), self.assertRaisesRegex(bench.BenchError, "did not repeat"):
                bench.check_repeats(reports)

    def test_a_missing_row_or_message_fails(self) -> None:
        good = report([("Ostrevane", 5), None, ("Hardware", 1)], [])
        short = report([("Ostrevane", 5), None], [])
        message = good.replace(row("Hardware", 1, CRC_RESULTS),
                               "CRC32 instruction is not supported on this processor\n")
        for name, other in (("row missing", short), ("message instead of a row", message)):
            with self.subTest(name), self.assertRaises(bench.BenchError):
                bench.check_repeats({"linux-x86": [good], "linux-x64": [other]})

    def test_rows_of_a_section_must_agree_per_column(self) -> None:
        bench.check_columns_agree(full_report())
        text = full_report().replace("%8x]" % POP_RESULTS[2], "%8x]" % (POP_RESULTS[2] + 1), 1)
        with self.assertRaisesRegex(bench.BenchError, "Population count, column 4103"):
            bench.check_columns_agree(text)

    def test_header_must_list_the_sizes(self) -> None:
        bench.check_header(full_report())
        with self.assertRaises(bench.BenchError):
            bench.check_header(full_report().replace("%19d" % 65537, "%19d" % 65536))


class Bracket(unittest.TestCase):
    def test_bracket_is_the_median_null_cell_after_the_warm_in_rows(self) -> None:
        warm_in = row("Null", 3000, [0] * 7) * bench.BRACKET_WARM_IN_ROWS
        texts = [warm_in + row("Null", [2300, 2400, 2300, 2300, 9000, 2300, 2400], [0] * 7)] * 2
        self.assertEqual(bench.bracket_ticks(texts), 2300)
        with self.assertRaises(bench.BenchError):
            bench.bracket_ticks([warm_in])

    def test_share_of_the_median_cell_and_verdict(self) -> None:
        # Median cells per column: 2000 (bracket half), 10000 (exactly 10%: not over), 40000.
        rows = bench.summarise([report(
            [("Ostrevane", [9000, 90000, 90000, 90000, 90000, 90000, 90000]),
             ("Slicing-by-8", [2000, 10000, 40000, 40000, 40000, 40000, 40000]),
             ("Hardware", [1500, 9000, 9000, 9000, 9000, 9000, 9000])],
            [("Bit Hacks", 200000)])])
        crc = bench.bracket_shares(rows[0], 1000)
        assert crc is not None
        self.assertEqual([share for _, share in crc[:3]], [0.5, 0.1, 0.025])
        shares = {"linux-x86": [crc, bench.bracket_shares(rows[1], 1000)],
                  "linux-x64": [crc, bench.bracket_shares([], 1000)]}
        x86, x64 = bench.bracket_verdict(shares)
        self.assertIn("CRC-32C 250 (more than half: none); Population count none (more than half: none)",
                      x86)
        self.assertTrue(x64.endswith("CRC-32C 250 (more than half: none)."), x64)


class Targets(unittest.TestCase):
    def test_each_row_meets_its_own_sections_target(self) -> None:
        summary = bench.summarise([full_report()])
        got = {(s, label): (round(measured, 3), round(diff, 2), within)
               for s, label, measured, _, diff, within in bench.target_comparison(summary)}
        self.assertEqual(len(got), len(bench.TARGETS))
        self.assertEqual(got[(0, "Hardware")][:2], (0.6, 0))
        self.assertEqual(got[(1, "Hardware")][:2], (0.21, 0))

    def test_difference_and_tolerance(self) -> None:
        for scale, within in ((1.09, True), (0.91, True), (1.11, False), (0.89, False)):
            with self.subTest(scale=scale):
                summary = bench.summarise([full_report(scale)])
                result = {label: (diff, ok) for s, label, _, _, diff, ok in bench.target_comparison(summary)
                          if s == 0}
                diff, ok = result["Ostrevane"]
                self.assertAlmostEqual(diff, 100 * (scale - 1), places=3)
                self.assertEqual(ok, within)

    def test_rows_not_yet_in_the_report(self) -> None:
        summary = bench.summarise([report([("Ostrevane", 9)], [])])
        missing = bench.missing_targets(summary)
        self.assertNotIn((0, "Ostrevane"), missing)
        self.assertEqual(len(missing), len(bench.TARGETS) - 1)


def read_bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


def have_matplotlib() -> bool:
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return False
    return True


class Output(unittest.TestCase):
    def summaries(self, texts: list[str]) -> dict[str, bench.Summary]:
        return {build: bench.summarise(texts) for build, _ in bench.BUILDS}

    def test_document_renders_with_and_without_population_rows(self) -> None:
        for name, text in (("full", full_report()), ("crc only", report([("Ostrevane", 9)], []))):
            with self.subTest(name):
                summaries = self.summaries([text])
                brackets = {build: 2300 for build, _ in bench.BUILDS}
                ctx = {
                    "runs": 1, "cpu": {"cpu family": "25", "flags": "sse4_2 popcnt"}, "brand": "Test CPU",
                    "nproc": 2, "sweep": sweep_ctx(),
                    "tsc_hz": 2.5e9, "tsc_runs": 3, "kernel_tsc": None, "kernel": "k", "compiler": "c",
                    "revision": "r", "date": "d", "seconds": 1, "load_before": "0", "load_after": "0",
                    "spread": bench.largest_spread(summaries), "summaries": summaries, "brackets": brackets,
                    "bracket_range": (2200, 2400),
                    "shares": {b: [bench.bracket_shares(rows, 2300) for rows in summaries[b]]
                               for b, _ in bench.BUILDS},
                    "targets": bench.target_comparison(summaries["linux-x86"]),
                    "missing": bench.missing_targets(summaries["linux-x86"]),
                }
                doc = bench.render(ctx)
                self.assertIn("- Processor: Test CPU (family 25, model ?, stepping ?), 2 logical processors; "
                              "caches L1d 32 KiB (shared by 2), L2 512 KiB (shared by 2), L3 32 MiB (shared "
                              "by 16).", doc)
                self.assertIn("SSE4.2 present, POPCNT present, SSSE3 absent", doc)
                if name == "full":
                    self.assertIn(
                        "| CRC-32C | Slicing-by-8 | 1.30 | 1.30 | +0.0% | yes | 1.30 – 1.30 | 1.92 |", doc)
                    speedup_rows = [line for line in doc.split("\n")
                                    if line.startswith("| SSSE3 |") and "×" in line]
                    self.assertEqual(len(speedup_rows), 2)  # one per build
                    self.assertTrue(speedup_rows[0].endswith("| 7.92× |"), speedup_rows[0])
                else:
                    self.assertIn("No rows in this section yet.", doc)

    @unittest.skipUnless(have_matplotlib(), "python3-matplotlib is not importable here")
    def test_figures_are_the_same_file_each_time(self) -> None:
        summaries = self.summaries([full_report()])
        brackets = {build: 2300 for build, _ in bench.BUILDS}
        files = []
        for _ in range(2):
            with tempfile.TemporaryDirectory() as docs:
                paths = bench.plot(summaries, brackets, 1, docs)
                self.assertEqual([os.path.basename(p) for p in paths], list(bench.SECTION_FILES))
                files.append([read_bytes(p) for p in paths])
        self.assertEqual(files[0], files[1])
        self.assertNotIn(b"<dc:date>", files[0][0])


# ---- the sweep's side-by-side summary ----

def sweep_doc() -> Doc:
    """The fixture: one x86-64 sweep in Google Benchmark's layout, a few kernels at 64 B, 16 KiB,
    1 MiB and 64 MiB; the library's two entry points as fast as the kernels they stand beside."""
    import json
    with open(os.path.join(FIXTURES, "sweep_x64.json")) as f:
        doc = json.load(f)
    served = {"crc32c_fused": "crcpop_crc32c", "popcount_avx2_harley_seal": "crcpop_popcount"}
    doc["benchmarks"] += [dict(b, kernel=served[b["kernel"]], owner="library") for b in doc["benchmarks"]
                          if b["kernel"] in served]
    return doc


def sweep_run(changes: Optional[dict[Cell, float]] = None) -> Doc:
    """The fixture as one run, with {(kernel, size): ticks per byte} changed in its median
    aggregates."""
    doc = sweep_doc()
    for b in doc["benchmarks"]:
        if changes and b["offset"] == 0 and (b["kernel"], b["size"]) in changes:
            b["ticks_per_byte"] = changes[(b["kernel"], b["size"])]
    return sweep_summary.load_run(doc)


KIB, MIB = 1024, 1024 * 1024


def repeated_run(per_repetition: dict[Cell, list[float]], repetitions: int = 3,
                 probe: tuple[float, float] = (3.7, 3.7)) -> Doc:
    """The fixture as one sweep of several repetitions: {(kernel, size): [ticks per byte of each
    repetition]} (the rest the same in every repetition), each cell's median, min and max
    aggregates over them, and the throughput probe (start, end)."""
    import statistics
    doc = sweep_doc()
    doc["context"].update(repetitions=repetitions, interleave=True, adds_per_cycle=probe[0],
                          adds_per_cycle_end=probe[1], adds_per_cycle_warn_below=3.0)
    out = []
    for b in doc["benchmarks"]:
        if b.get("aggregate_name") != "median" or b["offset"] != 0:
            continue
        values = per_repetition.get((b["kernel"], b["size"]), [b["ticks_per_byte"]] * repetitions)
        for i, v in enumerate(values):
            e = {k: x for k, x in b.items() if k not in ("aggregate_name", "aggregate_unit")}
            out.append(dict(e, name=b["run_name"], run_type="iteration", repetition_index=i,
                            ticks_per_byte=v, cycles_per_byte=1.3 * v))
        aggregators: list[tuple[str, Callable[[list[float]], float]]] = [
            ("median", statistics.median), ("min", min), ("max", max)]
        for which, fn in aggregators:
            out.append(dict(b, name=b["run_name"] + "_" + which, aggregate_name=which,
                            ticks_per_byte=fn(values), cycles_per_byte=1.3 * fn(values)))
    doc["benchmarks"] = out
    return sweep_summary.load_run(doc)


class SweepRuns(unittest.TestCase):
    def test_cells_are_the_median_aggregates_at_offset_zero(self) -> None:
        run = sweep_run()
        fused = run["cells"][("crc32c_fused", 16 * KIB)]
        self.assertEqual(fused["ticks_per_byte"], 0.060)  # not the mean, the min or a sample
        self.assertAlmostEqual(fused["ticks"], 0.060 * 16 * KIB)
        self.assertEqual(run["cells"][("read_avx2", 64 * MIB)]["ticks_per_byte"], 0.118)
        self.assertEqual(len(run["cells"]), 11 * 4)  # the offset cell is left out
        self.assertEqual(run["context"]["cpu"], 3)
        self.assertEqual(run["cells"][("peer_isal_crc32_iscsi", 64)]["owner"], "peer")
        self.assertEqual(run["unresolved"], [])

    def test_a_median_below_resolution_is_no_figure(self) -> None:
        # Half its samples at or below the bracket: no ratio may divide by it.
        run = sweep_run({("peer_isal_crc32_iscsi", 16 * KIB): 0.0})
        self.assertNotIn(("peer_isal_crc32_iscsi", 16 * KIB), run["cells"])
        self.assertEqual(run["unresolved"], [("peer_isal_crc32_iscsi", 16 * KIB)])
        g = goals_by_name_and_size([run])[("crc_vs_isal", 16 * KIB)]
        self.assertIsNone(g["figure"])
        self.assertFalse(g["met"])

    def test_results_must_repeat_and_agree_within_an_operation(self) -> None:
        good = sweep_run()
        sweep_summary.check_results({"linux-x64": [good, sweep_run()], "linux-x86": [sweep_run()]})
        for name, change in (("between runs", ("crc32c_hw", 16 * KIB)),
                             ("between kernels", ("peer_std_popcount", 64))):
            odd = sweep_run()
            odd["cells"][change]["result"] ^= 1
            with self.subTest(name), self.assertRaisesRegex(sweep_summary.SweepError, change[0]):
                sweep_summary.check_results({"linux-x64": [good], "linux-x86": [odd]})

    def test_a_run_of_two_sweeps_holds_the_cells_of_both(self) -> None:
        # The large sizes' sweep adds its cells; where both have one, the whole catalogue's stays.
        run = sweep_run()
        large = sweep_run({("crc32c_fused", 64 * MIB): 0.2})
        large["cells"] = {(k, 4 * s): c for (k, s), c in large["cells"].items() if s == 64 * MIB}
        large["cells"][("crc32c_fused", 64 * MIB)] = dict(run["cells"][("crc32c_fused", 64 * MIB)],
                                                          ticks_per_byte=1.0)
        both = sweep_summary.merged(run, large)
        self.assertEqual(both["cells"][("crc32c_fused", 256 * MIB)]["ticks_per_byte"], 0.2)
        self.assertEqual(both["cells"][("crc32c_fused", 64 * MIB)]["ticks_per_byte"], 0.150)
        self.assertIs(sweep_summary.merged(run, None), run)

    def test_spread_is_median_low_high_over_runs(self) -> None:
        s = sweep_summary.spread([0.3, 0.1, 0.4, 0.2])
        self.assertEqual((s["median"], s["low"], s["high"], s["runs"]), (0.25, 0.1, 0.4, 4))


class SweepRepetitions(unittest.TestCase):
    def test_a_cells_spread_is_its_min_and_max_aggregates(self) -> None:
        # One sweep: the spread is the sweep's own, not the one run's median twice.
        run = repeated_run({("crc32c_fused", 16 * KIB): [0.062, 0.058, 0.071]})
        s = present(sweep_summary.cell_over_runs([run], "crc32c_fused", 16 * KIB))
        self.assertEqual((s["median"], s["low"], s["high"]), (0.062, 0.058, 0.071))
        c = present(sweep_summary.cell_over_runs([run], "crc32c_fused", 16 * KIB, "cycles_per_byte"))
        self.assertAlmostEqual(c["high"], 1.3 * 0.071)
        # Two sweeps: the median of their medians, the widest of their spreads.
        other = repeated_run({("crc32c_fused", 16 * KIB): [0.064, 0.066, 0.065]})
        s = present(sweep_summary.cell_over_runs([run, other], "crc32c_fused", 16 * KIB))
        self.assertEqual((s["low"], s["high"], s["runs"]), (0.058, 0.071, 2))
        self.assertAlmostEqual(s["median"], 0.0635)
        rows = sweep_summary.crc_kernel_goals({"linux-x64": [run]})
        fused = [t for _, t in rows if t["kernel"] == "crc32c_fused" and t["size"] == 16 * KIB
                 and t["build"] == "linux-x64"][0]
        self.assertEqual((fused["figure"]["low"], fused["figure"]["high"]), (0.058, 0.071))

    def test_a_ratio_is_taken_within_each_repetition(self) -> None:
        # ISA-L slows down in the repetitions where ours does: 0.6 in each, however far apart.
        run = repeated_run({("crcpop_crc32c", 16 * KIB): [0.06, 0.09, 0.12],
                            ("peer_isal_crc32_iscsi", 16 * KIB): [0.1, 0.15, 0.2]})
        g = goals_by_name_and_size([run])[("crc_vs_isal", 16 * KIB)]
        self.assertAlmostEqual(g["figure"]["low"], 0.6)
        self.assertAlmostEqual(g["figure"]["high"], 0.6)
        self.assertEqual(g["figure"]["runs"], 3)

    def test_interleaved_spread_against_sequential_runs(self) -> None:
        interleaved = repeated_run({("crcpop_crc32c", 16 * KIB): [0.060, 0.061, 0.062]})
        sequential = [sweep_run({("crcpop_crc32c", 16 * KIB): t}) for t in (0.05, 0.06, 0.09)]
        rows = {r[0]: r for r in sweep_summary.interleaving_rows([interleaved], sequential)}
        _, a, ra, b, rb, met = rows[16 * KIB]
        self.assertAlmostEqual(present(ra), 0.02 / 0.61)
        self.assertAlmostEqual(present(rb), 0.4 / 0.6)
        self.assertTrue(met)
        self.assertAlmostEqual(present(a)["median"], 0.61)
        self.assertFalse(sweep_summary.interleaving_rows([interleaved], [interleaved])[0][-1])

    def test_runs_on_a_shared_core_are_named(self) -> None:
        runs = {"linux-x64": [repeated_run({}), repeated_run({}, probe=(3.6, 2.1))],
                "linux-x86": [repeated_run({}, probe=(1.9, 3.7))]}
        self.assertEqual([(b, i) for b, i, _, _ in sweep_summary.shared_core_runs(runs)],
                         [("linux-x64", 2), ("linux-x86", 1)])
        ctx = dict(sweep_ctx(), sweeps=runs, sweep_context=runs["linux-x64"][0]["context"])
        lines = "\n".join(sweep_summary.machine_lines(ctx))
        self.assertIn("x86-64 run 2 3.60 at start, 2.10 at end", lines)
        self.assertIn("Runs on a shared core: x86-64 run 2, 32-bit run 1.", lines)
        self.assertIn("--repetitions 3 --interleave --cpu 3", lines)


class SweepSideBySide(unittest.TestCase):
    def test_best_of_ours_and_of_the_peers_and_their_ratio(self) -> None:
        runs = [sweep_run(), sweep_run({("crc32c_fused", 16 * KIB): 0.080}), sweep_run()]
        rows = {size: (ours, peer, ratio) for size, ours, peer, ratio
                in sweep_summary.side_by_side(runs, "crc32c", sizes=(64, 16 * KIB))}
        ours, peer, ratio = (present(rows[16 * KIB][0]), present(rows[16 * KIB][1]),
                             present(rows[16 * KIB][2]))
        self.assertEqual((ours[0], ours[1]["median"], ours[1]["high"]), ("crc32c_fused", 0.060, 0.080))
        self.assertEqual((peer[0], peer[1]["median"]), ("peer_isal_crc32_iscsi", 0.100))
        self.assertAlmostEqual(ratio, 0.6)
        self.assertEqual(present(rows[64][0])[0], "crc32c_fused")

    def test_the_read_ceiling_is_the_faster_read_kernel(self) -> None:
        run = sweep_run()
        self.assertEqual(sweep_summary.read_ceiling_in_run(run, 16 * KIB), 0.016)  # read_avx2
        self.assertEqual(sweep_summary.read_ceiling_in_run(run, 64), 0.13)  # read_sse2


def goals_by_name_and_size(runs_x64: list[Doc],
                           runs_x86: Optional[list[Doc]] = None) -> dict[tuple[str, int], Doc]:
    return {(g["key"], g["size"]): g
            for g in sweep_summary.side_goals({"linux-x64": runs_x64, "linux-x86": runs_x86 or []},
                                              sizes=(64, 16 * KIB, MIB, 64 * MIB))}


class SweepGoals(unittest.TestCase):
    def test_met_only_when_the_median_of_the_runs_meets(self) -> None:
        # Ours / ISA-L at 16 KiB per run: 0.60, 0.70, 0.66. One run meets 0.65, the median does not.
        runs = [sweep_run({("crcpop_crc32c", 16 * KIB): t}) for t in (0.060, 0.070, 0.066)]
        g = goals_by_name_and_size(runs)[("crc_vs_isal", 16 * KIB)]
        self.assertAlmostEqual(g["figure"]["median"], 0.66)
        self.assertAlmostEqual(g["figure"]["low"], 0.60)
        self.assertFalse(g["met"])
        runs = [sweep_run({("crcpop_crc32c", 16 * KIB): t}) for t in (0.060, 0.070, 0.064)]
        self.assertTrue(goals_by_name_and_size(runs)[("crc_vs_isal", 16 * KIB)]["met"])

    def test_the_goals_are_the_librarys_not_the_fastest_kernels(self) -> None:
        # crc32c_fused keeps 0.060 at 16 KiB and the read ceiling's pace at 64 MiB; the library's
        # calls are slower, and their figures are what meets or misses.
        goals = goals_by_name_and_size([sweep_run({("crcpop_crc32c", 16 * KIB): 0.070,
                                                   ("crcpop_popcount", 16 * KIB): 0.090,
                                                   ("crc32c_fused", 64 * MIB): 0.118})])
        self.assertAlmostEqual(goals[("crc_vs_isal", 16 * KIB)]["figure"]["median"], 0.7)
        self.assertFalse(goals[("crc_vs_isal", 16 * KIB)]["met"])
        self.assertFalse(goals[("popcount_vs_std", 16 * KIB)]["met"])  # 0.16 / 0.09 under 2
        self.assertAlmostEqual(goals[("crc_vs_read", 64 * MIB)]["figure"]["median"], 0.150 / 0.118)

    def test_each_ratio_is_taken_within_one_run(self) -> None:
        # ISA-L slows down in the run where ours does: the ratio stays 0.6 in each.
        runs = [sweep_run({("crcpop_crc32c", 16 * KIB): 0.06 * f,
                           ("peer_isal_crc32_iscsi", 16 * KIB): 0.1 * f})
                for f in (1.0, 1.5, 2.0)]
        g = goals_by_name_and_size(runs)[("crc_vs_isal", 16 * KIB)]
        self.assertAlmostEqual(g["figure"]["low"], 0.6)
        self.assertAlmostEqual(g["figure"]["high"], 0.6)

    def test_short_sizes_allow_isals_ticks_or_two_more_and_the_rest_095(self) -> None:
        # At 64 bytes ISA-L takes 0.45 * 64 = 28.8 ticks: 2 ticks more is the larger allowance.
        def at_64(ours: float) -> Doc:
            return goals_by_name_and_size([sweep_run({("crcpop_crc32c", 64): ours})])[
                ("crc_vs_isal", 64)]
        self.assertAlmostEqual(at_64(0.45)["limit"], 1 + 2 / 28.8)
        self.assertTrue(at_64((28.8 + 1.9) / 64)["met"])
        self.assertFalse(at_64((28.8 + 2.1) / 64)["met"])
        g = goals_by_name_and_size([sweep_run({("crcpop_crc32c", 64 * MIB): 0.17 * 0.96})])[
            ("crc_vs_isal", 64 * MIB)]
        self.assertEqual(g["limit"], 0.95)
        self.assertFalse(g["met"])
        self.assertTrue(goals_by_name_and_size([sweep_run({("crcpop_crc32c", 64 * MIB): 0.17 * 0.94})])[
            ("crc_vs_isal", 64 * MIB)]["met"])

    def test_crc_against_the_read_ceiling_from_16_mib(self) -> None:
        # 64 MiB: crcpop_crc32c 0.150 against read_avx2's 0.118; 1 MiB has no such goal.
        goals = goals_by_name_and_size([sweep_run()])
        g = goals[("crc_vs_read", 64 * MIB)]
        self.assertAlmostEqual(g["figure"]["median"], 0.150 / 0.118)
        self.assertFalse(g["met"])
        self.assertNotIn(("crc_vs_read", MIB), goals)
        near = goals_by_name_and_size([sweep_run({("crcpop_crc32c", 64 * MIB): 0.118 * 1.09})])
        self.assertTrue(near[("crc_vs_read", 64 * MIB)]["met"])

    def test_a_kernel_under_every_read_variant_says_a_faster_read_exists(self) -> None:
        goals = goals_by_name_and_size([sweep_run({("popcount_avx2_harley_seal", 64 * MIB): 0.118 * 0.96})])
        g = goals[("read_is_fastest", 64 * MIB)]
        self.assertEqual(g["kernel"], "popcount_avx2_harley_seal")
        self.assertAlmostEqual(g["figure"]["median"], 0.96)
        self.assertFalse(g["met"])
        goals = goals_by_name_and_size([sweep_run({("popcount_avx2_harley_seal", 64 * MIB): 0.118 * 0.98})])
        self.assertTrue(goals[("read_is_fastest", 64 * MIB)]["met"])

    def test_population_count_against_std_popcount_and_the_read_ceiling(self) -> None:
        goals = goals_by_name_and_size([sweep_run()])
        speedup = goals[("popcount_vs_std", 16 * KIB)]
        self.assertAlmostEqual(speedup["figure"]["median"], 0.16 / 0.034)
        self.assertTrue(speedup["met"])
        ceiling = goals[("popcount_vs_read", MIB)]
        self.assertAlmostEqual(ceiling["figure"]["median"], 0.060 / 0.055)
        self.assertTrue(ceiling["met"])
        slow = goals_by_name_and_size([sweep_run({("crcpop_popcount", MIB): 0.055 * 1.11})])
        self.assertFalse(slow[("popcount_vs_read", MIB)]["met"])
        # At most half of std::popcount's time is required, not merely faster.
        slow = goals_by_name_and_size([sweep_run({("crcpop_popcount", 16 * KIB): 0.081})])
        self.assertFalse(slow[("popcount_vs_std", 16 * KIB)]["met"])

    def test_a_goal_without_its_kernels_is_missed_not_met(self) -> None:
        goals = goals_by_name_and_size([sweep_run()])  # no 32-bit runs
        g = goals[("crc_32bit", 16 * KIB)]
        self.assertIsNone(g["figure"])
        self.assertFalse(g["met"])
        rows = sweep_summary.popcount_kernel_goals({"linux-x64": [sweep_run()]})
        hs = [r for r in rows if r["kernel"] == "popcount_avx2_harley_seal" and r["build"] == "linux-x64"][0]
        self.assertTrue(hs["met"])  # 0.034 against 0.035
        self.assertIsNone([r for r in rows if r["kernel"] == "popcount_avx2_lookup"][0]["figure"])

    def test_crc_kernel_goals_in_cycles_and_ticks(self) -> None:
        rows = sweep_summary.crc_kernel_goals({"linux-x64": [sweep_run()]})
        fused = [(c, t) for c, t in rows if c["kernel"] == "crc32c_fused" and c["build"] == "linux-x64"
                 and c["size"] == 16 * KIB][0]
        self.assertAlmostEqual(fused[0]["figure"]["median"], 0.060 * 1.3)  # cycles: 0.078 <= 0.085
        self.assertTrue(fused[0]["met"])
        self.assertTrue(fused[1]["met"])  # ticks: 0.060 <= 0.065


def sweep_ctx() -> Doc:
    runs = {"linux-x64": [sweep_run(), sweep_run()], "linux-x86": [sweep_run()]}
    return {"sweeps": runs, "sweep_context": runs["linux-x64"][0]["context"], "siblings": "3,10",
            "sweep_tsc_hz": 2.45e9, "cycles_per_tick": sweep_summary.spread([1.3, 1.31]),
            "sweep_runs": 2, "sweep_seconds": 60}


class SweepOutput(unittest.TestCase):
    def ctx(self) -> Doc:
        return sweep_ctx()

    def test_machine_lines_name_the_pinned_processor(self) -> None:
        lines = "\n".join(sweep_summary.machine_lines(self.ctx()))
        self.assertIn("pinned to logical processor 3 (its core's logical processors: 3,10)", lines)
        self.assertIn("2 per build (`crcpop-sweep --mode batch --sizes 64..64M --format json --cpu 3`", lines)
        ctx = self.ctx()
        ctx["siblings"] = "3"  # a processor alone on its core: nothing to add
        self.assertIn("logical processor 3. Read", "\n".join(sweep_summary.machine_lines(ctx)))

    def test_document_marks_the_goals(self) -> None:
        doc = "\n".join(sweep_summary.render(self.ctx()))
        self.assertIn("| CRC-32C: `crcpop_crc32c` / ISA-L, ticks | x86-64 | 16 KiB | ≤ 0.650 | 0.600 | "
                      "0.600 – 0.600 | met |", doc)
        self.assertIn("| 16 KiB | `crc32c_fused` | 0.060 | `peer_isal_crc32_iscsi` | 0.100 | 0.600 | 0.016 |",
                      doc)
        self.assertIn("| `popcount_avx2_lookup` | x86-64 | 16 KiB | 0.050 | – | – | missed (not measured) | "
                      "about 8 vector operations per 32 bytes |", doc)
        # The fixture has 64 MiB of the sizes from 256 B up: missed until all are there.
        self.assertIn("| CRC-32C: `crcpop_crc32c` / ISA-L, ticks (closest to its limit: 64 MiB) | x86-64 | "
                      "256 B – 256 MiB | "
                      "≤ 0.950 | 0.882 | 0.882 – 0.882 | missed (1 of 19 sizes) |", doc)
        # Each size against ISA-L on a line of its own, with ISA-L's ticks per call: 0.45 * 64.
        self.assertIn("| 64 B | 28.8 | ≤ 1.07 | 0.889 | 0.889 – 0.889 | met |", doc)
        self.assertIn("| 32 KiB | – | ≤ 0.950 | – | – | missed (not measured) |", doc)
        # Against the read ceiling, and what bounds the miss there, from the same figures.
        self.assertIn("| 64 MiB | 0.118 | `read_avx2` (2 of 2) | 1.27 | 1.27 – 1.27 | missed |", doc)
        self.assertIn("at 64 MiB `crcpop_crc32c` 0.150 t/B against the ceiling's 0.118 t/B: memory, not "
                      "compute (from L1 the fastest runs 0.51 of this ceiling)", doc)

    def test_document_holds_the_librarys_goal(self) -> None:
        # At 64 B the library takes 3.5 ticks more than the fastest kernel, at 1 MiB 1%.
        ctx = self.ctx()
        ctx["library"] = {"linux-x64": {"crc32c": [
            (64, 30.5, "crc32c_fused", 27.0, 30.5 / 27, 3.5, False),
            (MIB, 60600.0, "crc32c_fused", 60000.0, 1.01, 600.0, True)]}}
        ctx["library_bounds"] = {"linux-x64": (1.03, 2.0), "linux-x86": (1.05, 3.0)}
        doc = "\n".join(sweep_summary.render(ctx))
        self.assertIn("| The library: `crcpop_crc32c` against the fastest kernel it may serve (closest to "
                      "its limit: 64 B, `crc32c_fused`) | x86-64 | 64 B – 1 MiB | ≤ +3% or +2 ticks | "
                      "+13.0% (+3.5 ticks) | – | missed (1 of 2 sizes) |", doc)
        self.assertIn("The library's `crcpop_crc32c` (x86-64 build) misses at 64 B: the dispatch's fixed "
                      "cost per call", doc)
        lines = sweep_summary.goal_lines(ctx["sweeps"], ctx["library"])
        self.assertIn("missed at 64 B", "\n".join(lines))

    def test_document_holds_interleaving_against_sequential_runs(self) -> None:
        ctx = self.ctx()
        ctx["sweeps"]["linux-x64"] = [repeated_run({("crcpop_crc32c", 16 * KIB): [0.060, 0.061, 0.062]})]
        ctx["sweep_context"] = ctx["sweeps"]["linux-x64"][0]["context"]
        ctx["sequential"] = [sweep_run({("crcpop_crc32c", 16 * KIB): t}) for t in (0.05, 0.06, 0.09)]
        doc = "\n".join(sweep_summary.render(ctx))
        self.assertIn("### Interleaved repetitions against sequential runs", doc)
        self.assertIn("| 16 KiB | 0.610 | 0.600 – 0.620 | 3.3% | 0.600 | 0.500 – 0.900 | 66.7% | met |", doc)
        self.assertNotIn("Interleaved repetitions", "\n".join(sweep_summary.render(self.ctx())))

    def test_console_lines_leave_out_the_other_sizes_that_meet(self) -> None:
        lines = sweep_summary.goal_lines(self.ctx()["sweeps"])
        crc = [line.split()[7:9] for line in lines if line.startswith("CRC-32C: `crcpop_crc32c` / ISA-L")]
        # 64 B and 64 MiB meet theirs; 16 KiB and 1 MiB are always shown, the unmeasured sizes miss.
        self.assertIn(["16", "KiB"], crc)
        self.assertIn(["32", "KiB"], crc)
        self.assertNotIn(["64", "B"], crc)
        self.assertNotIn(["64", "MiB"], crc)
        self.assertIn("popcount_avx2_harley_seal, ticks/byte", "\n".join(lines))

    @unittest.skipUnless(have_matplotlib(), "python3-matplotlib is not importable here")
    def test_figures_are_the_same_file_each_time(self) -> None:
        files = []
        for _ in range(2):
            with tempfile.TemporaryDirectory() as docs:
                paths = sweep_summary.plot(self.ctx()["sweeps"], docs)
                self.assertEqual([os.path.basename(p) for p in paths],
                                 [f for _, _, f in sweep_summary.PLOT_OPERATIONS])
                library = {"linux-x64": {"crc32c": [(64, 30.5, "crc32c_fused", 27.0, 30.5 / 27, 3.5, False)]}}
                paths += sweep_summary.plot_goals(self.ctx()["sweeps"], library, docs)
                self.assertEqual(os.path.basename(paths[-1]), "sweep_goals.svg")
                files.append([read_bytes(p) for p in paths])
        self.assertEqual(files[0], files[1])
        self.assertIn(b"read ceiling", files[0][0])
        self.assertIn(b"ISA-L", files[0][-1])


class HandWrittenParts(unittest.TestCase):
    def test_a_part_by_hand_outlives_the_document_it_was_in(self) -> None:
        part = "<!-- by hand: estimates -->\n## Estimates\n\n| a | b |\n<!-- end of the part by hand -->\n"
        old = "# Performance\n\nold figures\n\n" + part + "\n<!-- library table -->\nold table\n"
        new = bench.carry_over_by_hand(old, "# Performance\n\nnew figures\n")
        self.assertEqual(new, "# Performance\n\nnew figures\n\n" + part)
        self.assertEqual(bench.carry_over_by_hand("# Performance\n", "new\n"), "new\n")


# A stand-in for crcpop-sweep: --list --format json lists the kernels its --kernels patterns
# match (as the sweep does), a sweep writes an empty run to --output; each call's arguments
# are appended to the file its first argument names.
FAKE_SWEEP = r'''import fnmatch, json, sys
log, args = sys.argv[1], sys.argv[2:]
with open(log, "a") as f:
    f.write(json.dumps(args) + "\n")
kernels = [{"id": i, "op": op} for i, op in (("crc32c_hw", "crc32c"), ("peer_isal", "crc32c"),
                                              ("peer_memcpy", "copy"), ("copy_fused", "copy"))]
if "--kernels" in args:
    patterns = args[args.index("--kernels") + 1].split(",")
    kernels = [k for k in kernels if any(fnmatch.fnmatchcase(k["id"], p) for p in patterns)]
if "--list" in args:
    print(json.dumps({"kernels": kernels}))
else:
    with open(args[args.index("--output") + 1], "w") as f:
        json.dump({"context": {"repetitions": 1}, "benchmarks": []}, f)
'''


class SweepCommand(unittest.TestCase):
    def sweep_with(self, args: list[str]) -> list[str]:
        with tempfile.TemporaryDirectory() as d:
            fake, log = os.path.join(d, "sweep"), os.path.join(d, "calls")
            with open(fake, "w") as f:
                f.write("#!/bin/sh\nexec %s %s %s \"$@\"\n"
                        % (sys.executable, os.path.join(d, "fake.py"), log))
            os.chmod(fake, 0o755)
            with open(os.path.join(d, "fake.py"), "w") as f:
                f.write(FAKE_SWEEP)
            try:
                bench.sweep_once(fake, 6, os.path.join(d, "kept.json"), args)
            except Exception:
                pass  # the empty run may not summarise; the command is what is checked
            with open(log) as f:
                return [json.loads(line) for line in f][-1]

    def test_every_kernel_but_the_copies(self) -> None:
        swept = self.sweep_with(["--sizes", "64"])
        self.assertEqual(swept.count("--kernels"), 1)
        self.assertEqual(swept[swept.index("--kernels") + 1], "crc32c_hw,peer_isal")

    def test_a_sweep_of_some_kernels_keeps_its_patterns_once_less_the_copies(self) -> None:
        swept = self.sweep_with(["--sizes", "128M", "--kernels", "peer_*,copy_*"])
        self.assertEqual(swept.count("--kernels"), 1)
        self.assertEqual(swept[swept.index("--kernels") + 1], "peer_isal")


class Help(unittest.TestCase):
    def test_help_prints_the_usage_and_does_nothing_else(self) -> None:
        # A script that reads its command line by hand takes --help for a file or a binary and
        # goes on to run; these are the bench's scripts and the tests of the tools they drive.
        scripts = ["bench/bench.py", "bench/python_bench.py", "bench/sum_bench.py", "bench/sweep_checks.py",
                   "tests/test_sweep_cli.py", "tests/test_sum_cli.py"]
        if have_matplotlib():
            scripts += ["bench/plot_sweep.py", "tests/test_plot_sweep.py"]
        for script in scripts:
            with self.subTest(script), tempfile.TemporaryDirectory() as d:
                done = subprocess.run([sys.executable, os.path.join(HERE, "..", script), "--help"], cwd=d,
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertTrue(done.stdout.startswith("usage: " + os.path.basename(script)), done.stdout)
                self.assertEqual(os.listdir(d), [])


if __name__ == "__main__":
    unittest.main()
