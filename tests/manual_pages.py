#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The manual pages are well-formed roff (groff -man -ww gives no warning), crcpop-sweep.1 names
every option crcpop-sweep --help lists, and crcpop.3 every function crcpop/crcpop.h declares.

Usage: manual_pages.py CRCPOP_SWEEP"""

import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def roff_text(path: Path) -> str:
    """The page's text with roff's escaped hyphens as plain ones."""
    return path.read_text().replace("\\-", "-")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sweep")
    args = parser.parse_args()
    problems: list[str] = []
    pages = sorted((ROOT / "man").glob("*.[0-9]"))
    groff = shutil.which("groff")
    if groff is None:
        problems.append("groff (groff-base) is not installed: the pages' roff goes unchecked")
    else:
        for page in pages:
            done = subprocess.run([groff, "-man", "-Tutf8", "-ww", "-z", str(page)],
                                  capture_output=True, text=True)
            if done.returncode != 0 or done.stderr:
                problems.append(f"{page.name}: groff: {done.stderr.strip()}")
    help_text = subprocess.run([args.sweep, "--help"], capture_output=True, text=True, check=True).stdout
    options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_text))
    sweep_page = roff_text(ROOT / "man" / "crcpop-sweep.1")
    problems += [f"crcpop-sweep.1 does not describe {o}" for o in sorted(options) if o not in sweep_page]
    header = (ROOT / "include" / "crcpop" / "crcpop.h").read_text()
    functions = set(re.findall(r"CRCPOP_API [^;]*?\b(crcpop_\w+)\(", header))
    api_page = roff_text(ROOT / "man" / "crcpop.3")
    problems += [f"crcpop.3 does not describe {f}" for f in sorted(functions)
                 if not re.search(rf"^\.B[IR]? .*\b{f}\b", api_page, re.MULTILINE)]
    for p in problems:
        print("FAILED: " + p)
    print(f"{len(pages)} manual pages, {len(options)} options of crcpop-sweep, "
          f"{len(functions)} functions of the C API")
    return 1 if problems or len(functions) < 10 or len(options) < 15 else 0


if __name__ == "__main__":
    sys.exit(main())
