#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Field diagnostics end to end: the USB trace read back by tshark against
# the emulator's own record of the transfers, the log levels, and the
# support bundle's contents.
#   diagnostics_test.sh CASE EMULATOR CLI APPDIR [CAPS]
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

# The transfers that moved bytes, one "ENDPOINT LENGTH" a line, and the
# control transfers as "control LENGTH": from the trace's completions ...
trace_transfers() {
  tshark -r "$1" -Y 'usb.urb_type == 67' -T fields -e usb.transfer_type -e usb.endpoint_address \
    -e usb.urb_len 2>/dev/null |
    awk '$1 == "0x02" { print "control", $3; next } $3 > 0 { print $2, $3 }'
}
# ... and from the emulator's log of what it took and answered.
emulator_transfers() {
  sed -nE 's/.* emulator: transfer event ([0-9]+) bytes.*: control [0-9]+$/control \1/p
           s/.* emulator: transfer ([a-z-]+) ([0-9]+) bytes.*/\1 \2/p' "$1" |
    awk '$1 == "command" || $1 == "out-data" { print "0x01", $2 }
         $1 == "reply" || $1 == "in-data" { print "0x81", $2 }
         $1 == "control" { print }'
}

case $case_name in
trace_tshark)
  command -v tshark >/dev/null || fail "tshark is not installed"
  head -c 2097152 /dev/urandom >"$tmp/img.bin"
  for op in program verify; do
    emu --chip $chip --image "$tmp/chip.bin" --trace "$tmp/$op.pcapng" --log-level spew --log-file "$tmp/$op.emu" \
      -- "$op" "$tmp/img.bin"
    expect_rc 0 "$op"
    [ -s "$tmp/$op.pcapng" ] || fail "$op: no trace written"
    tshark -r "$tmp/$op.pcapng" >/dev/null 2>"$tmp/tshark.err" || { cat "$tmp/tshark.err" >&2; fail "$op: tshark cannot read the trace"; }
    trace_transfers "$tmp/$op.pcapng" >"$tmp/$op.trace"
    emulator_transfers "$tmp/$op.emu" >"$tmp/$op.model"
    n=$(wc -l <"$tmp/$op.model")
    [ "$n" -gt 100 ] || fail "$op: the emulator recorded only $n transfers"
    diff "$tmp/$op.trace" "$tmp/$op.model" >"$tmp/diff" || { head -20 "$tmp/diff" >&2; fail "$op: trace and emulator disagree"; }
    grep -q "^control 1$" "$tmp/$op.trace" || fail "$op: the connection's control requests are missing"
    # 2 MiB of random data: 64 blocks of 32 KiB out for the program, in for the
    # verify (besides the application image the first command writes).
    dir=0x01; [ "$op" = verify ] && dir=0x81
    blocks=$(grep -c "^$dir 32768$" "$tmp/$op.trace")
    [ "$blocks" -ge 64 ] || fail "$op: $blocks data blocks in the trace, expected 64 or more"
  done
  # The first command packet is the status query: "Statu" and 59 zero bytes.
  tshark -r "$tmp/program.pcapng" -Y 'usb.urb_type == 83 && usb.endpoint_address == 0x01' \
    -T fields -e usb.capdata >"$tmp/out_data" 2>/dev/null
  first=$(head -1 "$tmp/out_data" | tr -d ':')
  want="5374617475$(printf '0%.0s' $(seq 118))"
  [ "$first" = "$want" ] || fail "first command packet is $first"
  # The dissector under tools/ names the command packets.
  lua=$(dirname "$0")/../../tools/wireshark/torva32.lua
  tshark -X lua_script:"$lua" -r "$tmp/program.pcapng" -Y 'torva32.cmd == 1 && torva32.chip_op == 5' >"$tmp/blocks" 2>/dev/null
  [ "$(wc -l <"$tmp/blocks")" -eq 64 ] || fail "the dissector found $(wc -l <"$tmp/blocks") block writes, expected 64"
  expect_line "TxCmd program block 0x00000000..0x00008000" blocks
  # Each completion carries the library's result.
  tshark -r "$tmp/verify.pcapng" -Y 'usb.urb_type == 67' -T fields -e frame.comment >"$tmp/comments" 2>/dev/null
  expect_line "libusb LIBUSB_SUCCESS (0), 64 of 65 bytes" comments
  ;;
