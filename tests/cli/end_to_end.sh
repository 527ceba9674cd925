# SPDX-License-Identifier: GPL-3.0-or-later
# What the end-to-end scripts share, sourced by each with its arguments
#   CASE EMULATOR CLI APPDIR ...
# Sets case_name, emulator, cli and app (a private copy of APPDIR: the
# catalogue may be written back) in a temporary folder $tmp that goes at the
# end, with any background run left in $bg. A command's output is expected in
# $tmp/out (and $tmp/err where it has one), its exit status in $rc.
set -uo pipefail
case_name=$1 emulator=$2 cli=$3 appdir=$4
tmp=$(mktemp -d)
cleanup() {
  [ -n "${bg:-}" ] && kill "$bg" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }

cp -r "$appdir" "$tmp/app"
app=$tmp/app

# The output of the last command, for a failure.
show_output() { cat "$tmp/out" >&2; [ -f "$tmp/err" ] && cat "$tmp/err" >&2; }
# expect_rc STATUS WHAT
expect_rc() { [ "$rc" -eq "$1" ] || { show_output; fail "exit status $rc, expected $1 ($2)"; }; }
# expect_line LINE [FILE]: FILE in $tmp (out by default) holds LINE.
expect_line() { grep -qF -- "$1" "$tmp/${2:-out}" || { show_output; fail "no line \"$1\" in ${2:-out}"; }; }
