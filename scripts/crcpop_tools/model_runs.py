# SPDX-License-Identifier: BSD-3-Clause
"""What the judges of runs under QEMU's processor models share (scripts/unit_models.py for x86,
scripts/arm_models.py for 64-bit Arm): running a program under a model, holding the unit tests'
per-entry lines (with their tests' outcomes from GoogleTest's JSON report) and crcpop-sweep's
--list, --verify and left-out kernels to what the model's words allow, and running the jobs side
by side.

Each judge brings its instruction set's reading of the words: which extension names exist
(`known`), and for a kernel's needs what is missing and where (the processor's feature words,
named `source`: "CPUID" or "HWCAP"; or, on x86, the OS's register state).
"""
import concurrent.futures
import json
import os
import re
import sys
import tempfile
import time
from collections.abc import Callable, Iterable, Iterator, Mapping, Sequence

from crcpop_tools import proc
from crcpop_tools.proc import exit_text
from crcpop_tools.sweep_json import Json


class Failure(Exception):
    pass


TCG_WARNING = re.compile(r"^qemu-\S+: warning: TCG doesn't support requested feature")


def stderr_text(data: bytes) -> str:
    """Standard error without QEMU's warnings about features its translator cannot give."""
    lines = data.decode(errors="replace").splitlines()
    return "\n".join(line for line in lines if not TCG_WARNING.match(line))


def run(cmd: Sequence[str], env: Mapping[str, str] | None = None,
        timeout: float = 1800) -> tuple[int, str, str]:
    """(exit status, standard output, standard error without QEMU's TCG warnings)."""
    try:
        done = proc.run(cmd, env=env, timeout=timeout)
    except proc.RunFailed as e:
        raise Failure(str(e)) from None
    return done.returncode, done.stdout.decode(errors="replace"), stderr_text(done.stderr)


def probe_words(prefix: list[str], probe: str, parse: Callable[[str], dict[str, int]]) -> dict[str, int]:
    """The words the probe's `words` line gives under the model, read by parse (cpuid or hwcap's
    parse_words)."""
    code, out, err = run(prefix + [probe, "words"])
    if code != 0:
        raise Failure("the probe exited with %s: %s" % (exit_text(code), err))
    try:
        return parse(out)
    except ValueError as e:
        raise Failure(str(e)) from None


def probe_instructions(prefix: list[str], probe: str,
                       instructions: Iterable[tuple[str, bool]]) -> None:
    """Each (name, allowed) instruction of the probe must run where allowed and end with SIGILL
    elsewhere, so that the emulator really refuses what the model lacks."""
    for name, allowed in instructions:
        code, _, err = run(prefix + [probe, name], timeout=600)
        if allowed and code != 0:
            raise Failure("%s failed with %s where the words allow it: %s" % (name, exit_text(code), err))
        if not allowed and code not in (-4, 128 + 4):
            raise Failure("%s ended with %s where the words forbid it, not with SIGILL"
                          % (name, exit_text(code)))


def outcomes(report: Json) -> Iterator[tuple[str, str]]:
    """(Suite.Test, OK, SKIPPED, FAILED or DISABLED) of each test in GoogleTest's JSON report, in
    its order. A test the filter left out is not in the report."""
    for suite in report["testsuites"]:
        for test in suite["testsuite"]:
            name = "%s.%s" % (suite["name"], test["name"])
            if test.get("status") == "NOTRUN":
                yield name, "DISABLED"
            elif test.get("failures"):
                yield name, "FAILED"
            elif test.get("result") == "SKIPPED":
                yield name, "SKIPPED"
            else:
                yield name, "OK"


def read_report(path: str) -> Json | None:
    """GoogleTest's JSON report at path, or None where the program wrote none (it crashed) or
    left it unfinished."""
    try:
        with open(path, encoding="utf-8") as f:
            report = json.load(f)
    except (OSError, ValueError):
        return None
    return report if isinstance(report, dict) and isinstance(report.get("testsuites"), list) else None


