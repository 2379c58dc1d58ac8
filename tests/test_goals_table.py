#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""bench/goals_table.py: each kind of goal judged at its edge and just past it, the fastest other and
the read ceiling chosen among the right kernels, the grid's worst size, and the section's place."""
import contextlib
import io
import json
import os
import tempfile
import unittest
from typing import Dict, List, Tuple

import goals_table as g

CPT = 2.0  # core cycles per tick
KIB, MIB = 1 << 10, 1 << 20
CATALOGUE = {"kernels": [
    {"id": "crcpop_crc32c", "op": "crc32c", "owner": "library", "servable": False, "runs": True},
    {"id": "crc_fast", "op": "crc32c", "owner": "ours", "servable": True, "runs": True},
    {"id": "crc_report", "op": "crc32c", "owner": "ours", "servable": False, "runs": True},
    {"id": "crc_absent", "op": "crc32c", "owner": "ours", "servable": True, "runs": False},
    {"id": g.headline.ISAL, "op": "crc32c", "owner": "peer", "servable": False, "runs": True},
    {"id": "crcpop_popcount", "op": "popcount", "owner": "library", "servable": False, "runs": True},
    {"id": "pop_fast", "op": "popcount", "owner": "ours", "servable": True, "runs": True},
    {"id": "pop_masked", "op": "popcount", "owner": "ours", "servable": False, "runs": True},
    {"id": "pop_peer", "op": "popcount", "owner": "peer", "servable": False, "runs": True},
    {"id": "read_a", "op": "read", "owner": "ours", "servable": False, "runs": True},
    {"id": "read_b", "op": "read", "owner": "ours", "servable": False, "runs": True},
]}

Ticks = Dict[Tuple[str, int], float]


def run(ticks: Ticks, cycles: Ticks) -> dict:
    """A run's JSON as the sweep writes it with --paired --empty: medians and cycles above the empty call."""
    return {"context": {"cycles_per_tick": CPT, "cpu": 9, "repetitions": 7, "run_time_s": 30.0},
            "benchmarks": [{"kernel": k, "size": s, "offset": 0, "run_type": "aggregate",
                            "aggregate_name": "median", "ticks_per_byte": t / s}
                           for (k, s), t in ticks.items()],
            "above_empty": [{"kernel": k, "empty": "empty", "size": s, "offset": 0, "cycles": c}
                            for (k, s), c in cycles.items()]}


def grid(ratios: Dict[Tuple[str, int], float], baseline: str) -> dict:
    """A paired grid run against `baseline`: each kernel's ticks over the baseline's."""
    return {"context": {"repetitions": 7, "run_time_s": 5.0, "sizes": "1..4"},
            "pairs": [{"kernel": k, "against": baseline, "size": s, "offset": 0, "ratio": r,
                       "ratio_p10": r * 0.99, "ratio_p90": r * 1.01} for (k, s), r in ratios.items()]}


def by_size(rows: List[g.Row]) -> Dict[int, g.Row]:
    return {r.goal.size: r for r in rows}


CRC_DOC = run({
    # 16 KiB exactly at 31 B/cycle (the division rounds), 1 MiB at 27.9: just short of 28.
    ("crcpop_crc32c", 16 * KIB): 16 * KIB / (31 * CPT), ("crc_fast", 16 * KIB): 300.0,
    ("crcpop_crc32c", MIB): MIB / (27.9 * CPT), ("crc_fast", MIB): MIB / (20 * CPT),
    # 64 MiB at 0.97 of read_a; 256 MiB at 0.96 of read_b, the faster read there.
    ("crcpop_crc32c", 64 * MIB): 100.0, ("read_a", 64 * MIB): 97.0, ("read_b", 64 * MIB): 99.0,
    (g.headline.ISAL, 64 * MIB): 98.0,
    ("crcpop_crc32c", 256 * MIB): 100.0, ("read_a", 256 * MIB): 99.0, ("read_b", 256 * MIB): 96.0,
}, {
    # 5.6 cycles at 64 B: the edge, met; 10.61 at 128 B: past 10.6. The report's own kernel is the
    # fastest other at 64 B; a kernel that does not run here is never one.
    ("crcpop_crc32c", 64): 5.6, ("crc_fast", 64): 5.0, ("crc_report", 64): 4.5, ("crc_absent", 64): 1.0,
    ("crcpop_crc32c", 128): 10.61, (g.headline.ISAL, 128): 11.0, ("crc_fast", 128): 12.0,
})

