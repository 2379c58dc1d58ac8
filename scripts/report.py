#!/usr/bin/env python3
"""Reads crcpop reports: checks a binary's exit status and that its results repeat.

A report's skeleton is its lines with every cycle count taken out: two runs of any build
on any processor with the same extensions must give the same skeleton.
"""
import re
import subprocess
import sys

CELL = re.compile(r" *(-?\d+) \[ *([0-9a-f]{1,8})\]")


def parse_row(line):
    """(label, [(cycles, result), ...]) for a row line, or None for any other line."""
    if "[" not in line:
        return None
    label, rest = line[:15], line[15:]
    cells = []
    pos = 0
    while pos < len(rest):
        m = CELL.match(rest, pos)
        if not m:
            raise ValueError("malformed row: %r" % line)
        cells.append((int(m.group(1)), int(m.group(2), 16)))
        pos = m.end()
    if len(cells) != 7:
        raise ValueError("row without seven cells: %r" % line)
    return label.rstrip(), cells


def sections(text):
    """The report's two sections as lists of (label, cells), in print order."""
    out = []
    for line in text.split("\n"):
        if line.startswith(" " * 15) and line.strip():
            out.append([])
            continue
        row = parse_row(line)
        if row is not None:
            out[-1].append(row)
    return out


def skeleton(text):
    """The report's lines with each cell reduced to its result; raises on a malformed row."""
    lines = text.split("\n")
    if lines[-1] != "":
        raise ValueError("report does not end with a line end")
    out = []
    for line in lines[:-1]:
        row = parse_row(line)
        if row is None:
            out.append(line)
        else:
            label, cells = row
            out.append(label + " | " + " ".join("%x" % result for _, result in cells))
    return out


def run(cmd, env=None):
    """Runs a report command; returns its standard output as text, failing on a non-zero exit."""
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    if proc.returncode != 0:
        sys.exit("%s exited with %d: %s" % (" ".join(cmd), proc.returncode, proc.stderr.decode(errors="replace")))
    return proc.stdout.decode("ascii")


def repeat(binary):
    first = skeleton(run([binary]))
    second = skeleton(run([binary]))
    if first != second:
        sys.exit("two runs printed different results:\n%s\n---\n%s" % ("\n".join(first), "\n".join(second)))
    print("two runs: exit status 0, the same %d lines and results" % len(first))


def main(argv):
    if len(argv) == 3 and argv[1] == "repeat":
        repeat(argv[2])
        return
    sys.exit("usage: report.py repeat BINARY")


if __name__ == "__main__":
    main(sys.argv)
