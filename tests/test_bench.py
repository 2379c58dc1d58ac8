#!/usr/bin/env python3
"""Checks the arithmetic and the checks of bench/bench.py on small made-up reports."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import bench  # noqa: E402

SIZES = (250, 1025, 4103, 16384, 65537, 262151, 1048576)
CRC_RESULTS = (0xF0C40CA9, 0x7B30D248, 0xF2A67BC2, 0xAB540A8F, 0x1E3904DC, 0x500BDCA5, 0x8B91984D)
POP_RESULTS = (0x3E5, 0xFF7, 0x4011, 0x1002D, 0x3FF2E, 0xFFEC4, 0x3FFDC8)


def row(label, cycles, results):
    """One row line in the report's layout: "%-15s", then "%8d [%8x]" per column."""
    if isinstance(cycles, int):
        cycles = [cycles] * 7
    return "%-15s" % label + "".join("%8d [%8x]" % cell for cell in zip(cycles, results)) + "\n"


def header():
    return "%15c" % " " + "".join("%19d" % size for size in SIZES) + "\n"


def report(crc, pop, crc_results=CRC_RESULTS, pop_results=POP_RESULTS):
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


def full_report(scale=1):
    """Every row of both sections; a kernel's cycles are proportional to the bytes it is given."""
    def cycles(per_byte):
        return [round(scale * per_byte * (size - 1)) for size in SIZES]
    crc = [("Ostrevane", cycles(6.3)), ("Tavinor", cycles(5.8)), ("Slicing-by-4", cycles(2.06)),
           ("Slicing-by-8", cycles(1.3)), None, ("Hardware", cycles(0.6)), ("HardwareUnrl", cycles(0.59))]
    pop = [("Bit Hacks", cycles(0.95)), ("Table", cycles(0.66)), ("SSE2", cycles(0.17)), None,
           ("Hardware", cycles(0.21)), ("HardwarePelrix", cycles(0.21)), ("HardwareUnrl", cycles(0.15)),
           ("SSSE3", cycles(0.12))]
    return report(crc, pop)


class Summary(unittest.TestCase):
    def test_median_low_high_per_cell(self):
        runs = [report([("Ostrevane", c)], [("Bit Hacks", 10 * c)]) for c in (300, 100, 200)]
        (crc,), (pop,) = bench.summarise(runs)
        self.assertEqual(crc[0], "Ostrevane")
        self.assertEqual([(c["median"], c["low"], c["high"]) for c in crc[1]], [(200, 100, 300)] * 7)
        self.assertEqual(pop[1][0]["median"], 2000)
        self.assertEqual([c["result"] for c in pop[1]], list(POP_RESULTS))

    def test_runs_with_other_rows_fail(self):
        runs = [report([("Ostrevane", 5)], []), report([("Ostrevane", 5), ("Tavinor", 4)], [])]
        with self.assertRaisesRegex(bench.BenchError, "same rows"):
            bench.summarise(runs)

    def test_even_run_count_takes_the_middle_pair(self):
        runs = [report([("Ostrevane", c)], []) for c in (100, 400, 200, 300)]
        self.assertEqual(bench.summarise(runs)[0][0][1][0]["median"], 250)

    def test_rows_of_the_same_label_in_both_sections_stay_apart(self):
        runs = [report([("Ostrevane", 900), ("Hardware", 100)], [("Bit Hacks", 50), ("Hardware", 7)])] * 3
        crc, pop = bench.summarise(runs)
        self.assertEqual(dict(crc)["Hardware"][6]["median"], 100)
        self.assertEqual(dict(pop)["Hardware"][6]["median"], 7)

    def test_ticks_per_byte_divides_by_the_bytes_given(self):
        self.assertEqual(bench.ticks_per_byte(249, 250), 1.0)
        self.assertEqual(bench.ticks_per_byte(2 * 1048575, 1048576), 2.0)

    def test_speedup_is_against_the_sections_own_reference(self):
        runs = [report([("Ostrevane", 600), ("Slicing-by-8", 150)], [("Bit Hacks", 90), ("SSE2", 30)])]
        crc, pop = bench.summarise(runs)
        self.assertEqual(bench.speedups(crc, "Ostrevane")["Slicing-by-8"], [4.0] * 7)
        self.assertEqual(bench.speedups(pop, "Bit Hacks")["SSE2"], [3.0] * 7)
        self.assertIsNone(bench.speedups(pop, "Ostrevane"))


class Checks(unittest.TestCase):
    def test_cycle_counts_may_differ_between_runs_and_builds(self):
        bench.check_repeats({"linux-x86": [full_report(1), full_report(1.1)],
                             "linux-x64": [full_report(0.9)]})

    def test_a_result_that_changes_fails(self):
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

    def test_a_missing_row_or_message_fails(self):
        good = report([("Ostrevane", 5), None, ("Hardware", 1)], [])
        short = report([("Ostrevane", 5), None], [])
        message = good.replace(row("Hardware", 1, CRC_RESULTS),
                               "CRC32 instruction is not supported on this processor\n")
        for name, other in (("row missing", short), ("message instead of a row", message)):
            with self.subTest(name), self.assertRaises(bench.BenchError):
                bench.check_repeats({"linux-x86": [good], "linux-x64": [other]})

    def test_rows_of_a_section_must_agree_per_column(self):
        bench.check_columns_agree(full_report())
        text = full_report().replace("%8x]" % POP_RESULTS[2], "%8x]" % (POP_RESULTS[2] + 1), 1)
        with self.assertRaisesRegex(bench.BenchError, "Population count, column 4103"):
            bench.check_columns_agree(text)

    def test_header_must_list_the_sizes(self):
        bench.check_header(full_report())
        with self.assertRaises(bench.BenchError):
            bench.check_header(full_report().replace("%19d" % 65537, "%19d" % 65536))


