#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Runs the 64-bit Arm build's unit tests and crcpop-sweep under QEMU processor models and holds
each run to the model's HWCAP words.

  arm_models.py --qemu "qemu-aarch64 -L /usr/aarch64-linux-gnu" --build BUILD_DIR --models MODEL...

For each model, concurrently (at most one run per logical processor), with every program
started under qemu-aarch64 -cpu MODEL:
  - tests/hwcap_probe prints the HWCAP words; decoded by crcpop_tools.hwcap, a reading of the bits
    apart from the C++ decoder's, they must give what the model stands for (MODELS below), and
    each probe instruction (CRC32CX, PMULL, EOR3, SVE's CNTB, SVE2's EOR3) must run exactly where
    the words allow it and end with SIGILL elsewhere, so the emulator really refuses what the
    model lacks;
  - tests/crcpop_tests, with the light selection (CRCPOP_TEST_LIGHT=1), must pass; its facts line
    must carry the probe's words; its line per catalogue entry must say that the entry runs
    exactly when the words have its extensions, naming what HWCAP lacks otherwise; every entry
    said to run must have passed tests and every other none (as GoogleTest's JSON report has
    the outcomes); and the SVE kernels must have run
    only at vector lengths the model takes (the probe's `vls`), among them every one it stands
    for (under `max` 16, 48, 64 and 256 bytes);
  - src/sweep/crcpop-sweep: --list --format json must mark as runnable exactly the kernels whose
    needs the words allow, with what the others lack; --verify --sizes 1..64K must pass for
    exactly those; a small timed run in JSON, pinned with --cpu, of two interleaved repetitions
    from a fixed seed, must time with cntvct on that processor, with the counter's rate, core
    cycles per tick, the bracket's fewest and median ticks and the throughput probe measured
    (warned of exactly when under its threshold), and give per cell one entry per repetition,
    each measurement once in a shuffled order, and the aggregates over them; --mode chain over
    every runnable kernel with a register form must give each cell the range's CRC-32C as the
    timed run gave it, and a kernel without one must be refused; an x86 timer must be refused
    naming the Arm one, and a kernel the model cannot run named with one it can must be left
    out with a note (alone, refused).
With --unit-model (one model), also tests/crcpop_library_tests and tests/crcpop_sweep_tests under
it, and crcpop-sweep's table and CSV formats; the library test that walks a 4 GiB range is left
out (about 90 s under emulation; its size classes are tested apart, and the native builds run it).
"""
import argparse
import csv
import functools
import io
import os
import re
import shlex
import time
from collections.abc import Callable, Mapping
from typing import TypedDict

from crcpop_tools.sweep_json import Json

from crcpop_tools import hwcap, model_runs
from crcpop_tools.model_runs import Failure, run
from crcpop_tools.proc import exit_text


class Model(TypedDict, total=False):
    usable: set[str]
    absent: set[str]
    vls: set[int]


# What each model stands for: extensions it must have and must lack, and the SVE vector
# lengths (bytes) that must be among those it takes.
MODELS: dict[str, Model] = {
    "cortex-a53": dict(usable={"ASIMD", "CRC32", "PMULL"}, absent={"SHA3", "SVE", "SVE2"}),
    "cortex-a72": dict(usable={"ASIMD", "CRC32", "PMULL"}, absent={"SHA3", "SVE", "SVE2"}),
    "neoverse-n1": dict(usable={"ASIMD", "CRC32", "PMULL"}, absent={"SHA3", "SVE", "SVE2"}),
    "a64fx": dict(usable={"ASIMD", "CRC32", "PMULL", "SVE"}, absent={"SHA3", "SVE2"}, vls={16, 32, 64}),
    "max": dict(usable={"ASIMD", "CRC32", "PMULL", "SHA3", "SVE", "SVE2"}, vls={16, 48, 64, 256}),
    "max,sve=off": dict(usable={"ASIMD", "CRC32", "PMULL", "SHA3"}, absent={"SVE", "SVE2"}),
}

# The probe's instructions, and what each needs.
PROBE_INSTRUCTIONS = (("crc32cx", {"CRC32"}), ("pmull", {"PMULL"}), ("eor3", {"SHA3"}), ("cntb", {"SVE"}),
                      ("sve2_eor3", {"SVE2"}))

# Under emulation a 4 GiB range takes about 90 s; SizeClass tests the paths' choice apart.
LIBRARY_LEAVE_OUT = "-LibraryLarge.*"


def check_model(model: str, usable: set[str]) -> None:
    want = MODELS.get(model)
    if want is None:
        return
    problems = ["%s missing" % n for n in sorted(want.get("usable", set()) - usable)]
    problems += ["%s reported" % n for n in sorted(want.get("absent", set()) & usable)]
    if problems:
        raise Failure("the model's HWCAP words do not give what it stands for: " + ", ".join(problems))


def check_vls(model: str, taken: set[int]) -> None:
    """The vector lengths a model takes must hold those it stands for."""
    want = MODELS.get(model, Model()).get("vls", set())
    if want - taken:
        raise Failure("vector lengths %s not taken (the model takes %s)"
                      % (sorted(want - taken), sorted(taken)))


def probe_instructions(prefix: list[str], probe: str, usable: set[str]) -> None:
    model_runs.probe_instructions(prefix, probe,
                                  [(name, needs <= usable) for name, needs in PROBE_INSTRUCTIONS])


def model_words(prefix: list[str], probe: str, model: str) -> tuple[dict[str, int], set[str], set[int]]:
    """(words, usable, the SVE vector lengths taken) under the model, held to what it stands for."""
    words = model_runs.probe_words(prefix, probe, hwcap.parse_words)
    usable = hwcap.decode(words)
    check_model(model, usable)
    code, out, err = run(prefix + [probe, "vls"])
    if code != 0:
        raise Failure("the probe's vls exited with %s: %s" % (exit_text(code), err))
    taken = {int(v) for v in out.split()}
    if ("SVE" in usable) != bool(taken):
        raise Failure("SVE %s in HWCAP, yet vector lengths %s taken"
                      % ("set" if "SVE" in usable else "clear", sorted(taken)))
    check_vls(model, taken)
    return words, usable, taken


VL_LINE = re.compile(r"^(\S+) ran at vector lengths \(bytes\):((?: \d+)*)$", re.M)


def expected_missing(needs: list[str], usable: set[str]) -> str:
    lacking = [n for n in needs if n not in usable]
    return "HWCAP lacks " + ", ".join(lacking) if lacking else ""


def check_facts(output: str, words: Mapping[str, int]) -> None:
    m = re.search(r"^facts: hwcap ([0-9a-f]{16}) hwcap2 ([0-9a-f]{16})$", output, re.M)
    if not m:
        raise Failure("the tests printed no facts line")
    got = {"hwcap": int(m.group(1), 16), "hwcap2": int(m.group(2), 16)}
    if got != words:
        raise Failure("the tests read the words %s where the probe read %s" % (got, words))


def check_tests(output: str, report: Json, usable: set[str]) -> tuple[list[str], list[str]]:
    """(entries run, entries skipped)."""
    ran, left = model_runs.check_tests(output, report, hwcap.BITS,
                                       lambda needs: expected_missing(needs, usable))
    return ran, [kernel for kernel, _ in left]


def check_vector_lengths(output: str, model: str, usable: set[str], taken: set[int]) -> set[int]:
    """The vector lengths the SVE kernels ran at: only lengths the model takes, and every one it
    stands for; none without SVE."""
    lines = VL_LINE.findall(output)
    if "SVE" not in usable:
        if lines:
            raise Failure("SVE kernels ran at vector lengths without SVE: %s" % lines)
        return set()
    if not lines:
        raise Failure("no SVE kernel said at which vector lengths it ran")
    want = MODELS.get(model, Model()).get("vls", set())
    ran_by_all: set[int] | None = None
    for kernel, lengths in lines:
        ran = {int(v) for v in lengths.split()}
        if ran - taken or want - ran or not ran:
            raise Failure("%s ran at vector lengths %s; the model takes %s and stands for %s"
                          % (kernel, sorted(ran), sorted(taken), sorted(want)))
        ran_by_all = ran if ran_by_all is None else ran_by_all & ran
    assert ran_by_all is not None  # lines is not empty
    return ran_by_all


def unit_run(prefix: list[str], build: str, model: str, unit_model: bool) -> str:
    start = time.monotonic()
    probe = os.path.join(build, "tests", "hwcap_probe")
    words, usable, taken = model_words(prefix, probe, model)
    probe_instructions(prefix, probe, usable)
    env = dict(os.environ, CRCPOP_TEST_LIGHT="1")
    out, report = model_runs.gtest_run(prefix, os.path.join(build, "tests", "crcpop_tests"), env=env)
    check_facts(out, words)
    ran, left = check_tests(out, report, usable)
    lengths = check_vector_lengths(out, model, usable, taken)
    extra = ""
    if unit_model:
        programs: tuple[tuple[str, list[str]], ...] = (
            ("crcpop_library_tests", ["--gtest_filter=" + LIBRARY_LEAVE_OUT]), ("crcpop_sweep_tests", []))
        for program, args in programs:
            _, report = model_runs.gtest_run(prefix, os.path.join(build, "tests", program), args, env=env,
                                             what=program)
            extra += ", %s %d passed" % (program, model_runs.passed_count(report))
    shown = " ".join(sorted(usable - {"ASIMD"})) or "-"
    vls = " at vector lengths " + ",".join(str(v) for v in sorted(lengths)) if lengths else ""
    return ("%-26s %-28s %2d run, %2d skipped%s%s; %.0f s"
            % ("-cpu " + model, shown, len(ran), len(left), vls, extra, time.monotonic() - start))


def check_sweep_list(catalogue: Json, usable: set[str]) -> list[str]:
    """The kernels crcpop-sweep --list --format json says run, in catalogue order; each entry's
    verdict and what HWCAP lacks must be the words' own (Arm has no OS state to lack)."""
    return model_runs.check_sweep_list(catalogue, hwcap.BITS, lambda needs: (needs - usable, set()), "HWCAP")


def check_formats(table: str, csv_text: str, kernel: str) -> None:
    """The table and the CSV of one small timed run: the bracket named, one CSV line per cell."""
    if "timer: cntvct (ISB;MRS CNTVCT_EL0;ISB before, ISB;MRS CNTVCT_EL0 after)" not in table:
        raise Failure("the table does not name the cntvct bracket: %r" % table[:600])
    if not re.search(r"^%s +64 +0 " % re.escape(kernel), table, re.M):
        raise Failure("the table has no line for %s at 64 bytes" % kernel)
    rows = list(csv.DictReader(io.StringIO(csv_text)))
    if [(r.get("kernel"), r.get("size")) for r in rows] != [(kernel, "64"), (kernel, "4096")]:
        raise Failure("the CSV's cells are %s" % [(r.get("kernel"), r.get("size")) for r in rows])


def check_timed_context(context: Json, cpu: int, seed: int) -> None:
    """The context of a timed run: the cntvct bracket on the processor asked for, with the
    counter's rate, core cycles per tick, the bracket's fewest and median ticks and the throughput
    probe at start and end, warned of exactly when under its threshold; the repetitions
    interleaved from the seed given."""
    if context["timer"] != "cntvct" or context["tsc_hz"] <= 0 or context["cycles_per_tick"] <= 0:
        raise Failure("a timed run used timer %s at %s Hz, %s cycles a tick"
                      % (context["timer"], context["tsc_hz"], context["cycles_per_tick"]))
    if context["cpu"] != cpu:
        raise Failure("a run asked to pin to logical processor %d says it pinned to %s"
                      % (cpu, context["cpu"]))
    if not 0 <= context["bracket_ticks"] <= context["bracket_median_ticks"] or context["brackets"] != 2000:
        raise Failure("the bracket's fewest ticks %s and median %s over %s brackets"
                      % (context["bracket_ticks"], context["bracket_median_ticks"], context["brackets"]))
    below = context["adds_per_cycle_warn_below"]
    if (context["adds_per_cycle_alone"], below) != (2, 1.5):
        raise Failure("the throughput probe holds Arm's cores to %s additions a cycle alone, warning under %s"
                      % (context["adds_per_cycle_alone"], below))
    for key, when in (("adds_per_cycle", "at start"), ("adds_per_cycle_end", "at the end")):
        warned = [w for w in context["warnings"] if w.startswith("the throughput probe") and when in w]
        if not context[key] > 0 or len(warned) != (1 if context[key] < below else 0):
            raise Failure("the throughput probe gave %s %s and warned %s" % (context[key], when, warned))
    if (context["repetitions"], context["interleave"], context.get("seed")) != (2, True, seed):
        raise Failure("a run of 2 repetitions interleaved from seed %d says %s, %s, %s"
                      % (seed, context["repetitions"], context["interleave"], context.get("seed")))
    if context["buffer_bytes"] <= 0 or context["huge_pages_asked"] or "huge_page_bytes" not in context:
        raise Failure("the buffer of %s bytes says huge pages asked %s, backed %s"
                      % (context["buffer_bytes"], context["huge_pages_asked"],
                         context.get("huge_page_bytes")))


def check_repetitions(doc: Json, repetitions: int) -> dict[int, int]:
    """Per cell one entry per repetition and the aggregates over them, every measurement once in
    the run's order. Returns {size: the cell's result}."""
    results: dict[int, int] = {}
    orders: list[int] = []
    cells: dict[str, list[Json]] = {}
    for b in doc["benchmarks"]:
        cells.setdefault(b["run_name"], []).append(b)
    for name, entries in cells.items():
        iterations = [e for e in entries if e["run_type"] == "iteration"]
        aggregates = [e["aggregate_name"] for e in entries if e["run_type"] == "aggregate"]
        if [e["repetition_index"] for e in iterations] != list(range(repetitions)) or \
                aggregates != ["mean", "median", "stddev", "cv", "min", "max"]:
            raise Failure("%s: repetitions %s and aggregates %s"
                          % (name, [e["repetition_index"] for e in iterations], aggregates))
        if len({e["result"] for e in entries}) != 1:
            raise Failure("%s: results %s differ" % (name, sorted({e["result"] for e in entries})))
        orders += [e["run_order"] for e in iterations]
        results[int(entries[0]["size"])] = entries[0]["result"]
    if sorted(orders) != list(range(repetitions * len(cells))):
        raise Failure("the measurements' places in the run are %s" % sorted(orders))
    return results


def check_chain(doc: Json, kernels: list[str], results: dict[int, int]) -> None:
    """Every chained kernel at every size, each cell the range's CRC-32C as the timed run gave it."""
    cells = sorted({(b["kernel"], int(b["size"]), b["result"]) for b in doc["benchmarks"]})
    want = sorted((k, size, result) for k in kernels for size, result in results.items())
    if doc["context"]["mode"] != "chain" or cells != want:
        raise Failure("--mode %s gave the cells %s, not %s" % (doc["context"]["mode"], cells, want))


def sweep_run(prefix: list[str], build: str, model: str, unit_model: bool) -> str:
    start = time.monotonic()
    _, usable, _ = model_words(prefix, os.path.join(build, "tests", "hwcap_probe"), model)
    sweep = model_runs.Sweep(prefix, os.path.join(build, "src", "sweep", "crcpop-sweep"))
    catalogue = sweep.json("--list")[0]
    runnable = check_sweep_list(catalogue, usable)
    sweep.check_verify(runnable)

    # Timed runs are of the library's own entry, which every model runs, pinned to the last
    # logical processor this process may use (qemu-user passes the affinity on to the host's).
    cpu, seed = max(os.sched_getaffinity(0)), 7
    timed = ["--kernels", "crcpop_crc32c", "--sizes", "64,4K", "--samples", "3", "--budget", "0.05",
             "--cpu", str(cpu), "--repetitions", "2", "--interleave", "--seed", str(seed)]
    doc, _ = sweep.json(*timed)
    check_timed_context(doc["context"], cpu, seed)
    results = check_repetitions(doc, 2)
    if sorted(results) != [64, 4096]:
        raise Failure("the timed run's cells are at sizes %s" % sorted(results))
    if unit_model:
        check_formats(sweep.output(*timed)[0], sweep.output(*timed, "--format", "csv")[0], "crcpop_crc32c")

    # Chains of every runnable kernel with a register form; a population count has none.
    chained = [k["id"] for k in catalogue["kernels"] if k["id"] in runnable and k["register_form"]]
    doc, _ = sweep.json("--mode", "chain", "--kernels", ",".join(chained), "--sizes", "64,4K",
                        "--samples", "2", "--budget", "0.02", "--cpu", str(cpu))
    check_chain(doc, chained, results)
    _, err = sweep.output("--mode", "chain", "--kernels", "popcount_neon", "--sizes", "64", status=2)
    if "has no register form to chain" not in err:
        raise Failure("--mode chain of popcount_neon was refused, but not for its register form: %r" % err)

    _, err = sweep.output("--list", "--timer", "rdtscp", status=2)
    if "an x86 counter bracket; this 64-bit Arm build times with cntvct" not in err:
        raise Failure("--timer rdtscp was refused, but not as x86's: %r" % err)

    others = [k for k in ("popcount_sve", "crc32c_arm_pmull_eor3") if k not in runnable]
    if others:
        sweep.check_left_out(others[0], runnable[0], "HWCAP lacks")
    return ("%-26s crcpop-sweep: %2d kernels listed runnable and verified, timer cntvct, %d chained%s; %.0f s"
            % ("-cpu " + model, len(runnable), len(chained), ", all formats" if unit_model else "",
               time.monotonic() - start))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--qemu", required=True, help="the emulator and its options, without -cpu")
    parser.add_argument("--build", required=True, help="the Arm build's folder")
    parser.add_argument("--models", nargs="+", required=True)
    parser.add_argument("--unit-model",
                        help="the model the library and sweep tests and every format run under")
    args = parser.parse_args()
    Job = Callable[[list[str], str, str, bool], str]
    jobs: list[tuple[Job, str]] = [(job, m) for m in args.models for job in (unit_run, sweep_run)]
    model_runs.run_jobs(
        [functools.partial(job, shlex.split(args.qemu) + ["-cpu", m], args.build, m, m == args.unit_model)
         for job, m in jobs],
        lambda i: "-cpu %s, %s" % (jobs[i][1], "tests" if jobs[i][0] is unit_run else "crcpop-sweep"))


if __name__ == "__main__":
    main()
