#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Program + verify, read and verify of random images over chip sizes, as
# whole processes, on both of our paths against flashrom's dummy programmer:
#   in-process  torva32-clibench (torva32-cli's code, in-process emulated programmer)
#   umockdev    torva32-cli with the real libusb under torva32-emulator
#   flashrom    flashrom -p dummy, W25Q128FV for 16 MiB, else a chip of the same size
# Each round runs the three in turn, so they see the same machine load; the
# ratios are medians of ours over the median of flashrom's from one run.
# flashrom has no NAND: a NAND chip is compared with a NOR chip of its size.
# Usage: bench/cli/scaling_vs_flashrom.sh [BUILD_DIR]
#   RUNS=3  CHIPS="Winbond/W25Q80DV:1 ..." (name:MiB)  MODES="pv read verify"
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-3}
CHIPS=${CHIPS:-"Winbond/W25Q80DV:1 Winbond/W25Q128FV:16 Winbond/W25Q01JV:128 Winbond/W25N01GV:128 Winbond/W25N02JW:256"}
MODES=${MODES:-"pv read verify"}
here=$(cd "$(dirname "$0")" && pwd)
bench=$BUILD/bin/torva32-clibench cli=$BUILD/bin/torva32-cli emu=$BUILD/bin/torva32-emulator
for b in "$bench" "$cli" "$emu"; do [ -x "$b" ] || { echo "no $b"; exit 1; }; done
command -v flashrom >/dev/null || "$here/../../scripts/install-packages.sh" nogui flashrom
FLASHROM=$(command -v flashrom)

tmp=$(mktemp -d /dev/shm/torva32-scaling-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Our application folder, copied: the command line may write to it.
cp -r "$BUILD/appdir" "$tmp/app"

timed() { # label, command...: appends "wall cpu" to $tmp/label
  local label=$1; shift
  /usr/bin/env time -f "%e %U %S" -o "$tmp/time.txt" "$@" >"$tmp/run.log" 2>&1 || { cat "$tmp/run.log"; echo "$label failed" >&2; exit 1; }
  awk '{print $1, $2 + $3}' "$tmp/time.txt" >>"$tmp/$label"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
med() { cut -d' ' -f"$2" "$tmp/$1" | median; }

printf '%-20s %-6s %-28s %-28s %-16s\n' chip mode "in-process wall/cpu (ratio)" "umockdev wall/cpu (ratio)" "flashrom wall/cpu"
for entry in $CHIPS; do
  name=${entry%:*} mib=${entry#*:}
  bytes=$((mib << 20))
  head -c "$bytes" /dev/urandom >"$tmp/image.bin"
  emulate="VARIABLE_SIZE,size=$bytes"
  [ "$mib" = 16 ] && emulate=W25Q128FV
  for mode in $MODES; do
    rm -f "$tmp/ip" "$tmp/um" "$tmp/fr"
    for _ in $(seq "$RUNS"); do
      timed ip "$bench" --app-dir "$tmp/app" --chip "$name" --mode "$mode" "$tmp/image.bin" 1
      case $mode in
      pv)
        timed um "$emu" --app-dir "$tmp/app" --chip "$name" -- bash -c \
          "'$cli' --app-dir '$tmp/app' --chip '$name' program '$tmp/image.bin' && '$cli' --app-dir '$tmp/app' --chip '$name' verify '$tmp/image.bin'"
        head -c "$bytes" /dev/zero | tr '\0' '\377' >"$tmp/chip.bin"
        timed fr "$FLASHROM" -p "dummy:emulate=$emulate,image=$tmp/chip.bin" -w "$tmp/image.bin"
        cmp -s "$tmp/chip.bin" "$tmp/image.bin" || { echo "flashrom's image differs"; exit 1; } ;;
      read)
        cp "$tmp/image.bin" "$tmp/chip.bin"
        timed um "$emu" --app-dir "$tmp/app" --chip "$name" --image "$tmp/chip.bin" -- \
          "$cli" --app-dir "$tmp/app" --chip "$name" read "$tmp/um.read"
        timed fr "$FLASHROM" -p "dummy:emulate=$emulate,image=$tmp/chip.bin" -r "$tmp/fr.read"
        cmp -s "$tmp/fr.read" "$tmp/image.bin" || { echo "flashrom read something else"; exit 1; }
        for f in um.read image.bin.read; do
          cmp -s "$tmp/$f" "$tmp/image.bin" || { echo "our read ($f) differs"; exit 1; }
        done
        rm -f "$tmp/um.read" "$tmp/fr.read" "$tmp/image.bin.read" ;;
      verify)
        cp "$tmp/image.bin" "$tmp/chip.bin"
        timed um "$emu" --app-dir "$tmp/app" --chip "$name" --image "$tmp/chip.bin" -- \
          "$cli" --app-dir "$tmp/app" --chip "$name" verify "$tmp/image.bin"
        timed fr "$FLASHROM" -p "dummy:emulate=$emulate,image=$tmp/chip.bin" -v "$tmp/image.bin" ;;
      esac
    done
    frw=$(med fr 1) frc=$(med fr 2)
    cell() { local w c; w=$(med "$1" 1) c=$(med "$1" 2)
      printf '%.2f/%.2f s (%.2fx/%.2fx)' "$w" "$c" "$(echo "$w / $frw" | bc -l)" "$(echo "$c / $frc" | bc -l)"; }
    printf '%-20s %-6s %-28s %-28s %.2f/%.2f s\n' "$name" "$mode" "$(cell ip)" "$(cell um)" "$frw" "$frc"
  done
done
echo "(medians of $RUNS interleaved rounds; ratios against flashrom's wall/cpu)"
