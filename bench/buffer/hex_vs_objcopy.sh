#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Times our Intel HEX save and load against objcopy and srec_cat on the same
# 64 MiB random image (median of RUNS runs, whole processes, output in a RAM
# folder so the disk does not decide). Usage: hex_vs_objcopy.sh [BUILD_DIR]
set -eu
BUILD=${1:-build}
RUNS=${RUNS:-5}
BENCH=$BUILD/bin/torva32-hexbench
[ -x "$BENCH" ] || { echo "build torva32-hexbench first ($BENCH)" >&2; exit 1; }
for t in objcopy srec_cat python3; do
  command -v $t >/dev/null || { echo "$t missing" >&2; exit 1; }
done
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/torva32-hexbench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/image.bin"
"$BENCH" save "$work/image.bin" "$work/ref.hex"

# median seconds of RUNS runs of the command in "$@"
median() {
  i=0
  : > "$work/times"
  while [ $i -lt "$RUNS" ]; do
    s=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    e=$(date +%s.%N)
    python3 -c "print($e - $s)" >> "$work/times"
    i=$((i + 1))
  done
  python3 -c "import statistics,sys; print('%.3f' % statistics.median(float(l) for l in open(sys.argv[1])))" "$work/times"
}

ours_save=$(median "$BENCH" save "$work/image.bin" "$work/ours.hex")
objcopy_save=$(median objcopy -I binary -O ihex "$work/image.bin" "$work/objcopy.hex")
srec_save=$(median srec_cat "$work/image.bin" -binary -o "$work/srec.hex" -intel -obs=16)
ours_load=$(median "$BENCH" load "$work/ref.hex" "$work/ours.bin")
objcopy_load=$(median objcopy -I ihex -O binary "$work/ref.hex" "$work/objcopy.bin")
srec_load=$(median srec_cat "$work/ref.hex" -intel -o "$work/srec.bin" -binary)

# The conversions must agree before their times mean anything.
cmp -s "$work/image.bin" "$work/ours.bin" || { echo "our load differs from the image" >&2; exit 1; }
cmp -s "$work/image.bin" "$work/objcopy.bin" || { echo "objcopy load differs" >&2; exit 1; }
cmp -s "$work/image.bin" "$work/srec.bin" || { echo "srec_cat load differs" >&2; exit 1; }
objcopy -I ihex -O binary "$work/ours.hex" "$work/check.bin"
cmp -s "$work/image.bin" "$work/check.bin" || { echo "objcopy cannot read our HEX back" >&2; exit 1; }

python3 - "$ours_save" "$objcopy_save" "$srec_save" "$ours_load" "$objcopy_load" "$srec_load" "$RUNS" <<'PY'
import sys
os_, oc_s, sc_s, ol, oc_l, sc_l = map(float, sys.argv[1:7])
print("64 MiB random image, median of %s runs (seconds)" % sys.argv[7])
print("%-22s %8s %8s %8s   %s" % ("", "ours", "objcopy", "srec_cat", "ours/objcopy"))
print("%-22s %8.3f %8.3f %8.3f   %.2fx" % ("binary -> Intel HEX", os_, oc_s, sc_s, os_ / oc_s))
print("%-22s %8.3f %8.3f %8.3f   %.2fx" % ("Intel HEX -> binary", ol, oc_l, sc_l, ol / oc_l))
PY
