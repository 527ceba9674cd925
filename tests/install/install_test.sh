#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install into a temporary DESTDIR (files owned by root, as a package
# leaves them), then what a user's system would check: every program answers
# -h/--help and -V/--version, the desktop entry and the AppStream metainfo
# validate, the man pages render, the udev rule parses, nothing under share/
# is executable or unreadable, the bash completion completes. Then the first
# start of the command line and of the window as normal accounts (setpriv to
# unprivileged uids), and an upgrade of the installed tree that reaches an
# existing user without taking the user's choices away.
set -euo pipefail
build=$1 version=$2 catalogue_tool=$3 probe=$4
shift 4
programs=("$@")
tmp=$(mktemp -d)
window=
# The window program started below ends with the test, whatever happens.
trap '[ -z "$window" ] || kill -TERM "$window" 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
root=$tmp/root/usr
data=$root/share/torva32

for p in "${programs[@]}"; do
  for flag in -V --version; do
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/$p" $flag) || fail "$p $flag exits non-zero"
    [ "$out" = "$p $version" ] || fail "$p $flag says \"$out\", not \"$p $version\""
  done
  for flag in -h --help; do
    # No display: the window program must answer without one.
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/$p" $flag) || fail "$p $flag exits non-zero"
    [[ $out == usage:* ]] || fail "$p $flag prints no usage: $out"
  done
done

pages=(torva32-cli torva32-emulator torva32-combination)
desktop="$root/share/applications/org.torva32.torva32.desktop"
if [[ " ${programs[*]} " == *" torva32 "* ]]; then
  pages+=(torva32)
  desktop-file-validate "$desktop" || fail "desktop entry"
  grep -q '^Exec=torva32 %f$' "$desktop" || fail "the desktop entry passes no file"
  grep -q '^MimeType=.*application/octet-stream;.*text/x-ihex;' "$desktop" || fail "the desktop entry names no MIME types"
  appstreamcli validate --no-net "$root/share/metainfo/org.torva32.torva32.metainfo.xml" || fail "metainfo"
  [ -s "$root/share/icons/hicolor/scalable/apps/org.torva32.torva32.svg" ] || fail "no icon"
  grep -q "<svg" "$root/share/icons/hicolor/scalable/apps/org.torva32.torva32.svg" || fail "icon is not SVG"
  grep -q 'type="text/x-ihex"' "$root/share/mime/packages/org.torva32.torva32.xml" || fail "no MIME type for Intel HEX"
else
  # Without the window program, nothing of it.
  [ ! -e "$desktop" ] || fail "a desktop entry without the window program"
fi

