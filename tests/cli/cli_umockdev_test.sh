#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# torva32-cli end to end: the unmodified program and its libusb against the
# emulated programmer through umockdev (torva32-emulator), one case a run.
#   cli_umockdev_test.sh CASE EMULATOR CLI APPDIR [CAPS]
# CAPS: sg (one URB per transfer, the default) or split (16 KiB URBs).
. "$(dirname "$0")/end_to_end.sh"
caps=${5:-sg}
chip=Winbond/W25Q64JV

# emu [emulator options] -- cli arguments; output in $tmp/out, $tmp/err, status in $rc.
emu() {
  local opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  "$emulator" --app-dir "$app" --caps "$caps" "${opts[@]}" -- "$cli" --app-dir "$app" "$@" >"$tmp/out" 2>"$tmp/err"
  rc=$?
}

random_image() { head -c "$2" /dev/urandom >"$1"; }

# operate CTL LOG CHIP OUT: runs the Python steps on stdin that drive a mass
# production through the emulator's control socket CTL, with wait(cond, what),
# cmd(line) (the socket's answer must be ok), logged() (the lines in LOG) and
# prompts() (the insert prompts in OUT).
operate() {
  local prelude
  IFS= read -r -d '' prelude <<'PY'
import os, socket, sys, time
ctl, log, chip, out = sys.argv[1:5]
def wait(cond, what, limit=60):
    end = time.time() + limit
    while not cond():
        if time.time() > end:
            sys.exit("timed out waiting for " + what)
        time.sleep(0.05)
wait(lambda: os.path.exists(ctl), "the control socket")
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(ctl)
f = s.makefile("rw")
def cmd(line):
    f.write(line + "\n"); f.flush()
    answer = f.readline().strip()
    if answer != "ok":
        sys.exit(line + ": " + answer)
def logged():
    return sum(1 for _ in open(log)) if os.path.exists(log) else 0
def prompts():
    return open(out, encoding="utf-8").read().count("Please Insert The chip!")
PY
  python3 -c "$prelude$(cat)" "$@"
}

case $case_name in
program_verify_read)
  random_image "$tmp/img.bin" 8388608
  emu --chip $chip --image "$tmp/chip.bin" -- program "$tmp/img.bin"
  expect_rc 0 program; expect_line "Program OK!"
  emu --chip $chip --image "$tmp/chip.bin" -- verify "$tmp/img.bin"
  expect_rc 0 verify; expect_line "Verify OK!"
  emu --chip $chip --image "$tmp/chip.bin" -- read "$tmp/back.bin"
  expect_rc 0 read; expect_line "Read chip OK!"
  cmp -s "$tmp/img.bin" "$tmp/back.bin" || fail "the image read back differs"
  ;;
erase_blank)
  random_image "$tmp/chip.bin" 8388608
  emu --chip $chip --image "$tmp/chip.bin" -- blank
  expect_rc 1 "blank check of a written chip"; expect_line "Blank Fail!"
  emu --chip $chip --image "$tmp/chip.bin" -- erase
  expect_rc 0 erase; expect_line "Erase OK!"
  emu --chip $chip --image "$tmp/chip.bin" -- blank
  expect_rc 0 "blank check after erase"; expect_line "Blank OK!"
  ;;
late_blank)
  # Blank but for one byte near the end: the check outlasts its first reply,
  # and the late reply carries the finding.
  python3 - "$tmp/chip.bin" <<'PY'
import sys
b = bytearray(b'\xff' * 8388608)
b[0x7FF000] = 0x00
open(sys.argv[1], 'wb').write(b)
PY
  emu --chip $chip --image "$tmp/chip.bin" --time-scale 1 -- blank
  expect_rc 1 "late blank reply with a difference"
  expect_line "Blank Fail!"
  expect_line "Addr:0x007F F000Val: 00"
  grep -q "Blank OK!" "$tmp/out" && fail "a chip that is not blank was reported blank"
  ;;
verify_changed)
  random_image "$tmp/img.bin" 1048576
  emu --chip $chip --image "$tmp/chip.bin" -- program "$tmp/img.bin"
  expect_rc 0 program
  # Flip one byte at 0x12345 of the file.
  python3 - "$tmp/img.bin" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, 'rb').read())
b[0x12345] ^= 0x5A
open(p, 'wb').write(b)
PY
  emu --chip $chip --image "$tmp/chip.bin" -- verify "$tmp/img.bin"
  expect_rc 1 "verify of a changed file"
  expect_line "Verify Fail!"
  grep -qE '^A:0001 2345 B:[0-9A-F]{2} S:[0-9A-F]{2}$' "$tmp/out" || fail "no detail line"
  expect_line "result code 74566"
  ;;
wrong_chip)
  random_image "$tmp/img.bin" 65536
  emu --chip Winbond/W25Q128JV -- --chip $chip --on-id-mismatch abort program "$tmp/img.bin"
  expect_rc 1 "wrong chip with abort"
  expect_line "Read ID = Fail！"
  grep -q "Program OK!" "$tmp/out" && fail "the wrong chip was programmed"
  ;;
empty_socket)
  random_image "$tmp/img.bin" 65536
  emu --empty -- --chip $chip auto "$tmp/img.bin"
  expect_rc 1 "empty socket"
  expect_line "Pins without contact: pin code 0x08"
  expect_line "Read pins = Fail！"
  ;;
