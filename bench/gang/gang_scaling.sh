#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Wall time of a gang run on 1, 2 and 4 emulated programmers (COUNTS) at the
# emulator's real timing (TIME_SCALE, default 1), through umockdev: each
# programmer programs and verifies CHIPS chips (default 2) of CHIP (default
# Winbond/W25Q80DV, 1 MiB) with a SIZE image (default the whole chip).
# gang_operator.py puts the chips in and takes them out. Printed: seconds,
# the time over that of one programmer, and the throughput (chips per
# second) over that of one. Goals: at the real timing 4 programmers take at
# most 1.2x the time of one; at TIME_SCALE=0 the throughput of 8 is at least
# 4x that of one on a machine with 8 free cores.
#   bench/gang/gang_scaling.sh [BUILD_DIR]
#   TIME_SCALE=0 COUNTS="1 2 4 8" CHIPS=4 bench/gang/gang_scaling.sh build
set -euo pipefail
BUILD=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
operator=$here/../../tests/cli/gang_operator.py
emulator=$BUILD/bin/torva32-emulator cli=$BUILD/bin/torva32-cli
CHIPS=${CHIPS:-2} CHIP=${CHIP:-Winbond/W25Q80DV} SIZE=${SIZE:-1048576} COUNTS=${COUNTS:-"1 2 4"}
TIME_SCALE=${TIME_SCALE:-1}
if [ ! -x "$emulator" ] || [ ! -x "$cli" ]; then
  echo "gang_scaling: $emulator or $cli missing (umockdev not installed?); skipped"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$BUILD/appdir" "$tmp/app"
head -c "$SIZE" /dev/urandom >"$tmp/img.bin"

printf '%-12s %-10s %-8s %-11s %s\n' programmers seconds ratio throughput chips
base=
for n in $COUNTS; do
  run=$tmp/run$n
  mkdir "$run"
  devices=$(seq -s, -f '1-%g' 1 "$n")
  # One programmer keeps the control name as given; several number it.
  controls=("$run/ctl")
  [ "$n" -eq 1 ] || { controls=(); for k in $(seq 1 "$n"); do controls+=("$run/ctl-$k"); done; }
  start=$(date +%s.%N)
  "$emulator" --app-dir "$tmp/app" --programmers "$n" --empty --control "$run/ctl" --time-scale "$TIME_SCALE" -- \
    "$cli" --app-dir "$tmp/app" --chip "$CHIP" --json gang "$tmp/img.bin" --devices "$devices" \
    --count "$CHIPS" --items erase,program,verify --log "$run/log.csv" >"$run/out" 2>"$run/err" &
  gang=$!
  python3 "$operator" --chip "$CHIP" --count "$CHIPS" --out "$run/out" --log "$run/log.csv" --limit 900 \
    "${controls[@]}" || { cat "$run/err" >&2; kill "$gang"; exit 1; }
  wait "$gang" || { cat "$run/err" >&2; echo "gang_scaling: the gang of $n failed" >&2; exit 1; }
  end=$(date +%s.%N)
  good=$(grep -cE ",0,[0-9.]+$" "$run/log.csv" || true)
  [ "$good" -eq $((n * CHIPS)) ] || { cat "$run/log.csv" >&2; echo "gang_scaling: $good good chips of $((n * CHIPS))" >&2; exit 1; }
  secs=$(awk "BEGIN { print $end - $start }")
  [ -n "$base" ] || base=$secs
  printf '%-12s %-10.2f %-8.2f %-11.2f %s\n' "$n" "$secs" "$(awk "BEGIN { print $secs / $base }")" \
    "$(awk "BEGIN { print $n * $base / $secs }")" "$good"
done
