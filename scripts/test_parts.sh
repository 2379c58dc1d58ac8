# SPDX-License-Identifier: BSD-3-Clause
# The counting helpers of scripts/test.sh, sourced by it and by its test.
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

# Runs one part of the test under a heading, and says how long it took.
step() {
  local title=$1 start=$SECONDS
  shift
  echo "== $title"
  local rc=0
  "$@" || rc=$?
  echo "   ($title: $((SECONDS - start)) s)"
  # A part that stops without saying so (a build that failed inside it) fails the run too.
  [ "$rc" -eq 0 ] || fail "$title (exit status $rc)"
}

