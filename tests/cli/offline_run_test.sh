#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An offline download proved end to end: torva32-cli stores a job in the
# emulated programmer (torva32-emulator), which then programs fresh chips on
# its own, and each chip is compared with the file.
#   offline_run_test.sh CASE EMULATOR CLI APPDIR
. "$(dirname "$0")/end_to_end.sh"
chip=Winbond/W25Q80DV
size=1048576
head -c $size /dev/urandom >"$tmp/img.bin"

# run [emulator options] -- shell command line, with $cli standing for the
# command-line program; output in $tmp/out, status in $rc.
run() {
  local opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  "$emulator" --app-dir "$app" --chip $chip --control "$tmp/ctl" "${opts[@]}" -- \
    "$cli" --app-dir "$app" --chip $chip "$@" >"$tmp/out" 2>&1
  rc=$?
}
# same FILE [SKIP_FROM SKIP_LEN]: the chip image FILE holds the file, but for
# the skipped bytes.
same() {
  python3 - "$tmp/img.bin" "$@" <<'PY' || fail "$1 does not hold the file"
import sys
img = open(sys.argv[1], 'rb').read()
chip = open(sys.argv[2], 'rb').read()
a, n = (int(sys.argv[3], 0), int(sys.argv[4])) if len(sys.argv) > 3 else (0, 0)
sys.exit(0 if chip[:a] == img[:a] and chip[a + n:len(img)] == img[a + n:] else 1)
PY
}

case $case_name in
three_chips)
  run -- offline-download "$tmp/img.bin" --items erase,program,verify --start-by ate \
    --then-run 3 --keep-chips "$tmp/chips"
  expect_rc 0 "download and three cycles"
  expect_line "DownLoad file = OK!"
  for n in 1 2 3; do expect_line "Cycle $n: PASS"; same "$tmp/chips/chip-$n.bin"; done
  expect_line "Stand-alone counts: 3 passed, 0 failed, 0 refused"
  ;;
numbering)
  # The number 0x20 wide 4, step 3, most significant byte first; the chips
  # are started by their insertion.
  run -- offline-download "$tmp/img.bin" --items erase,program,verify --start-by chip \
    --serial 20:4:3:1234FFFE:ms --then-run 3 --keep-chips "$tmp/chips"
  expect_rc 0 "numbered cycles"
  expect_line "Cycle 1: PASS  serial 1234FFFE"
  expect_line "Cycle 3: PASS  serial 12350004"
  for n in 1 2 3; do same "$tmp/chips/chip-$n.bin" 0x20 4; done
  for want in "1:1234fffe" "2:12350001" "3:12350004"; do
    got=$(od -An -tx1 -j32 -N4 "$tmp/chips/chip-${want%%:*}.bin" | tr -d ' \n')
    [ "$got" = "${want#*:}" ] || fail "chip ${want%%:*} holds $got, not ${want#*:}"
  done
  ;;
id_check)
  # A chip of another ID: the cycle fails and the chip stays as it came.
  run -- offline-download "$tmp/img.bin" --items erase,program,verify --start-by ate --check-id on \
    --buzzer on --then-run 1 --insert Macronix/MX25L8006E --keep-chips "$tmp/chips"
  expect_rc 1 "a chip of another ID"
  expect_line "Cycle 1: FAIL at chip-id"
  expect_line "Stand-alone counts: 0 passed, 1 failed, 0 refused"
  [ "$(tr -d '\377' <"$tmp/chips/chip-1.bin" | wc -c)" -eq 0 ] || fail "the chip of another ID was written"
  ;;
refused)
  # Nothing stored: the programmer will not start; the command line refuses
  # a dry run without the emulator's socket.
  run -- offline-run 2
  expect_rc 1 "nothing stored"
  expect_line "Cycle 1: REFUSED  (stand-alone cycle refused: no offline download is stored)"
  expect_line "Stand-alone counts: 0 passed, 0 failed, 1 refused"
  env -u TORVA32_EMULATOR_CONTROL "$cli" --app-dir "$app" --chip $chip offline-run 1 >"$tmp/out" 2>&1
  rc=$?
  expect_rc 2 "no control socket"
  expect_line "needs the emulated programmer's control socket"
  ;;
*) fail "unknown case" ;;
esac
echo "$case_name passed"
