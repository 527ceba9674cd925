#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the main window (English and Chinese), the device selection
# dialog during a search and the pin dialog with a partial contact (both
# languages), the other dialogs, and the main window with every dialog again
# under a dark palette in both languages (dark-*.png), taken under Xvfb into
# screenshots/.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/screenshots
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --build "$top/$build" --target gui_screenshots appdir >/dev/null
mkdir -p "$out"
cp -a "$top/$build/appdir/." "$work/"
cd "$work"
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
xvfb-run -a -s "-screen 0 1400x1000x24" "$top/$build/bin/gui_screenshots" "$out"
ls -1 "$out"
