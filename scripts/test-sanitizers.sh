#!/usr/bin/env bash
# Builds a second tree with AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitizers/, or
# $QUELVANE_SANITIZER_BUILD_DIR) and runs the tests that need no server, display or spooler under
# them: reading past a buffer, a use after free, a leak or undefined behaviour (such as reading a
# member before it is initialised) fails the test. Extra arguments go to ctest, e.g.
#   scripts/test-sanitizers.sh -R test_print_window
# With QUELVANE_SANITIZE_ALL=1 (and the services of scripts/test.sh started) the server tests run
# too. Tests on a display or the spooler are left to the plain build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUELVANE_SANITIZER_BUILD_DIR:-$root/build-sanitizers}"

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The quick tests: no server, display or spooler (those need the services of scripts/test.sh). The
# ODBC timeout tests also leave, by design, a driver's abandoned call on its thread at exit.
exclude="postgres|mariadb|odbc|driver_logs|driver_limits|soak|test_check"
if [ "${QUELVANE_SANITIZE_ALL:-}" = 1 ]; then
    exclude="^$"
fi
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600 -LE "e2e|cups" -E "$exclude" "$@"