def gtest_run(prefix: list[str], program: str, args: Sequence[str] = (), env: Mapping[str, str] | None = None,
              what: str = "the tests") -> tuple[str, Json]:
    """A GoogleTest program's standard output and its JSON report (--gtest_output=json), which
    states each test's outcome in a form its text does not promise; a failure names the failed
    tests."""
    with tempfile.TemporaryDirectory(prefix="crcpop-gtest-") as tmp:
        path = os.path.join(tmp, "report.json")
        code, out, err = run(prefix + [program, "--gtest_output=json:" + path] + list(args), env=env)
        report = read_report(path)
    if code != 0:
        failed = [name for name, outcome in outcomes(report) if outcome == "FAILED"] if report else []
        raise Failure("%s exited with %s: %s %s"
                      % (what, exit_text(code), " ".join(failed[:10]), err[-2000:] or out[-2000:]))
    if report is None:
        raise Failure("%s exited with status 0 but wrote no JSON report" % what)
    return out, report


def passed_count(report: Json) -> int:
    """How many tests of the report passed."""
    return sum(1 for _, outcome in outcomes(report) if outcome == "OK")


ENTRY_LINE = re.compile(r"^kernel (\S+) needs (.+?): (runs|skipped, (.*))$", re.M)
# A catalogue entry's test is a parameterised one whose name ends in /ENTRY.
ENTRY_TEST = re.compile(r"\S+/(\w+)")


def check_tests(output: str, report: Json, known: Iterable[str], missing: Callable[[list[str]], str]
                ) -> tuple[list[str], list[tuple[str, str]]]:
    """The unit tests' line per catalogue entry (in their output) against the words: an entry
    runs exactly when missing(needs) is "" and then passed tests, and is skipped otherwise for
    that very reason with no test passed (the outcomes are the JSON report's). Returns
    (entries run, [(entry skipped, its reason)])."""
    entries = ENTRY_LINE.findall(output)
    if not entries:
        raise Failure("the tests printed no catalogue entries")
    passed: dict[str, int] = {}
    skipped: dict[str, int] = {}
    for name, outcome in outcomes(report):
        m = ENTRY_TEST.fullmatch(name)
        if not m:
            continue
        if outcome == "OK":
            passed[m.group(1)] = passed.get(m.group(1), 0) + 1
        elif outcome == "SKIPPED":
            skipped[m.group(1)] = skipped.get(m.group(1), 0) + 1
    names = set(known)
    ran: list[str] = []
    left: list[tuple[str, str]] = []
    problems: list[str] = []
    for kernel, needs_text, verdict, reason in entries:
        needs = [] if needs_text == "nothing" else needs_text.split(", ")
        unknown = [n for n in needs if n not in names]
        if unknown:
            raise Failure("%s needs unknown extensions %s" % (kernel, unknown))
        want = missing(needs)
        if verdict == "runs":
            if want:
                problems.append("%s runs where the model lacks it (%s)" % (kernel, want))
            elif not passed.get(kernel):
                problems.append("%s is said to run but passed no test" % kernel)
            ran.append(kernel)
        else:
            if reason != want:
                problems.append("%s skipped for %r where the model's words give %r"
                                % (kernel, reason, want or "nothing missing"))
            elif passed.get(kernel):
                problems.append("%s cannot run here yet passed %d tests" % (kernel, passed[kernel]))
            elif not skipped.get(kernel):
                problems.append("%s has no skipped tests" % kernel)
            left.append((kernel, reason))
    if problems:
        raise Failure("; ".join(problems))
    return ran, left


