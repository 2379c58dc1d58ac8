#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Every source file of the repository opens with its licence's SPDX line.

The line is the file's first, or its second after a shebang. With --fix the line is added to the
files that lack it, in the comment syntax of their language."""

import argparse
import subprocess
import sys
from pathlib import Path

LICENCE = "SPDX-License-Identifier: BSD-3-Clause"
# Suffixes of the languages the sources are written in, and the names of the build files.
C_FAMILY = {".c", ".h", ".cpp", ".hpp"}
HASH_COMMENTED = {".py", ".pyi", ".sh", ".cmake", ".pc"}
HASH_NAMES = {"CMakeLists.txt", "Makefile"}


def comment_for(path: Path, first_line: str) -> str | None:
    """The licence line as a comment of the file's language, or None for a file that is no source."""
    name = path.name[:-3] if path.name.endswith(".in") else path.name
    suffix = Path(name).suffix
    if suffix in C_FAMILY:
        # A C-style file keeps C comments (a C90 reader of the header knows no //).
        return f"/* {LICENCE} */" if first_line.startswith("/*") or suffix == ".c" else f"// {LICENCE}"
    if suffix in HASH_COMMENTED or name in HASH_NAMES or first_line.startswith("#!"):
        return f"# {LICENCE}"
    return None


def tracked_files(root: Path) -> list[Path]:
    try:
        out = subprocess.run(["git", "-C", str(root), "ls-files", "-z"], check=True,
                             capture_output=True).stdout
        return [root / p for p in out.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        # Not a clone (an unpacked tree): every file below the root but the build trees.
        return [p for p in root.rglob("*") if p.is_file() and "build" not in p.relative_to(root).parts
                and ".git" not in p.parts]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent)
    parser.add_argument("--fix", action="store_true", help="add the line where it is missing")
    args = parser.parse_args()
    missing = []
    checked = 0
    for path in sorted(tracked_files(args.root)):
        if not path.is_file():
            continue  # deleted in the working tree but not yet in the index
        try:
            text = path.read_text()
        except UnicodeDecodeError:
            continue
        lines = text.splitlines(keepends=True)
        first = lines[0] if lines else ""
        comment = comment_for(path, first)
        if comment is None:
            continue
        checked += 1
        head = lines[1:2] if first.startswith("#!") else lines[:1]
        if any(LICENCE in line for line in head):
            continue
        missing.append(path.relative_to(args.root))
        if args.fix:
            at = 1 if first.startswith("#!") else 0
            lines.insert(at, comment + "\n")
            path.write_text("".join(lines))
    verb = "added the licence line to" if args.fix else "lack the licence line at the top"
    for path in missing:
        print(f"{path}: {verb}" if args.fix else f"FAILED: {path} has no '{LICENCE}' at its top")
    if missing and not args.fix:
        return 1
    print(f"{checked} source files checked, {len(missing)} {'fixed' if args.fix else 'without the line'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