levels)
  head -c 65536 /dev/urandom >"$tmp/img.bin"
  emu --chip $chip -- program "$tmp/img.bin"
  expect_rc 0 "program at the default level"
  if grep -E " (link|engine): " "$tmp/err" >/dev/null; then show_output; fail "the default level shows link or engine lines"; fi
  emu --chip $chip -- -v program "$tmp/img.bin"
  expect_rc 0 "program -v"
  expect_line "info link: programmer opened" err
  expect_line "info engine: command 14 ended: result 0" err
  expect_line "info engine: line: Program OK!" err
  if grep -q "debug link:" "$tmp/err"; then fail "-v shows debug lines"; fi
  emu --chip $chip -- -vv program "$tmp/img.bin"
  expect_line "debug link: packet TxCmd code 1 op 5" err
  emu --chip $chip -- --log-level=debug --log-file "$tmp/cli.log" program "$tmp/img.bin"
  expect_rc 0 "program --log-file"
  expect_line "debug link: packet" cli.log
  if grep -q " link: " "$tmp/err"; then fail "--log-file still writes the log to standard error"; fi
  emu --chip $chip -- --log-level loud program "$tmp/img.bin"
  expect_rc 2 "a level that does not exist"
  expect_line "--log-level wants error, warning, info, debug or spew" err
  ;;
bundle)
  # An install whose settings hold an access word, and a data file that must stay home.
  sed -i 's/^accessWord=.*/accessWord=pbkdf2-sha256:1000:00112233445566778899aabbccddeeff:4242424242424242424242424242424242424242424242424242424242424242/' "$app/torva32.ini"
  grep -q "accessWord=pbkdf2" "$app/torva32.ini" || fail "the access word was not set"
  for i in $(seq 2048); do printf 'PRIVATE-FIRMWARE-%05d-' "$i"; done >"$tmp/img.bin"
  # A data file named relative to the current folder still leaves no trace of where it is.
  (cd "$tmp" && emu --chip $chip -- -v --trace my.pcapng program img.bin && exit "$rc")
  rc=$?
  expect_rc 0 "program with the trace"
  [ -s "$tmp/my.pcapng" ] || fail "no trace written"
  grep -q "PRIVATE-FIRMWARE" "$tmp/my.pcapng" || fail "the user's own trace lost the data bytes"
  emu --chip $chip -- support-bundle "$tmp/bundle.tar.gz"
  expect_rc 0 support-bundle
  mkdir "$tmp/x" && tar -xzf "$tmp/bundle.tar.gz" -C "$tmp/x" || fail "the bundle does not unpack"
  b=$tmp/x/torva32-support
  for m in README.txt versions.txt catalogue.txt settings.bin settings.txt trace.pcapng log.txt access.txt; do
    [ -s "$b/$m" ] || fail "the bundle lacks $m"
  done
  expect_line "program: torva32-cli " x/torva32-support/versions.txt
  expect_line "programmer: firmware" x/torva32-support/versions.txt
  grep -qE "^libusb: 1\.0\." "$b/versions.txt" || fail "no libusb version"
  grep -qE "^Qt: " "$b/versions.txt" || fail "no Qt line"
  grep -qE "^os: Linux " "$b/versions.txt" || fail "no system line"
  expect_line "device: W25Q64JV" x/torva32-support/catalogue.txt
  grep -qE "^crc32: [0-9a-f]{8}$" "$b/catalogue.txt" || fail "no catalogue checksum"
  [ "$(stat -c %s "$b/settings.bin")" -eq 2048 ] || fail "settings.bin is not a settings record"
  expect_line "info engine: line: Program OK!" x/torva32-support/log.txt
  expect_line "programmer on the bus: yes" x/torva32-support/access.txt
  expect_line "udev rule 60-torva32.rules:" x/torva32-support/access.txt
  tshark -r "$b/trace.pcapng" >/dev/null 2>&1 || fail "tshark cannot read the bundle's trace"
  # None of what must stay home: the data, the access word, any outside path.
  if grep -rl "PRIVATE-FIRMWARE" "$tmp/x"; then fail "the bundle holds the data file's bytes"; fi
  if grep -rlE "pbkdf2|4242424242|accessWord" "$tmp/x"; then fail "the bundle holds the access word"; fi
  if grep -rlF "$tmp" "$tmp/x"; then fail "the bundle names a path outside the application folder"; fi
  grep -q "data file <path>: loaded" "$b/log.txt" || fail "the data file's path was not replaced in the log"
  grep -q "info catalogue: loaded .* chips, current [A-Za-z]*/[A-Z0-9]" "$b/log.txt" || fail "the chip in the log was taken for a path"
  if grep -q "img.bin" "$b/log.txt"; then fail "the log names the data file"; fi
  [ "$(find "$tmp/x" -type f | wc -l)" -eq 8 ] || fail "the bundle holds more than its parts: $(find "$tmp/x" -type f)"
  ;;
*) fail "unknown case" ;;
esac
exit 0
