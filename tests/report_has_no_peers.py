#!/usr/bin/env python3
"""The report links crcpop_core alone: no peer wrapper, no peer library's code or dependency may
reach its binary. Usage: report_has_no_peers.py BINARY. Exit 0 when it is clean, 1 otherwise."""
import re
import subprocess
import sys

PEER_SYMBOL = re.compile(r"peer_|crc32_iscsi|boost", re.IGNORECASE)


def main(binary):
    symbols = subprocess.run(["nm", "-C", binary], capture_output=True, text=True, check=True).stdout
    found = [line for line in symbols.splitlines() if PEER_SYMBOL.search(line)]
    headers = subprocess.run(["objdump", "-p", binary], capture_output=True, text=True, check=True).stdout
    found += [line.strip() for line in headers.splitlines() if "NEEDED" in line and "isal" in line]
    for line in found:
        print("report carries peer code: %s" % line)
    print("%s: %s" % (binary, "peer code found" if found else "no peer code"))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
