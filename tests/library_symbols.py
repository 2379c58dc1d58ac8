#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The libraries show users the API and nothing else, take from outside only what
library_imports.txt beside this allows, and carry only what they serve.

Usage: library_symbols.py --nm NM --size SIZE [--catalogue FILE] [--symbol-prefix _]
                          STATIC_LIBRARY [SHARED_LIBRARY]

The static library must define exactly the API's functions as globals; the shared library
must export exactly them and need no library but libc. Every symbol either leaves undefined must
be in the allowlist (so no C++ runtime, no printing, no scheduler calls), its BSS (as `size`
counts it) must stay under 4 KiB, and with the catalogue (crcpop-sweep --list --format json) no
symbol of it, local ones included, may name one of our kernels the library does not serve or the
report's code.
"""

import argparse
import fnmatch
import json
import os
import re
import subprocess
import sys

API = {"crcpop_version", "crcpop_crc32c", "crcpop_crc32c_extend", "crcpop_crc32c_combine",
       "crcpop_crc32c_zeros", "crcpop_crc32c_copy", "crcpop_popcount", "crcpop_crc32c_kernel",
       "crcpop_popcount_kernel", "crcpop_crc32c_copy_kernel"}
CXX_RUNTIME = re.compile(r"^(_Z|__cxa_|__gxx_|_Unwind_|__dynamic_cast)")
BSS_LIMIT = 4096
# The report's own code and data, which no library may carry.
REPORT_NAMES = ("measure_row", "print_report", "pin_to_processor_0", "read_cpu_feature_bits",
                "fill_sample_buffer", "placed_table_region", "build_crc_table", "build_slicing_tables")
ALLOWLIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "library_imports.txt")


def allowed_imports() -> list[str]:
    with open(ALLOWLIST, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def symbols(command: list[str], prefix: str = "") -> tuple[set[str], set[str]]:
    """(defined globals, undefined) of nm's listing, versions and the platform's prefix cut."""
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    defined: set[str] = set()
    undefined: set[str] = set()
    for line in out.splitlines():
        m = re.match(r"^\s*(?:[0-9a-fA-F]+)?\s+([A-Za-z])\s+(\S+)$", line)
        if not m:
            continue
        kind, name = m.groups()
        name = name.split("@")[0]
        if prefix and name.startswith(prefix):
            name = name[len(prefix):]
        if kind in "Uwv" and not re.match(r"^\s*[0-9a-fA-F]+\s", line):
            undefined.add(name)
        elif kind.isupper():
            defined.add(name)
    return defined, undefined


def bss_bytes(size_tool: str, path: str) -> int:
    """The BSS of every object `size` lists for path (an archive's members summed)."""
    out = subprocess.run([size_tool, path], capture_output=True, text=True, check=True).stdout
    total = 0
    for line in out.splitlines()[1:]:
        fields = line.split()
        if len(fields) >= 3 and fields[2].isdigit():
            total += int(fields[2])
    return total


def foreign_names(nm: str, path: str, catalogue: str | None) -> list[str]:
    """Symbols of path (every one, demangled) naming a kernel of ours it does not serve, or the
    report's code."""
    names = list(REPORT_NAMES)
    if catalogue:
        with open(catalogue, encoding="utf-8") as f:
            kernels = json.load(f)["kernels"]
        names += [k["id"] for k in kernels if k["owner"] == "ours" and not k["servable"]]
    pattern = re.compile(r"(?:^|[\s:])(" + "|".join(map(re.escape, names)) + r")(?:\(|$)")
    out = subprocess.run([nm, "-C", path], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        name = parts[-1] if len(parts) >= 2 else ""
        m = pattern.search(name)
        if m:
            found.append(m.group(1))
    return sorted(set(found))


def check_imports(path: str, undefined: set[str], allow: list[str], problems: list[str]) -> None:
    outside = sorted(n for n in undefined if not any(fnmatch.fnmatchcase(n, p) for p in allow))
    if outside:
        problems.append(f"{path}: takes {outside}, beyond {os.path.basename(ALLOWLIST)}")
    # The start-up files' weak __cxa_finalize is allowed; the C++ runtime itself is not.
    cxx = sorted(n for n in outside if CXX_RUNTIME.match(n))
    if cxx:
        problems.append(f"{path}: needs the C++ runtime: {cxx}")


def check_footprint(args: argparse.Namespace, path: str, problems: list[str]) -> int:
    bss = bss_bytes(args.size, path)
    if bss >= BSS_LIMIT:
        problems.append(f"{path}: {bss} bytes of BSS, not under {BSS_LIMIT}")
    foreign = foreign_names(args.nm, path, args.catalogue)
    if foreign:
        problems.append(f"{path}: carries what it does not serve: {foreign}")
    return bss


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--size", required=True)
    parser.add_argument("--catalogue")
    parser.add_argument("--symbol-prefix", default="")
    parser.add_argument("static")
    parser.add_argument("shared", nargs="?")
    args = parser.parse_args(argv)
    allow = allowed_imports()
    problems: list[str] = []
    defined, undefined = symbols([args.nm, args.static], args.symbol_prefix)
    if defined != API:
        problems.append(f"{args.static}: global symbols {sorted(defined ^ API)} beyond or missing from the "
                        "API")
    check_imports(args.static, undefined, allow, problems)
    bss = check_footprint(args, args.static, problems)
    print(f"{args.static}: defines {len(defined)} global symbols; needs {', '.join(sorted(undefined))}; "
          f"{bss} bytes of BSS")
    if args.shared:
        shared = args.shared
        exported, needed_symbols = symbols([args.nm, "-D", shared])
        if exported != API:
            problems.append(f"{shared}: exports {sorted(exported ^ API)} beyond or missing from the API")
        check_imports(shared, needed_symbols, allow, problems)
        bss = check_footprint(args, shared, problems)
        dynamic = subprocess.run(["readelf", "-d", shared], capture_output=True, text=True, check=True).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
        if [n for n in needed if not n.startswith("libc.so")]:
            problems.append(f"{shared}: needs {needed}")
        print(f"{shared}: exports {len(exported)} symbols; needs {', '.join(needed)} for "
              f"{', '.join(sorted(needed_symbols))}; {bss} bytes of BSS")
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
