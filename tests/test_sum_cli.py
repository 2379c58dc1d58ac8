#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""crcpop-sum as a user meets it, against Debian's `rhash --crc32c` and python3-crc32c.

Generated files (empty, 1 byte, sizes around each split into pieces and windows, above 4 GiB
sparse), several thread counts, standard input and pipes, the check mode with good, bad and
malformed lines, each error a file can meet, and the exit statuses.
"""
import argparse
import json
import os
import pty
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from typing import Any, Dict, List, Optional, Sequence, Tuple

import crc32c  # python3-crc32c

SUM = ""
K64 = 64 * 1024


def bits(data: bytes) -> int:
    return int.from_bytes(data, "little").bit_count()


def run(args: Sequence[str], stdin: Optional[bytes] = None, **kw: Any) -> subprocess.CompletedProcess[bytes]:
    return subprocess.run([SUM, *args], input=stdin, capture_output=True, timeout=120, **kw)


def rhash(paths: Sequence[str]) -> Dict[str, str]:
    out = subprocess.run(["rhash", "--crc32c", *paths], capture_output=True, check=True).stdout.decode()
    got = {}
    for line in out.splitlines():
        if line.startswith(";"):
            continue
        crc, name = line.split(" ", 1)
        got[name.lstrip(" ")] = crc.lower()
    return got


# The CRC-32C of a run of zeros appended, by GF(2) matrices (the operator of one zero byte,
# squared), written here from the method: the >4 GiB sparse file's reference.
POLY = 0x82F63B78


def mat_times(m: List[int], v: int) -> int:
    r, i = 0, 0
    while v:
        if v & 1:
            r ^= m[i]
        v >>= 1
        i += 1
    return r


def mat_square(m: List[int]) -> List[int]:
    return [mat_times(m, m[i]) for i in range(32)]


def zeros_extend(crc: int, n: int) -> int:
    """The running CRC register (not inverted) after n zero bytes."""
    bit = [POLY] + [1 << i for i in range(31)]  # one zero bit
    op = bit
    for _ in range(3):
        op = mat_square(op)  # one zero byte
    while n:
        if n & 1:
            crc = mat_times(op, crc)
        n >>= 1
        op = mat_square(op)
    return crc


def crc_of_parts(parts: Sequence[object]) -> int:
    """Parts are bytes or an int count of zero bytes."""
    reg = 0xFFFFFFFF
    for p in parts:
        if isinstance(p, int):
            reg = zeros_extend(reg, p)
        else:
            assert isinstance(p, bytes)
            reg = crc32c.crc32c(p, reg ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
    return reg ^ 0xFFFFFFFF


class SumTest(unittest.TestCase):
    dir = ""

    @classmethod
    def setUpClass(cls) -> None:
        cls.dir = tempfile.mkdtemp(prefix="crcpop_sum_")
        os.chmod(cls.dir, 0o755)

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.dir)

    def path(self, name: str) -> str:
        return os.path.join(self.dir, name)

    def make(self, name: str, data: bytes) -> str:
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def test_sizes_threads_and_windows_against_rhash(self) -> None:
        rng = random.Random(30)
        g = K64
        sizes = [0, 1, 63, g - 1, g, g + 1, 2 * g - 1, 2 * g + 1, 3 * g + 5, 7 * g + 3, 16 * g]
        files = {self.make(f"s{n}", rng.randbytes(n)): n for n in sizes}
        # Default pieces and window: a file of a few pieces.
        big = self.make("big", rng.randbytes(40 << 20 | 12345))
        files[big] = os.path.getsize(big)
        want = rhash(list(files))
        data = {}
        for p in files:
            with open(p, "rb") as f:
                data[p] = f.read()
        small = ["--min-piece", "64K", "--window", "64K"]
        ways: List[List[str]] = [[], ["--map"], small, ["--map", *small]]
        for extra in ways:
            for threads in ["1", "2", "3", "7"]:
                r = run(["--popcount", "--threads", threads, *extra, *files])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                lines = r.stdout.decode().splitlines()
                self.assertEqual(len(lines), len(files))
                for line, p in zip(lines, files):
                    crc, count, name = line.split("  ", 2)
                    self.assertEqual((name, crc, int(count)), (p, want[p], bits(data[p])), extra + [threads])

    def test_above_4gib_sparse(self) -> None:
        p = self.path("sparse")
        head, middle, tail = os.urandom(5000), os.urandom(70000), os.urandom(3)
        at, size = (1 << 32) - 20000, (1 << 32) + 3 * K64 + 7
        with open(p, "wb") as f:
            f.write(head)
            f.seek(at)
            f.write(middle)
            f.seek(size - len(tail))
            f.write(tail)
        want = crc_of_parts([head, at - len(head), middle, size - len(tail) - at - len(middle), tail])
        try:
            r = run(["--json", "--threads", "4", p])
            self.assertEqual(r.returncode, 0, r.stderr)
            got = json.loads(r.stdout)
            self.assertEqual((got["bytes"], got["crc32c"]), (size, f"{want:08x}"))
        finally:
            os.unlink(p)

    def test_standard_input_and_pipes(self) -> None:
        data = random.Random(1).randbytes(3 << 20)
        p = self.make("stdin", data)
        want = f"{crc32c.crc32c(data):08x}"
        with open(p, "rb") as f:  # a regular file as standard input
            r = subprocess.run([SUM], stdin=f, capture_output=True)
        self.assertEqual(r.stdout.decode(), f"{want}  -\n")
        with open(p, "rb") as f:  # opened part-way in: from there on, as a stream
            os.lseek(f.fileno(), 1000, os.SEEK_SET)
            r = subprocess.run([SUM], stdin=f, capture_output=True)
        self.assertEqual(r.stdout.decode(), f"{crc32c.crc32c(data[1000:]):08x}  -\n")
        cat = subprocess.Popen(["cat", p], stdout=subprocess.PIPE)  # a pipe, named "-"
        r = subprocess.run([SUM, "--popcount", "-"], stdin=cat.stdout, capture_output=True)
        cat.wait()
        assert cat.stdout is not None
        cat.stdout.close()
        self.assertEqual(r.stdout.decode(), f"{want}  {bits(data)}  -\n")
        self.assertEqual(run([], stdin=b"").stdout, b"00000000  -\n")
        # `--` ends the options: a file named like one.
        q = self.make("--json", b"a")
        r = run(["--", "--json"], cwd=self.dir)
        self.assertEqual(r.stdout.decode(), f"{crc32c.crc32c(b'a'):08x}  --json\n")
        os.unlink(q)

    def test_names_escaped_as_sha256sum_escapes_them(self) -> None:
        names = ["back\\slash", "new\nline", "plain name"]
        paths = [self.make(n, n.encode()) for n in names]
        ours = run(names, cwd=self.dir).stdout.decode().split("\n")[:-1]
        theirs = subprocess.run(["sha256sum", *names], cwd=self.dir,
                                capture_output=True).stdout.decode().split("\n")
        self.assertEqual(len(ours), 3)
        for n, o, t in zip(names, ours, theirs):
            self.assertEqual(o[0] == "\\", t[0] == "\\")
            self.assertEqual(o.split("  ", 1)[1], t.split("  ", 1)[1])
            self.assertEqual(o.split("  ", 1)[0].lstrip("\\"), f"{crc32c.crc32c(n.encode()):08x}")
        # The lines check back, names and all.
        listing = self.make("escaped.crc", ("\n".join(ours) + "\n").encode())
        r = run(["--check", listing], cwd=self.dir)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), "back\\slash: OK\n\\new\\nline: OK\nplain name: OK\n")
        for p in paths + [listing]:
            os.unlink(p)

    def test_json(self) -> None:
        data = b"\x00\xff" * 1000
        good = self.make("caf\u00e9 \"q\"", data)
        bad = os.path.join(os.fsencode(self.dir), b"raw\xff\xfe.bin")
        with open(bad, "wb") as f:
            f.write(data)
        r = subprocess.run([os.fsencode(SUM), b"--json", b"--popcount", os.fsencode(good), bad],
                           capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        a, b = [json.loads(line) for line in r.stdout.splitlines()]
        self.assertEqual(a["name"], good)
        self.assertNotIn("name_hex", a)
        self.assertEqual((a["bytes"], a["crc32c"], a["popcount"]), (2000, f"{crc32c.crc32c(data):08x}", 8000))
        self.assertGreaterEqual(a["seconds"], 0)
        self.assertEqual(bytes.fromhex(b["name_hex"]), bad)
        self.assertTrue(b["name"].endswith("raw\ufffd\ufffd.bin"))
        os.unlink(good)
        os.unlink(bad)

    def test_check(self) -> None:
        a, b = self.make("a", b"alpha"), self.make("b", b"beta")
        ca, cb = f"{crc32c.crc32c(b'alpha'):08x}", f"{crc32c.crc32c(b'beta'):08x}"
        good = [f"{ca}  a", f"{cb.upper()} *b", f"{ca}  {bits(b'alpha')}  a", "# a comment", ""]
        bad = [f"{cb}  a", f"{cb}  {bits(b'beta') + 1}  b"]
        malformed = ["", "nonsense", f"{ca} a", f"{ca[:7]}  a", f"\\{ca}  a\\q"]
        missing = [f"{ca}  gone"]

        def check(lines: List[str], *options: str) -> subprocess.CompletedProcess[bytes]:
            listing = self.make("list", ("\n".join(lines) + "\n").encode())
            return run([*options, "--check", listing], cwd=self.dir)

        cases: List[Tuple[List[str], List[str], int, str, str]] = [
            # lines, options, status, stdout, stderr
            (good, [], 0, "a: OK\nb: OK\na: OK\n", ""),
            (good, ["--quiet"], 0, "", ""),
            (good + bad, [], 1, "a: OK\nb: OK\na: OK\na: FAILED\nb: FAILED\n",
             "crcpop-sum: WARNING: 2 computed checksums did NOT match\n"),
            (good + bad, ["--quiet"], 1, "a: FAILED\nb: FAILED\n",
             "crcpop-sum: WARNING: 2 computed checksums did NOT match\n"),
            (good + bad, ["--status"], 1, "", ""),
            (good + malformed, [], 0, "a: OK\nb: OK\na: OK\n",
             "crcpop-sum: WARNING: 4 lines are improperly formatted\n"),
            (good + malformed, ["--strict", "--status"], 1, "", ""),
            (good[:1] + malformed[1:2], ["--warn", "--quiet"], 0, "",
             "crcpop-sum: " + self.path("list") + ": 2: improperly formatted CRC-32C checksum line\n"
             "crcpop-sum: WARNING: 1 line is improperly formatted\n"),
            (malformed, [], 1, "",
             "crcpop-sum: " + self.path("list") + ": no properly formatted checksum lines found\n"),
            (good[:1] + missing + bad[:1], [], 3, "a: OK\ngone: FAILED open or read\na: FAILED\n",
             "crcpop-sum: gone: No such file or directory\ncrcpop-sum: WARNING: 1 listed file could not be "
             "read\ncrcpop-sum: WARNING: 1 computed checksum did NOT match\n"),
            (good[:1] + missing, ["--ignore-missing"], 0, "a: OK\n", ""),
            (missing, ["--ignore-missing"], 1, "",
             "crcpop-sum: " + self.path("list") + ": no file was verified\n"),
            (missing, ["--status"], 3, "", "crcpop-sum: gone: No such file or directory\n"),
        ]
        for lines, options, status, out, err in cases:
            r = check(lines, *options)
            self.assertEqual((r.returncode, r.stdout.decode(), r.stderr.decode()), (status, out, err),
                             (lines, options))
        # Lists from standard input, and one that cannot be read.
        r = run(["-c"], stdin=f"{ca}  a\n".encode(), cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout), (0, b"a: OK\n"))
        r = run(["-c", "nolist", "-"], stdin=f"{ca}  a\n".encode(), cwd=self.dir)
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (3, b"a: OK\n", b"crcpop-sum: nolist: No such file or directory\n"))
        for p in [a, b, self.path("list")]:
            os.unlink(p)

    def test_errors_name_the_file_and_the_rest_is_done(self) -> None:
        ok1, ok2 = self.make("ok1", b"1"), self.make("ok2", b"22")
        locked = self.make("locked", b"secret")
        os.chmod(locked, 0)
        cases: List[Tuple[str, str, Dict[str, int]]] = [
            ("missing", "No such file or directory", {}),
            (self.dir, "Is a directory", {}),
            ("/proc/self/mem", "Input/output error", {}),
            # Root reads a file of mode 000, so that case drops to an unprivileged user first.
            (locked, "Permission denied", {"user": 65534} if os.geteuid() == 0 else {}),
        ]
        for name, reason, kw in cases:
            r = run([ok1, name, ok2], None, **kw)
            self.assertEqual(r.returncode, 3, name)
            self.assertEqual(r.stdout.decode(),
                             f"{crc32c.crc32c(b'1'):08x}  {ok1}\n{crc32c.crc32c(b'22'):08x}  {ok2}\n")
            self.assertEqual(r.stderr.decode(), f"crcpop-sum: {name}: {reason}\n")
        os.unlink(locked)

    def test_usage(self) -> None:
        for args in [["--threads", "0"], ["--threads", "1025"], ["--threads", "x"], ["--nope"], ["--quiet"],
                     ["--status", "f"], ["--check", "--json"], ["--check", "--popcount"],
                     ["--window", "1000"], ["--min-piece", "1099511627777"], ["--min-piece", "2000G"],
                     ["--read-pass", "f"]]:
            r = run(args)
            self.assertEqual((r.returncode, r.stdout), (2, b""), args)
            self.assertTrue(r.stderr.startswith(b"crcpop-sum: ") and r.stderr.count(b"\n") == 2, r.stderr)
        r = run(["--help"])
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"--check", r.stdout)
        self.assertRegex(run(["--version"]).stdout.decode(), r"^crcpop-sum \d+\.\d+\.\d+\n$")
        self.assertEqual(run(["--threads", "1024"], stdin=b"").returncode, 0)

    def test_closed_pipe_ends_quietly(self) -> None:
        p = self.make("p", b"x")
        r = subprocess.run(f"'{SUM}' {' '.join([p] * 2000)} | head -n 1", shell=True, capture_output=True)
        self.assertEqual((r.stdout.count(b"\n"), r.stderr), (1, b""))

    def test_progress_on_a_terminal(self) -> None:
        # A stream that takes over a second: the progress line on the terminal, erased at the end,
        # and nothing of it on standard output.
        master, slave = pty.openpty()
        proc = subprocess.Popen([SUM], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=slave)
        os.close(slave)
        assert proc.stdin is not None and proc.stdout is not None
        proc.stdin.write(b"a" * 1000)
        proc.stdin.flush()
        time.sleep(1.3)
        proc.stdin.write(b"b")
        proc.stdin.flush()
        seen = b""
        while b"B/s" not in seen and select.select([master], [], [], 10)[0]:
            seen += os.read(master, 4096)
        proc.stdin.close()
        out = proc.stdout.read()
        proc.stdout.close()
        proc.wait()
        os.close(master)
        self.assertRegex(seen.decode(), r"-: 1001 B, [0-9.]+ GB/s")
        self.assertEqual(out.decode(), f"{crc32c.crc32c(b'a' * 1000 + b'b'):08x}  -\n")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(
        description=(__doc__ or "").split("\n\n")[0], usage="%(prog)s SUM_BINARY [unittest arguments]",
        epilog="Any other arguments go to unittest (-k PATTERN, -v, a test's name).")
    parser.add_argument("sum", metavar="SUM_BINARY", help="the crcpop-sum under test")
    args, rest = parser.parse_known_args()
    SUM = os.path.abspath(args.sum)
    unittest.main(argv=sys.argv[:1] + rest)
