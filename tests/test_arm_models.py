#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Checks scripts/arm_models.py, the judge of the Arm build's runs under QEMU models, on the
words QEMU 7.2 really gives and on output that each holds one fault."""
import unittest

import arm_models as a
from crcpop_tools import hwcap
from crcpop_tools.sweep_json import Json
from model_fixtures import gtest_report, listed, unit_run

# hwcap_probe's words under qemu-aarch64 -cpu neoverse-n1, -cpu a64fx and -cpu max,sve=off.
NEOVERSE_N1 = "hwcap 0000000000119ffb hwcap2 0000000000000000\n"
A64FX = "hwcap 0000000000415ffb hwcap2 0000000000000000\n"
MAX_SVE_OFF = "hwcap 00000000ecbffffb hwcap2 0000000000076181\n"


def usable(text: str) -> set[str]:
    return hwcap.decode(hwcap.parse_words(text))


def output(lengths: list[tuple[str, list[int]]]) -> str:
    """The output of a run whose SVE kernels ran at these vector lengths."""
    return unit_run(lengths=lengths)[0]


class Words(unittest.TestCase):
    def test_the_models_give_what_they_stand_for(self) -> None:
        for model, text in (("neoverse-n1", NEOVERSE_N1), ("a64fx", A64FX), ("max,sve=off", MAX_SVE_OFF)):
            a.check_model(model, usable(text))
        self.assertEqual(usable(A64FX), {"ASIMD", "CRC32", "PMULL", "SVE"})
        self.assertEqual(usable(MAX_SVE_OFF), {"ASIMD", "CRC32", "PMULL", "SHA3"})

    def test_a_model_that_does_not_give_its_combination_fails(self) -> None:
        with self.assertRaisesRegex(a.Failure, "SVE missing"):
            a.check_model("a64fx", usable(NEOVERSE_N1))
        with self.assertRaisesRegex(a.Failure, "SHA3 reported"):
            a.check_model("neoverse-n1", usable(MAX_SVE_OFF))
        with self.assertRaises(ValueError):
            hwcap.parse_words("hwcap 119ffb hwcap2 0\n")

    def test_max_must_take_the_vector_lengths_it_stands_for(self) -> None:
        a.check_vls("max", set(range(16, 257, 16)))
        with self.assertRaisesRegex(a.Failure, r"vector lengths \[48, 256\] not taken"):
            a.check_vls("max", {16, 32, 64})


class Outcomes(unittest.TestCase):
    def check(self, *entries: tuple[str, str, str, list[str]],
              words: str = A64FX) -> tuple[list[str], list[str]]:
        return a.check_tests(*unit_run(*entries), usable(words))

    def test_a_run_true_to_the_words_passes(self) -> None:
        ran, left = self.check(
            ("crc32c_arm_crc", "CRC32", "runs", ["OK"]),
            ("crc32c_arm_pmull_eor3", "PMULL, SHA3", "skipped, HWCAP lacks SHA3", ["SKIPPED"]),
            ("popcount_sve", "SVE", "runs", ["OK", "OK"]))
        self.assertEqual((ran, left), (["crc32c_arm_crc", "popcount_sve"], ["crc32c_arm_pmull_eor3"]))

    def test_each_fault_is_caught(self) -> None:
        faults = {
            "runs where the model lacks it": ("crc32c_arm_pmull_eor3", "PMULL, SHA3", "runs", ["OK"]),
            "said to run but passed no test": ("popcount_sve", "SVE", "runs", ["SKIPPED"]),
            "skipped for 'HWCAP lacks PMULL, SHA3'":
                ("crc32c_arm_pmull_eor3", "PMULL, SHA3", "skipped, HWCAP lacks PMULL, SHA3", ["SKIPPED"]),
            "cannot run here yet passed":
                ("crc32c_arm_pmull_eor3", "PMULL, SHA3", "skipped, HWCAP lacks SHA3", ["SKIPPED", "OK"]),
            "skipped for 'HWCAP lacks SVE'": ("popcount_sve", "SVE", "skipped, HWCAP lacks SVE", ["SKIPPED"]),
            "unknown extensions": ("popcount_avx2", "AVX2", "skipped, HWCAP lacks AVX2", ["SKIPPED"]),
        }
        for message, entry in faults.items():
            with self.subTest(message), self.assertRaisesRegex(a.Failure, message):
                self.check(entry)
        with self.assertRaisesRegex(a.Failure, "no catalogue entries"):
            a.check_tests("", gtest_report([("Detect", "ReadsTheAuxiliaryVector", "OK")]), usable(A64FX))

    def test_facts_are_held_to_the_words(self) -> None:
        words = hwcap.parse_words(A64FX)
        a.check_facts("facts: hwcap 0000000000415ffb hwcap2 0000000000000000\n", words)
        with self.assertRaisesRegex(a.Failure, "read the words"):
            a.check_facts("facts: hwcap 0000000000119ffb hwcap2 0000000000000000\n", words)
        with self.assertRaisesRegex(a.Failure, "no facts line"):
            a.check_facts("facts: osxsave 1\n", words)

    def test_the_sve_kernels_run_at_every_length_the_model_stands_for_and_no_other(self) -> None:
        taken = set(range(16, 257, 16))
        every = [16, 32, 48, 64, 128, 256]
        both = output([("popcount_sve", every), ("read_sve", every)])
        self.assertEqual(a.check_vector_lengths(both, "max", usable(A64FX), taken), set(every))
        faults = [
            ("max", output([("popcount_sve", [16, 32, 64])]), taken, "ran at vector lengths"),
            ("a64fx", output([("popcount_sve", [16, 32, 48, 64])]), {16, 32, 64}, "ran at vector lengths"),
            ("max", output([]), taken, "no SVE kernel said"),
        ]
        for model, text, lengths, message in faults:
            with self.subTest(model=model, message=message), self.assertRaisesRegex(a.Failure, message):
                a.check_vector_lengths(text, model, usable(A64FX), lengths)
        with self.assertRaisesRegex(a.Failure, "without SVE"):
            a.check_vector_lengths(output([("popcount_sve", [16])]), "neoverse-n1", usable(NEOVERSE_N1),
                                   set())


class SweepUnderModels(unittest.TestCase):
    def check_list(self, *kernels: Json) -> list[str]:
        return a.check_sweep_list({"kernels": list(kernels)}, usable(NEOVERSE_N1))

    def test_a_list_true_to_the_words_gives_the_runnable_kernels(self) -> None:
        runnable = self.check_list(listed("crc32c_arm_crc", ["CRC32"], True),
                                   listed("popcount_sve", ["SVE"], False, in_cpu=["SVE"]),
                                   listed("popcount_neon", [], True))
        self.assertEqual(runnable, ["crc32c_arm_crc", "popcount_neon"])

    def test_each_fault_in_the_list_is_caught(self) -> None:
        faults = {
            "runs=True where the words say False": listed("popcount_sve", ["SVE"], True),
            "runs=False where the words say True": listed("crc32c_arm_crc", ["CRC32"], False),
            # The right verdict, for no reason, or blamed on an OS state Arm has no word for.
            "HWCAP lacks \\[\\]": listed("popcount_sve", ["SVE"], False),
            "the OS state of \\['SVE'\\]":
                listed("popcount_sve", ["SVE"], False, in_cpu=["SVE"], os_state=["SVE"]),
            "unknown extensions": listed("crc32c_hw", ["SSE4.2"], False),
        }
        for message, kernel in faults.items():
            with self.subTest(message), self.assertRaisesRegex(a.Failure, message):
                self.check_list(listed("crc32c_arm_crc", ["CRC32"], True), kernel)
        with self.assertRaisesRegex(a.Failure, "no kernel runs"):
            self.check_list(listed("popcount_sve", ["SVE"], False, in_cpu=["SVE"]))

    def test_the_formats_name_the_bracket_and_hold_every_cell(self) -> None:
        table = ("timer: cntvct (ISB;MRS CNTVCT_EL0;ISB before, ISB;MRS CNTVCT_EL0 after); bracket 2 ticks\n"
                 "crcpop_crc32c         64      0          1.0\n")
        csv_text = "kernel,op,size\ncrcpop_crc32c,crc32c,64\ncrcpop_crc32c,crc32c,4096\n"
        a.check_formats(table, csv_text, "crcpop_crc32c")
        with self.assertRaisesRegex(a.Failure, "does not name the cntvct bracket"):
            a.check_formats(table.replace("cntvct (ISB", "lfence (LFENCE"), csv_text, "crcpop_crc32c")
        with self.assertRaisesRegex(a.Failure, "no line for crcpop_crc32c"):
            a.check_formats(table.splitlines()[0] + "\n", csv_text, "crcpop_crc32c")
        with self.assertRaisesRegex(a.Failure, "the CSV's cells"):
            a.check_formats(table, csv_text.rsplit("\n", 2)[0] + "\n", "crcpop_crc32c")


# A timed run's context under qemu-aarch64 -cpu max (pinned to 14, two repetitions from seed 7),
# the fields the judge reads.
CONTEXT: Json = {
    "cpu": 14, "tsc_hz": 62500000.0, "cycles_per_tick": 49.6, "adds_per_cycle": 2.39,
    "adds_per_cycle_end": 2.19, "adds_per_cycle_alone": 2, "adds_per_cycle_warn_below": 1.5,
    "timer": "cntvct", "repetitions": 2,
    "interleave": True, "seed": 7, "bracket_ticks": 0.0, "bracket_median_ticks": 0.0, "brackets": 2000,
    "buffer_bytes": 8192, "huge_pages_asked": False, "huge_page_bytes": 0, "warnings": []}
PROBE_WARNING = ("the throughput probe retired 1.20 independent additions per core cycle at the end, well "
                 "below the 2 of a core of its own: the core is shared")
AGGREGATES = ("mean", "median", "stddev", "cv", "min", "max")


def cell_entries(kernel: str, size: int, result: int, orders: list[int]) -> list[Json]:
    """One cell of a run in JSON: an entry per repetition at the places `orders`, then the
    aggregates."""
    name = "%s/%d" % (kernel, size)
    entries: list[Json] = [{"run_name": name, "run_type": "iteration", "repetition_index": i,
                            "run_order": order, "kernel": kernel, "size": size, "result": result}
                           for i, order in enumerate(orders)]
    return entries + [{"run_name": name, "run_type": "aggregate", "aggregate_name": a, "kernel": kernel,
                       "size": size, "result": result} for a in AGGREGATES]


class TimedRunsUnderModels(unittest.TestCase):
    def test_the_context_of_a_timed_run(self) -> None:
        a.check_timed_context(CONTEXT, 14, 7)
        a.check_timed_context(dict(CONTEXT, adds_per_cycle_end=1.2, warnings=[PROBE_WARNING]), 14, 7)
        faults = {
            "timer lfence": dict(CONTEXT, timer="lfence"),
            "0 cycles a tick": dict(CONTEXT, cycles_per_tick=0),
            "pinned to 3": dict(CONTEXT, cpu=3),
            # The fewest ticks of the brackets above their median, and too few brackets.
            "fewest ticks 2 and median 1": dict(CONTEXT, bracket_ticks=2, bracket_median_ticks=1),
            "over 1000 brackets": dict(CONTEXT, brackets=1000),
            # x86's figures for a core of its own, the probe not measured, and a low one unsaid.
            "4 additions a cycle alone, warning under 3.0": dict(CONTEXT, adds_per_cycle_alone=4,
                                                                 adds_per_cycle_warn_below=3.0),
            "gave 0 at start": dict(CONTEXT, adds_per_cycle=0),
            "gave 1.2 at the end and warned \\[\\]": dict(CONTEXT, adds_per_cycle_end=1.2),
            "warned \\['the throughput probe": dict(CONTEXT, warnings=[PROBE_WARNING]),
            "says 2, False, None": dict(CONTEXT, interleave=False, seed=None),
            "huge pages asked True": dict(CONTEXT, huge_pages_asked=True),
        }
        for message, context in faults.items():
            with self.subTest(message), self.assertRaisesRegex(a.Failure, message):
                a.check_timed_context(context, 14, 7)
        without = dict(CONTEXT)
        del without["huge_page_bytes"]
        with self.assertRaisesRegex(a.Failure, "backed None"):
            a.check_timed_context(without, 14, 7)

    def test_repetitions_give_one_entry_each_and_the_aggregates(self) -> None:
        doc = {"benchmarks": cell_entries("crcpop_crc32c", 64, 0x7DA353CD, [2, 0]) +
               cell_entries("crcpop_crc32c", 4096, 0x512BB97D, [1, 3])}
        self.assertEqual(a.check_repetitions(doc, 2), {64: 0x7DA353CD, 4096: 0x512BB97D})
        one_short = cell_entries("crcpop_crc32c", 4096, 0x512BB97D, [1])
        no_max = cell_entries("crcpop_crc32c", 4096, 0x512BB97D, [1, 3])[:-1]
        changing = cell_entries("crcpop_crc32c", 4096, 0x512BB97D, [1, 3])
        changing[1] = dict(changing[1], result=0)
        faults = [
            (one_short, "repetitions \\[0\\]"),
            (no_max, "aggregates \\['mean', 'median', 'stddev', 'cv', 'min'\\]"),
            (changing, "results \\[0, 1361820029\\] differ"),
            (cell_entries("crcpop_crc32c", 4096, 0x512BB97D, [0, 3]),
             "places in the run are \\[0, 0, 2, 3\\]"),
        ]
        for cell, message in faults:
            with self.subTest(message), self.assertRaisesRegex(a.Failure, message):
                first = cell_entries("crcpop_crc32c", 64, 0x7DA353CD, [2, 0])
                a.check_repetitions({"benchmarks": first + cell}, 2)

    def test_a_chain_gives_every_kernel_the_ranges_crc(self) -> None:
        results = {64: 0x7DA353CD, 4096: 0x512BB97D}
        kernels = ["crc32c_arm_crc", "crc32c_arm_fused"]

        def chained(*cells: tuple[str, int, int], mode: str = "chain") -> Json:
            return {"context": {"mode": mode},
                    "benchmarks": [e for k, size, result in cells
                                   for e in cell_entries(k, size, result, [0])]}

        every = [(k, size, result) for k in kernels for size, result in results.items()]
        a.check_chain(chained(*every), kernels, results)
        faults = [
            (chained(*every, mode="batch"), "--mode batch"),
            (chained(*every[:-1]), "gave the cells"),                                    # a cell missing
            (chained(*(every[:-1] + [("crc32c_arm_fused", 4096, 0x1234)])), "gave the cells"),  # a wrong CRC
        ]
        for doc, message in faults:
            with self.subTest(message), self.assertRaisesRegex(a.Failure, message):
                a.check_chain(doc, kernels, results)


if __name__ == "__main__":
    unittest.main()
