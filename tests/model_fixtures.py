# SPDX-License-Identifier: BSD-3-Clause
"""What the tests of the processor-model judges (test_unit_models.py, test_arm_models.py) build
their runs from: a unit-test run's output with its GoogleTest JSON report, and an entry of
crcpop-sweep's --list --format json."""
from collections.abc import Iterable, Sequence

from crcpop_tools.sweep_json import Json

# GoogleTest's JSON outcome of a test as (status, result, failures).
_OUTCOMES = {"OK": ("RUN", "COMPLETED", []), "SKIPPED": ("RUN", "SKIPPED", []),
             "FAILED": ("RUN", "COMPLETED", [{"failure": "Expected equality", "type": ""}]),
             "DISABLED": ("NOTRUN", "SUPPRESSED", [])}


def gtest_report(tests: Iterable[tuple[str, str, str]]) -> Json:
    """A report as --gtest_output=json writes it, of (suite, test, outcome) in run order."""
    suites: dict[str, list[Json]] = {}
    for suite, name, outcome in tests:
        status, result, failures = _OUTCOMES[outcome]
        test: Json = {"name": name, "status": status, "result": result, "classname": suite}
        if failures:
            test["failures"] = failures
        suites.setdefault(suite, []).append(test)
    return {"name": "AllTests", "testsuites": [{"name": s, "testsuite": t} for s, t in suites.items()]}


def unit_run(*entries: tuple[str, str, str, Sequence[str]],
             lengths: Iterable[tuple[str, Iterable[int]]] = ()) -> tuple[str, Json]:
    """The output and report of a unit-test run: per entry (kernel, needs, verdict, outcomes of
    its tests), then the SVE kernels' vector lengths (kernel, lengths)."""
    lines = []
    tests = []
    for kernel, needs, verdict, outcomes in entries:
        lines.append("kernel %s needs %s: %s" % (kernel, needs, verdict))
        tests += [("Popcount/CatalogueKernel", "T%d/%s" % (i, kernel), o) for i, o in enumerate(outcomes)]
    for kernel, vls in lengths:
        lines.append("%s ran at vector lengths (bytes):%s" % (kernel, "".join(" %d" % v for v in vls)))
    return "\n".join(lines) + "\n", gtest_report(tests)


def listed(kernel: str, needs: Iterable[str], runs: bool, in_cpu: Iterable[str] = (),
           os_state: Iterable[str] = ()) -> Json:
    """One kernel of crcpop-sweep --list --format json."""
    return {"id": kernel, "needs": list(needs), "runs": runs, "missing_in_cpu": list(in_cpu),
            "missing_os_state": list(os_state)}
