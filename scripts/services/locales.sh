#!/usr/bin/env bash
# Makes the locales the data tests also run in (ru_RU.UTF-8 and de_DE.UTF-8, both with a decimal
# comma, and ru_RU.CP1251, an 8-bit charset) where the system lacks them. Nothing to stop, and no
# variables.
set -euo pipefail

work="${1:?usage: locales.sh WORKDIR}"
have() {
    locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/' | grep -qx "$1"
}
for wanted in ru_RU.UTF-8 de_DE.UTF-8 ru_RU.CP1251; do
    name="${wanted%%.*}"
    charset="${wanted#*.}"
    lower="$(echo "$wanted" | tr '[:upper:]' '[:lower:]' | sed 's/utf-8/utf8/')"
    have "$lower" && continue
    if [ "$(id -u)" -ne 0 ]; then
        echo "locales.sh: $wanted is missing and only root can make it" >&2
        continue
    fi
    # localedef answers 1 for mere warnings: what counts is whether the locale is there afterwards.
    localedef -i "$name" -f "$charset" "$wanted" || true
    have "$lower" || {
        echo "locales.sh: $wanted could not be made (package locales)" >&2
        exit 1
    }
done
