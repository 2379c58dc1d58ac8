#!/usr/bin/env python3
"""Checks scripts/unit_models.py, the judge of the unit-test runs under QEMU models, on the
words QEMU 7.2 really gives and on test output that each holds one fault."""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))

import unit_models as u  # noqa: E402

# cpuid_probe's words under qemu-x86_64 -cpu Haswell and -cpu Haswell,-xsave.
HASWELL = ("max 0000000d ext 80000008 leaf1_edx 078bfbfd leaf1_ecx fed83203 leaf7_ebx 000003a9 "
           "leaf7_ecx 00000000 ext1_ecx 00000021 ext1_edx 28100800 ext7_edx 00000000 xcr0 00000007\n")
HASWELL_NO_XSAVE = ("max 0000000d ext 80000008 leaf1_edx 078bfbfd leaf1_ecx f2d83203 leaf7_ebx 000003a9 "
                    "leaf7_ecx 00000000 ext1_ecx 00000021 ext1_edx 28100800 ext7_edx 00000000 xcr0 -\n")

OS_STATE = "the OS has not enabled the register state of AVX2"


def decoded(text):
    words = u.parse_words(text)
    return words, u.decode(words)


def output(*entries):
    """Test output: (kernel, needs, verdict, outcomes of its tests)."""
    lines = []
    for kernel, needs, verdict, outcomes in entries:
        lines.append("kernel %s needs %s: %s" % (kernel, needs, verdict))
        for i, outcome in enumerate(outcomes):
            lines.append("[ %8s ] Popcount/CatalogueKernel.T%d/%s (0 ms)" % (outcome, i, kernel))
    return "\n".join(lines) + "\n"


class Words(unittest.TestCase):
    def test_haswell_models_give_what_they_stand_for(self):
        for model, text in (("Haswell", HASWELL), ("Haswell,-xsave", HASWELL_NO_XSAVE)):
            words, (reported, usable, osxsave) = decoded(text)
            u.check_model(model, reported, usable, osxsave, words)
        _, (reported, usable, osxsave) = decoded(HASWELL_NO_XSAVE)
        self.assertFalse(osxsave)
        self.assertEqual(reported - usable, {"AVX", "AVX2"})

    def test_a_model_that_does_not_give_its_combination_fails(self):
        words, (reported, usable, osxsave) = decoded(HASWELL)
        with self.assertRaisesRegex(u.Failure, "AVX2 not reported-without-OS-state"):
            u.check_model("Haswell,-xsave", reported, usable, osxsave, words)
        with self.assertRaisesRegex(u.Failure, "AVX2 reported"):
            u.check_model("SandyBridge", reported, usable, osxsave, words)


class Outcomes(unittest.TestCase):
    def setUp(self):
        _, (self.reported, self.usable, _) = decoded(HASWELL_NO_XSAVE)

    def check(self, *entries):
        return u.check_tests(output(*entries), self.reported, self.usable)

    def test_avx_kernels_skipped_for_their_os_state_pass(self):
        ran, os_skips, cpu_skips = self.check(
            ("popcount_hw", "POPCNT", "runs", ["OK", "OK"]),
            ("popcount_avx2", "AVX2", "skipped, " + OS_STATE, ["SKIPPED", "SKIPPED"]),
            ("crc32c_vpclmul", "AVX2, VPCLMULQDQ",
             "skipped, CPUID lacks VPCLMULQDQ; " + OS_STATE, ["SKIPPED"]))
        self.assertEqual((ran, os_skips, cpu_skips), (["popcount_hw"], ["popcount_avx2"], ["crc32c_vpclmul"]))

    def test_each_fault_is_caught(self):
        faults = {
            "runs where the model lacks it": ("popcount_avx2", "AVX2", "runs", ["OK"]),
            "said to run but passed no test": ("popcount_hw", "POPCNT", "runs", ["SKIPPED"]),
            "skipped for 'CPUID lacks AVX2'": ("popcount_avx2", "AVX2", "skipped, CPUID lacks AVX2", ["SKIPPED"]),
            "cannot run here yet passed": ("popcount_avx2", "AVX2", "skipped, " + OS_STATE, ["SKIPPED", "OK"]),
            "skipped for 'CPUID lacks POPCNT'": ("popcount_hw", "POPCNT", "skipped, CPUID lacks POPCNT", ["SKIPPED"]),
        }
        for message, entry in faults.items():
            with self.subTest(message), self.assertRaisesRegex(u.Failure, message):
                self.check(entry)
        with self.assertRaisesRegex(u.Failure, "no catalogue entries"):
            u.check_tests("[       OK ] Detect.Agrees (0 ms)\n", self.reported, self.usable)

    def test_facts_are_held_to_the_words(self):
        words, (_, _, osxsave) = decoded(HASWELL_NO_XSAVE)
        u.check_facts("facts: osxsave 0 rdtscp 1 invariant_tsc 0 hypervisor 1\n", words, osxsave)
        with self.assertRaisesRegex(u.Failure, "facts"):
            u.check_facts("facts: osxsave 1 rdtscp 1 invariant_tsc 0 hypervisor 1\n", words, osxsave)

    def test_qemu_warnings_are_left_out_of_standard_error(self):
        err = (b"qemu-x86_64: warning: TCG doesn't support requested feature: CPUID.01H:ECX.fma [bit 12]\n"
               b"real trouble\n")
        self.assertEqual(u.stderr_text(err), "real trouble")


if __name__ == "__main__":
    unittest.main()
