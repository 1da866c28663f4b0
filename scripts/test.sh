#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: installs the packages, builds, starts the real
# components the tests use (PostgreSQL, MariaDB, CUPS, the locales the data tests run in), runs ctest,
# builds and installs the Debian package and runs its headless check on the demo, runs the quick
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer (scripts/test-sanitizers.sh),
# and stops what it started.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUELVANE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
# The suite tests every feature, so its build must have them all.
QUELVANE_BUILD_DIR="$build" "$root/scripts/build.sh" -DQUELVANE_REQUIRE_ALL_FEATURES=ON

work="$(mktemp -d /tmp/quelvane-test.XXXXXX)"
chmod 755 "$work"
cleanup() {
    for stop in "$work"/stop-*.sh; do
        [ -e "$stop" ] && bash "$stop" || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

export QUELVANE_REQUIRE_ALL=1
for service in "$root"/scripts/services/*.sh; do
    [ -e "$service" ] || continue
    # Each service script starts its component, writes $work/stop-<name>.sh and appends the
    # variables the tests need to $work/env.
    bash "$service" "$work"
done
if [ -f "$work/env" ]; then
    set -a
    # shellcheck disable=SC1091
    . "$work/env"
    set +a
fi

cd "$build"
status=0
ctest --output-on-failure -j"$(nproc)" --timeout 600 || status=$?
# The quick tests again in a second build under AddressSanitizer and UndefinedBehaviorSanitizer
# (about three minutes: the build, then half a minute of tests).
"$root/scripts/test-sanitizers.sh" || status=1
# The Debian package from the same build: installed, and its headless check run on the demo.
"$root/packaging/test-package.sh" "$build" "$work" || status=1
exit "$status"
