#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# check-records.sh [SOURCE_DIR]: fails when a header declares a mutable
# extern outside the session's own files. A programmer's records belong to
# its session (src/session/); a header binds a record's name to the session
# of the calling thread instead of declaring a global.
#
# ALLOWED lists the few that are still process-wide, each with its reason.
# Remove a line once its record has moved into the session.
set -eu
root=${1:-$(dirname "$0")/..}
cd "$root"

ALLOWED='
src/session/session.h:torva32_session     the thread-local binding itself
src/link/cusb.h:cusb                      holds no state: its operations use the session link
src/common/feedback.h:AppPath             the application folder is the process start-up folder
src/common/feedback.h:AppDataFallback     the installed tree read beside it, the same for the process
src/catalogue/app_dir.h:work              the same folder as a record, taken from AppPath
src/ui/msgbox.h:msgstr                    the window program: one window per process
src/app/main.h:TORVA32_ProjName           the window program: one window per process
src/app/main.h:main_load_flag             the window program: one window per process
src/catalogue/gui/select_device.h:devSelButton        dialog state of the one window
src/catalogue/gui/select_device.h:DevSelupPower       dialog state of the one window
src/catalogue/gui/select_device.h:ISfind              dialog state of the one window
src/catalogue/gui/pins_read.h:readpinsBotton          dialog state of the one window
src/catalogue/gui/devect_device.h:AutoDetectDeviceFlag dialog state of the one window
'

allowed=$(printf '%s\n' "$ALLOWED" | awk 'NF { print $1 }')
# A declaration line: extern, neither "C" linkage nor const or constexpr; the
# declared name is the last identifier before its [ = or ;.
report=$(
    for header in $(find src cli emulator tools -name '*.h' | sort); do
        grep -nE '^[[:space:]]*extern[[:space:]]' "$header" |
            grep -vE 'extern[[:space:]]+"C"|extern[[:space:]]+(const|constexpr)[[:space:]]' |
            while IFS= read -r line; do
                name=$(printf '%s\n' "${line#*:}" |
                    sed -E 's|//.*||; s/[[:space:]]*(\[[^;]*)?(=[^;]*)?(\{[^;]*)?;.*$//; s/.*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)$/\1/')
                printf '%s\n' "$allowed" | grep -qxF "$header:$name" ||
                    echo "$header:${line%%:*}: mutable extern '$name' outside the session; bind it to the session (src/session/session.h)"
            done
    done
)
if [ -n "$report" ]; then
    printf '%s\n' "$report"
    exit 1
fi
