#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""bench/library_table.py: the bound, which kernels count as the fastest servable one, the
medians over runs, and its section of the document replaced in place."""
import json
import os
import tempfile
import unittest
from typing import Dict, List, Tuple

import library_table
from crcpop_tools import tables


def entry(ident: str, op: str, servable: bool = True, owner: str = "ours", runs: bool = True) -> dict:
    return {"id": ident, "op": op, "servable": servable, "owner": owner, "runs": runs}


CATALOGUE = {"kernels": [
    entry("crc_a", "crc32c"), entry("crc_b", "crc32c"),
    entry("crc_report", "crc32c", servable=False),      # faster, but not the library's to serve
    entry("crc_peer", "crc32c", servable=False, owner="peer"),
    entry("crc_elsewhere", "crc32c", runs=False),        # servable, not on this processor
    entry("crcpop_crc32c", "crc32c", servable=False, owner="library"),
    entry("pop_a", "popcount"), entry("crcpop_popcount", "popcount", servable=False, owner="library"),
]}


def sweep_run(ticks: Dict[Tuple[str, int], float]) -> dict:
    """A sweep's JSON: ticks {(kernel, size): median ticks per call}, with a sample entry too."""
    benchmarks = []
    for (kernel, size), t in ticks.items():
        common = {"kernel": kernel, "size": size, "offset": 0, "ticks_per_byte": t / size}
        benchmarks.append(dict(common, run_type="iteration", ticks_per_byte=1e9))
        benchmarks.append(dict(common, run_type="aggregate", aggregate_name="median"))
    return {"context": {"brand": "test"}, "benchmarks": benchmarks}


class Bound(unittest.TestCase):
    def test_five_percent_or_three_ticks_whichever_is_larger(self) -> None:
        for library, best, ok in ((104.9, 100, True), (105.1, 100, False), (12.9, 10, True),
                                  (13.1, 10, False), (59.9, 57, True), (90, 100, True)):
            self.assertEqual(library_table.within(library, best), ok, (library, best))

    def test_the_x86_64_build_is_held_to_three_percent_or_two_ticks(self) -> None:
        bound = library_table.BOUNDS["linux-x64"]
        for library, best, ok in ((102.9, 100, True), (103.1, 100, False), (11.9, 10, True),
                                  (12.1, 10, False), (68.9, 67, True), (90, 100, True)):
            self.assertEqual(library_table.within(library, best, bound), ok, (library, best))
        self.assertEqual(library_table.BOUNDS["linux-x86"], (1.05, 3.0))


class Summary(unittest.TestCase):
    def setUp(self) -> None:
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def runs(self, *tick_sets: Dict[Tuple[str, int], float]) -> List[library_table.Cells]:
        paths = []
        for i, ticks in enumerate(tick_sets):
            path = os.path.join(self.dir.name, "run%d.json" % i)
            with open(path, "w") as f:
                json.dump(sweep_run(ticks), f)
            paths.append(library_table.read_run(path)[0])
        return paths

    def test_fastest_servable_by_median_over_runs(self) -> None:
        # crc_b's one fast run does not make it the fastest; the report's, the peer's and the
        # unrunnable kernel's figures are never the ones the library is held to.
        base = {("crc_report", 64): 1, ("crc_peer", 64): 1, ("crc_elsewhere", 64): 1,
                ("pop_a", 64): 5, ("crcpop_popcount", 64): 6}
        runs = self.runs(base | {("crc_a", 64): 20, ("crc_b", 64): 10, ("crcpop_crc32c", 64): 22},
                         base | {("crc_a", 64): 21, ("crc_b", 64): 30, ("crcpop_crc32c", 64): 23},
                         base | {("crc_a", 64): 22, ("crc_b", 64): 31, ("crcpop_crc32c", 64): 40})
        summary = library_table.summarise(CATALOGUE, runs)
        # The library's median (23) against crc_a's (21), as the row shows them.
        (row,) = summary["crc32c"]
        self.assertEqual(row[:4] + row[5:], (64, 23, "crc_a", 21, 2, True))
        self.assertAlmostEqual(row[4], 23 / 21)
        (row,) = summary["popcount"]
        self.assertEqual(row[:4] + row[5:], (64, 6, "pop_a", 5, 1, True))

    def test_the_comparison_is_of_the_medians_the_row_shows(self) -> None:
        # Per run the library is 4, 4 and -8 ticks from crc_a; the row shows the medians, 24 and
        # 21, and its ratio, difference and verdict are theirs: 3 ticks, within the 32-bit build's 3.
        runs = self.runs({("crc_a", 64): 20, ("crcpop_crc32c", 64): 24},
                         {("crc_a", 64): 21, ("crcpop_crc32c", 64): 25},
                         {("crc_a", 64): 30, ("crcpop_crc32c", 64): 22})
        (row,) = library_table.summarise(CATALOGUE, runs)["crc32c"]
        self.assertEqual(row[:4], (64, 24, "crc_a", 21))
        self.assertEqual(row[5], 3)
        self.assertAlmostEqual(row[4], 24 / 21)
        self.assertTrue(row[6])
        # Held to the x86-64 build's 2 ticks (or 3%): 3 ticks above is over it.
        (row,) = library_table.summarise(CATALOGUE, runs, library_table.BOUNDS["linux-x64"])["crc32c"]
        self.assertFalse(row[6])
        runs = self.runs({("crc_a", 64): 20, ("crcpop_crc32c", 64): 22},
                         {("crc_a", 64): 21, ("crcpop_crc32c", 64): 22.9})
        (row,) = library_table.summarise(CATALOGUE, runs, library_table.BOUNDS["linux-x64"])["crc32c"]
        self.assertTrue(row[6])

    def test_section_replaced_in_place_or_appended(self) -> None:
        doc = os.path.join(self.dir.name, "performance.md")
        with open(doc, "w") as f:
            f.write("# Performance\n")
        begin, end = library_table.BEGIN, library_table.END
        tables.write_section(doc, begin + "\none\n" + end + "\n", begin, end)
        with open(doc, "a") as f:
            f.write("\n## Later\n")
        tables.write_section(doc, begin + "\ntwo\n" + end + "\n", begin, end)
        with open(doc) as f:
            text = f.read()
        self.assertEqual(text, "# Performance\n\n%s\ntwo\n%s\n\n## Later\n" % (begin, end))


if __name__ == "__main__":
    unittest.main()
