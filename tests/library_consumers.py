#!/usr/bin/env python3
"""Installs crcpop from a build into a temporary prefix, moves the prefix (the package and the
pkg-config files must find it from their own place), then builds and runs tests/consumers
against it: C and C++, find_package and pkg-config, static and (where built) shared. A program
linked statically declares the API hidden (CRCPOP_STATIC, which both ways of finding the static
library pass on): its object's references to the API are hidden ones.

Usage: library_consumers.py BUILD_DIR C_FLAGS CXX_FLAGS
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        print(f"$ {' '.join(command)}\n{done.stdout}{done.stderr}")
        raise SystemExit(1)
    return done.stdout


def main(argv):
    build, c_flags, cxx_flags = argv
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consumers")
    with tempfile.TemporaryDirectory(dir=build, prefix="consumers.") as tmp:
        staged, prefix = os.path.join(tmp, "staged"), os.path.join(tmp, "prefix")
        run(["cmake", "--install", build, "--prefix", staged])
        shutil.move(staged, prefix)
        pc_dirs = [os.path.join(root) for root, _, files in os.walk(prefix) if "crcpop.pc" in files]
        env = dict(os.environ, PKG_CONFIG_PATH=os.pathsep.join(pc_dirs))
        binary = os.path.join(tmp, "build")
        run(["cmake", "-S", source, "-B", binary, f"-DCMAKE_PREFIX_PATH={prefix}", "-DCMAKE_BUILD_TYPE=Release",
             f"-DCMAKE_C_FLAGS={c_flags}", f"-DCMAKE_CXX_FLAGS={cxx_flags}"], env=env)
        run(["cmake", "--build", binary, "-j", "2"], env=env)
        run(["ctest", "--test-dir", binary, "--output-on-failure"], env=env)
        names = [f"{lang}_{way}_{linkage}" for linkage in ("static", "shared") for way in ("cmake", "pkgconfig")
                 for lang in ("c", "cpp")]
        programs = [os.path.join(binary, n) for n in names if os.path.exists(os.path.join(binary, n))]
        problems = []
        for program in programs:
            name = os.path.basename(program)
            linked_shared = "libcrcpop.so" in run(["readelf", "-d", program])
            if linked_shared != name.endswith("_shared"):
                problems.append(f"{name}: libcrcpop.so {'needed' if linked_shared else 'not needed'}")
            if name.endswith("_static"):
                language = name.split("_")[0]
                obj = os.path.join(binary, "CMakeFiles", f"{name}.dir", f"consumer.{language}.o")
                references = [line.split() for line in run(["readelf", "-sW", obj]).splitlines()
                              if line.split()[-1:] == ["crcpop_crc32c"]]
                if not references or references[0][5] != "HIDDEN":
                    problems.append(f"{name}: its reference to crcpop_crc32c is not hidden: {references}")
            print(f"  {name:22} {run([program]).strip()}")
        print(f"{len(programs)} consumer programs built against a moved install and run")
        for p in problems:
            print("FAILED: " + p)
        return 1 if problems or not programs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
