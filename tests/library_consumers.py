#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Installs crcpop from a build into a temporary prefix, moves the prefix (the package and the
pkg-config files must find it from their own place), then builds and runs tests/consumers
against it: C and C++, find_package and pkg-config, static and (where built) shared. A program
linked statically declares the API hidden (CRCPOP_STATIC, which both ways of finding the static
library pass on): its object's references to the API are hidden ones.

Usage: library_consumers.py [--c-flags=FLAGS] [--cxx-flags=FLAGS]
                            [--toolchain FILE --launcher COMMAND --readelf READELF] BUILD_DIR

A cross build's consumers are configured with its toolchain file and run through the launcher
(its emulator), each program started under it as CTest does.
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from typing import Any


def run(command: list[str], **kwargs: Any) -> str:
    """The standard output of command (subprocess.run's keywords passed on); on a failure its
    output is printed and the test exits."""
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        print(f"$ {' '.join(command)}\n{done.stdout}{done.stderr}")
        raise SystemExit(1)
    return done.stdout


def installed_problems(prefix: str, build: str, launcher: list[str]) -> list[str]:
    """What the install lacks of the headers, the documents and the tools the build made, and
    whether the installed crcpop-sweep runs from the moved prefix."""
    problems = []
    present = {os.path.relpath(os.path.join(root, f), prefix)
               for root, _, files in os.walk(prefix) for f in files}
    wanted = ["include/crcpop/crcpop.h", "include/crcpop/crcpop.hpp", "include/crcpop/version.h",
              "share/man/man3/crcpop.3", "share/doc/crcpop/LICENSE", "share/doc/crcpop/README.md",
              "share/doc/crcpop/CHANGELOG.md"]
    tools = [t for t in ("crcpop", "crcpop-sweep", "crcpop-sum")
             if any(os.path.exists(os.path.join(build, d, t + e))
                    for d in (".", "installed", "src/sum") for e in ("", ".exe"))]
    wanted += [f"share/man/man1/{t}.1" for t in tools]
    problems += [f"the install has no {path}" for path in wanted if path not in present]
    problems += [f"the install has no {t}" for t in tools if f"bin/{t}" not in present]
    if "crcpop-sweep" in tools and "bin/crcpop-sweep" in present:
        version = run(launcher + [os.path.join(prefix, "bin", "crcpop-sweep"), "--version"])
        print(f"  installed crcpop-sweep: {version.strip()}")
    return problems


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--toolchain", help="the cross build's CMake toolchain file")
    parser.add_argument("--launcher", default="", help="the emulator a cross build's programs run under")
    parser.add_argument("--readelf", default="readelf")
    # The build's flags, given as --c-flags=-m32: a value that begins with '-' needs the '='.
    parser.add_argument("--c-flags", default="")
    parser.add_argument("--cxx-flags", default="")
    parser.add_argument("build")
    args = parser.parse_args(argv)
    build, c_flags, cxx_flags = args.build, args.c_flags, args.cxx_flags
    launcher = shlex.split(args.launcher)
    cross = [f"-DCMAKE_TOOLCHAIN_FILE={args.toolchain}"] if args.toolchain else []
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consumers")
    with tempfile.TemporaryDirectory(dir=build, prefix="consumers.") as tmp:
        staged, prefix = os.path.join(tmp, "staged"), os.path.join(tmp, "prefix")
        run(["cmake", "--install", build, "--prefix", staged])
        shutil.move(staged, prefix)
        pc_dirs = [os.path.join(root) for root, _, files in os.walk(prefix) if "crcpop.pc" in files]
        env = dict(os.environ, PKG_CONFIG_PATH=os.pathsep.join(pc_dirs))
        binary = os.path.join(tmp, "build")
        # A cross toolchain searches its target's tree only: it is given the package's folder.
        package = [os.path.join(root) for root, _, files in os.walk(prefix)
                   if "crcpopConfig.cmake" in files]
        run(["cmake", "-S", source, "-B", binary, f"-DCMAKE_PREFIX_PATH={prefix}",
             "-DCMAKE_BUILD_TYPE=Release", f"-DCMAKE_C_FLAGS={c_flags}", f"-DCMAKE_CXX_FLAGS={cxx_flags}"]
            + cross + ([f"-Dcrcpop_DIR={package[0]}"] if cross and package else []), env=env)
        run(["cmake", "--build", binary, "-j", "2"], env=env)
        run(["ctest", "--test-dir", binary, "--output-on-failure"], env=env)
        problems = installed_problems(prefix, build, launcher)
        names = [f"{lang}_{way}_{linkage}" for linkage in ("static", "shared")
                 for way in ("cmake", "pkgconfig") for lang in ("c", "cpp")]
        programs = [os.path.join(binary, n) for n in names if os.path.exists(os.path.join(binary, n))]
        for program in programs:
            name = os.path.basename(program)
            linked_shared = "libcrcpop.so" in run([args.readelf, "-d", program])
            if linked_shared != name.endswith("_shared"):
                problems.append(f"{name}: libcrcpop.so {'needed' if linked_shared else 'not needed'}")
            if name.endswith("_static"):
                language = name.split("_")[0]
                obj = os.path.join(binary, "CMakeFiles", f"{name}.dir", f"consumer.{language}.o")
                references = [line.split() for line in run([args.readelf, "-sW", obj]).splitlines()
                              if line.split()[-1:] == ["crcpop_crc32c"]]
                if not references or references[0][5] != "HIDDEN":
                    problems.append(f"{name}: its reference to crcpop_crc32c is not hidden: {references}")
            print(f"  {name:22} {run(launcher + [program]).strip()}")
        print(f"{len(programs)} consumer programs built against a moved install and run")
        for p in problems:
            print("FAILED: " + p)
        return 1 if problems or not programs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
