#!/usr/bin/env bash
# `make bench`: builds the two Linux release presets and hands their binaries to bench.py,
# which runs the reports and the sweeps and writes docs/performance.md and the figures.
set -eu
cd "$(dirname "$0")/.."

# ISA-L and Boost are the peers the sweep measures ours against.
scripts/deps.sh cmake g++ g++-multilib googletest python3-matplotlib libisal-dev libboost-dev

for preset in linux-x86 linux-x64; do
  echo "building $preset (release)"
  log=$(mktemp)
  targets="crcpop bench_tsc_hz bench_bracket"
  # The sweep, with every kernel of the catalogue and the peers this build found.
  [ -d src/sweep ] && targets="$targets crcpop-sweep"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$(nproc)" \
           --target $targets; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    echo "make bench: building $preset failed" >&2
    exit 1
  fi
  rm -f "$log"
done

# Debian's interpreter, the one python3-matplotlib is installed for; another python3 may come
# first in PATH.
exec /usr/bin/python3 bench/bench.py "$@"
