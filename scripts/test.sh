#!/usr/bin/env bash
# Builds every preset this machine can build and runs every test.
# A part that cannot run here is skipped with its reason; under CI=true a skip fails the run.
set -u
cd "$(dirname "$0")/.."

failed=0
skipped=0
skip() {
  echo "SKIPPED: $*"
  skipped=$((skipped + 1))
}
fail() {
  echo "FAILED: $*"
  failed=$((failed + 1))
}

# Runs a command with its output kept out of the way unless it fails.
quiet() {
  local log
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    rm -f "$log"
  else
    cat "$log"
    rm -f "$log"
    return 1
  fi
}

# Configures, builds and runs the unit tests of one Linux preset.
linux_preset() {
  local preset=$1
  echo "== $preset: build and unit tests"
  quiet cmake --preset "$preset" && quiet cmake --build --preset "$preset" -j "$(nproc)" &&
    ctest --preset "$preset" -j "$(nproc)" || fail "$preset tests"
}

if scripts/deps.sh cmake g++ python3 googletest; then
  linux_preset linux-x64
else
  fail "the host build needs cmake, g++, python3 and googletest"
fi

if scripts/deps.sh g++-multilib; then
  linux_preset linux-x86
else
  skip "linux-x86: g++-multilib is not installed"
fi

# The Windows program's machine code, checked like the Linux builds' in CTest. It runs wherever
# a windows-x86 tree has been built, brought up to date first so that a stale program is not
# the one checked.
disasm_windows() {
  local dir=build/windows-x86
  echo "== windows-x86: machine code"
  quiet cmake --build --preset windows-x86 --target crcpop -j "$(nproc)" &&
    python3 scripts/disasm_check.py "$dir/crcpop.exe" \
      --objects "$dir/libcrcpop_core.a" "$dir/CMakeFiles/crcpop.dir/src/driver/main.cpp.obj" ||
    fail "windows-x86 machine code"
}
if [ -f build/windows-x86/crcpop.exe ]; then
  disasm_windows
fi

echo
if [ "$failed" -ne 0 ]; then
  echo "make test: $failed part(s) failed, $skipped skipped"
  exit 1
fi
if [ "$skipped" -ne 0 ] && [ "${CI:-}" = "true" ]; then
  echo "make test: $skipped part(s) skipped, which CI does not allow"
  exit 1
fi
echo "make test: every part passed ($skipped skipped)"
