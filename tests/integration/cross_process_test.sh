#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# torva32-emulator running an unmodified libusb program in another process:
# the chip from the catalogue, its image written back, the control socket,
# and the exit status passed through.
#   cross_process_test.sh EMULATOR PROBE APPDIR CAPS [CLI]
set -euo pipefail
emulator=$1 probe=$2 appdir=$3 caps=$4 cli=${5:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$emulator" --app-dir "$appdir" --chip Winbond/W25Q64JV --image "$tmp/chip.bin" --caps "$caps" \
  --control "$tmp/control" -- "$probe" --chip-id 1740EF --chip-size 8388608 --write-block \
  --control "$tmp/control" || fail "the probe failed against the emulator"
"$probe" --check-image "$tmp/chip.bin" --chip-size 8388608 || fail "the chip image was not written back"
[ ! -e "$tmp/control" ] || fail "the control socket was left behind"

# The image is read again by the next run: the block is still there.
"$emulator" --app-dir "$appdir" --chip Winbond/W25Q64JV --image "$tmp/chip.bin" --caps "$caps" -- \
  "$probe" --chip-id 1740EF --chip-size 8388608 || fail "second run"
"$probe" --check-image "$tmp/chip.bin" --chip-size 8388608 || fail "the image changed without a write"

# An empty socket, and the identity the versions reply carries.
"$emulator" --app-dir "$appdir" --empty --caps "$caps" --kind N --core-version 105 --capacity 32M -- \
  "$probe" --expect-versions N,105,33554432 || fail "empty socket with kind, version and capacity"

set +e
"$emulator" --empty -- sh -c 'exit 7'
[ $? -eq 7 ] || fail "the command's exit status is not passed through"
"$emulator" --empty -- sh -c 'kill -TERM $$'
[ $? -eq 143 ] || fail "a signal ending the command is not reported as 128 + signal"
"$emulator" --app-dir "$appdir" --chip No/Such --empty -- true 2>/dev/null
[ $? -eq 125 ] || fail "a bad command line is not refused"
"$emulator" --app-dir "$appdir" --chip No/Such -- true 2>/dev/null
[ $? -eq 125 ] || fail "an unknown chip is not refused"
# An image that cannot be saved is a failure, even when the command succeeded.
"$emulator" --app-dir "$appdir" --chip Winbond/W25Q64JV --image "$tmp/no/such/dir/chip.bin" -- true 2>/dev/null
[ $? -eq 1 ] || fail "a chip image that could not be saved went unreported"
# The fault script reaches the programmer: the probe's first exchange (the
# status query) does not pass.
"$emulator" --empty --faults "nopass@1" --caps "$caps" -- "$probe" >/dev/null 2>&1
[ $? -eq 1 ] || fail "--faults did not reach the programmer"
"$emulator" --empty --faults "bogus@@" -- true 2>/dev/null
[ $? -eq 125 ] || fail "a bad fault script is not refused"
# The command-line front end, unmodified, on the same emulated programmer:
# an automatic sequence writes a file, a read brings the chip back.
if [ -n "$cli" ]; then
  cp -a "$appdir" "$tmp/app" # the front end may write its catalogue back
  head -c 102400 /dev/urandom >"$tmp/data.bin"
  "$emulator" --app-dir "$tmp/app" --chip Winbond/W25Q64JV --image "$tmp/cli.bin" --caps "$caps" -- \
    "$cli" --app-dir "$tmp/app" --chip Winbond/W25Q64JV auto "$tmp/data.bin" >"$tmp/cli.log" 2>&1 ||
    { cat "$tmp/cli.log"; fail "torva32-cli auto"; }
  cmp -n 102400 "$tmp/data.bin" "$tmp/cli.bin" || fail "the chip image does not hold the programmed file"
  [ "$(tail -c +102401 "$tmp/cli.bin" | tr -d '\377' | wc -c)" -eq 0 ] || fail "the rest of the chip is not erased"
  "$emulator" --app-dir "$tmp/app" --chip Winbond/W25Q64JV --image "$tmp/cli.bin" --caps "$caps" -- \
    "$cli" --app-dir "$tmp/app" --chip Winbond/W25Q64JV read "$tmp/back.bin" >"$tmp/cli.log" 2>&1 ||
    { cat "$tmp/cli.log"; fail "torva32-cli read"; }
  cmp -n 8388608 "$tmp/back.bin" "$tmp/cli.bin" || fail "torva32-cli read back something else"
fi
echo "cross-process runs passed"
