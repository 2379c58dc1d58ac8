#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Holds every list of our kernels kept outside their declarations to those declarations.

Each kernel is declared once, in a row of src/catalogue/portable_kernels.def or of an instruction
set's kernels.def. This checks, against those rows: the build's catalogue (crcpop-sweep --list
--format json) has exactly the kernels declared for its instruction set and word size, each with
its declared operation and servability; the README names every kernel beyond the report's rows
and no kernel that is not declared; the bench's goals, bounds and large-size patterns name
declared kernels of their operation, and no 32-bit goal is set for a 64-bit-only kernel; every
family the unit tests pick kernels by is declared. Run with --self-test for its own tests.
"""

from __future__ import annotations

import argparse
import dataclasses
import fnmatch
import importlib
import json
import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLES = {"portable": "src/catalogue/portable_kernels.def", "x86": "src/catalogue/x86/kernels.def",
          "arm": "src/catalogue/arm/kernels.def"}
ROW = re.compile(r"CRCPOP_KERNEL\(\s*(\w+),\s*(\w+),\s*(\w+),\s*(\w+),\s*(\w+),\s*(\w+),\s*(\w+),")
# A name in backquotes that has a kernel's shape; `crcpop_*` functions and C++ names do not.
KERNEL_SHAPE = re.compile(r"`((?:crc32c|popcount|copy|read)_[a-z0-9_]+)`")
# How a unit test picks a family: e.family compared with a string.
FAMILY_USE = re.compile(r"e\.family\) == \"(\w+)\"")


@dataclasses.dataclass(frozen=True)
class Declared:
    id: str
    arch: str          # portable, x86 or arm
    where: str         # all or 64bit
    op: str
    served: bool
    family: str
    report_row: bool


def parse_table(text: str, arch: str) -> list[Declared]:
    """The kernel rows of one table's text, comments left out."""
    text = re.sub(r"//[^\n]*", "", text)
    starts = [m.start() for m in ROW.finditer(text)] + [len(text)]
    rows = []
    for start, end in zip(starts, starts[1:]):
        m = ROW.match(text, start)
        assert m
        kid, where, op, _target, _forms, served, family = m.groups()
        rows.append(Declared(kid, arch, where, op, served == "served", family,
                             ".report_label" in text[m.end():end]))
    return rows


def declarations(root: str = ROOT) -> list[Declared]:
    rows = []
    for arch, path in TABLES.items():
        with open(os.path.join(root, path), encoding="utf-8") as f:
            rows += parse_table(f.read(), arch)
    return rows


def catalogue_problems(declared: list[Declared], kernels: list[dict], arch: str, bits: int) -> list[str]:
    """The build's catalogue (its --list JSON's kernels) against the declarations for it."""
    here = {d.id: d for d in declared if d.arch in ("portable", arch) and (d.where == "all" or bits == 64)}
    ours = {k["id"]: k for k in kernels if k["owner"] == "ours"}
    problems = [f"{k}: declared for this build but not in its catalogue"
                for k in sorted(set(here) - set(ours))]
    problems += [f"{k}: in the catalogue but declared nowhere for this build"
                 for k in sorted(set(ours) - set(here))]
    for kid in sorted(set(here) & set(ours)):
        d, k = here[kid], ours[kid]
        labelled = k.get("report_label") is not None
        if k["op"] != d.op or k["servable"] != d.served or labelled != d.report_row:
            problems.append(f"{kid}: the catalogue's operation, servability or report row "
                            "is not its declaration's")
    return problems


def readme_problems(declared: list[Declared], readme: str) -> list[str]:
    """Every kernel beyond the report's rows is named in the README, and it names no other."""
    ids = {d.id for d in declared}
    named = set(KERNEL_SHAPE.findall(readme))
    problems = [f"README.md names `{k}`, which is declared nowhere" for k in sorted(named - ids)]
    problems += [f"README.md does not name `{d.id}`" for d in sorted(declared, key=lambda d: d.id)
                 if not d.report_row and d.id not in named]
    return problems


def bench_problems(declared: list[Declared], goals: dict[str, dict[str, dict]], patterns: str) -> list[str]:
    """goals: per operation, per kernel, its goals by build (bounds as a build-less entry)."""
    by_id = {d.id: d for d in declared}
    problems = []
    for op, kernels in goals.items():
        for kid, builds in kernels.items():
            d = by_id.get(kid)
            if d is None or d.op != op:
                problems.append(f"bench goal {kid}: no declared {op} kernel of that name")
                continue
            for build in builds:
                if build == "linux-x86" and d.where == "64bit":
                    problems.append(f"bench goal {kid}: set for linux-x86, where it is not built")
                if build.startswith("linux-x") and d.arch == "arm":
                    problems.append(f"bench goal {kid}: set for {build}, an x86 build")
    # The peers and the library's entry points (crcpop_crc32c, crcpop_popcount) are measured beside
    # the kernels; they are not declared as kernels are.
    for pattern in patterns.split(","):
        if pattern.startswith(("peer_", "crcpop_")):
            continue
        if not any(fnmatch.fnmatchcase(k, pattern) for k in by_id):
            problems.append(f"bench pattern {pattern}: matches no declared kernel")
    return problems


def family_problems(declared: list[Declared], sources: dict[str, str]) -> list[str]:
    families = {d.family for d in declared}
    return [f"{path}: picks family {family}, which no kernel is declared in"
            for path, text in sorted(sources.items()) for family in FAMILY_USE.findall(text)
            if family not in families]


