#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A production line end to end: several gang processes, each over emulated
# programmers of its own (torva32-emulator --programmers), number their chips
# from one pool of one production record, while an operator script puts
# chips in and takes them out and reads the number back from every chip.
#   record_line_test.sh CASE EMULATOR CLI APPDIR
# Cases:
#   sqlite_line    4 gangs x 4 programmers on an SQLite file; gang 2 is killed
#                  with SIGKILL mid-run
#   postgres_line  the same 4 x 4 on a PostgreSQL server over TCP, which is
#                  stopped for 5 s mid-run and started again
#   sqlite_locked  one gang while another program holds the record's lock for
#                  longer than a station waits: it stops, says why, goes on
#   offline_block  offline download with numbering reserves its block
. "$(dirname "$0")/../cli/end_to_end.sh"
here=$(dirname "$0")
chip=Winbond/W25X05CL
addr=100
gangs=4 programmers=4 count=${TORVA32_LINE_COUNT:-32}
head -c 65536 /dev/urandom >"$tmp/img.bin"

# q SQL: one value per line from the record, SQLite or PostgreSQL.
q() {
  if [ -n "${pg_url:-}" ]; then
    psql -qAt -d "$pg_url" -c "$1"
  else
    python3 -c 'import sqlite3, sys
for row in sqlite3.connect(sys.argv[1]).execute(sys.argv[2]): print("|".join(str(v) for v in row))' "$rec" "$1"
  fi
}

# start_gang G [emulator options]: gang G over its programmers, in the background.
start_gang() {
  local g=$1; shift
  mkdir -p "$tmp/g$g"
  local devices
  devices=$(seq -s, -f '1-%g' 1 $programmers)
  # The programmers stay on the bus until the operator has read the last
  # chip (DIR/released-G); the gang's process id goes to DIR/gG/pid.
  "$emulator" --app-dir "$app" --programmers $programmers --empty --control "$tmp/g$g/ctl" "$@" -- \
    bash -c '"$@" & echo $! >"$0/pid"; wait $!; st=$?
             while [ ! -e "$0/../released-'$g'" ]; do sleep 0.05; done; exit $st' "$tmp/g$g" \
    "$cli" --app-dir "$app" --chip $chip --json gang "$tmp/img.bin" --devices "$devices" --count $count \
    --items erase,program,verify --record "$rec" --pool LINE --serial $addr --station station-$g \
    >"$tmp/g$g/out" 2>"$tmp/g$g/err" &
  emu_pid[$g]=$!
}

operator_args() {
  local g k ctls
  for g in $(seq $gangs); do
    ctls=
    for k in $(seq $programmers); do ctls+="${ctls:+,}$tmp/g$g/ctl-$k"; done
    echo "$tmp/g$g/out:$ctls"
  done
}

# The line's checks, whatever happened to it: every chip holds the number
# its line showed; no number on two chips or in two rows; nothing left in
# flight once the record has looked for the runs that died.
check_line() {
  local dead=$1
  awk '$3 != $4 { print; bad = 1 } END { exit bad }' "$tmp/chips.txt" ||
    fail "a chip holds another number than its line showed"
  [ -z "$(awk '{ print $3 }' "$tmp/chips.txt" | sort | uniq -d)" ] || fail "a number was shown for two chips"
  "$cli" --json pool show "$rec" LINE >"$tmp/pool.json" || { cat "$tmp/pool.json"; fail "pool show"; }
  python3 - "$tmp/pool.json" "$dead" <<'PY' || fail "pool counts"
import json, sys
p = json.loads(open(sys.argv[1]).read().splitlines()[-1])
assert p["in_flight"] == 0, p
assert p["used"] + p["spoiled"] == p["given"], p
if sys.argv[2] != "none":
    assert p["spoiled"] >= 1, p
print("pool:", p["given"], "given,", p["used"], "used,", p["spoiled"], "spoiled")
PY
  [ -z "$(q "SELECT serial FROM chips GROUP BY serial HAVING COUNT(*) > 1")" ] || fail "a number has two chip rows"
  [ -z "$(q "SELECT first_index FROM serials GROUP BY first_index HAVING COUNT(*) > 1")" ] ||
    fail "a place of the pool was taken twice"
  # Every chip the line showed has its row, with the number it showed.
  q "SELECT serial FROM chips" | sort >"$tmp/rows.txt"
  awk '{ print $3 }' "$tmp/chips.txt" | sort >"$tmp/shown.txt"
  [ -z "$(comm -23 "$tmp/shown.txt" "$tmp/rows.txt")" ] ||
    { comm -23 "$tmp/shown.txt" "$tmp/rows.txt" | head; fail "chips without their row"; }
  # A spoiled number is on no chip that passed.
  [ -z "$(q "SELECT c.serial FROM chips c JOIN serials s ON s.id = c.serial_id WHERE s.state = 'spoiled' AND c.result = 'pass'")" ] ||
    fail "a spoiled number is on a good chip"
  if [ "$dead" != none ]; then
    [ -z "$(q "SELECT s.first_value FROM serials s JOIN runs r ON r.id = s.run_id WHERE s.state = 'spoiled' AND r.station <> '$dead'")" ] ||
      fail "numbers of the stations that lived are spoiled"
    # What the killed process held when it went is spoiled, never used.
    local id
    for id in $(cat "$tmp/held-by-killed"); do
      [ "$(q "SELECT state FROM serials WHERE id = $id")" = spoiled ] || fail "number $id of the killed process is not spoiled"
    done
  fi
}

