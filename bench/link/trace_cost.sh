#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the USB trace costs: a random 16 MiB image programmed and verified by
# torva32-cli with the real libusb under torva32-emulator (W25Q128FV, long
# commands answering at once, so the link itself is the whole cost), as whole
# processes, without and with --trace (a ring large enough for the whole
# run). Rounds alternate the two so both see the same machine load; the
# ratio is the median with over the median without.
# Usage: bench/link/trace_cost.sh [BUILD_DIR]   RUNS=5
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-5}
cli=$BUILD/bin/torva32-cli emu=$BUILD/bin/torva32-emulator
for b in "$cli" "$emu"; do [ -x "$b" ] || { echo "no $b"; exit 1; }; done
tmp=$(mktemp -d /dev/shm/torva32-trace-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$BUILD/appdir" "$tmp/app"
head -c $((16 << 20)) /dev/urandom >"$tmp/img.bin"

# label, extra emulator options...: program + verify as one emulator session
# of two command-line processes; appends "wall cpu" to $tmp/label.
run() {
  local label=$1; shift
  rm -f "$tmp/chip.bin"
  /usr/bin/env time -f "%e %U %S" -o "$tmp/time.txt" bash -c '
    "$1" --app-dir "$2" --chip Winbond/W25Q128FV --image "$3" "${@:6}" -- "$4" --app-dir "$2" --chip Winbond/W25Q128FV program "$5" &&
    "$1" --app-dir "$2" --chip Winbond/W25Q128FV --image "$3" "${@:6}" -- "$4" --app-dir "$2" --chip Winbond/W25Q128FV verify "$5"' \
    _ "$emu" "$tmp/app" "$tmp/chip.bin" "$cli" "$tmp/img.bin" "$@" >"$tmp/run.log" 2>&1 ||
    { cat "$tmp/run.log"; echo "$label failed" >&2; exit 1; }
  awk '{print $1, $2 + $3}' "$tmp/time.txt" >>"$tmp/$label"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
med() { cut -d' ' -f"$2" "$tmp/$1" | median; }

export TORVA32_TRACE_MIB=256
for _ in $(seq "$RUNS"); do
  run plain
  run traced --trace "$tmp/t.pcapng"
done
size=$(stat -c %s "$tmp/t.pcapng")
pw=$(med plain 1) pc=$(med plain 2) tw=$(med traced 1) tc=$(med traced 2)
printf '16 MiB program + verify, %s rounds (medians of whole processes)\n' "$RUNS"
printf '  without trace: wall %ss cpu %ss\n' "$pw" "$pc"
printf '  with trace:    wall %ss cpu %ss (verify trace file %s bytes)\n' "$tw" "$tc" "$size"
awk -v a="$tw" -v b="$pw" -v c="$tc" -v d="$pc" 'BEGIN { printf "  ratio with/without: wall %.2f cpu %.2f\n", a / b, c / d }'
