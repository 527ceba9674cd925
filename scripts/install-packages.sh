#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing and running torva32 need,
# and only those that are missing. Runs apt-get update at most once per call.
set -euo pipefail

build_pkgs=(cmake ninja-build g++ make pkg-config libusb-1.0-0-dev libssl-dev zlib1g-dev libsqlite3-dev libpq-dev)
# qt6-translations-l10n: Qt's own dialogs and buttons in Chinese.
gui_pkgs=(qt6-base-dev libasound2-dev fonts-wqy-microhei qt6-translations-l10n)
test_pkgs=(postgresql libgtest-dev libgmock-dev libbenchmark-dev umockdev libumockdev-dev libglib2.0-dev
           binutils srecord python3 openssl clang clang-format libclang-rt-14-dev tshark)
# Installing and packaging: the udev folder (pkg-config), the checks of the
# installed files, and what CPack's Debian generator runs.
install_pkgs=(udev desktop-file-utils appstream man-db groff-base dpkg-dev file lintian)
run_pkgs=(xvfb xauth xdotool imagemagick pkexec)

want=("${build_pkgs[@]}" "${test_pkgs[@]}" "${install_pkgs[@]}")
case "${1:-all}" in
  nogui) ;;
  *) want+=("${gui_pkgs[@]}" "${run_pkgs[@]}") ;;
esac
# Extra packages may be named after the set, e.g. "all flashrom".
shift || true
want+=("$@")

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# tshark (the USB trace's test reads it back) asks whether ordinary users may
# capture; the answer is no, and asking would stop a non-interactive install.
if printf '%s\n' "${missing[@]}" | grep -qx tshark; then
  echo "wireshark-common wireshark-common/install-setuid boolean false" |
    "${sudo_cmd[@]}" debconf-set-selections
fi
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
