#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Program + verify of a 16 MiB image as whole processes: torva32-cli's code
# on the in-process emulated programmer (long commands answer at once)
# against flashrom writing and verifying the same image on its dummy
# programmer emulating a W25Q128FV. Usage: bench/cli/cli_vs_flashrom.sh [BUILD_DIR] (RUNS=3)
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

# Interleaved whole-process runs: each round times one torva32-clibench
# process (program then verify, start-up included) and one flashrom process,
# so both see the same machine load.
timed() { /usr/bin/env time -f "%e %U %S" -o "$tmp/time.txt" "$@"; }
cpu_of() { read -r w u s <"$tmp/time.txt"; echo "$w $(echo "$u + $s" | bc -l)"; }
for r in $(seq "$RUNS"); do
  timed "$bench" "$tmp/image.bin" 1 >"$tmp/ours-run.txt"
  cat "$tmp/ours-run.txt" >>"$tmp/ours.txt"
  read -r wall cpu <<<"$(cpu_of)"
  echo "round $r: torva32 process wall $wall s  cpu $cpu s" | tee -a "$tmp/ours-proc.txt"

  # The dummy chip starts erased, as ours does.
  head -c 16777216 /dev/zero | tr '\0' '\377' >"$tmp/chip.bin"
  timed "$FLASHROM" -p "dummy:emulate=W25Q128FV,image=$tmp/chip.bin" -w "$tmp/image.bin" >"$tmp/flashrom.log" 2>&1 \
    || { cat "$tmp/flashrom.log"; exit 1; }
  cmp -s "$tmp/chip.bin" "$tmp/image.bin" || { echo "flashrom's image differs"; exit 1; }
  read -r wall cpu <<<"$(cpu_of)"
  echo "round $r: flashrom process wall $wall s  cpu $cpu s" | tee -a "$tmp/theirs.txt"
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
our_op=$(sed -n 's/.* op \([0-9.]*\) s.*/\1/p' "$tmp/ours.txt" | median)
our_wall=$(sed -n 's/.* wall \([0-9.]*\) s .*/\1/p' "$tmp/ours-proc.txt" | median)
our_cpu=$(sed -n 's/.* cpu \([0-9.]*\) s$/\1/p' "$tmp/ours-proc.txt" | median)
fr_wall=$(sed -n 's/.* wall \([0-9.]*\) s .*/\1/p' "$tmp/theirs.txt" | median)
fr_cpu=$(sed -n 's/.* cpu \([0-9.]*\) s$/\1/p' "$tmp/theirs.txt" | median)
printf '\nmedians of %d interleaved rounds: torva32 process wall %.3f s, cpu %.3f s (operations %.3f s);\n' \
  "$RUNS" "$our_wall" "$our_cpu" "$our_op"
printf '                                   flashrom process wall %.3f s, cpu %.3f s\n' "$fr_wall" "$fr_cpu"
printf 'ratio (goal <= 0.2): wall %.3f, cpu %.3f\n' \
  "$(echo "$our_wall / $fr_wall" | bc -l)" "$(echo "$our_cpu / $fr_cpu" | bc -l)"
