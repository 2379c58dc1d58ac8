#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""bench/copy_table.py: the copy's goals by size, each ratio taken within a repetition and its
median over them meeting the goal, and the repetitions read back from a sweep's JSON."""
import json
import os
import tempfile
import unittest
from typing import Dict, Tuple

import copy_table
from crcpop_tools import sweep_json

LIB, MEM, PAIR = copy_table.LIBRARY, copy_table.MEMCPY, copy_table.MEMCPY_CRC
KIB, MIB = 1024, 1024 * 1024


def repetition(size: int, lib: float, mem: float, pair: float) -> Dict[Tuple[str, int], float]:
    return {(LIB, size): lib, (MEM, size): mem, (PAIR, size): pair}


class Goals(unittest.TestCase):
    def test_which_sizes_are_held_to_what(self) -> None:
        self.assertEqual(copy_table.goal_of(4 * KIB), ("small",))
        self.assertEqual(copy_table.goal_of(64 * KIB), ("small",))
        self.assertIsNone(copy_table.goal_of(16 * KIB))
        self.assertEqual(copy_table.goal_of(1 * MIB), ("large", 1.10, 1.3))
        self.assertEqual(copy_table.goal_of(256 * MIB), ("large", 1.10, 1.3))
        self.assertIsNone(copy_table.goal_of(512 * MIB))

    def test_large_sizes_need_both_ratios(self) -> None:
        # 1.08 of memcpy and 1.5 times as fast as the pair; then 1.12 of memcpy; then only 1.25
        # times as fast as the pair.
        for lib, mem, pair, met in ((108, 100, 162, True), (112, 100, 200, False), (100, 100, 125, False)):
            (row,) = copy_table.summarise([repetition(MIB, lib, mem, pair)])
            self.assertEqual(row[5], met, (lib, mem, pair))

    def test_small_sizes_need_only_the_pair_beaten(self) -> None:
        (row,) = copy_table.summarise([repetition(4 * KIB, 300, 100, 300)])
        self.assertTrue(row[5])
        (row,) = copy_table.summarise([repetition(4 * KIB, 301, 100, 300)])
        self.assertFalse(row[5])

    def test_ratios_are_taken_within_each_repetition(self) -> None:
        # The medians of the ticks alone (105 against memcpy's 100) would meet the goal, but in two
        # of the three repetitions the copy took 1.2 of the memcpy timed beside it.
        reps = [repetition(MIB, 120, 100, 400), repetition(MIB, 105, 87.5, 400),
                repetition(MIB, 100, 150, 400)]
        (row,) = copy_table.summarise(reps)
        self.assertEqual(row[1][LIB][0], 105)
        self.assertAlmostEqual(row[2][0], 1.2)
        self.assertAlmostEqual(row[2][1], 100 / 150)
        self.assertFalse(row[5])


class Reading(unittest.TestCase):
    def test_repetitions_from_the_iteration_entries(self) -> None:
        benchmarks = []
        for index, ticks in enumerate((200.0, 100.0)):
            benchmarks.append({"kernel": LIB, "size": 4096, "offset": 0, "run_type": "iteration",
                               "repetition_index": index, "ticks_per_byte": ticks / 4096})
        # Another offset's entry, and one below the counter's resolution, are no figures here.
        benchmarks.append({"kernel": LIB, "size": 4096, "offset": 9, "run_type": "iteration",
                           "repetition_index": 1, "ticks_per_byte": 1.0})
        benchmarks.append({"kernel": MEM, "size": 4096, "offset": 0, "run_type": "iteration",
                           "repetition_index": 0, "ticks_per_byte": 0, "below_resolution": True})
        benchmarks.append({"kernel": LIB, "size": 4096, "offset": 0, "run_type": "aggregate",
                           "aggregate_name": "median", "ticks_per_byte": 150.0 / 4096})
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "run.json")
            with open(path, "w") as f:
                json.dump({"context": {"repetitions": 2}, "benchmarks": benchmarks}, f)
            reps, context = sweep_json.repetition_cells(path)
        self.assertEqual(context["repetitions"], 2)
        self.assertEqual([r[(LIB, 4096)] for r in reps], [200.0, 100.0])
        self.assertNotIn((MEM, 4096), reps[0])


if __name__ == "__main__":
    unittest.main()