COUNT_DOC = run({
    # 64 KiB: as fast as the fastest other and at 0.97 of the read ceiling: both edges, met. The
    # masked kernel, faster, is not one of the others.
    ("crcpop_popcount", 64 * KIB): 100.0, ("pop_fast", 64 * KIB): 100.0, ("pop_peer", 64 * KIB): 140.0,
    ("pop_masked", 64 * KIB): 50.0, ("read_a", 64 * KIB): 97.0,
    # 256 KiB: 0.999 of the peer, though near the read ceiling: missed.
    ("crcpop_popcount", 256 * KIB): 100.0, ("pop_fast", 256 * KIB): 120.0, ("pop_peer", 256 * KIB): 99.9,
    ("read_a", 256 * KIB): 99.0,
    # 1 MiB: ahead of the others, 0.969 of the read ceiling: missed.
    ("crcpop_popcount", MIB): 100.0, ("pop_fast", MIB): 110.0, ("read_b", MIB): 96.9,
}, {("crcpop_popcount", 64): 2.0, ("pop_fast", 64): 2.5})


class Goals(unittest.TestCase):
    def crc(self) -> Dict[int, g.Row]:
        return by_size(g.judge(CRC_DOC, g.CRC, g.others(CATALOGUE, "crc32c"), g.CRC_GOALS))

    def count(self) -> Dict[int, g.Row]:
        return by_size(g.judge(COUNT_DOC, g.COUNT, g.others(CATALOGUE, "popcount"), g.COUNT_GOALS))

    def test_the_others_are_every_crc_kernel_but_only_the_servable_counts(self) -> None:
        self.assertEqual(sorted(g.others(CATALOGUE, "crc32c")),
                         sorted(["crc_fast", "crc_report", g.headline.ISAL]))
        self.assertEqual(sorted(g.others(CATALOGUE, "popcount")), ["pop_fast", "pop_peer"])

    def test_cycles_above_the_empty_call(self) -> None:
        rows = self.crc()
        cases = [(64, 5.6, True, "crc_report", 4.5), (128, 10.61, False, g.headline.ISAL, 11.0)]
        for size, value, met, other, other_value in cases:
            with self.subTest(size=size):
                self.assertEqual((rows[size].value, rows[size].met), (value, met))
                self.assertEqual((rows[size].other, rows[size].other_value), (other, other_value))
        self.assertEqual((self.count()[64].met, self.count()[64].other), (True, "pop_fast"))

    def test_bytes_per_cycle_and_the_read_ceiling(self) -> None:
        rows = self.crc()
        self.assertAlmostEqual(rows[16 * KIB].value or 0, 31.0)
        self.assertTrue(rows[16 * KIB].met)
        self.assertFalse(rows[MIB].met)
        self.assertAlmostEqual(rows[MIB].other_value or 0, 20.0)
        big = rows[64 * MIB]
        self.assertEqual((big.value, big.met, big.other), (0.97, True, g.headline.ISAL))
        self.assertAlmostEqual(rows[64 * MIB].other_value or 0, 97 / 98)
        self.assertEqual((rows[256 * MIB].value, rows[256 * MIB].met), (0.96, False))

    def test_shares_of_the_other_and_of_the_read_ceiling(self) -> None:
        rows = self.count()
        cases = [(64 * KIB, 1.0, 0.97, True, "pop_fast"), (256 * KIB, 0.999, 0.99, False, "pop_peer"),
                 (MIB, 1.1, 0.969, False, "pop_fast")]
        for size, other_share, read_share, met, other in cases:
            with self.subTest(size=size):
                row = rows[size]
                self.assertAlmostEqual(row.value or 0, other_share)
                self.assertAlmostEqual(row.read_share or 0, read_share)
                self.assertEqual((row.met, row.other), (met, other))

    def test_a_size_not_measured_has_no_verdict(self) -> None:
        row = self.crc()[4 * MIB]
        self.assertEqual((row.value, row.met), (None, None))
        self.assertEqual(g.fmt_verdict(row.met), "-")


