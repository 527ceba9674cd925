#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark: the Google Benchmark programs (bin/*_bench) of the
# build, then every comparison script bench/*/*.sh with the build folder as
# its argument. Usage: bench/run-all.sh [BUILD_DIR]   (make bench)
set -eu
BUILD=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
status=0
found=0
for b in "$BUILD"/bin/*_bench; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" || status=1
done
[ $found -eq 1 ] || echo "no benchmark programs in $BUILD/bin (configure with -DTORVA32_BENCH=ON and libbenchmark-dev)"
for s in "$here"/*/*.sh; do
  [ -x "$s" ] || continue
  echo "== ${s#"$here"/}"
  "$s" "$BUILD" || status=1
done
exit $status