class Bracket(unittest.TestCase):
    def test_bracket_is_the_median_null_cell_after_the_warm_in_rows(self):
        warm_in = row("Null", 3000, [0] * 7) * bench.BRACKET_WARM_IN_ROWS
        texts = [warm_in + row("Null", [2300, 2400, 2300, 2300, 9000, 2300, 2400], [0] * 7)] * 2
        self.assertEqual(bench.bracket_ticks(texts), 2300)
        with self.assertRaises(bench.BenchError):
            bench.bracket_ticks([warm_in])

    def test_share_of_the_median_cell_and_verdict(self):
        # Median cells per column: 2000 (bracket half), 10000 (exactly 10%: not over), 40000.
        rows = bench.summarise([report(
            [("Ostrevane", [9000, 90000, 90000, 90000, 90000, 90000, 90000]),
             ("Slicing-by-8", [2000, 10000, 40000, 40000, 40000, 40000, 40000]),
             ("Hardware", [1500, 9000, 9000, 9000, 9000, 9000, 9000])],
            [("Bit Hacks", 200000)])])
        crc = bench.bracket_shares(rows[0], 1000)
        self.assertEqual([share for _, share in crc[:3]], [0.5, 0.1, 0.025])
        shares = {"linux-x86": [crc, bench.bracket_shares(rows[1], 1000)],
                  "linux-x64": [crc, bench.bracket_shares([], 1000)]}
        x86, x64 = bench.bracket_verdict(shares)
        self.assertIn("CRC-32C 250 (more than half: none); Population count none (more than half: none)",
                      x86)
        self.assertTrue(x64.endswith("CRC-32C 250 (more than half: none)."), x64)


class Targets(unittest.TestCase):
    def test_each_row_meets_its_own_sections_target(self):
        summary = bench.summarise([full_report()])
        got = {(s, label): (round(measured, 3), round(diff, 2), within)
               for s, label, measured, _, diff, within in bench.target_comparison(summary)}
        self.assertEqual(len(got), len(bench.TARGETS))
        self.assertEqual(got[(0, "Hardware")][:2], (0.6, 0))
        self.assertEqual(got[(1, "Hardware")][:2], (0.21, 0))

    def test_difference_and_tolerance(self):
        for scale, within in ((1.09, True), (0.91, True), (1.11, False), (0.89, False)):
            with self.subTest(scale=scale):
                summary = bench.summarise([full_report(scale)])
                result = {label: (diff, ok) for s, label, _, _, diff, ok in bench.target_comparison(summary)
                          if s == 0}
                diff, ok = result["Ostrevane"]
                self.assertAlmostEqual(diff, 100 * (scale - 1), places=3)
                self.assertEqual(ok, within)

    def test_rows_not_yet_in_the_report(self):
        summary = bench.summarise([report([("Ostrevane", 9)], [])])
        missing = bench.missing_targets(summary)
        self.assertNotIn((0, "Ostrevane"), missing)
        self.assertEqual(len(missing), len(bench.TARGETS) - 1)


def have_matplotlib():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return False
    return True


class Output(unittest.TestCase):
    def summaries(self, texts):
        return {build: bench.summarise(texts) for build, _ in bench.BUILDS}

    def test_document_renders_with_and_without_population_rows(self):
        for name, text in (("full", full_report()), ("crc only", report([("Ostrevane", 9)], []))):
            with self.subTest(name):
                summaries = self.summaries([text])
                brackets = {build: 2300 for build, _ in bench.BUILDS}
                ctx = {
                    "runs": 1, "cpu": {"model name": "Test CPU", "flags": "sse4_2 popcnt"}, "nproc": 2,
                    "tsc_hz": 2.5e9, "tsc_samples": 1, "kernel_tsc": None, "kernel": "k", "compiler": "c",
                    "revision": "r", "date": "d", "seconds": 1, "load_before": "0", "load_after": "0",
                    "spread": bench.largest_spread(summaries), "summaries": summaries, "brackets": brackets,
                    "bracket_range": (2200, 2400),
                    "shares": {b: [bench.bracket_shares(rows, 2300) for rows in summaries[b]]
                               for b, _ in bench.BUILDS},
                    "targets": bench.target_comparison(summaries["linux-x86"]),
                    "missing": bench.missing_targets(summaries["linux-x86"]),
                }
                doc = bench.render(ctx)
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
    def test_figures_are_the_same_file_each_time(self):
        summaries = self.summaries([full_report()])
        brackets = {build: 2300 for build, _ in bench.BUILDS}
        files = []
        for _ in range(2):
            with tempfile.TemporaryDirectory() as docs:
                paths = bench.plot(summaries, brackets, 1, docs)
                self.assertEqual([os.path.basename(p) for p in paths], list(bench.SECTION_FILES))
                files.append([open(p, "rb").read() for p in paths])
        self.assertEqual(files[0], files[1])
        self.assertNotIn(b"<dc:date>", files[0][0])


if __name__ == "__main__":
    unittest.main()
