#!/usr/bin/env bash
# Checks that the tracked C++ files follow .clang-format (nothing is changed); with --fix, formats
# them in place instead. The build's `format` target runs the latter.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

clang_format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$clang_format" >/dev/null; then
    echo "check-format.sh: $clang_format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 2
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    "$clang_format" -i "${files[@]}"
else
    "$clang_format" --dry-run --Werror "${files[@]}"
fi
