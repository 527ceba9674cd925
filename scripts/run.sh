#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the window program in a writable copy of the application directory.
# By default against the emulated programmer holding a chip; see README.md.
#   TORVA32_CHIP="Winbond/W25Q64JV"  chip in the emulated socket
#   TORVA32_EMPTY=1                  emulated socket left empty
#   TORVA32_REAL=1                   no emulator: use a real programmer
#   TORVA32_RUN_DIR=path             run folder (default: ./run)
#   TORVA32_CONTROL=path             emulator control socket (insert, remove,
#                                    pins, unplug, replug; see its --help)
#   TORVA32_TIME_SCALE=x             the emulated programmer takes x times
#                                    the time the hardware takes (default 1;
#                                    0 answers everything at once)
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
bin=$top/$build/bin
rundir=${TORVA32_RUN_DIR:-$top/run}

mkdir -p "$rundir"
# Fresh data files each time, but keep the catalogue the program wrote back
# (it holds the chosen chip and the user's options).
if [ -f "$rundir/device/torva32.dev" ]; then
  cp "$rundir/device/torva32.dev" "$rundir/.torva32.dev.keep"
fi
cp -a "$top/$build/appdir/." "$rundir/"
if [ -f "$rundir/.torva32.dev.keep" ]; then
  mv "$rundir/.torva32.dev.keep" "$rundir/device/torva32.dev"
fi
cd "$rundir"

emulator=()
if [ "${TORVA32_REAL:-0}" != 1 ] && [ -x "$bin/torva32-emulator" ]; then
  emulator=("$bin/torva32-emulator" --app-dir "$rundir")
  if [ "${TORVA32_EMPTY:-0}" = 1 ]; then
    emulator+=(--empty)
  else
    emulator+=(--chip "${TORVA32_CHIP:-Winbond/W25Q64JV}" --image "$rundir/emulated-chip.bin")
  fi
  if [ -n "${TORVA32_CONTROL:-}" ]; then
    emulator+=(--control "$TORVA32_CONTROL")
  fi
  emulator+=(--time-scale "${TORVA32_TIME_SCALE:-1}")
  emulator+=(--)
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display found: starting under xvfb-run (set DISPLAY to see the window)"
  exec xvfb-run -a -s "-screen 0 1280x900x24" "${emulator[@]}" "$bin/torva32"
fi
echo "starting ${emulator[*]} $bin/torva32 in $rundir"
exec "${emulator[@]}" "$bin/torva32"
