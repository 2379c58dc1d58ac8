#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Runs the README's quick start as written, so that it cannot drift from what works.

Usage: readme_quickstart.py [--packages] [--here]

The quick start's blocks, in order: each file block (marked `<!-- quick start file: PATH -->`)
is written to PATH, each command block (`<!-- quick start -->`) is run, all in one bash session
that stops at the first failure, with HOME a new empty folder. The block marked
`<!-- quick start: as root -->` installs the packages: it runs with --packages alone (on a new
machine, as root). By default the commands run in a new clone of the repository's committed
HEAD; with --here, in this checkout (a new machine's fresh clone)."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BEGIN = "## Quick start: the library"
END = "<!-- end of the quick start"
MARK = re.compile(r"^<!-- quick start(?:: (as root)| file: (\S+))? -->\n```\w*\n(.*?)^```$",
                  re.MULTILINE | re.DOTALL)


def quick_start_script(readme: str, packages: bool) -> tuple[str, list[str]]:
    """The bash script of the quick start's blocks, and the problems with its marks."""
    section = readme[readme.index(BEGIN):readme.index(END)]
    problems = []
    fences = len(re.findall(r"^```", section, re.MULTILINE)) // 2
    blocks = list(MARK.finditer(section))
    if fences != len(blocks):
        problems.append(f"the quick start has {fences} code blocks, {len(blocks)} of them marked to be "
                        "run")
    lines = ["set -euxo pipefail"]
    for block in blocks:
        as_root, path, text = block.groups()
        if path:
            lines += [f"mkdir -p \"$(dirname '{path}')\"", f"cat > '{path}' <<'CRCPOP_QUICK_START'",
                      text.rstrip("\n"), "CRCPOP_QUICK_START"]
        elif as_root is None or packages:
            lines.append(text.rstrip("\n"))
    return "\n".join(lines) + "\n", problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--packages", action="store_true", help="also run the packages' block (as root)")
    parser.add_argument("--here", action="store_true", help="run in this checkout, not a new clone")
    args = parser.parse_args()
    script, problems = quick_start_script((ROOT / "README.md").read_text(), args.packages)
    for p in problems:
        print("FAILED: " + p)
    if problems:
        return 1
    with tempfile.TemporaryDirectory(prefix="crcpop-quick-start.") as tmp:
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        where = str(ROOT)
        if not args.here:
            where = os.path.join(tmp, "crcpop")
            subprocess.run(["git", "clone", "-q", str(ROOT), where], check=True)
        cleared = ("VIRTUAL_ENV", "PYTHONPATH", "PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH", "LD_LIBRARY_PATH")
        env = {k: v for k, v in os.environ.items() if k not in cleared}
        env["HOME"] = home
        done = subprocess.run(["bash", "-c", script], cwd=where, env=env, capture_output=True, text=True)
        if done.returncode != 0:
            print(done.stdout[-6000:] + done.stderr[-12000:])
            print(f"FAILED: the quick start stopped (exit status {done.returncode})")
            return 1
        # The programs' own lines, without the build tools' progress.
        ran = [line for line in done.stdout.splitlines()
               if line.strip() and not re.match(r"^(--|\[ *\d+%\]|Install the project)", line)]
        print("\n".join("  " + line for line in ran))
        print(f"the quick start ran as written "
              f"({'with' if args.packages else 'without'} its packages' block)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
