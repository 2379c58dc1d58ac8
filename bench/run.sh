#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# `make bench`: builds the two Linux release presets and hands their binaries to bench.py,
# which runs the sweeps and the reports and writes docs/performance.md and the figures.
# Its budget is 35 minutes on the development machine, every part pinned to one logical
# processor: the sweeps of every kernel about 11 (8.5 interleaved, 2.5 sequential), the reports
# under 1, the library's table about 6.5 (powers of two and the sizes between), the opening
# screen about 1, the measuring method's checks
# and the copy's table about 5 together; about 23.5 in all, which leaves some 11.5 for the new
# kernels' grids, their goals' table (about 1.5), the file tool's and the Python module's benches.
set -eu
cd "$(dirname "$0")/.."
# The Python tools share scripts/crcpop_tools, and the bench's scripts import each other.
export PYTHONPATH="$PWD/scripts:$PWD/bench${PYTHONPATH:+:$PYTHONPATH}"

# ISA-L and Boost are the peers the sweep measures ours against; rhash is crcpop-sum's.
scripts/deps.sh cmake g++ g++-multilib googletest python3-matplotlib nlohmann-json3-dev libcli11-dev \
  libisal-dev libboost-dev rhash python3-dev python3-crc32c

for preset in linux-x86 linux-x64; do
  echo "building $preset (release)"
  log=$(mktemp)
  # The sweep builds with every kernel of the catalogue and the peers this build found.
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)" \
           --target crcpop bench_bracket crcpop-sweep crcpop-sum \
           $([ "$preset" = linux-x64 ] && echo crcpop_python crcpop-sweep-shared); } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "make bench: building $preset failed" >&2
    exit 1
  fi
  rm -f "$log"
done

# Debian's interpreter, the one python3-matplotlib is installed for; another python3 may come
# first in PATH. Every part runs on one logical processor, BENCH_CPU (default bench.py's): read
# bandwidth differs between this machine's processors by up to half.
cpu=${BENCH_CPU:-$(/usr/bin/python3 -c 'import bench; print(bench.SWEEP_CPU)')}
started=$SECONDS
# It sweeps, runs the reports, times the library's dispatch (its table and the opening screen)
# and writes the document.
/usr/bin/python3 bench/bench.py --sweep-cpu "$cpu" "$@"

# crcpop-sweep's measuring method checked on this machine: docs/sweep-checks.md, and the
# default run's plot.
# BENCH_CHECKS_ARGS and BENCH_COPY_ARGS pass more options to these two (e.g. --runs 1 for a quick try).
# shellcheck disable=SC2086
/usr/bin/python3 bench/sweep_checks.py --cpu "$cpu" ${BENCH_CHECKS_ARGS:-} >/dev/null
echo "wrote docs/sweep-checks.md and docs/sweep-default.svg"

# The copy with CRC-32C beside memcpy and memcpy followed by crcpop_crc32c, 4 KiB to 256 MiB, with
# its goals: a section of its own.
# shellcheck disable=SC2086
/usr/bin/python3 bench/copy_table.py --cpu "$cpu" ${BENCH_COPY_ARGS:-}
# crcpop_crc32c's and crcpop_popcount's goals on this machine, paired against every other kernel,
# the peers and the read ceiling, and on a fine grid of sizes: a section of its own, about 1.5 min.
/usr/bin/python3 bench/goals_table.py --cpu "$cpu"
# The Python module beside Debian's python3-crc32c: a section of its own.
/usr/bin/python3 bench/python_bench.py --cpu "$cpu"
echo "make bench took $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s after the builds"