class Grid(unittest.TestCase):
    def test_worst_size_and_the_strict_goal(self) -> None:
        # ISA-L's ticks over ours: 1.0 at 2 B is a tie, not a win; 1.25 at 3 B is ours at 0.8.
        doc = grid({(g.headline.ISAL, 1): 1.1, (g.headline.ISAL, 2): 1.0, (g.headline.ISAL, 3): 1.25}, g.CRC)
        worst = g.worst_on_grid(doc, g.CRC, strict=True)
        assert worst is not None
        self.assertEqual((worst.size, worst.ratio, worst.sizes, worst.lost), (2, 1.0, 3, 1))
        self.assertAlmostEqual(worst.p10, 1 / 1.01)
        self.assertAlmostEqual(worst.p90, 1 / 0.99)

    def test_the_count_against_the_fastest_other_at_each_size(self) -> None:
        # At 1 B the peer is the faster other (ours 1/0.8 of its ticks); at 2 B a tie counts as kept.
        doc = grid({("pop_fast", 1): 1.2, ("pop_peer", 1): 0.8, ("pop_fast", 2): 1.0, ("pop_peer", 2): 1.5},
                   g.COUNT)
        worst = g.worst_on_grid(doc, g.COUNT, strict=False)
        assert worst is not None
        self.assertEqual((worst.size, worst.kernel, worst.lost, worst.sizes), (1, "pop_peer", 1, 2))
        self.assertAlmostEqual(worst.ratio, 1.25)
        self.assertIn("**Missed**: at least as fast at 1 of 2 sizes",
                      g.grid_line(doc, g.COUNT, "them", False))


class Section(unittest.TestCase):
    def test_placed_before_the_part_by_hand_then_replaced_in_place(self) -> None:
        crc_grid = grid({(g.headline.ISAL, 1): 1.1}, g.CRC)
        count_grid = grid({("pop_fast", 1): 1.0}, g.COUNT)
        doc = run({}, {})
        doc["benchmarks"] = CRC_DOC["benchmarks"] + COUNT_DOC["benchmarks"]
        doc["above_empty"] = CRC_DOC["above_empty"] + COUNT_DOC["above_empty"]
        with tempfile.TemporaryDirectory() as docs:
            path = os.path.join(docs, "performance.md")
            with open(path, "w") as f:
                f.write("# Performance\n\n## Detail\n\n"
                        "<!-- by hand: what bounds the goals missed -->\nmine\n")
            for _ in range(2):
                with contextlib.redirect_stdout(io.StringIO()):
                    g.main(["--from", *self.files(docs, doc, crc_grid, count_grid), "--docs", docs])
            with open(path) as f:
                text = f.read()
        self.assertEqual(text.count(g.BEGIN), 1)
        self.assertLess(text.index("## Detail"), text.index(g.BEGIN))
        self.assertLess(text.index(g.END), text.index("<!-- by hand"))
        self.assertIn("Goals met at 3 of 16 sizes.", text)  # 64 B, 16 KiB, 64 MiB
        self.assertIn("| 128 B | 10.61 cycles | 11.00 cycles (ISA-L) | ≤ 10.6 cycles | **missed** |", text)
        self.assertIn("Met: faster at 1 of 1 sizes", text)

    @staticmethod
    def files(folder: str, *docs: dict) -> List[str]:
        paths = []
        for i, doc in enumerate(docs):
            paths.append(os.path.join(folder, "run%d.json" % i))
            with open(paths[-1], "w") as f:
                json.dump(dict(doc, catalogue=CATALOGUE) if i == 0 else doc, f)
        return paths


if __name__ == "__main__":
    unittest.main()