def bench_goals() -> tuple[dict[str, dict[str, dict]], str]:
    sys.path[:0] = [os.path.join(ROOT, "bench"), os.path.join(ROOT, "scripts")]
    sweep_summary = importlib.import_module("sweep_summary")
    goals = {"crc32c": {k: dict(v) for k, v in sweep_summary.CRC_GOALS.items()},
             "popcount": {k: dict(v) for k, v in sweep_summary.POPCOUNT_GOALS.items()}}
    for op, bounds in (("crc32c", sweep_summary.CRC_BOUNDS), ("popcount", sweep_summary.POPCOUNT_BOUNDS)):
        for kid in bounds:
            goals[op].setdefault(kid, {})
    return goals, sweep_summary.LARGE_KERNELS


def test_sources() -> dict[str, str]:
    sources = {}
    for folder in ("tests", "tests/arm"):
        for name in sorted(os.listdir(os.path.join(ROOT, folder))):
            if name.endswith(".cpp"):
                with open(os.path.join(ROOT, folder, name), encoding="utf-8") as f:
                    sources[f"{folder}/{name}"] = f.read()
    return sources


class SelfTest(unittest.TestCase):
    TABLE = """
// CRCPOP_KERNEL(commented_out, all, crc32c, t, plain, served, f,
CRCPOP_TARGET(t, "", "x.cpp")
CRCPOP_KERNEL(crc32c_a, all, crc32c, t, plain, unserved, table,
    .report_label = "A", .method = "one; two")
CRCPOP_KERNEL(crc32c_b,
    64bit, crc32c, t, update, served, chains, .method = "b")
CRCPOP_KERNEL(popcount_c, all, popcount, t, wide, served, fast, .method = "c")
"""

    def setUp(self) -> None:
        self.rows = parse_table(self.TABLE, "x86")

    def test_rows_are_read_with_their_fields(self) -> None:
        self.assertEqual([(d.id, d.where, d.op, d.served, d.family, d.report_row) for d in self.rows],
                         [("crc32c_a", "all", "crc32c", False, "table", True),
                          ("crc32c_b", "64bit", "crc32c", True, "chains", False),
                          ("popcount_c", "all", "popcount", True, "fast", False)])

    def test_catalogue_of_a_32_bit_build_leaves_out_64_bit_kernels(self) -> None:
        def entry(kid: str, op: str, servable: bool, label: str | None = None) -> dict:
            return {"id": kid, "op": op, "servable": servable, "report_label": label, "owner": "ours"}
        full = [entry("crc32c_a", "crc32c", False, "A"), entry("crc32c_b", "crc32c", True),
                entry("popcount_c", "popcount", True), {"id": "peer_x", "owner": "peer"}]
        self.assertEqual(catalogue_problems(self.rows, full, "x86", 64), [])
        self.assertEqual(catalogue_problems(self.rows, full, "x86", 32),
                         ["crc32c_b: in the catalogue but declared nowhere for this build"])
        wrong = [entry("crc32c_a", "crc32c", True, "A")] + full[1:]
        self.assertEqual(catalogue_problems(self.rows, wrong, "x86", 64),
                         ["crc32c_a: the catalogue's operation, servability or report row "
                          "is not its declaration's"])

    def test_readme_must_name_each_kernel_beyond_the_report_and_no_other(self) -> None:
        self.assertEqual(readme_problems(self.rows, "`crc32c_b` and `popcount_c`, `crcpop_crc32c`"), [])
        self.assertEqual(readme_problems(self.rows, "`crc32c_b`, `crc32c_gone`"),
                         ["README.md names `crc32c_gone`, which is declared nowhere",
                          "README.md does not name `popcount_c`"])

    def test_bench_goals_and_patterns(self) -> None:
        good = {"crc32c": {"crc32c_b": {"linux-x64": 1}}, "popcount": {"popcount_c": {"linux-x86": 1}}}
        self.assertEqual(bench_problems(self.rows, good, "crcpop_crc32c,crc32c_*,popcount_c,peer_*"), [])
        bad: dict[str, dict[str, dict]] = {"crc32c": {"crc32c_b": {"linux-x86": 1}, "popcount_c": {}},
                                           "popcount": {}}
        self.assertEqual(bench_problems(self.rows, bad, "read_*"),
                         ["bench goal crc32c_b: set for linux-x86, where it is not built",
                          "bench goal popcount_c: no declared crc32c kernel of that name",
                          "bench pattern read_*: matches no declared kernel"])

    def test_a_family_the_tests_pick_must_be_declared(self) -> None:
        sources = {"a.cpp": 'std::string_view(e.family) == "fast"',
                   "b.cpp": 'std::string_view(e.family) == "slow"'}
        self.assertEqual(family_problems(self.rows, sources),
                         ["b.cpp: picks family slow, which no kernel is declared in"])


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--catalogue", help="the build's crcpop-sweep --list --format json")
    parser.add_argument("--arch", choices=("x86", "arm"), help="the build's instruction set")
    parser.add_argument("--bits", type=int, choices=(32, 64), help="the build's word size")
    parser.add_argument("--self-test", action="store_true", help="run this checker's own tests")
    args = parser.parse_args()
    if args.self_test:
        result = unittest.main(argv=[sys.argv[0]], exit=False).result
        return 0 if result.wasSuccessful() else 1
    declared = declarations()
    problems = []
    if args.catalogue:
        if not args.arch or not args.bits:
            parser.error("--catalogue needs --arch and --bits")
        with open(args.catalogue, encoding="utf-8") as f:
            problems += catalogue_problems(declared, json.load(f)["kernels"], args.arch, args.bits)
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        problems += readme_problems(declared, f.read())
    goals, patterns = bench_goals()
    problems += bench_problems(declared, goals, patterns)
    problems += family_problems(declared, test_sources())
    for p in problems:
        print(p)
    print(f"kernel lists: {len(declared)} declared kernels, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