def check_sweep_list(catalogue: Json, known: Iterable[str],
                     lacks: Callable[[set[str]], tuple[set[str], set[str]]], source: str) -> list[str]:
    """The kernels crcpop-sweep --list --format json says run, in catalogue order; each entry's
    verdict and what it lacks must be the words' own. lacks(needs) gives (what the processor's
    words lack, what the OS has not enabled the state of), as sets."""
    runnable: list[str] = []
    problems: list[str] = []
    names = set(known)
    for k in catalogue["kernels"]:
        needs = set(k["needs"])
        unknown = needs - names
        if unknown:
            raise Failure("%s needs unknown extensions %s" % (k["id"], sorted(unknown)))
        in_cpu, os_state = lacks(needs)
        want = not in_cpu and not os_state
        if k["runs"] != want:
            problems.append("%s: --list says runs=%s where the words say %s (needs %s)"
                            % (k["id"], k["runs"], want, ", ".join(k["needs"]) or "nothing"))
        elif set(k["missing_in_cpu"]) != in_cpu or set(k["missing_os_state"]) != os_state:
            problems.append("%s: --list says %s lacks %s and the OS state of %s; the words say %s and %s"
                            % (k["id"], source, k["missing_in_cpu"], k["missing_os_state"], sorted(in_cpu),
                               sorted(os_state)))
        if want:
            runnable.append(k["id"])
    if problems:
        raise Failure("; ".join(problems))
    if not runnable:
        raise Failure("--list says no kernel runs")
    return runnable


class Sweep:
    """crcpop-sweep started under a model."""

    def __init__(self, prefix: list[str], program: str) -> None:
        self.prefix, self.program = prefix, program

    def output(self, *args: str, status: int = 0) -> tuple[str, str]:
        """(standard output, standard error) of a run that must exit with `status`."""
        code, out, err = run(self.prefix + [self.program] + list(args))
        if code != status:
            raise Failure("crcpop-sweep %s exited with %s, not %d: %s"
                          % (" ".join(args), exit_text(code), status, err[-2000:]))
        return out, err

    def json(self, *args: str) -> tuple[Json, str]:
        """(document, standard error) of a run in JSON."""
        out, err = self.output(*args, "--format", "json")
        try:
            doc: Json = json.loads(out)
            return doc, err
        except ValueError as e:
            raise Failure("crcpop-sweep %s --format json: %s" % (" ".join(args), e))

    def check_verify(self, runnable: list[str]) -> None:
        """--verify --sizes 1..64K checks exactly the runnable kernels, and passes."""
        out, _ = self.output("--verify", "--sizes", "1..64K")
        verified = [line.split()[0] for line in out.splitlines() if " ok," in line]
        if verified != runnable:
            raise Failure("--verify checked %s where the runnable kernels are %s" % (verified, runnable))

    def check_left_out(self, other: str, runnable: str, says: str = "") -> None:
        """A pattern naming a kernel the model cannot run leaves it out with a note (saying
        `says`) and checks the rest; named alone, nothing is left and the exit status is 2."""
        out, err = self.output("--verify", "--sizes", "1", "--kernels", other + "," + runnable)
        if "leaving out " + other not in err or says not in err or " ok," not in out:
            raise Failure("--kernels %s,%s: no note on the first, or no check of the second: %r"
                          % (other, runnable, err))
        self.output("--verify", "--sizes", "1", "--kernels", other, status=2)


def run_jobs(jobs: Sequence[Callable[[], str]], describe: Callable[[int], str]) -> None:
    """Runs each job (a function of no arguments returning its line) side by side, at most one
    per logical processor this process may use, prints their lines in order and the time, and
    exits naming describe(i) of each that failed."""
    start = time.monotonic()
    errors: list[str] = []
    lines: dict[int, str] = {}
    workers = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(job): i for i, job in enumerate(jobs)}
        for future in concurrent.futures.as_completed(futures):
            i = futures[future]
            try:
                lines[i] = future.result()
            except Failure as e:
                errors.append("%s: %s" % (describe(i), e))
    for i in range(len(jobs)):
        if i in lines:
            print(lines[i])
    print("%d model runs in %.0f s" % (len(jobs), time.monotonic() - start))
    if errors:
        sys.exit("\n".join(sorted(errors)))
