#!/usr/bin/env bash
# Configures and builds into build/ (or $QUELVANE_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUELVANE_BUILD_DIR:-$root/build}"
# Only the feature summary of the configure step is shown: what this build has and lacks.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" |
    sed -n '/^-- The following features/,/^-- Configuring done/{/^-- Configuring done/!p}'
test "${PIPESTATUS[0]}" -eq 0
cmake --build "$build" -j"$(nproc)"
