#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The report and the libraries take the catalogue without the peers: no peer wrapper, no peer
library's code or dependency may reach them. Usage: has_no_peers.py [--nm NM] [--objdump OBJDUMP]
[--standard-peers] BINARY_OR_ARCHIVE... (the build's own binutils for a cross build). With
--standard-peers (the installed crcpop-sweep), the peers of the standard library (std::popcount,
memcpy) are allowed, and no other library's. Exit 0 when every one is clean, 1 otherwise."""
import argparse
import re
import subprocess
import sys

PEER_SYMBOL = re.compile(r"peer_|crc32_iscsi|boost", re.IGNORECASE)
PEER_LIBRARY_SYMBOL = re.compile(r"isal|crc32_iscsi|boost", re.IGNORECASE)


def peer_traces(path: str, nm: str = "nm", objdump: str = "objdump", pattern: re.Pattern[str] = PEER_SYMBOL
                ) -> list[str]:
    """The lines of the symbol table (local symbols included) and of the dynamic section that
    name a peer."""
    symbols = subprocess.run([nm, "-C", path], capture_output=True, text=True, check=True).stdout
    found = [line for line in symbols.splitlines() if pattern.search(line)]
    headers = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    found += [line.strip() for line in headers.splitlines() if "NEEDED" in line and "isal" in line]
    return found


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--standard-peers", action="store_true",
                        help="allow the standard library's peers, no other library's")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args(argv)
    clean = True
    for path in args.paths:
        pattern = PEER_LIBRARY_SYMBOL if args.standard_peers else PEER_SYMBOL
        found = peer_traces(path, args.nm, args.objdump, pattern)
        for line in found:
            print("%s carries peer code: %s" % (path, line))
        print("%s: %s" % (path, "peer code found" if found else "no peer code"))
        clean = clean and not found
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
