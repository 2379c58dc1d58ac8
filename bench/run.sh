#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# `make bench`: builds the two Linux release presets and hands their binaries to bench.py,
# which runs the sweeps and the reports and writes docs/performance.md and the figures.
set -eu
cd "$(dirname "$0")/.."
# The Python tools share scripts/crcpop_tools, and the bench's scripts import each other.
export PYTHONPATH="$PWD/scripts:$PWD/bench${PYTHONPATH:+:$PYTHONPATH}"

# ISA-L and Boost are the peers the sweep measures ours against.
scripts/deps.sh cmake g++ g++-multilib googletest python3-matplotlib nlohmann-json3-dev libcli11-dev \
  libisal-dev libboost-dev python3-dev python3-crc32c

for preset in linux-x86 linux-x64; do
  echo "building $preset (release)"
  log=$(mktemp)
  # The sweep builds with every kernel of the catalogue and the peers this build found.
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)" \
           --target crcpop bench_bracket crcpop-sweep $([ "$preset" = linux-x64 ] && echo crcpop_python); } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "make bench: building $preset failed" >&2
    exit 1
  fi
  rm -f "$log"
done

# Debian's interpreter, the one python3-matplotlib is installed for; another python3 may come
# first in PATH. It sweeps, runs the reports, times the library's dispatch and writes the document.
started=$SECONDS
/usr/bin/python3 bench/bench.py "$@"

# crcpop-sweep's measuring method checked on this machine: docs/sweep-checks.md, and the
# default run's plot.
/usr/bin/python3 bench/sweep_checks.py >/dev/null
echo "wrote docs/sweep-checks.md and docs/sweep-default.svg"

# The library's dispatch against the kernels it may serve, from crcpop-sweep runs of both
# builds: a section of docs/performance.md of its own.
/usr/bin/python3 bench/library_table.py

# The copy with CRC-32C beside memcpy and memcpy followed by crcpop_crc32c, 4 KiB to 256 MiB, with
# its goals: a section of its own too.
/usr/bin/python3 bench/copy_table.py
# The Python module beside Debian's python3-crc32c: a section of its own.
/usr/bin/python3 bench/python_bench.py

echo "make bench took $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s after the builds"