no_programmer)
  # No emulator: nothing with the programmer's IDs on the bus.
  "$cli" --app-dir "$app" --timeout 1 erase >"$tmp/out" 2>"$tmp/err"
  rc=$?
  expect_rc 3 "no programmer"
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "the reason is not one line"
  ;;
json)
  random_image "$tmp/img.bin" 1048576
  emu --chip $chip -- --json program "$tmp/img.bin"
  expect_rc 0 "json program"
  python3 - "$tmp/out" <<'PY' || fail "the JSON output does not parse"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1], encoding='utf-8')]
assert events, "no output"
kinds = {e["event"] for e in events}
assert {"line", "progress", "result"} <= kinds, kinds
lines = [e["text"] for e in events if e["event"] == "line"]
assert "Program OK!" in lines, lines
assert all(e["state"] in (0, 1, 2) for e in events if e["event"] == "line")
assert all(0 <= e["value"] <= 100 for e in events if e["event"] == "progress")
r = events[-1]
assert r["event"] == "result" and r["command"] == "program" and r["code"] == 0 and r["seconds"] >= 0, r
PY
  ;;
mass)
  random_image "$tmp/img.bin" 65536
  "$emulator" --app-dir "$app" --caps "$caps" --empty --control "$tmp/ctl" -- \
    "$cli" --app-dir "$app" --chip $chip mass "$tmp/img.bin" --count 2 --log "$tmp/log.csv" \
    >"$tmp/out" 2>"$tmp/err" &
  bg=$!
  operate "$tmp/ctl" "$tmp/log.csv" "$chip" "$tmp/out" <<'PY' || fail "driving the socket"
for n in (1, 2):
    # The chip goes in only once the program waits for it, and comes out
    # only after its line is logged.
    wait(lambda: prompts() >= n, "insert prompt %d" % n)
    cmd("insert " + chip)
    wait(lambda: logged() >= n, "log line %d" % n)
    if n == 1:
        cmd("remove")
PY
  wait "$bg"; rc=$?; bg=
  expect_rc 0 "mass production of two chips"
  [ "$(wc -l <"$tmp/log.csv")" -eq 2 ] || fail "the log does not hold two lines"
  grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8},$chip,0,[0-9.]+$" "$tmp/log.csv" || { cat "$tmp/log.csv"; fail "log line form"; }
  expect_line "Success: 00002  Fail: 00000"
  ;;
mass_serial)
  # Three chips numbered from 0x0000FF02, most significant byte first, step
  # 255, each verified. Chip 1 is the --image chip (saved back at the end),
  # chip 3 stays in the socket and is read once the run is over; chip 2 is
  # checked by its verify against the host's counted copy.
  random_image "$tmp/img.bin" 65536
  "$emulator" --app-dir "$app" --caps "$caps" --chip $chip --image "$tmp/chip1.bin" --control "$tmp/ctl" -- \
    sh -c '"$1" --app-dir "$2" --chip "$3" mass "$4/img.bin" --count 3 --log "$4/log.csv" \
             --items erase,program,verify --serial 100:4:255:0000FF02:ms &&
           "$1" --app-dir "$2" --chip "$3" read "$4/chip3.bin"' sh "$cli" "$app" "$chip" "$tmp" \
    >"$tmp/out" 2>"$tmp/err" &
  bg=$!
  operate "$tmp/ctl" "$tmp/log.csv" "$chip" "$tmp/out" <<'PY' || fail "driving the socket"
for n in (1, 2, 3):
    if n > 1:
        wait(lambda: prompts() >= n, "insert prompt %d" % n)
        cmd("insert " + chip)
    wait(lambda: logged() >= n, "log line %d" % n)
    if n < 3:
        cmd("remove")
PY
  wait "$bg"; rc=$?; bg=
  expect_rc 0 "mass production of three numbered chips"
  expect_line "Success: 00003  Fail: 00000"
  expect_line "Read chip OK!"
  [ "$(wc -l <"$tmp/log.csv")" -eq 3 ] || fail "the log does not hold three lines"
  for number in 0000FF02 00010001 00010100; do
    grep -qE "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8},$chip,0,[0-9.]+,$number$" "$tmp/log.csv" ||
      { cat "$tmp/log.csv"; fail "no log line for $number"; }
  done
  python3 - "$tmp/img.bin" "$tmp/chip1.bin" "$tmp/chip3.bin" <<'PY' || fail "chip images"
import sys
img = open(sys.argv[1], 'rb').read()
for path, number in ((sys.argv[2], "0000FF02"), (sys.argv[3], "00010100")):
    chip = open(path, 'rb').read()
    want = bytearray(img)
    want[0x100:0x104] = bytes.fromhex(number)
    assert chip[:len(img)] == bytes(want), (path, chip[0x100:0x104].hex())
PY
  ;;
convert)
  random_image "$tmp/img.bin" 100000
  "$cli" convert "$tmp/img.bin" "$tmp/img.hex" >"$tmp/out" 2>&1 || fail "bin to hex"
  head -1 "$tmp/img.hex" | grep -q '^:020000040000FA' || fail "not Intel HEX"
  "$cli" convert "$tmp/img.hex" "$tmp/back.bin" >"$tmp/out" 2>&1 || fail "hex to bin"
  cmp -s "$tmp/img.bin" "$tmp/back.bin" || fail "bin -> hex -> bin differs"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "passed: $case_name"
