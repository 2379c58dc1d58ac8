#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Builds the differential fuzzer (preset linux-x64-fuzz: Clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it from the committed corpus (tests/fuzz/corpus) for as many
# seconds as asked. Inputs it finds new coverage with go to a working corpus beside the build, and
# an input that shows a fault to build/linux-x64-fuzz/findings/, where the fuzzer run on that one
# file repeats it.
#
# Usage: scripts/fuzz.sh [--fresh] SECONDS
#   --fresh   start from the committed corpus alone (make test does), not from what earlier runs
#             added to build/linux-x64-fuzz/corpus (make fuzz keeps adding to it)
# Exit status 0 when no input showed a fault, 1 when one did or the build failed, 2 for bad usage.
#
# The committed corpus is the fuzzer's own output, minimised: after a long run,
#   build/linux-x64-fuzz/tests/fuzz/crcpop_fuzz -set_cover_merge=1 NEW_DIR tests/fuzz/corpus build/linux-x64-fuzz/corpus
# keeps the fewest inputs that give the coverage of all of them.
set -u
cd "$(dirname "$0")/.."

fresh=0
if [ "${1:-}" = "--fresh" ]; then
  fresh=1
  shift
fi
seconds=${1:-}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [--fresh] SECONDS (a whole number above 0)" >&2
  exit 2
fi

scripts/deps.sh cmake clang-14 libfuzzer-14-dev libclang-rt-14-dev || exit 1

dir=build/linux-x64-fuzz
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake --preset linux-x64-fuzz >"$log" 2>&1 || ! cmake --build --preset linux-x64-fuzz -j "$(nproc)" >>"$log" 2>&1; then
  cat "$log"
  echo "the fuzzer's build failed"
  exit 1
fi

if [ "$fresh" -eq 1 ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/crcpop-fuzz.XXXXXX")
  trap 'rm -f "$log"; rm -rf "$work"' EXIT
else
  work=$dir/corpus
  mkdir -p "$work"
fi
mkdir -p "$dir/findings"

# Inputs are a 30-byte header and the range's bytes, which the header may stretch to 64 KiB: longer
# inputs add nothing. Every sanitizer finding stops the run as a fault.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
start=$SECONDS
"$dir/tests/fuzz/crcpop_fuzz" "$work" tests/fuzz/corpus -max_total_time="$seconds" -max_len=4096 -timeout=30 \
  -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/findings/" >"$log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  echo "the differential fuzzer found a fault after $((SECONDS - start)) s (exit status $status); the input is in $dir/findings/"
  exit 1
fi
grep -m1 '^differential: ' "$log"
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
echo "differential fuzzer: ${runs:-?} inputs in $((SECONDS - start)) s (${rate:-?} a second), no fault;" \
  "$(ls "$work" | wc -l) inputs in its working corpus"
