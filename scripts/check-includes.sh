#!/usr/bin/env bash
# Checks that every include between the rooms of the program points down: a room includes only
# itself and the rooms listed for it below; and that the system's headers are included in
# platform/ alone. A room not in the table fails the check, so that a new
# room gets its place.
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

declare -A allowed=(
    [platform]="platform"
    [data]="data platform"
    [resources]="resources"
    [app]="app platform"
    [monitor]="monitor data platform resources"
    [print]="print monitor app data platform resources"
    [tray]="tray monitor app platform resources"
    [check]="check data platform"
    [shell]="shell check print tray monitor app data platform resources"
)
# Not rooms of the program: they may use any of them.
outside=" bench tests "

status=0
for dir in "$root"/*/; do
    room="$(basename "$dir")"
    [[ "$outside" == *" $room "* || "$room" == build* ]] && continue
    sources="$(find "$dir" -name '*.h' -o -name '*.cpp' | sort)"
    [ -n "$sources" ] || continue
    if [ -z "${allowed[$room]+set}" ]; then
        echo "check-includes: room $room/ has no row in the table of $0" >&2
        status=1
        continue
    fi
    while IFS= read -r file; do
        # The system's own calls are made behind platform/ alone (platform/SystemCalls.h).
        if [ "$room" != platform ]; then
            while IFS= read -r header; do
                echo "check-includes: ${file#"$root"/} includes <$header>, a system header kept to platform/" >&2
                status=1
            done < <(sed -n 's,^[[:space:]]*#[[:space:]]*include[[:space:]]*<\(unistd\.h\|fcntl\.h\|csignal\|signal\.h\|dlfcn\.h\|poll\.h\|pwd\.h\|grp\.h\|sys/[^>]*\|arpa/[^>]*\|netinet/[^>]*\)>.*,\1,p' "$file")
        fi
        while IFS= read -r target; do
            if [[ " ${allowed[$room]} " != *" $target "* ]]; then
                echo "check-includes: ${file#"$root"/} includes $target/ (allowed for $room/: ${allowed[$room]})" >&2
                status=1
            fi
        done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)/.*|\1|p' "$file" | sort -u)
    done <<<"$sources"
done
[ "$status" -eq 0 ] && echo "check-includes: every include points down"
exit "$status"
