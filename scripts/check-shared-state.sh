#!/usr/bin/env bash
# Checks that the program and the window's module hold no writable state of the same name. The
# module links its own copy of the core libraries, so a variable compiled into both exists twice:
# what the program sets in its copy (the regional formats at start-up, say) the module never sees.
# Such state has one owner and travels through the module's entry instead.
#   check-shared-state.sh PROGRAM MODULE
set -euo pipefail
program="${1:?usage: check-shared-state.sh PROGRAM MODULE}"
module="${2:?usage: check-shared-state.sh PROGRAM MODULE}"

# Objects in writable sections (initialised, zeroed and thread-local data), by demangled name;
# what the toolchain itself puts into every binary is left out.
writable_objects() {
    objdump -t -C "$1" |
        awk '$0 ~ / O / && $0 ~ /[ \t]\.(data|bss|tdata|tbss)[ \t]/ { sub(/^.*[ \t]0[0-9a-f]+[ \t]+(\.hidden[ \t]+)?/, ""); print }' |
        grep -v -E '^(completed\.[0-9]+|__dso_handle|__TMC_END__|DW\.ref\..*)$' |
        # Each binary rightly keeps its own: the driver descriptors it must never close.
        grep -v -E 'keptDriverDescriptors\(\)::kept$' | sort -u
}

if ! command -v objdump >/dev/null; then
    echo "check-shared-state: objdump is missing (package binutils)" >&2
    exit 1
fi
a="$(writable_objects "$program")"
b="$(writable_objects "$module")"
if [ -z "$a" ] || [ -z "$b" ]; then
    # Without symbols (a stripped build) there is nothing to compare, and passing would prove nothing.
    echo "check-shared-state: no symbols to compare in $program or $module" >&2
    exit 1
fi
both="$(comm -12 <(echo "$a") <(echo "$b"))"
if [ -n "$both" ]; then
    echo "check-shared-state: state compiled into both the program and its window's module:" >&2
    echo "$both" | sed 's/^/  /' >&2
    exit 1
fi
echo "check-shared-state: no state in both ($(echo "$a" | wc -l) in the program, $(echo "$b" | wc -l) in the module)"
