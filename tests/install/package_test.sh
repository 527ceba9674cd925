#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package CPack builds: its control fields and contents, then the
# programs of the unpacked tree. (The package is not installed with dpkg -i
# here: that would change the machine the tests run on.)
set -euo pipefail
build=$1 version=$2
shift 2
programs=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/out/torva32_*.deb)
info=$(dpkg-deb -I "$deb")
grep -q "^ Package: torva32$" <<<"$info" || fail "package name"
grep -q "^ Version: $version$" <<<"$info" || fail "package version"
depends=$(grep "^ Depends:" <<<"$info")
for dep in libusb-1.0-0 fonts-wqy-microhei libc6; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
if [[ " ${programs[*]} " == *" torva32 "* ]]; then
  for dep in libqt6widgets6 libssl3; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
  done
fi

contents=$(dpkg-deb -c "$deb")
for f in ./usr/share/torva32/device/torva32.dev ./usr/lib/udev/rules.d/60-torva32.rules \
         ./usr/share/applications/org.torva32.torva32.desktop ./usr/share/metainfo/org.torva32.torva32.metainfo.xml \
         ./usr/share/man/man1/torva32-cli.1; do
  grep -q " $f$" <<<"$contents" || fail "the package lacks $f"
done
for p in "${programs[@]}"; do
  grep -q " ./usr/bin/$p$" <<<"$contents" || fail "the package lacks $p"
done

dpkg-deb -x "$deb" "$tmp/unpacked"
for p in "${programs[@]}"; do
  out=$(QT_QPA_PLATFORM=offscreen "$tmp/unpacked/usr/bin/$p" --version) || fail "$p from the package"
  [ "$out" = "$p $version" ] || fail "$p from the package says \"$out\""
done
echo "package ok"
