#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The two Debian packages CPack builds: their control fields and contents,
# lintian over both (no error, no warning), the hardening of every packaged
# program as readelf shows it, then the programs of the unpacked trees. (The
# packages are not installed with dpkg -i here: that would change the
# machine the tests run on; install_test.sh runs the same tree as users.)
set -euo pipefail
build=$1 version=$2
shift 2
programs=("$@")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1) ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
main_deb=$tmp/out/torva32_${version}_$(dpkg --print-architecture).deb
emu_deb=$tmp/out/torva32-emulator_${version}_$(dpkg --print-architecture).deb
[ -f "$main_deb" ] && [ -f "$emu_deb" ] || fail "expected two packages, got: $(ls "$tmp/out")"

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$main_deb" Package)" = torva32 ] || fail "package name"
[ "$(field "$emu_deb" Package)" = torva32-emulator ] || fail "emulator package name"
for deb in "$main_deb" "$emu_deb"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "version of $deb"
done
depends=$(field "$main_deb" Depends)
for dep in libusb-1.0-0 fonts-wqy-microhei libc6; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
if [[ " ${programs[*]} " == *" torva32 "* ]]; then
  for dep in libqt6widgets6 libssl3 libasound2; do
    grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
  done
  # Five short sounds need no media framework.
  ! grep -Eq 'multimedia|gstreamer|libav|pulse' <<<"$depends" || fail "media framework in Depends: $depends"
fi
! grep -q umockdev <<<"$depends" || fail "the main package depends on umockdev: $depends"
emu_depends=$(field "$emu_deb" Depends)
grep -q "torva32 (= $version)" <<<"$emu_depends" || fail "the emulator does not depend on its torva32: $emu_depends"
grep -q "umockdev" <<<"$emu_depends" || fail "the emulator does not depend on umockdev: $emu_depends"

contents=$(dpkg-deb -c "$main_deb")
window_files=()
[[ " ${programs[*]} " == *" torva32 "* ]] &&
  window_files=(./usr/share/applications/org.torva32.torva32.desktop ./usr/share/metainfo/org.torva32.torva32.metainfo.xml)
for f in ./usr/share/torva32/device/torva32.dev ./usr/lib/udev/rules.d/60-torva32.rules "${window_files[@]}" \
         ./usr/share/man/man1/torva32-cli.1.gz ./usr/share/man/man1/torva32-combination.1.gz \
         ./usr/share/doc/torva32/copyright ./usr/share/doc/torva32/changelog.gz ./usr/bin/torva32-combination; do
  grep -q " $f$" <<<"$contents" || fail "the package lacks $f"
done
! grep -q "/usr/share/torva32/Tools" <<<"$contents" || fail "the package ships Tools/ below /usr/share"
! grep -q "torva32-emulator" <<<"$(grep ' ./usr/bin/' <<<"$contents")" || fail "the emulator is in the main package"
emu_contents=$(dpkg-deb -c "$emu_deb")
for f in ./usr/bin/torva32-emulator ./usr/share/man/man1/torva32-emulator.1.gz ./usr/share/doc/torva32-emulator/copyright; do
  grep -q " $f$" <<<"$emu_contents" || fail "the emulator package lacks $f"
done
grep -q "libtorva32-client-yield.so$" <<<"$emu_contents" || fail "the emulator package lacks its preload"
for deb in "$main_deb" "$emu_deb"; do
  control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
  ! grep -Eq 'postinst|postrm|triggers' <<<"$control" || fail "$deb has maintainer scripts or triggers"
done

# lintian: infos may stay (listed in the log), errors and warnings may not.
lintian --tag-display-limit 0 -I "$main_deb" "$emu_deb" >"$tmp/lintian.txt" 2>&1 || true
echo "lintian:"
sed 's/^/  /' "$tmp/lintian.txt"
! grep -Eq '^[EW]: ' "$tmp/lintian.txt" || fail "lintian reports errors or warnings"

# Hardening of every packaged ELF: BIND_NOW and a read-only GOT, PIE, the
# stack protector, fortified calls where the program has any.
dpkg-deb -x "$main_deb" "$tmp/unpacked"
dpkg-deb -x "$emu_deb" "$tmp/unpacked"
echo "readelf:"
while IFS= read -r -d '' f; do
  [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  dyn=$(readelf -d --wide "$f")
  syms=$(readelf --dyn-syms --wide "$f")
  grep -q 'BIND_NOW\|FLAGS_1.*NOW' <<<"$dyn" || fail "$f: no BIND_NOW"
  grep -q GNU_RELRO <<<"$(readelf -l --wide "$f")" || fail "$f: no RELRO"
  stack=$(grep -c '__stack_chk_fail' <<<"$syms" || true)
  fortified=$(grep -c '__[a-z_]*_chk@' <<<"$syms" || true)
  case $f in
    */bin/*)
      # (The preload's few small functions have nothing a canary guards.)
      [ "$stack" -gt 0 ] || fail "$f: no stack protector"
      grep -q 'FLAGS_1.*PIE' <<<"$dyn" || fail "$f: not PIE"
      [ "$fortified" -gt 0 ] || fail "$f: no fortified calls" ;;
  esac
  echo "  ${f#"$tmp/unpacked"}: BIND_NOW, RELRO, $stack stack-protector and $fortified fortified symbols"
done < <(find "$tmp/unpacked/usr/bin" "$tmp/unpacked/usr/lib" -type f -print0)

for p in "${programs[@]}"; do
  out=$(QT_QPA_PLATFORM=offscreen "$tmp/unpacked/usr/bin/$p" --version) || fail "$p from the package"
  [ "$out" = "$p $version" ] || fail "$p from the package says \"$out\""
done
echo "package ok"
