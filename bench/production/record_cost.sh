#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the production record costs a line, against the CSV log.
#  1. Per chip at the programmer's real timing (--time-scale 1): one
#     programmer, CHIPS chips (default 10) of CHIP (default Winbond/W25X05CL,
#     64 KiB, erase + program + verify), numbered. The mass production's
#     summary gives the time spent on the log or the record (for the record:
#     taking the number, sending it to the programmer, writing the chip's
#     row); the share is that time over the chips' own sequence time.
#  2. Allocations per second of the torva32-cli processes with 16
#     programmers (two emulators of 8, one gang each) at --time-scale 0,
#     COUNT chips (default 20) per programmer, counted by a preloaded malloc
#     counter (count_allocs.c).
# Each with --log (the baseline), --record on an SQLite file (with and
# without a pool) and --record on a PostgreSQL server of its own (skipped
# when none can run here). PARTS="1 2" chooses the parts.
#   bench/production/record_cost.sh [BUILD_DIR]
set -uo pipefail
BUILD=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
tests=$here/../../tests/record
emulator=$BUILD/bin/torva32-emulator cli=$BUILD/bin/torva32-cli
CHIPS=${CHIPS:-10} COUNT=${COUNT:-20} CHIP=${CHIP:-Winbond/W25X05CL}
if [ ! -x "$emulator" ] || [ ! -x "$cli" ]; then
  echo "record_cost: $emulator or $cli missing (umockdev not installed?); skipped"
  exit 0
fi
emulator=$(cd "$(dirname "$emulator")" && pwd)/torva32-emulator
cli=$(cd "$(dirname "$cli")" && pwd)/torva32-cli
tmp=$(mktemp -d)
. "$tests/pg_server.sh"
trap 'pg_stop; rm -rf "$tmp"' EXIT
cp -r "$BUILD/appdir" "$tmp/app"
app=$tmp/app
head -c 65536 /dev/urandom >"$tmp/img.bin"
cc -O2 -shared -fPIC -o "$tmp/count_allocs.so" "$here/count_allocs.c" || { echo "record_cost: no C compiler"; exit 1; }

# sqlite-rows: the record without a pool (the programmer counts the numbers):
# only the chips' rows, no number taken and none sent per chip.
targets=(log sqlite-rows sqlite)
if pg_start 2>"$tmp/pg.err"; then
  targets+=(postgresql)
else
  echo "record_cost: PostgreSQL skipped: $(tail -1 "$tmp/pg.err")"
fi

# options TARGET RUN: the log or record options of a run.
options() {
  case $1 in
  log) echo "--log $2/log.csv --serial 100:5:1:A000000000:ms" ;;
  sqlite) echo "--record $2/line.db --pool LINE --serial 100 --station station-$3" ;;
  sqlite-rows) echo "--record $2/line.db --serial 100:5:1:A000000000:ms --station station-$3" ;;
  postgresql) echo "--record $pg_url --pool LINE-${2##*/} --serial 100 --station station-$3" ;;
  esac
}
make_pool() {
  case $1 in
  sqlite) "$cli" pool create "$2/line.db" LINE --first 0xA000000000 --last 0xA0FFFFFFFF --order ms >/dev/null ;;
  postgresql) "$cli" pool create "$pg_url" "LINE-${2##*/}" --first 0xA000000000 --last 0xA0FFFFFFFF --order ms >/dev/null ;;
  esac
}

