#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""crcpop-sum of another build, run by a launcher (wine, wine64, qemu-aarch64), on a few files.

Usage: sum_emulated.py --launcher "wine64" BINARY
Checked against python3-crc32c: files read whole, split across threads, through mapped windows
and from a pipe; a check of its own lines; a missing file's status.
"""
import argparse
import os
import random
import shlex
import subprocess
import sys
import tempfile
from typing import List

import crc32c


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", default="", help="command that runs the binary")
    parser.add_argument("binary")
    args = parser.parse_args()
    command = shlex.split(args.launcher) + [os.path.abspath(args.binary)]
    rng = random.Random(7)
    sizes = {"empty": 0, "one": 1, "odd": 200003, "large": (5 << 20) + 17}
    failures: List[str] = []
    with tempfile.TemporaryDirectory(prefix="crcpop_sum_") as folder:
        data = {}
        for name, n in sizes.items():
            data[name] = rng.randbytes(n)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data[name])
        want = "".join(f"{crc32c.crc32c(data[n]):08x}  {n}\n" for n in sizes)

        def run(extra: List[str], stdin: bytes = b"") -> "subprocess.CompletedProcess[bytes]":
            return subprocess.run(command + extra, cwd=folder, input=stdin, capture_output=True, timeout=300)

        ways: List[List[str]] = [[], ["--threads", "3", "--min-piece", "64K"],
                                 ["--map", "--threads", "2", "--min-piece", "64K", "--window", "64K"]]
        for extra in ways:
            r = run(extra + list(sizes))
            if (r.returncode, r.stdout.decode()) != (0, want):
                failures.append(f"{extra}: status {r.returncode}, {r.stdout!r}, {r.stderr!r}")
        r = run(["-"], data["large"])
        if r.stdout.decode() != f"{crc32c.crc32c(data['large']):08x}  -\n":
            failures.append(f"standard input: {r.stdout!r} {r.stderr!r}")
        with open(os.path.join(folder, "list"), "w") as listing:
            listing.write(want)
        r = run(["--check", "--quiet", "list"])
        if (r.returncode, r.stdout) != (0, b""):
            failures.append(f"--check: status {r.returncode}, {r.stdout!r}, {r.stderr!r}")
        r = run(["one", "missing"])
        if r.returncode != 3 or b"missing: No such file or directory" not in r.stderr:
            failures.append(f"a missing file: status {r.returncode}, {r.stderr!r}")
    for failure in failures:
        print(f"{args.binary}: {failure}")
    if not failures:
        print(f"{args.binary}: the CRC-32C of {len(sizes)} files whole, in pieces, mapped and from a pipe, "
              "a check and a missing file, as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