# The gangs that ran to the end: each with every chip good.
check_finished() {
  local g
  for g in "$@"; do
    wait "${emu_pid[$g]}"; local st=$?
    [ $st -eq 0 ] || { tail -5 "$tmp/g$g/out"; cat "$tmp/g$g/err"; fail "gang $g ended with $st"; }
    tail -1 "$tmp/g$g/out" | grep -qF "\"event\":\"gang\",\"programmers\":$programmers,\"chips\":$((programmers * count)),\"ok\":$((programmers * count)),\"fail\":0" ||
      { tail -3 "$tmp/g$g/out"; fail "gang $g summary"; }
    [ "$(q "SELECT COUNT(*) FROM chips c JOIN runs r ON r.id = c.run_id WHERE r.station = 'station-$g' AND c.result = 'pass'")" -eq $((programmers * count)) ] ||
      fail "station-$g has not every chip in the record"
  done
}

# chips_of G: the chips gang G has shown so far.
chips_of() {
  local n
  n=$(grep -c '"event":"chip"' "$tmp/g$1/out" 2>/dev/null)
  echo "${n:-0}"
}

line_case() {
  local trouble=$1
  "$cli" pool create "$rec" LINE --first 0x00A0000000 --last 0x00A0FFFFFF --width 5 --order ms >/dev/null ||
    fail "pool create"
  local g
  for g in $(seq $gangs); do
    # The station that is killed works at the programmer's real speed, so
    # that it has chips in hand when it goes.
    if [ "$trouble" = kill ] && [ $g -eq 2 ]; then start_gang $g --time-scale 1; else start_gang $g --time-scale 0; fi
  done
  python3 "$here/line_operator.py" --chip $chip --addr $addr --width 5 --order ms --work "$tmp" --limit 240 \
    $(operator_args) >"$tmp/operator.out" 2>&1 &
  local op=$!
  bg=$op
  case $trouble in
  kill)
    # SIGKILL to gang 2 and to one of its programmers' processes once it has
    # shown some chips, while its programmers have numbers in hand: the
    # others stop as their gang goes, the killed one leaves its number to
    # the record's look for runs that died.
    # The process to kill is one that holds a number: it is stopped first and
    # the record asked again, so its chip cannot finish between the look and
    # the kill.
    local victim= held=
    for _ in $(seq 600); do
      if [ "$(chips_of 2)" -ge 6 ]; then
        victim=$(q "SELECT r.pid FROM serials s JOIN runs r ON r.id = s.run_id WHERE r.station = 'station-2' AND s.state = 'reserved' LIMIT 1")
        if [ -n "$victim" ] && kill -STOP "$victim" 2>/dev/null; then
          held=$(q "SELECT s.id FROM serials s JOIN runs r ON r.id = s.run_id WHERE r.station = 'station-2' AND r.pid = $victim AND s.state = 'reserved'")
          [ -n "$held" ] && break
          kill -CONT "$victim"
        fi
      fi
      sleep 0.05
    done
    [ -n "$held" ] || fail "no process of station 2 held a number"
    local gang2 children
    gang2=$(cat "$tmp/g2/pid")
    [ -n "$gang2" ] || fail "gang 2 is not running"
    children=$(pgrep -P "$gang2" | tr '\n' ' ')
    touch "$tmp/stopped-2"
    if [ "$victim" = "$gang2" ]; then kill -KILL "$gang2"; else kill -KILL "$gang2" "$victim"; fi
    echo "$held" >"$tmp/held-by-killed"
    wait "${emu_pid[2]}"
    # Its programmers' processes end with it (the record must see them gone).
    for pid in $children; do
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -0 "$pid" 2>/dev/null && fail "programmer process $pid outlived its gang"
    done
    ;;
  server_stop)
    for _ in $(seq 600); do [ "$(chips_of 1)" -ge 20 ] && break; sleep 0.1; done
    pg_halt
    sleep 5
    pg_resume || fail "the server did not come back"
    ;;
  esac
  wait $op || { cat "$tmp/operator.out"; for g in $(seq $gangs); do tail -3 "$tmp/g$g/out"; cat "$tmp/g$g/err"; done; fail "operating the line"; }
  bg=
}

