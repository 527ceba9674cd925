#!/usr/bin/env bash
# Program + verify of a 16 MiB image: torva32-cli's code on the in-process
# emulated programmer (long commands answer at once) against flashrom
# writing and verifying the same image on its dummy programmer emulating a
# W25Q128FV. Usage: bench/cli/cli_vs_flashrom.sh [BUILD_DIR] (RUNS=3)
set -euo pipefail
BUILD=${1:-build}
RUNS=${RUNS:-3}
here=$(cd "$(dirname "$0")" && pwd)
bench=$BUILD/bin/torva32-clibench
[ -x "$bench" ] || { echo "no $bench (configure with -DTORVA32_BENCH=ON)"; exit 1; }
command -v flashrom >/dev/null || "$here/../../scripts/install-packages.sh" nogui flashrom
FLASHROM=$(command -v flashrom)

tmp=$(mktemp -d /dev/shm/torva32-clibench-XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT
head -c 16777216 /dev/urandom >"$tmp/image.bin"

echo "torva32-cli (in-process emulated programmer):"
"$bench" "$tmp/image.bin" "$RUNS" | tee "$tmp/ours.txt"

echo "flashrom -p dummy:emulate=W25Q128FV (write, which verifies):"
for r in $(seq "$RUNS"); do
  rm -f "$tmp/chip.bin"
  # The dummy chip starts erased, as ours does.
  head -c 16777216 /dev/zero | tr '\0' '\377' >"$tmp/chip.bin"
  /usr/bin/env time -f "%e %U %S" -o "$tmp/time.txt" \
    "$FLASHROM" -p "dummy:emulate=W25Q128FV,image=$tmp/chip.bin" -w "$tmp/image.bin" >"$tmp/flashrom.log" 2>&1 \
    || { cat "$tmp/flashrom.log"; exit 1; }
  cmp -s "$tmp/chip.bin" "$tmp/image.bin" || { echo "flashrom's image differs"; exit 1; }
  read -r wall user sys <"$tmp/time.txt"
  echo "run $r: wall $wall s  cpu $(echo "$user + $sys" | bc -l) s" | tee -a "$tmp/theirs.txt"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
our_op=$(sed -n 's/.* op \([0-9.]*\) s.*/\1/p' "$tmp/ours.txt" | median)
our_cpu=$(sed -n 's/.* cpu \([0-9.]*\) s$/\1/p' "$tmp/ours.txt" | median)
our_wall=$(sed -n 's/.* wall \([0-9.]*\) s .*/\1/p' "$tmp/ours.txt" | median)
fr_wall=$(sed -n 's/.* wall \([0-9.]*\) s .*/\1/p' "$tmp/theirs.txt" | median)
fr_cpu=$(sed -n 's/.* cpu \([0-9.]*\) s$/\1/p' "$tmp/theirs.txt" | median)
printf '\nmedians: ours op %.3f s, cpu %.3f s, wall %.3f s (two runs of the command line, each waiting\n' "$our_op" "$our_cpu" "$our_wall"
printf '         for the first connection poll); flashrom wall %.3f s, cpu %.3f s\n' "$fr_wall" "$fr_cpu"
printf 'ratio (goal <= 0.2): op/flashrom wall %.3f, cpu/flashrom cpu %.3f\n' \
  "$(echo "$our_op / $fr_wall" | bc -l)" "$(echo "$our_cpu / $fr_cpu" | bc -l)"
