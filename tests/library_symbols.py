#!/usr/bin/env python3
"""The libraries show users the API and nothing else, and need no C++ runtime.

Usage: library_symbols.py NM STATIC_LIBRARY [SHARED_LIBRARY]

The static library must define exactly the six API functions as globals, and leave undefined
only C library names: no libstdc++ or C++ ABI symbol (mangled names, __cxa_*, __gxx_*, _Unwind_*).
The shared library must export exactly the API and need no library but libc.
"""

import re
import subprocess
import sys

API = {"crcpop_crc32c", "crcpop_crc32c_extend", "crcpop_crc32c_combine", "crcpop_popcount",
       "crcpop_crc32c_kernel", "crcpop_popcount_kernel"}
CXX_RUNTIME = re.compile(r"^(_Z|__cxa_|__gxx_|_Unwind_|__dynamic_cast)")


def symbols(command):
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        m = re.match(r"^\s*(?:[0-9a-fA-F]+)?\s+([A-Za-z])\s+(\S+)$", line)
        if not m:
            continue
        kind, name = m.groups()
        name = name.split("@")[0]
        if kind == "U":
            undefined.add(name)
        elif kind.isupper():
            defined.add(name)
    return defined, undefined


def main(argv):
    nm, static = argv[0], argv[1]
    problems = []
    defined, undefined = symbols([nm, static])
    if defined != API:
        problems.append(f"{static}: global symbols {sorted(defined ^ API)} beyond or missing from the API")
    cxx = sorted(n for n in undefined if CXX_RUNTIME.match(n))
    if cxx:
        problems.append(f"{static}: needs the C++ runtime: {cxx}")
    print(f"{static}: defines {len(defined)} global symbols; needs {', '.join(sorted(undefined))}")
    if len(argv) > 2:
        shared = argv[2]
        exported, needed_symbols = symbols([nm, "-D", shared])
        if exported != API:
            problems.append(f"{shared}: exports {sorted(exported ^ API)} beyond or missing from the API")
        cxx = sorted(n for n in needed_symbols if CXX_RUNTIME.match(n))
        if cxx:
            problems.append(f"{shared}: needs the C++ runtime: {cxx}")
        dynamic = subprocess.run(["readelf", "-d", shared], capture_output=True, text=True, check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        if [n for n in needed if not n.startswith("libc.so")]:
            problems.append(f"{shared}: needs {needed}")
        print(f"{shared}: exports {len(exported)} symbols; needs {', '.join(needed)}")
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
