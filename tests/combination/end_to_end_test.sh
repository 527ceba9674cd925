#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# torva32-combination from the command line, its results compared with the
# same images made by dd and objcopy.
#   end_to_end_test.sh TOOL OBJCOPY
set -euo pipefail
tool=$1
objcopy=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Three pieces: a boot loader at 0, an application (as Intel HEX from
# address 0) at 0x10000, a configuration block at the end of 256 KiB.
head -c $((0x3000)) /dev/urandom > boot.bin
head -c $((0x5123)) /dev/urandom > app.bin
head -c $((0x100)) /dev/urandom > cfg.bin
"$objcopy" -I binary -O ihex app.bin app.hex

# The expected image: 256 KiB of 0xFF with the pieces written over it.
head -c $((0x40000)) /dev/zero | tr '\0' '\377' > expected.bin
dd if=boot.bin of=expected.bin conv=notrunc status=none
dd if=app.bin of=expected.bin bs=4096 seek=16 conv=notrunc status=none
dd if=cfg.bin of=expected.bin bs=256 seek=$((0x3FF)) conv=notrunc status=none

"$tool" --fill FF --size 0x40000 boot.bin@0 app.hex@0x10000 cfg.bin@0003FF00 -o out.bin > report.txt
cmp out.bin expected.bin || fail "merged binary differs from the dd image"
grep -q "size 0004 0000, checksum" report.txt || fail "no size and checksum line: $(cat report.txt)"

# The same as Intel HEX, read back by objcopy.
"$tool" --fill FF --size 0x40000 boot.bin@0 app.hex@0x10000 cfg.bin@0x3FF00 -o out.hex > /dev/null
"$objcopy" -I ihex -O binary out.hex back.bin
cmp back.bin expected.bin || fail "merged Intel HEX read back by objcopy differs"

# A HEX file at its own address (objcopy placed it at 0x0800 0000), moved
# down by a negative offset.
"$objcopy" -I binary -O ihex --change-addresses 0x08000000 app.bin high.hex
"$tool" --fill FF --size 0x40000 boot.bin@0 high.hex@-0x07FF0000 cfg.bin@0x3FF00 -o high.bin > /dev/null
cmp high.bin expected.bin || fail "HEX at its own address plus a negative offset differs"

# A project file gives the same image.
cat > layout.combination <<'END'
torva32-combination 1
fill FF
size 0x00040000
piece 0x00000000 all auto boot.bin
piece 0x00010000 all hex app.hex
piece 0x0003FF00 all bin cfg.bin
END
"$tool" --project layout.combination -o project.bin > /dev/null
cmp project.bin expected.bin || fail "project file result differs"

# Cuts against dd skip/count.
"$tool" --cut 0x10000:0x8000 out.bin -o part.bin > /dev/null
dd if=out.bin of=want.bin bs=4096 skip=16 count=8 status=none
cmp part.bin want.bin || fail "cut START:LENGTH differs from dd"
"$tool" --cut 0x3F000..0x40000 out.hex -o tail.bin > /dev/null
dd if=expected.bin of=want.bin bs=4096 skip=$((0x3F)) status=none
cmp tail.bin want.bin || fail "cut START..END to the end of a HEX file differs from dd"

# Refusals: exit 2, a reason, no file.
expect_refusal() {
  local reason=$1; shift
  set +e
  "$tool" "$@" -o refused.bin 2> err.txt
  local rc=$?
  set -e
  [ "$rc" = 2 ] || fail "exit $rc instead of 2 for: $*"
  grep -q "$reason" err.txt || fail "no '$reason' in: $(cat err.txt)"
  [ ! -e refused.bin ] || fail "a refused layout wrote a file: $*"
}
expect_refusal "overlap at 0000 2000 - 0000 2FFF" boot.bin@0 cfg.bin@0x10 app.bin@0x2000
expect_refusal "512 MiB" boot.bin@0x1FFFF000
expect_refusal "cannot be opened" missing.bin@0
expect_refusal "past the end" --cut 0x3FFFF:2 out.bin
echo "all end-to-end checks passed"
