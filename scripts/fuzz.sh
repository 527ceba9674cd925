#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs each libFuzzer program for a bounded time over a working corpus that
# starts from the kept inputs (tests/fuzz/corpus/NAME), and prints executions
# per second. Exit status 1 when any target found a fault; its reproducer is
# left in the build folder as crash-* / leak-* / timeout-*.
#   scripts/fuzz.sh BUILD_DIR SECONDS TARGET...
set -euo pipefail
build=$(cd "$1" && pwd) seconds=$2
shift 2
top=$(cd "$(dirname "$0")/.." && pwd)
status=0
for name in "$@"; do
  bin="$build/bin/fuzz_$name"
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  seeds=()
  [ -d "$top/tests/fuzz/corpus/$name" ] && seeds=("$top/tests/fuzz/corpus/$name")
  log="$build/fuzz-$name.log"
  if (cd "$build" && "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 "$work" "${seeds[@]}") >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | grep -o 'in [0-9]*' | grep -o '[0-9]*' || echo "$seconds")
    [ "${took:-0}" -gt 0 ] || took=1
    printf 'fuzz %-15s clean: %9s runs in %4s s, %7s runs/s\n' "$name" "$runs" "$took" "$((runs / took))"
  else
    echo "fuzz $name: FAULT FOUND, see $log"
    tail -n 30 "$log"
    status=1
  fi
done
exit $status
