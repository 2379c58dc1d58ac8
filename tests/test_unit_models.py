#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Checks scripts/unit_models.py, the judge of the unit-test and crcpop-sweep runs under QEMU
models, on the words QEMU 7.2 really gives and on output that each holds one fault."""
import unittest
from collections.abc import Mapping

import unit_models as u
from crcpop_tools import cpuid
from crcpop_tools.model_runs import stderr_text
from crcpop_tools.sweep_json import Json
from model_fixtures import gtest_report, listed, unit_run

# cpuid_probe's words under qemu-x86_64 -cpu Haswell and -cpu Haswell,-xsave.
HASWELL = ("max 0000000d ext 80000008 leaf1_edx 078bfbfd leaf1_ecx fed83203 leaf7_ebx 000003a9 "
           "leaf7_ecx 00000000 ext1_ecx 00000021 ext1_edx 28100800 ext7_edx 00000000 xcr0 00000007\n")
HASWELL_NO_XSAVE = ("max 0000000d ext 80000008 leaf1_edx 078bfbfd leaf1_ecx f2d83203 leaf7_ebx 000003a9 "
                    "leaf7_ecx 00000000 ext1_ecx 00000021 ext1_edx 28100800 ext7_edx 00000000 xcr0 -\n")

OS_STATE = "the OS has not enabled the register state of AVX2"


def decoded(text: str) -> tuple[dict[str, int], tuple[set[str], set[str], bool]]:
    words = cpuid.parse_words(text)
    return words, cpuid.decode(words)


class Words(unittest.TestCase):
    def test_haswell_models_give_what_they_stand_for(self) -> None:
        for model, text in (("Haswell", HASWELL), ("Haswell,-xsave", HASWELL_NO_XSAVE)):
            words, (reported, usable, osxsave) = decoded(text)
            u.check_model(model, reported, usable, osxsave, words)
        _, (reported, usable, osxsave) = decoded(HASWELL_NO_XSAVE)
        self.assertFalse(osxsave)
        self.assertEqual(reported - usable, {"AVX", "AVX2"})

    def test_a_model_that_does_not_give_its_combination_fails(self) -> None:
        words, (reported, usable, osxsave) = decoded(HASWELL)
        with self.assertRaisesRegex(u.Failure, "AVX2 not reported-without-OS-state"):
            u.check_model("Haswell,-xsave", reported, usable, osxsave, words)
        with self.assertRaisesRegex(u.Failure, "AVX2 reported"):
            u.check_model("SandyBridge", reported, usable, osxsave, words)


class Outcomes(unittest.TestCase):
    def setUp(self) -> None:
        _, (self.reported, self.usable, _) = decoded(HASWELL_NO_XSAVE)

    def check(self, *entries: tuple[str, str, str, list[str]]) -> tuple[list[str], list[str], list[str]]:
        return u.check_tests(*unit_run(*entries), self.reported, self.usable)

    def test_avx_kernels_skipped_for_their_os_state_pass(self) -> None:
        ran, os_skips, cpu_skips = self.check(
            ("popcount_hw", "POPCNT", "runs", ["OK", "OK"]),
            ("popcount_avx2", "AVX2", "skipped, " + OS_STATE, ["SKIPPED", "SKIPPED"]),
            ("crc32c_vpclmul", "AVX2, VPCLMULQDQ",
             "skipped, CPUID lacks VPCLMULQDQ; " + OS_STATE, ["SKIPPED"]))
        self.assertEqual((ran, os_skips, cpu_skips), (["popcount_hw"], ["popcount_avx2"], ["crc32c_vpclmul"]))

    def test_each_fault_is_caught(self) -> None:
        faults = {
            "runs where the model lacks it": ("popcount_avx2", "AVX2", "runs", ["OK"]),
            "said to run but passed no test": ("popcount_hw", "POPCNT", "runs", ["SKIPPED"]),
            "skipped for 'CPUID lacks AVX2'":
                ("popcount_avx2", "AVX2", "skipped, CPUID lacks AVX2", ["SKIPPED"]),
            "cannot run here yet passed":
                ("popcount_avx2", "AVX2", "skipped, " + OS_STATE, ["SKIPPED", "OK"]),
            "skipped for 'CPUID lacks POPCNT'":
                ("popcount_hw", "POPCNT", "skipped, CPUID lacks POPCNT", ["SKIPPED"]),
        }
        for message, entry in faults.items():
            with self.subTest(message), self.assertRaisesRegex(u.Failure, message):
                self.check(entry)
        with self.assertRaisesRegex(u.Failure, "no catalogue entries"):
            u.check_tests("", gtest_report([("Detect", "Agrees", "OK")]), self.reported, self.usable)

    def test_outcomes_are_the_json_reports(self) -> None:
        # A failed or disabled test of an entry is no pass; a test outside the catalogue's
        # parameterised suites counts for no entry.
        text, _ = unit_run(("popcount_hw", "POPCNT", "runs", []))
        for outcome in ("FAILED", "DISABLED", "SKIPPED"):
            report = gtest_report([("Detect", "popcount_hw", "OK"),
                                   ("Popcount/CatalogueKernel", "T/popcount_hw", outcome)])
            with self.subTest(outcome), self.assertRaisesRegex(u.Failure, "passed no test"):
                u.check_tests(text, report, self.reported, self.usable)

    def test_facts_are_held_to_the_words(self) -> None:
        words, (_, _, osxsave) = decoded(HASWELL_NO_XSAVE)
        u.check_facts("facts: osxsave 0 rdtscp 1 invariant_tsc 0 hypervisor 1\n", words, osxsave)
        with self.assertRaisesRegex(u.Failure, "facts"):
            u.check_facts("facts: osxsave 1 rdtscp 1 invariant_tsc 0 hypervisor 1\n", words, osxsave)

    def test_qemu_warnings_are_left_out_of_standard_error(self) -> None:
        err = (b"qemu-x86_64: warning: TCG doesn't support requested feature: CPUID.01H:ECX.fma [bit 12]\n"
               b"real trouble\n")
        self.assertEqual(stderr_text(err), "real trouble")


class SweepUnderModels(unittest.TestCase):
    """crcpop-sweep's --list and timer, judged against Haswell,-xsave: AVX2 reported, no OS state."""

    def setUp(self) -> None:
        self.words, (self.reported, self.usable, _) = decoded(HASWELL_NO_XSAVE)

    def check_list(self, *kernels: Json) -> list[str]:
        return u.check_sweep_list({"kernels": list(kernels)}, self.reported, self.usable)

    def test_a_list_true_to_the_words_gives_the_runnable_kernels(self) -> None:
        runnable = self.check_list(
            listed("crc32c_hw", ["SSE4.2"], True),
            listed("popcount_avx2_lookup", ["AVX", "AVX2"], False, os_state=["AVX", "AVX2"]),
            listed("crc32c_vpclmul", ["PCLMULQDQ", "AVX", "AVX2", "VPCLMULQDQ"], False,
                   in_cpu=["VPCLMULQDQ"], os_state=["AVX", "AVX2"]),
            listed("popcount_hw", ["POPCNT"], True))
        self.assertEqual(runnable, ["crc32c_hw", "popcount_hw"])

    def test_each_fault_in_the_list_is_caught(self) -> None:
        faults = {
            # An AVX2 kernel said to run where the OS has not enabled its state.
            "runs=True where the words say False": listed("popcount_avx2_lookup", ["AVX", "AVX2"], True),
            "runs=False where the words say True": listed("crc32c_hw", ["SSE4.2"], False),
            # The right verdict for the wrong reason: the OS state blamed on CPUID.
            "CPUID lacks \\['AVX', 'AVX2'\\]":
                listed("popcount_avx2_lookup", ["AVX", "AVX2"], False, in_cpu=["AVX", "AVX2"]),
            "unknown extensions": listed("crc32c_new", ["AVX10"], False),
        }
        for message, kernel in faults.items():
            with self.subTest(message), self.assertRaisesRegex(u.Failure, message):
                self.check_list(listed("popcount_hw", ["POPCNT"], True), kernel)
        with self.assertRaisesRegex(u.Failure, "no kernel runs"):
            self.check_list(listed("crc32c_hw", ["SSE4.2", "VPCLMULQDQ"], False, in_cpu=["VPCLMULQDQ"]))

    def test_without_rdtscp_the_run_says_so_and_uses_lfence(self) -> None:
        said = "crcpop-sweep: warning: this processor has no RDTSCP (CPUID 0x80000001 EDX bit 27)\n"
        warned = {"timer": "lfence", "warnings": ["this processor has no RDTSCP: timing with lfence instead"]}
        u.check_sweep_timer(warned, said, rdtscp=False)
        u.check_sweep_timer({"timer": "rdtscp", "warnings": []}, "", rdtscp=True)
        faults: list[tuple[Mapping[str, object], str, bool]] = [
            ({"timer": "rdtscp", "warnings": []}, "", False),             # RDTSCP where it faults
            ({"timer": "lfence", "warnings": []}, "", False),             # the fallback unsaid
            ({"timer": "lfence", "warnings": warned["warnings"]}, "", False),  # not on standard error
            ({"timer": "lfence", "warnings": []}, "", True),              # fell back for nothing
        ]
        for context, stderr, rdtscp in faults:
            with self.subTest(context=context, rdtscp=rdtscp), self.assertRaises(u.Failure):
                u.check_sweep_timer(dict(context), stderr, rdtscp)

    def test_rdtscp_is_read_from_a_valid_extended_leaf_only(self) -> None:
        self.assertTrue(u.has_rdtscp(self.words))
        self.assertFalse(u.has_rdtscp(dict(self.words, ext1_edx=self.words["ext1_edx"] & ~(1 << 27))))
        self.assertFalse(u.has_rdtscp(dict(self.words, ext=0x0000000D)))


if __name__ == "__main__":
    unittest.main()
