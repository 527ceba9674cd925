#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# torva32-cli convert against objcopy as whole processes, interleaved round
# by round: HEX to binary at each size of SIZES (MiB, default "64 512") and
# binary to HEX at the largest. Usage: bench/cli/convert_vs_objcopy.sh
# [BUILD_DIR]   (RUNS=3, SIZES="64 512")
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-3}
SIZES=${SIZES:-64 512}
cli=$BUILD/bin/torva32-cli
[ -x "$cli" ] || { echo "no $cli"; exit 1; }
command -v objcopy >/dev/null || { echo "objcopy missing (binutils)"; exit 1; }

tmp=$(mktemp -d /dev/shm/torva32-convert-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
timed() { /usr/bin/env time -f "%e %U %S" -o "$tmp/time.txt" "$@" >/dev/null; awk '{print $1, $2 + $3}' "$tmp/time.txt"; }

compare() { # name, our command..., --, objcopy command...
  local name=$1; shift
  local ours=() theirs=()
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  : >"$tmp/o.txt"; : >"$tmp/t.txt"
  for _ in $(seq "$RUNS"); do
    timed "${ours[@]}" >>"$tmp/o.txt"
    timed "${theirs[@]}" >>"$tmp/t.txt"
  done
  local ow oc tw tc
  ow=$(cut -d' ' -f1 "$tmp/o.txt" | median); oc=$(cut -d' ' -f2 "$tmp/o.txt" | median)
  tw=$(cut -d' ' -f1 "$tmp/t.txt" | median); tc=$(cut -d' ' -f2 "$tmp/t.txt" | median)
  printf '%-26s ours wall %6.3f s cpu %6.3f s   objcopy wall %6.3f s cpu %6.3f s   ratio wall %.2f cpu %.2f\n' \
    "$name" "$ow" "$oc" "$tw" "$tc" "$(echo "$ow / $tw" | bc -l)" "$(echo "$oc / $tc" | bc -l)"
}

largest=0
for mib in $SIZES; do
  head -c $((mib << 20)) /dev/urandom >"$tmp/image.bin"
  objcopy -I binary -O ihex "$tmp/image.bin" "$tmp/image.hex"
  compare "HEX -> binary, $mib MiB" "$cli" convert "$tmp/image.hex" "$tmp/ours.bin" -- \
    objcopy -I ihex -O binary "$tmp/image.hex" "$tmp/objcopy.bin"
  cmp -s "$tmp/ours.bin" "$tmp/image.bin" || { echo "our binary differs" >&2; exit 1; }
  rm -f "$tmp/ours.bin" "$tmp/objcopy.bin" "$tmp/image.hex"
  [ "$mib" -gt "$largest" ] && largest=$mib && mv "$tmp/image.bin" "$tmp/largest.bin"
  rm -f "$tmp/image.bin"
done
compare "binary -> HEX, $largest MiB" "$cli" convert "$tmp/largest.bin" "$tmp/ours.hex" -- \
  objcopy -I binary -O ihex "$tmp/largest.bin" "$tmp/objcopy.hex"
objcopy -I ihex -O binary "$tmp/ours.hex" "$tmp/check.bin"
cmp -s "$tmp/check.bin" "$tmp/largest.bin" || { echo "our HEX does not read back" >&2; exit 1; }