case $case_name in
sqlite_line)
  rec=$tmp/line.db
  # Gang 2 is killed early, so the others make more chips each: over 500 in all.
  count=${TORVA32_LINE_COUNT:-44}
  line_case kill
  check_finished 1 3 4
  check_line station-2
  echo "chips: $(wc -l <"$tmp/chips.txt")"
  ;;
postgres_line)
  . "$here/pg_server.sh"
  pg_start
  st=$?
  [ $st -eq 0 ] || exit $st
  trap 'pg_stop; cleanup' EXIT
  rec=$pg_url
  line_case server_stop
  check_finished 1 2 3 4
  check_line none
  grep -qF "production record unavailable" "$tmp"/g*/out || fail "no station said the record was away"
  grep -qF "production record back: going on" "$tmp"/g*/out || fail "no station said the record was back"
  ! grep -qF "$pg_password" "$tmp"/g*/out "$tmp"/g*/err || fail "the password was shown"
  echo "chips: $(wc -l <"$tmp/chips.txt")"
  ;;
sqlite_locked)
  rec=$tmp/line.db
  gangs=1 programmers=2 count=6
  "$cli" pool create "$rec" LINE --first 0x00A0000000 --last 0x00A0FFFFFF --width 5 --order ms >/dev/null
  start_gang 1 --time-scale 0
  python3 "$here/line_operator.py" --chip $chip --addr $addr --width 5 --order ms --work "$tmp" --limit 120 \
    $(operator_args) >"$tmp/operator.out" 2>&1 &
  bg=$!
  for _ in $(seq 600); do [ "$(chips_of 1)" -ge 3 ] && break; sleep 0.1; done
  # Another program holds the write lock for 8 s, longer than a station waits.
  python3 -c 'import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE"); time.sleep(8); db.execute("ROLLBACK")' "$rec"
  wait $bg || { cat "$tmp/operator.out"; fail "operating the line"; }
  bg=
  check_finished 1
  check_line none
  grep -qF "production record unavailable (database is locked (another program held the lock for more than 5 s))" "$tmp/g1/out" ||
    { grep record "$tmp/g1/out"; fail "no line saying the record is locked"; }
  grep -qF "production record back: going on" "$tmp/g1/out" || fail "no line saying the record is back"
  ;;
offline_block)
  rec=$tmp/line.db
  "$cli" pool create "$rec" OFF --first 0x12340000 --last 0x12340010 --step 3 --order ms >/dev/null
  "$emulator" --app-dir "$app" --chip $chip --control "$tmp/ctl" -- \
    "$cli" --app-dir "$app" --chip $chip offline-download "$tmp/img.bin" --items erase,program,verify \
    --start-by chip --record "$rec" --pool OFF --serial 20 --count 4 --then-run 3 --keep-chips "$tmp/chips" \
    >"$tmp/out" 2>&1
  rc=$?
  expect_rc 0 "offline download of a numbered job"
  expect_line "Numbers 12340000 and the 3 after it (step 3) reserved from the pool OFF"
  for want in "1:12340000" "2:12340003" "3:12340006"; do
    got=$(od -An -tx1 -j32 -N4 "$tmp/chips/chip-${want%%:*}.bin" | tr -d ' \n')
    [ "$got" = "${want#*:}" ] || fail "chip ${want%%:*} holds $got, not ${want#*:}"
  done
  "$cli" --json pool show "$rec" OFF >"$tmp/out"
  expect_line '"given":4,"used":0,"spoiled":0,"in_flight":0,"offline":4'
  # Two numbers are left: a block of three is refused before anything is stored.
  "$emulator" --app-dir "$app" --chip $chip -- \
    "$cli" --app-dir "$app" --chip $chip offline-download "$tmp/img.bin" --record "$rec" --pool OFF --serial 20 \
    --count 3 >"$tmp/out" 2>&1
  rc=$?
  expect_rc 1 "a block larger than what is left"
  expect_line "the pool OFF has fewer than 3 numbers left"
  "$cli" report "$rec" --serial 12340009 >"$tmp/out"
  expect_line "12340009 (pool OFF, offline): taken, no chip reported"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "passed: $case_name"