# line RUN SCALE PROGRAMMERS_PER_EMULATOR EMULATORS COUNT TARGET: a line of
# gangs (mass for one programmer), the operator putting chips in.
line() {
  local run=$1 scale=$2 per=$3 emus=$4 count=$5 target=$6 g
  mkdir -p "$run"
  make_pool "$target" "$run"
  local line_args=()
  for g in $(seq "$emus"); do
    mkdir -p "$run/g$g"
    local devices ctls=
    devices=$(seq -s, -f '1-%g' 1 "$per")
    # One programmer keeps the control name as given; several number it.
    if [ "$per" -eq 1 ]; then ctls=$run/g$g/ctl; else for k in $(seq "$per"); do ctls+="${ctls:+,}$run/g$g/ctl-$k"; done; fi
    line_args+=("$run/g$g/out:$ctls")
    # shellcheck disable=SC2046
    LD_PRELOAD=$tmp/count_allocs.so TORVA32_ALLOC_LOG=$run/allocs \
      "$emulator" --app-dir "$app" --programmers "$per" --empty --control "$run/g$g/ctl" --time-scale "$scale" -- \
      bash -c '"$@"; st=$?; while [ ! -e "$0/../released-'"$g"'" ]; do sleep 0.05; done; exit $st' "$run/g$g" \
      "$cli" --app-dir "$app" --chip "$CHIP" --json gang "$tmp/img.bin" --devices "$devices" --count "$count" \
      --items erase,program,verify $(options "$target" "$run" "$g") \
      >"$run/g$g/out" 2>"$run/g$g/err" &
  done
  local start end
  start=$(date +%s.%N)
  python3 "$tests/line_operator.py" --chip "$CHIP" --addr 100 --width 5 --order ms --work "$run" --limit 900 \
    "${line_args[@]}" >"$run/operator.out" 2>&1 || { cat "$run/operator.out" "$run"/g*/err >&2; return 1; }
  wait
  end=$(date +%s.%N)
  echo "$start $end" >"$run/wall"
}

# The mass summaries' totals: chips, their sequence seconds, log or record seconds.
summary() {
  python3 - "$1" <<'PY'
import glob, json, sys
chips = seq = cost = 0.0
for out in glob.glob(sys.argv[1] + "/g*/out"):
    for line in open(out):
        e = json.loads(line)
        if e.get("event") == "chip":
            chips += 1
            seq += e["seconds"]
        elif e.get("event") == "mass":
            cost += e.get("log_seconds", 0) + e.get("record_seconds", 0)
print("%d %.6f %.6f" % (chips, seq, cost))
PY
}

PARTS=${PARTS:-"1 2"}
if [[ " $PARTS " == *" 1 "* ]]; then
echo "1. per chip at --time-scale 1, one programmer, $CHIPS chips of $CHIP"
printf '%-12s %-8s %-16s %-16s %s\n' with chips "chip time (s)" "cost/chip (ms)" "share"
for t in "${targets[@]}"; do
  run=$tmp/one-$t
  line "$run" 1 1 1 "$CHIPS" "$t" || { echo "record_cost: the run with $t failed"; exit 1; }
  read -r chips seq cost < <(summary "$run")
  awk -v t="$t" -v n="$chips" -v s="$seq" -v c="$cost" \
    'BEGIN { printf "%-12s %-8d %-16.3f %-16.3f %.3f %%\n", t, n, s / n, 1000 * c / n, 100 * c / s }'
done

fi

if [[ " $PARTS " == *" 2 "* ]]; then
echo "2. allocations with 16 programmers (2 x 8) at --time-scale 0, $COUNT chips each"
printf '%-12s %-8s %-10s %-14s %-14s %s\n' with chips seconds allocations "per second" "per chip"
for t in "${targets[@]}"; do
  run=$tmp/sixteen-$t
  line "$run" 0 8 2 "$COUNT" "$t" || { echo "record_cost: the run with $t failed"; exit 1; }
  read -r chips _ _ < <(summary "$run")
  read -r start end <"$run/wall"
  allocs=$(awk '{ s += $2 } END { print s + 0 }' "$run/allocs")
  awk -v t="$t" -v n="$chips" -v a="$allocs" -v w="$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')" \
    'BEGIN { printf "%-12s %-8d %-10.1f %-14d %-14.0f %.0f\n", t, n, w, a, a / w, a / n }'
done
fi
