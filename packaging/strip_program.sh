#!/bin/sh
# Strips the program as dh_strip does for a Debian package.
#   packaging/strip_program.sh PROGRAM [DEBUG_DIR]
# With DEBUG_DIR its debug information (compressed by dwz first, as dh_dwz does, where
# dwz is installed) goes to DEBUG_DIR/.build-id/XX/REST.debug, the name debuggers look
# it up by below their debug folder (/usr/lib/debug), and the program keeps a link to it.
set -eu
program=$1
debug_dir=${2:-}
if [ -n "$debug_dir" ]; then
    if command -v dwz >/dev/null 2>&1; then
        dwz -- "$program"
    fi
    id=$(LC_ALL=C readelf -n "$program" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
    if [ -z "$id" ]; then
        echo "strip_program: $program has no build ID" >&2
        exit 1
    fi
    debug="$debug_dir/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug"
    mkdir -p "$(dirname "$debug")"
    objcopy --only-keep-debug --compress-debug-sections "$program" "$debug"
    chmod 0644 "$debug"
fi
strip --remove-section=.comment --remove-section=.note "$program"
if [ -n "$debug_dir" ]; then
    objcopy --add-gnu-debuglink "$debug" "$program"
fi
