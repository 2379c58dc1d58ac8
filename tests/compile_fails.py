#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Sources that must not compile, each for the reason its `// expect:` line names.

Usage: compile_fails.py SOURCE... -- COMPILER ARGUMENT...

Each source is compiled (syntax and constant evaluation only) with the compiler and arguments
given; it passes when the compiler refuses it and its diagnostics hold the expected text."""

import argparse
import re
import subprocess
import sys


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(usage="%(prog)s [-h] SOURCE... -- COMPILER ARGUMENT...",
                                     description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sources", nargs="+", metavar="SOURCE", help="a source that must not compile")
    # The compiler's own arguments begin with '-': everything after -- is the compiler's, unparsed.
    split = argv.index("--") if "--" in argv else len(argv)
    sources, compiler = parser.parse_args(argv[:split]).sources, argv[split + 1:]
    if not compiler:
        parser.error("no compiler after --")
    failures = 0
    for source in sources:
        with open(source, encoding="utf-8") as f:
            m = re.search(r"^// expect: (.+)$", f.read(), re.MULTILINE)
        if not m:
            print(f"FAILED: {source}: no '// expect:' line")
            failures += 1
            continue
        done = subprocess.run(compiler + ["-fsyntax-only", source], capture_output=True, text=True)
        if done.returncode == 0:
            print(f"FAILED: {source} compiles")
            failures += 1
        elif m.group(1) not in done.stderr:
            print(f"FAILED: {source} is refused, but not for '{m.group(1)}':\n{done.stderr[-3000:]}")
            failures += 1
        else:
            print(f"{source}: refused: {m.group(1)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
