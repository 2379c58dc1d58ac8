#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""bench/headline.py: each row's figures from one run's medians and consistent with each other,
the goal's verdict at its bounds, and its section placed before the document's first heading."""
import os
import tempfile
import unittest
from typing import Dict, Tuple

import headline

HZ, CYCLES_PER_TICK = 2e9, 1.5


def run(ticks: Dict[Tuple[str, int], float], choices: Dict[str, Dict[int, str]]) -> dict:
    """A paired run's JSON as headline.measure returns it: median aggregates, a pair, the choices."""
    benchmarks = [{"kernel": k, "size": s, "offset": 0, "run_type": "aggregate", "aggregate_name": "median",
                   "ticks_per_byte": t / s} for (k, s), t in ticks.items()]
    pairs = [{"kernel": "crc_k", "against": "crcpop_crc32c", "size": 64, "offset": 0, "ratio_p10": 0.8,
              "ratio_p90": 0.9},
             {"kernel": "crcpop_crc32c", "against": "crcpop_crc32c_shared", "size": 64, "offset": 0,
              "ratio_p10": 0.9, "ratio_p90": 0.95}]
    return {"context": {"tsc_hz": HZ, "cycles_per_tick": CYCLES_PER_TICK, "cpu": 3, "repetitions": 5},
            "benchmarks": benchmarks, "pairs": pairs, "choices": choices}


DOC = run({("crcpop_crc32c", 64): 10.5, ("crc_k", 64): 9.6, ("crcpop_popcount", 64): 8.0, ("pop_k", 64): 5.0,
           (headline.ISAL, 64): 20.0, ("read_a", 64): 4.0, ("read_b", 64): 2.0,
           ("empty", 64): 3.0, ("empty_library", 64): 3.25, ("crcpop_crc32c_shared", 64): 11.5,
           ("crcpop_crc32c", 4096): 102.0, ("crc_k", 4096): 100.0, ("crcpop_popcount", 4096): 50.0,
           ("pop_k", 4096): 50.5, (headline.ISAL, 4096): 200.0, ("read_a", 4096): 40.0},
          {"crc32c": {64: "crc_k", 4096: "crc_k"}, "popcount": {64: "pop_k", 4096: "pop_k"}})


class Rows(unittest.TestCase):
    def test_every_figure_from_the_medians(self) -> None:
        small, large = headline.rows_of(DOC, "linux-x64")
        self.assertEqual((small["size"], large["size"]), (64, 4096))
        crc = small["crc32c"]
        self.assertAlmostEqual(crc["gbps"], 64 * HZ / 10.5 / 1e9)
        self.assertAlmostEqual(crc["bpc"], 64 / (10.5 * CYCLES_PER_TICK))
        self.assertAlmostEqual(small["isal"], 64 * HZ / 20.0 / 1e9)
        self.assertAlmostEqual(small["read"], 64 * HZ / 2.0 / 1e9)  # the faster read variant
        # The ratio and the difference are of the medians, the sweep's wrapper (0.25 ticks above the
        # empty call) taken out; the spread the pair's, turned round.
        self.assertAlmostEqual(crc["over"], 10.5 - 0.25 - 9.6)
        self.assertAlmostEqual(crc["ratio"], 10.25 / 9.6)
        self.assertEqual(crc["spread"], (1 / 0.9, 1 / 0.8))
        # The shared library over the static one: the plain difference (one wrapper reaches both),
        # its spread from their pair; where the run has no shared entry there is nothing.
        self.assertAlmostEqual(crc["plt"], 11.5 - 10.5)
        self.assertEqual(crc["plt_spread"], (1 / 0.95, 1 / 0.9))
        self.assertNotIn("plt", small["popcount"])
        self.assertNotIn("plt", large["crc32c"])

    def test_the_goal_is_a_tick_or_two_percent_over_the_kernel_served(self) -> None:
        small, large = headline.rows_of(DOC, "linux-x64")
        # 0.65 ticks over at 64 B: met; 2.75 ticks (55%) over: not; 2 ticks but 2% at 4 KiB: met.
        self.assertEqual((small["crc32c"]["met"], small["popcount"]["met"]), (True, False))
        self.assertEqual((large["crc32c"]["met"], large["popcount"]["met"]), (True, True))
        # The 32-bit build is held to 2 ticks.
        small32, _ = headline.rows_of(DOC, "linux-x86")
        self.assertFalse(small32["popcount"]["met"])
        self.assertTrue(small32["crc32c"]["met"])


class Section(unittest.TestCase):
    def test_placed_before_the_first_heading_then_replaced_in_place(self) -> None:
        with tempfile.TemporaryDirectory() as docs:
            path = os.path.join(docs, "performance.md")
            with open(path, "w") as f:
                f.write("# Performance\n\nOpening.\n\n## Machine\n\ntext\n")
            for _ in range(2):
                headline.write([("x86-64 build", "linux-x64", DOC)], docs)
            with open(path) as f:
                text = f.read()
            self.assertEqual(text.count(headline.BEGIN), 1)
            self.assertLess(text.index("Opening."), text.index(headline.BEGIN))
            self.assertLess(text.index(headline.END), text.index("## Machine"))
            self.assertIn("`crcpop_popcount` at 1 of 2", text)
            self.assertIn("| 64 B | 10.5 | 11.5 | +1.0 (+9.5%), paired 1.053–1.111 | 8.0 | - | - |", text)
            self.assertTrue(os.path.exists(os.path.join(docs, "headline.svg")))


if __name__ == "__main__":
    unittest.main()
