#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy on the program's own files (not the tests'), from the
# compile commands of a build: every finding fails.
#   check-tidy.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: check-tidy.sh BUILD_DIR}"
tidy="$(command -v clang-tidy || command -v clang-tidy-14 || true)"
if [ -z "$tidy" ]; then
    echo "check-tidy: clang-tidy is missing (package clang-tidy)" >&2
    exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-tidy: no compile_commands.json in $build" >&2
    exit 1
fi
cd "$root"
git ls-files -- '*.cpp' | grep -E '^(app|check|data|monitor|platform|print|shell|tray)/' |
    xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet 2>/dev/null
