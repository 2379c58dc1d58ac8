# SPDX-License-Identifier: BSD-3-Clause
"""The command line the bench's section tables share (bench/library_table.py, bench/copy_table.py):
sweep each Linux build, or read earlier runs of it (--from), and write the section between its
marker lines in the document."""
import argparse
import os
from typing import Callable, List, Optional, Sequence, Tuple, TypeVar

from crcpop_tools import tables

BUILDS = (("linux-x64", "x86-64 build"), ("linux-x86", "32-bit build"))
# What the bench's goals judge: the library's entry points by operation, and the peer the CRC-32C
# is held against.
LIBRARY = {"crc32c": "crcpop_crc32c", "popcount": "crcpop_popcount"}
ISAL = "peer_isal_crc32_iscsi"

Build = TypeVar("Build")


def table_main(argv: Sequence[str], doc: str, name: str, sizes: str, begin: str, end: str,
               from_files: Tuple[int, str, str], load: Callable[[str, str, List[str]], Build],
               measure: Callable[[str, str, argparse.Namespace], Optional[Build]],
               render: Callable[[List[Build]], str]) -> int:
    """A section table's main. from_files: (the least number of files after the build, the option's
    metavar, what the files are, for its error); load(build, label, files) and measure(build, label,
    args) give one build's part of the table, measure None when the build has no sweep; render
    makes the section of them."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--sizes", default=sizes)
    parser.add_argument("--docs", default="docs")
    least, metavar, what = from_files
    parser.add_argument("--from", dest="inputs", nargs="+", action="append", metavar=metavar,
                        help="earlier measurements of one build instead of sweeping")
    args = parser.parse_args(argv)
    labels = dict(BUILDS)
    builds = []
    if args.inputs:
        for item in args.inputs:
            if len(item) < 1 + least or item[0] not in labels:
                parser.error("--from takes a build (%s) and %s" % (", ".join(labels), what))
            builds.append(load(item[0], labels[item[0]], item[1:]))
    else:
        os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
        for build, label in BUILDS:
            print("%s: sweeping %s, %d repetitions on logical processor %d" % (
                name, build, args.runs, args.cpu), flush=True)
            measured = measure(build, label, args)
            if measured is None:
                print("%s: no crcpop-sweep for %s; left out" % (name, build))
                continue
            builds.append(measured)
    if not builds:
        return 0
    section = render(builds)
    tables.write_section(os.path.join(args.docs, "performance.md"), section, begin, end)
    print(section)
    return 0
