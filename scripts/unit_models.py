#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Runs the unit tests under QEMU processor models and holds each run to the model's CPUID words.

  unit_models.py --build QEMU PROBE TESTS [--build ...] [--sweep QEMU PROBE SWEEP ...] --models MODEL...

For each build and model, concurrently (at most one run per logical processor):
  - PROBE (tests/cpuid_probe) under the model prints the CPUID and XCR0 words; they must give the
    combination the model stands for (MODELS below), decoded by crcpop_tools.cpuid, a reading of
    the bits apart from the C++ decoder's, and each probe instruction must run exactly where those
    words allow it and end with SIGILL elsewhere, so the emulator really refuses what the model
    lacks;
  - TESTS (crcpop_tests) under the model, with the light selection (CRCPOP_TEST_LIGHT=1) and
    without the report's timed tests (LEAVE_OUT), must pass; the facts its decoder found (OSXSAVE,
    RDTSCP, invariant TSC, hypervisor) must be the words' own; its line per catalogue entry must
    say that the entry runs exactly when the model has its extensions and their OS state, naming
    what is missing otherwise; and every entry said to run must have passed tests, every other one
    none (the outcomes read from GoogleTest's JSON report).
  - SWEEP (crcpop-sweep) under the model, its process started there as every one is: --list
    --format json must mark as runnable exactly the kernels whose needs the words allow, and split
    what the others lack between CPUID and OS state as the words do; --verify --sizes 1..64K must
    pass for exactly those kernels; a small timed run must use rdtscp where the words have RDTSCP,
    and otherwise say so and use lfence; a pattern naming a kernel the model cannot run leaves it
    out with a note, and exit status 2 when nothing is left.
QEMU's "TCG doesn't support requested feature" warnings on standard error are ignored.
"""
import argparse
import functools
import os
import re
import time
from collections.abc import Callable, Mapping
from typing import TypedDict

from crcpop_tools.sweep_json import Json

from crcpop_tools import cpuid, model_runs
from crcpop_tools.model_runs import Failure


class Model(TypedDict, total=False):
    usable: set[str]
    reported_only: set[str]
    absent: set[str]
    osxsave: bool
    rdtscp: bool


# What each model stands for: extensions it must have usable, must report without the OS
# state, and must lack; and facts.
MODELS: dict[str, Model] = {
    "Conroe": dict(usable={"SSSE3"}, absent={"SSE4.2", "POPCNT", "PCLMULQDQ", "AVX"}),
    "Westmere": dict(usable={"SSE4.2", "POPCNT", "PCLMULQDQ"}, absent={"AVX"}, rdtscp=False),
    "SandyBridge": dict(usable={"AVX", "PCLMULQDQ"}, absent={"AVX2"}),
    "Haswell": dict(usable={"AVX2", "PCLMULQDQ"}, absent={"VPCLMULQDQ"}),
    "Haswell,-xsave": dict(usable={"PCLMULQDQ"}, reported_only={"AVX", "AVX2"}, osxsave=False),
    "Haswell,-pclmulqdq": dict(usable={"AVX2"}, absent={"PCLMULQDQ", "VPCLMULQDQ"}),
}

# The probe's instructions, and what each needs usable ("osxsave": the OSXSAVE bit).
PROBE_INSTRUCTIONS: tuple[tuple[str, set[str] | str], ...] = (
    ("pclmulqdq", {"PCLMULQDQ"}), ("vaddps", {"AVX"}), ("vpshufb", {"AVX2"}),
    ("vpclmulqdq", {"AVX2", "VPCLMULQDQ"}), ("xgetbv", "osxsave"))

# The report's own tests time every row at every size: under emulation a cell can pass
# 99,999,999 cycles and overflow its column. report.py's model runs hold the report there.
LEAVE_OUT = "-FeatureBits/Report.*"


def check_model(model: str, reported: set[str], usable: set[str], osxsave: bool,
                words: Mapping[str, int]) -> None:
    want = MODELS.get(model.split(":")[0])
    if want is None:
        return
    problems = []
    for name in sorted(want.get("usable", set()) - usable):
        problems.append("%s not usable" % name)
    for name in sorted(want.get("reported_only", set())):
        if name not in reported or name in usable:
            problems.append("%s not reported-without-OS-state" % name)
    for name in sorted(want.get("absent", set()) & reported):
        problems.append("%s reported" % name)
    if "osxsave" in want and osxsave != want["osxsave"]:
        problems.append("OSXSAVE %s" % ("set" if osxsave else "clear"))
    if "rdtscp" in want and bool(words["ext1_edx"] >> 27 & 1) != want["rdtscp"]:
        problems.append("RDTSCP %s" % ("reported" if want["rdtscp"] is False else "missing"))
    if problems:
        raise Failure("the model's CPUID words do not give what it stands for: " + ", ".join(problems))


def probe_instructions(prefix: list[str], probe: str, usable: set[str], osxsave: bool) -> None:
    model_runs.probe_instructions(prefix, probe, [
        (name, osxsave if isinstance(needs, str) else needs <= usable) for name, needs in PROBE_INSTRUCTIONS])


def expected_missing(needs: list[str], reported: set[str], usable: set[str]) -> str:
    parts = []
    cpu = [n for n in needs if n not in reported]
    os_state = [n for n in needs if n in reported and n not in usable]
    if cpu:
        parts.append("CPUID lacks " + ", ".join(cpu))
    if os_state:
        parts.append("the OS has not enabled the register state of " + ", ".join(os_state))
    return "; ".join(parts)


def check_facts(output: str, words: Mapping[str, int], osxsave: bool) -> None:
    """The facts the tests' decoder printed must be those of the probe's words."""
    m = re.search(r"^facts: osxsave (\d) rdtscp (\d) invariant_tsc (\d) hypervisor (\d)$", output, re.M)
    if not m:
        raise Failure("the tests printed no facts line")
    ext = words["ext"] if words["ext"] >> 16 == 0x8000 else 0
    want = (int(osxsave), int(has_rdtscp(words)), int(ext >= 0x80000007 and words["ext7_edx"] >> 8 & 1),
            words["leaf1_ecx"] >> 31 & 1)
    got = tuple(int(g) for g in m.groups())
    if got != want:
        raise Failure("the decoder gives facts %s where the words give %s" % (got, want))


def check_tests(output: str, report: Json, reported: set[str], usable: set[str]
                ) -> tuple[list[str], list[str], list[str]]:
    """(entries run, entries skipped for missing OS state, entries skipped for a missing bit)."""
    ran, left = model_runs.check_tests(output, report, cpuid.BITS,
                                       lambda needs: expected_missing(needs, reported, usable))
    os_skips = [kernel for kernel, reason in left if "CPUID lacks" not in reason]
    cpu_skips = [kernel for kernel, reason in left if "CPUID lacks" in reason]
    return ran, os_skips, cpu_skips


def model_words(prefix: list[str], probe: str, model: str
                ) -> tuple[dict[str, int], set[str], set[str], bool]:
    """The model's words, held to what it stands for: (words, reported, usable, osxsave)."""
    words = model_runs.probe_words(prefix, probe, cpuid.parse_words)
    reported, usable, osxsave = cpuid.decode(words)
    check_model(model, reported, usable, osxsave, words)
    return words, reported, usable, osxsave


def has_rdtscp(words: Mapping[str, int]) -> bool:
    ext = words["ext"] if words["ext"] >> 16 == 0x8000 else 0
    return bool(ext >= 0x80000001 and words["ext1_edx"] >> 27 & 1)


def one_run(qemu: str, probe: str, tests: str, model: str) -> str:
    start = time.monotonic()
    prefix = [qemu, "-cpu", model]
    words, reported, usable, osxsave = model_words(prefix, probe, model)
    probe_instructions(prefix, probe, usable, osxsave)
    env = dict(os.environ, CRCPOP_TEST_LIGHT="1")
    out, report = model_runs.gtest_run(prefix, tests, ["--gtest_filter=" + LEAVE_OUT], env=env)
    check_facts(out, words, osxsave)
    ran, os_skips, cpu_skips = check_tests(out, report, reported, usable)
    # On a model with the AVX bits but not their state, say so by name: no AVX code ran.
    avx = [name for name in sorted(reported & (cpuid.YMM_STATE | cpuid.ZMM_STATE)) if name not in usable]
    note = ""
    if avx:
        note = "; no OS state for %s: %s" % (
            ", ".join(avx), ", ".join(os_skips) if os_skips else "no kernel in the catalogue needs it")
    shown = " ".join(sorted(usable - {"SSE2", "SSE3", "SSSE3", "SSE4.1"})) or "-"
    return ("%-34s %-48s %2d run, %2d skipped (%d for OS state)%s; %.0f s"
            % ("%s -cpu %s" % (os.path.basename(qemu), model), shown, len(ran),
               len(os_skips) + len(cpu_skips), len(os_skips), note, time.monotonic() - start))


def check_sweep_list(catalogue: Json, reported: set[str], usable: set[str]) -> list[str]:
    """The kernels crcpop-sweep --list --format json says run, in catalogue order; each entry's
    verdict and what it lacks must be the words' own: CPUID's bits or the OS's register state."""
    return model_runs.check_sweep_list(catalogue, cpuid.BITS,
                                       lambda needs: (needs - reported, (needs & reported) - usable), "CPUID")


def check_sweep_timer(context: Json, stderr: str, rdtscp: bool) -> None:
    """A timed run uses rdtscp where the processor has it; elsewhere it says so and uses lfence."""
    if rdtscp:
        if context["timer"] != "rdtscp":
            raise Failure("timer %s on a processor with RDTSCP" % context["timer"])
    elif context["timer"] != "lfence" or "no RDTSCP" not in stderr or \
            not any("no RDTSCP" in w for w in context["warnings"]):
        raise Failure("without RDTSCP a run must say so and use lfence; it used %s and said %r"
                      % (context["timer"], stderr))


def sweep_run(qemu: str, probe: str, program: str, model: str) -> str:
    start = time.monotonic()
    prefix = [qemu, "-cpu", model]
    words, reported, usable, _ = model_words(prefix, probe, model)

    sweep = model_runs.Sweep(prefix, program)
    catalogue = sweep.json("--list")[0]
    runnable = check_sweep_list(catalogue, reported, usable)
    sweep.check_verify(runnable)

    doc, err = sweep.json("--kernels", runnable[0], "--sizes", "64", "--samples", "3")
    context = doc["context"]
    check_sweep_timer(context, err, has_rdtscp(words))

    others = [k["id"] for k in catalogue["kernels"] if k["id"] not in runnable]
    if others:
        sweep.check_left_out(others[0], runnable[0])
    return ("%-34s crcpop-sweep: %2d of %2d kernels listed runnable and verified, timer %s; %.0f s"
            % ("%s -cpu %s" % (os.path.basename(qemu), model), len(runnable), len(catalogue["kernels"]),
               context["timer"] + ("" if has_rdtscp(words) else " (no RDTSCP, said so)"),
               time.monotonic() - start))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", nargs=3, action="append", default=[], metavar=("QEMU", "PROBE", "TESTS"))
    parser.add_argument("--sweep", nargs=3, action="append", default=[], metavar=("QEMU", "PROBE", "SWEEP"))
    parser.add_argument("--models", nargs="+", required=True)
    args = parser.parse_args()
    if not args.build and not args.sweep:
        parser.error("nothing to run: give --build or --sweep")
    Job = Callable[[str, str, str, str], str]
    jobs: list[tuple[Job, list[str], str]] = [(one_run, b, m) for b in args.build for m in args.models]
    jobs += [(sweep_run, b, m) for b in args.sweep for m in args.models]

    def describe(i: int) -> str:
        _, (qemu, _, program), model = jobs[i]
        return "%s -cpu %s, %s" % (qemu, model, os.path.basename(program))

    model_runs.run_jobs([functools.partial(job, *b, m) for job, b, m in jobs], describe)


if __name__ == "__main__":
    main()