for page in "${pages[@]}"; do
  file="$root/share/man/man1/$page.1.gz"
  [ -f "$file" ] || fail "no compressed man page $page"
  text=$(MANWIDTH=80 man -l "$file" 2>"$tmp/man.err") || fail "man -l $page"
  [ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err"; fail "warnings rendering $page"; }
  grep -q "torva32 $version" <<<"$text" || fail "$page names no version $version"
done

# The udev rule: comma-separated KEY[{attr}]OP"value" tokens on each line,
# an ACTION guard, and the uaccess tag for the user at the seat.
rule="$root/lib/udev/rules.d/60-torva32.rules"
[ -f "$rule" ] || fail "no udev rule"
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule" || fail "udevadm verify"
fi
token='[A-Z_]+(\{[A-Za-z0-9_]+\})?(==|!=|=|\+=|-=|:=)"[^"]*"'
while IFS= read -r line; do
  [[ -z $line || $line == \#* ]] && continue
  [[ $line =~ ^$token(,\ $token)*$ ]] || fail "udev rule line does not parse: $line"
done <"$rule"
grep -q '^ACTION!="add|change", GOTO="torva32_end"' "$rule" || fail "no ACTION guard"
grep -q 'LABEL="torva32_end"' "$rule" || fail "no end label"
grep -q 'ATTR{idVendor}=="0483", ATTR{idProduct}=="1499".*TAG+="uaccess"' "$rule" || fail "no uaccess tag"

# The data tree is read by every user and holds no program.
bad=$(find "$root/share" -type f \( -perm /111 -o ! -perm -444 \))
[ -z "$bad" ] || fail "executable or unreadable files below share/: $bad"
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" != '177ELF' ] || fail "an ELF file below share/: $f"
done < <(find "$root/share" -type f -print0)
[ ! -e "$data/Tools" ] || fail "the installed tree has a Tools folder"
[ -x "$root/bin/torva32-combination" ] || fail "no installed merging tool"

# Bash completion: command and option words, file names whole (bash quotes
# them and adds '/' to folders: -o filenames), chips from the catalogue.
completion="$root/share/bash-completion/completions/torva32-cli"
complete_words() { # cwd, words...: the COMPREPLY entries, one per line
  local dir=$1
  shift
  (cd "$dir" && PATH="$root/bin:$PATH" bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _torva32_cli; printf "%s\n" "${COMPREPLY[@]}"; complete -p torva32-cli' "$completion" "$@")
}
mkdir -p "$tmp/files/sub folder"
touch "$tmp/files/my file.bin" "$tmp/files/other.hex"
out=$(complete_words "$tmp" torva32-cli pro)
[ "$(head -1 <<<"$out")" = "program" ] || fail "completion of 'pro': $out"
grep -q -- '-o filenames' <<<"$out" || fail "the completion does not let bash quote names and mark folders: $out"
out=$(complete_words "$tmp" torva32-cli --chip X --ver)
[ "$(head -2 <<<"$out" | tr '\n' ' ')" = "--verbose --version " ] || fail "completion of '--ver': $out"
out=$(complete_words "$tmp/files" torva32-cli program my)
[ "$(head -1 <<<"$out")" = "my file.bin" ] || fail "a name with a space was not offered whole: $out"
out=$(complete_words "$tmp/files" torva32-cli program su)
[ "$(head -1 <<<"$out")" = "sub folder" ] || fail "a folder was not offered: $out"
out=$(complete_words "$tmp/files" torva32-cli --app-dir "$data" --chip W25Q64)
grep -qx "W25Q64JV" <<<"$out" || fail "--chip W25Q64 did not complete from the catalogue: $out"
out=$(complete_words "$tmp/files" torva32-cli --app-dir "$data" select Macronix/MX25L128)
grep -qx "Macronix/MX25L12835F" <<<"$out" || fail "select Macronix/MX25L128 did not complete: $out"

# ---------------------------------------------------------------------------
# Normal accounts. As root the test switches to unprivileged uids, so the
# installed files are someone else's, as on a user's machine.
if [ "$(id -u)" -eq 0 ]; then
  uids=(64201 64202 64203)
else
  echo "not root: the first starts run as $(id -un), who owns the installed files"
  uids=("$(id -u)" "$(id -u)" "$(id -u)")
fi
as_user() { # uid, command...: as that user in a clean environment, in its home
  local uid=$1 home=$tmp/home-$1
  shift
  local switch=()
  [ "$(id -u)" -eq 0 ] && switch=(setpriv --reuid="$uid" --regid="$uid" --clear-groups --)
  (cd "$home" && exec "${switch[@]}" env -i HOME="$home" PATH="$root/bin:/usr/bin:/bin" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$home/run" XDG_DATA_DIRS="$root/share" QT_QPA_PLATFORM=offscreen "$@")
}
# The build tree may lie in a folder other users cannot enter (root's home):
# the helpers they run are copied beside the installed tree.
mkdir -p "$tmp/helpers"
install -m 755 "$catalogue_tool" "$tmp/helpers/"
catalogue_tool=$tmp/helpers/$(basename "$catalogue_tool")
if [ -n "$probe" ]; then
  install -m 755 "$probe" "$tmp/helpers/"
  probe=$tmp/helpers/$(basename "$probe")
fi
for uid in "${uids[@]}"; do
  mkdir -p "$tmp/home-$uid/run"
  chmod 700 "$tmp/home-$uid/run"
  chown -R "$uid:$uid" "$tmp/home-$uid"
done
user=${uids[0]} other=${uids[1]} blocked=${uids[2]}
folder=$tmp/home-$user/.local/share/torva32

# First start of the command line.
as_user "$user" torva32-cli list W25Q64JV >"$tmp/first.txt" 2>&1 || { cat "$tmp/first.txt"; fail "first start of torva32-cli"; }
grep -q "First start: data copied from $data" "$tmp/first.txt" || fail "the first start did not say it set up: $(cat "$tmp/first.txt")"
grep -q "W25Q64JV" "$tmp/first.txt" || fail "list found no W25Q64JV"
[ -f "$folder/device/torva32.dev" ] || fail "no catalogue in the user's folder"
[ "$(stat -c %a "$folder/torva32.ini")" = 600 ] || fail "the settings file is not 0600"
[ "$(stat -c %u "$folder/torva32.ini")" = "$user" ] || fail "the settings file is not the user's"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the user's folder is not 0700"
for shipped in Core Config sound help Tools usb_driver; do
  [ ! -e "$folder/$shipped" ] || fail "$shipped was copied into the user's folder"
done

# First start of the window, for another account.
if [ -n "$probe" ]; then
  as_user "$other" "$probe" >"$tmp/window.txt" 2>&1 || { cat "$tmp/window.txt"; fail "first start of the window"; }
  grep -q "^chip: Winbond/W25Q64JV" "$tmp/window.txt" || fail "the window shows no chip: $(cat "$tmp/window.txt")"
  grep -q "^line: First start: data copied from $data" "$tmp/window.txt" || fail "the window did not say it set up: $(cat "$tmp/window.txt")"
  [ -f "$tmp/home-$other/.local/share/torva32/device/torva32.dev" ] || fail "the window's first start made no catalogue"
fi

# The installed window program itself, started with a file as the desktop
# entry does, without a sound device, ended by SIGTERM as a session does.
if [[ " ${programs[*]} " == *" torva32 "* ]]; then
  head -c 4096 /dev/zero >"$tmp/files/data file.bin"
  chmod 644 "$tmp/files/data file.bin"
  # exec all the way down, so $! is the program itself.
  (
    cd "$tmp/home-$other"
    switch=()
    [ "$(id -u)" -eq 0 ] && switch=(setpriv --reuid="$other" --regid="$other" --clear-groups --)
    exec "${switch[@]}" env -i HOME="$tmp/home-$other" PATH="$root/bin:/usr/bin:/bin" LANG=C.UTF-8 \
      XDG_RUNTIME_DIR="$tmp/home-$other/run" QT_QPA_PLATFORM=offscreen torva32 "$tmp/files/data file.bin"
  ) >"$tmp/window-run.txt" 2>&1 &
  window=$!
  recent=$tmp/home-$other/.local/share/Vendrel/Tools/RecentFiles.txt
  for _ in $(seq 100); do
    grep -q "data file.bin" "$recent" 2>/dev/null && break
    sleep 0.1
  done
  sleep 2.5 # the start-up sound plays two seconds after the window loaded
  kill -TERM "$window"
  status=0
  wait "$window" || status=$?
  window=
  [ "$status" -eq 0 ] || fail "torva32 ended with $status: $(cat "$tmp/window-run.txt")"
  grep -q "$tmp/files/data file.bin" "$recent" 2>/dev/null || fail "torva32 FILE did not load FILE"
  ! grep -Eiq 'alsa|pulse|audio|sound' "$tmp/window-run.txt" || fail "sound errors at start: $(cat "$tmp/window-run.txt")"
fi

# A user whose folder cannot be made: the window says why and still starts.
if [ -n "$probe" ]; then
  printf 'not a folder\n' >"$tmp/home-$blocked/.local"
  as_user "$blocked" "$probe" >"$tmp/blocked.txt" 2>&1 || { cat "$tmp/blocked.txt"; fail "the window without a folder"; }
  grep -q "^line: Application folder not set up: cannot create $tmp/home-$blocked/.local/share/torva32" "$tmp/blocked.txt" ||
    fail "the window did not say why the folder is missing: $(cat "$tmp/blocked.txt")"
  grep -q "^chip: Winbond/W25Q64JV" "$tmp/blocked.txt" || fail "the window did not start on the installed tree"
fi

# The user's choices: a chip, Chinese, and a chip of the user's own.
as_user "$user" torva32-cli select Macronix/MX25L12835F >/dev/null || fail "select"
"$catalogue_tool" dump "$folder/device/torva32.dev" >"$tmp/mine.tsv"
sed -i 's/^!option\tlanguageFlag\t0$/!option\tlanguageFlag\t1/' "$tmp/mine.tsv"
grep "^Macronix	MX25L12835F	" "$tmp/mine.tsv" | sed 's/^Macronix\tMX25L12835F/Mine\tMYFLASH128/' >>"$tmp/mine.tsv"
chmod 644 "$tmp/mine.tsv"
as_user "$user" "$catalogue_tool" build "$folder/device/torva32.dev" "$tmp/mine.tsv" >/dev/null || fail "adding the user's chip"

# The upgrade: one more chip, a changed register description, a newer main core.
! grep -q "NEWCHIP64" "$tmp/mine.tsv" || fail "the new chip is already there"
"$catalogue_tool" dump "$data/device/torva32.dev" >"$tmp/shipped.tsv"
grep "^Winbond	W25Q64JV	" "$tmp/shipped.tsv" | sed 's/W25Q64JV/NEWCHIP64/' >>"$tmp/shipped.tsv"
"$catalogue_tool" build "$data/device/torva32.dev" "$tmp/shipped.tsv" >/dev/null || fail "the newer catalogue"
printf '; register names revised\r\n' >>"$data/Config/MX25.cfg"
key=$(printf '%064d' 7)
sed -i "s/^publicKey=.*/publicKey=$key/" "$data/torva32.ini"
printf '[links]\nmakerPage=https://mine.example/\n' >>"$folder/torva32.ini" # a setting of the user's
"$build/bin/torva32-mkfirmware" --core --output "$data/Core/Main.core" --version 448 || fail "the newer main core"

if [ -n "$probe" ]; then
  as_user "$user" "$probe" >"$tmp/upgraded.txt" 2>&1 || { cat "$tmp/upgraded.txt"; fail "the window after the upgrade"; }
  grep -q "^chip: Macronix/MX25L12835F" "$tmp/upgraded.txt" || fail "the chosen chip was lost: $(cat "$tmp/upgraded.txt")"
  grep -q "^line: 器件列表已按安装版本更新: 新增 1 个" "$tmp/upgraded.txt" ||
    fail "the window did not say (in the user's Chinese) that the chip list was updated: $(cat "$tmp/upgraded.txt")"
  grep -q "^config: $data/Config/MX25.cfg $(stat -c %s "$data/Config/MX25.cfg")$" "$tmp/upgraded.txt" ||
    fail "the window did not load the new register description: $(grep ^config "$tmp/upgraded.txt")"
  grep -q "^core: $data/Core/Main.core$" "$tmp/upgraded.txt" || fail "the window does not read the new main core"
fi
as_user "$user" torva32-cli --json list >"$tmp/after.txt" || fail "list after the upgrade"
grep -qx "publicKey=$key" "$folder/torva32.ini" || fail "the new setting did not reach the user: $(cat "$folder/torva32.ini")"
grep -qx "makerPage=https://mine.example/" "$folder/torva32.ini" || fail "the user's own setting was lost"
[ "$(stat -c %a "$folder/torva32.ini")" = 600 ] || fail "the merged settings file is not 0600"
grep -q '"device":"NEWCHIP64"' "$tmp/after.txt" || fail "the new chip did not arrive"
grep -q '"manufacturer":"Mine","device":"MYFLASH128"' "$tmp/after.txt" || fail "the user's own chip was lost"
as_user "$user" torva32-cli info >"$tmp/info.txt" || fail "info after the upgrade"
grep -q "MX25L12835F" "$tmp/info.txt" || fail "the chosen chip was lost"
grep -q "供应商名" "$tmp/info.txt" || fail "the user's language was lost"
"$catalogue_tool" dump "$folder/device/torva32.dev" >"$tmp/final.tsv"
grep -q $'^!option\tlanguageFlag\t1$' "$tmp/final.tsv" || fail "the stored language changed"

# The newer main core is offered by an emulated programmer at the old version.
if [[ " ${programs[*]} " == *" torva32-emulator "* ]]; then
  as_user "$user" torva32-emulator --app-dir "$data" --core-version 447 --chip Macronix/MX25L12835F -- \
    torva32-cli erase >"$tmp/offer.txt" 2>&1 || { cat "$tmp/offer.txt"; fail "erase on the emulator"; }
  grep -Eq "New version: 448|新版本为： 448" "$tmp/offer.txt" || fail "no offer of the newer main core: $(cat "$tmp/offer.txt")"
fi
echo "install tree ok"
