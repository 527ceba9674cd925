#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Several programmers on one host, end to end: torva32-emulator --programmers
# runs the real torva32-cli against three emulated programmers, one case a run.
#   programmers_umockdev_test.sh CASE EMULATOR CLI APPDIR
. "$(dirname "$0")/end_to_end.sh"
chip=Winbond/W25Q64JV
chip_size=8388608

# emu3 [emulator options] -- COMMAND...: three programmers, each with the
# chip and its image $tmp/chip-N.bin; output in $tmp/out, $tmp/err, status in $rc.
emu3() {
  local opts=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  shift
  "$emulator" --app-dir "$app" --programmers 3 --chip $chip --image "$tmp/chip.bin" "${opts[@]}" -- "$@" \
    >"$tmp/out" 2>"$tmp/err"
  rc=$?
}
blank() { cmp -s -n $chip_size "$1" <(head -c $chip_size /dev/zero | tr '\0' '\377'); }

case $case_name in
devices_and_choice)
  emu3 -- "$cli" --app-dir "$app" devices
  expect_rc 0 devices
  [ "$(head -3 "$tmp/out")" = "$(printf '1-1  EMU01\n1-2  EMU02\n1-3  EMU03')" ] ||
    { cat "$tmp/out"; fail "not the three bus paths with their serials"; }
  expect_line "3 programmer(s)" out

  # --device reaches the one programmer: only its chip image changes.
  head -c 65536 /dev/urandom >"$tmp/img.bin"
  emu3 -- "$cli" --app-dir "$app" --chip $chip --device 1-2 program "$tmp/img.bin"
  expect_rc 0 "program on 1-2"
  cmp -s -n 65536 "$tmp/img.bin" "$tmp/chip-2.bin" || fail "the chip on 1-2 does not hold the file"
  blank "$tmp/chip-1.bin" || fail "the chip on 1-1 changed"
  blank "$tmp/chip-3.bin" || fail "the chip on 1-3 changed"
  ;;
busy)
  # A mass production holds 1-1 (it waits for its chip to be taken out);
  # a second program is refused there and still reaches 1-3.
  head -c 65536 /dev/urandom >"$tmp/img.bin"
  emu3 -- bash -c '
    cli=$1 app=$2 chip=$3 tmp=$4
    "$cli" --app-dir "$app" --chip "$chip" --device 1-1 mass "$tmp/img.bin" --count 2 --log "$tmp/log.csv" \
      >"$tmp/mass.out" 2>&1 &
    mass=$!
    for _ in $(seq 600); do [ -s "$tmp/log.csv" ] && break; sleep 0.1; done
    "$cli" --app-dir "$app" --chip "$chip" --device 1-1 --timeout 1 erase >"$tmp/second.out" 2>&1
    echo "second=$?"
    "$cli" --app-dir "$app" --chip "$chip" --device 1-3 erase >"$tmp/third.out" 2>&1
    echo "third=$?"
    kill -INT $mass; wait $mass
    echo "mass=$?"' sh "$cli" "$app" "$chip" "$tmp"
  expect_rc 0 "the driving script"
  [ -s "$tmp/log.csv" ] || fail "the mass production did not log its first chip"
  expect_line "second=3" out
  expect_line "the programmer at 1-1 is in use by another program" second.out
  expect_line "third=0" out
  expect_line "Erase OK!" third.out
  ;;
gang|gang_unplug)
  # Three programmers, two rounds: each chip goes in when its programmer
  # asks, and comes out once its line is logged. In gang_unplug, 1-2 leaves
  # the bus during its second chip; the other two finish without it, then
  # it comes back and logs that chip as failed.
  head -c 65536 /dev/urandom >"$tmp/img.bin"
  unplug=() scale=0
  [ $case_name = gang_unplug ] && unplug=(--unplug 1-2:2) scale=0.1
  "$emulator" --app-dir "$app" --programmers 3 --empty --control "$tmp/ctl" --time-scale $scale -- \
    "$cli" --app-dir "$app" --chip $chip --json gang "$tmp/img.bin" --devices 1-1,1-2,1-3 --count 2 \
    --items erase,program,verify --log "$tmp/log.csv" >"$tmp/out" 2>"$tmp/err" &
  bg=$!
  python3 "$(dirname "$0")/gang_operator.py" --chip $chip --count 2 --out "$tmp/out" --log "$tmp/log.csv" \
    "${unplug[@]}" "$tmp/ctl-1" "$tmp/ctl-2" "$tmp/ctl-3" || { grep 1-2 "$tmp/out" | tail -20; cat "$tmp/err" >&2; fail "operating the gang"; }
  wait "$bg"; rc=$?; bg=
  [ "$(wc -l <"$tmp/log.csv")" -eq 6 ] || { cat "$tmp/log.csv"; fail "the log does not hold six lines"; }
  line="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8},$chip"
  for p in 1-1 1-2 1-3; do
    ok=$(grep -cE "^$p,$line,0,[0-9.]+$" "$tmp/log.csv")
    failed=$(grep -cE "^$p,$line,[1-9][0-9]*,[0-9.]+$" "$tmp/log.csv")
    want_ok=2 want_failed=0
    [ $case_name = gang_unplug ] && [ $p = 1-2 ] && want_ok=1 want_failed=1
    [ "$ok" -eq $want_ok ] && [ "$failed" -eq $want_failed ] ||
      { cat "$tmp/log.csv"; fail "$p: $ok good and $failed failed lines, expected $want_ok and $want_failed"; }
  done
  if [ $case_name = gang ]; then
    expect_rc 0 "gang of three"
    tail -1 "$tmp/out" | grep -qF '"event":"gang","programmers":3,"chips":6,"ok":6,"fail":0' ||
      { tail -3 "$tmp/out"; fail "gang summary"; }
  else
    expect_rc 1 "gang with a programmer unplugged"
    tail -1 "$tmp/out" | grep -qF '"chips":6,"ok":5,"fail":1' || { tail -3 "$tmp/out"; fail "gang summary"; }
  fi
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "passed: $case_name"
