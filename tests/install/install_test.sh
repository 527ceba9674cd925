#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# cmake --install into a temporary DESTDIR, then what a user's system would
# check: every program answers --version with the one version, the desktop
# entry and the AppStream metainfo validate, the man pages render, the udev
# rule parses, the bash completion completes, and a first start outside any
# application folder fills the user's data folder once and keeps it after.
set -euo pipefail
build=$1 version=$2
shift 2
programs=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$tmp/root" cmake --install "$build" --prefix /usr >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
root=$tmp/root/usr

for p in "${programs[@]}"; do
  out=$(QT_QPA_PLATFORM=offscreen "$root/bin/$p" --version) || fail "$p --version exits non-zero"
  [ "$out" = "$p $version" ] || fail "$p --version says \"$out\", not \"$p $version\""
done

desktop-file-validate "$root/share/applications/org.torva32.torva32.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/share/metainfo/org.torva32.torva32.metainfo.xml" || fail "metainfo"
[ -s "$root/share/icons/hicolor/scalable/apps/org.torva32.torva32.svg" ] || fail "no icon"
grep -q "<svg" "$root/share/icons/hicolor/scalable/apps/org.torva32.torva32.svg" || fail "icon is not SVG"

for page in torva32-cli torva32 torva32-emulator; do
  file="$root/share/man/man1/$page.1"
  [ -f "$file" ] || fail "no man page $page"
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

completion="$root/share/bash-completion/completions/torva32-cli"
words=$(bash -c "source '$completion'; COMP_WORDS=(torva32-cli pro); COMP_CWORD=1; _torva32_cli; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "program" ] || fail "completion of 'pro' gave '$words'"
words=$(bash -c "source '$completion'; COMP_WORDS=(torva32-cli --chip X --ver); COMP_CWORD=3; _torva32_cli; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "--verbose --version" ] || fail "completion of '--ver' gave '$words'"

# First start outside an application folder: the data folder is filled from
# the installed tree; a change the user made survives the next start.
mkdir -p "$tmp/home/work"
cd "$tmp/home/work"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/xdg
"$root/bin/torva32-cli" info >"$tmp/first.txt" || { cat "$tmp/first.txt"; fail "first start"; }
grep -q "First start: data copied from" "$tmp/first.txt" || fail "the first start did not say it seeded"
catalogue=$XDG_DATA_HOME/torva32/device/torva32.dev
[ -f "$catalogue" ] || fail "no catalogue in the data folder"
"$root/bin/torva32-cli" select Macronix/MX25L12835F >/dev/null || fail "select"
changed=$(md5sum <"$catalogue")
"$root/bin/torva32-cli" info >"$tmp/second.txt" || fail "second start"
! grep -q "First start" "$tmp/second.txt" || fail "the second start seeded again"
grep -q "MX25L12835F" "$tmp/second.txt" || fail "the chosen chip was not kept"
[ "$(md5sum <"$catalogue")" = "$changed" ] || fail "the user's catalogue was replaced"
echo "install tree ok"
