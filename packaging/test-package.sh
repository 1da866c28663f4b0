#!/usr/bin/env bash
# Builds the Debian package from a built tree, installs it, and runs the installed program's
# headless check on the demo database, as an administrator would wire it into cron.
#   packaging/test-package.sh BUILD_DIR WORK_DIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: test-package.sh BUILD_DIR WORK_DIR}" && pwd)"
work="$(cd "${2:?usage: test-package.sh BUILD_DIR WORK_DIR}" && pwd)"

fail() {
    echo "test-package: $*" >&2
    exit 1
}

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || fail "installing the package needs root or sudo"
    as_root=(sudo)
fi

pkg="$work/package"
mkdir -p "$pkg"
(cd "$build" && cpack -G DEB -B "$pkg" >"$pkg/cpack.log" 2>&1) || {
    cat "$pkg/cpack.log" >&2
    fail "cpack failed"
}
deb="$(ls "$pkg"/quelvane_*.deb)"
echo "test-package: built $(basename "$deb")"

# Debian's package checks: no error; warnings and notes are shown.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian finds errors in the package"

was_installed=""
if dpkg-query -W -f='${Status}' quelvane 2>/dev/null | grep -q "install ok installed"; then
    was_installed=yes
fi
remove() {
    if [ -z "$was_installed" ]; then
        "${as_root[@]}" dpkg --purge quelvane >/dev/null || true
    fi
}
trap remove EXIT

"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=120 "$deb" >"$pkg/install.log" 2>&1 || {
    cat "$pkg/install.log" >&2
    fail "installing the package failed"
}

installed_version="$(dpkg-query -W -f='${Version}' quelvane)"
[ "$(/usr/bin/quelvane --version)" = "quelvane $installed_version" ] ||
    fail "quelvane --version does not give the package version $installed_version"
desktop-file-validate /usr/share/applications/quelvane.desktop /usr/share/quelvane/autostart/quelvane.desktop ||
    fail "invalid desktop entry"
for size in 16 24 32 48 64 128 256; do
    [ -s "/usr/share/icons/hicolor/${size}x${size}/apps/quelvane.png" ] || fail "no ${size}x${size} icon"
done
[ "$(readlink -f /usr/bin/quelvane)" = /usr/lib/quelvane/quelvane ] ||
    fail "/usr/bin/quelvane does not lead to /usr/lib/quelvane/quelvane"
[ -f /usr/lib/quelvane/modules/quelvane-window.so ] || fail "no window module in /usr/lib/quelvane/modules"
# Without a display the monitor stops at once, but only once its window's module has loaded: the
# message is the module's.
no_display="$(env -i PATH=/usr/bin:/bin /usr/bin/quelvane 2>&1 || true)"
[[ "$no_display" == *"no graphical display"* ]] ||
    fail "the installed monitor does not load its window's module: $no_display"
[ "$(readlink -f /usr/lib/quelvane/quelvane.ini)" = /etc/quelvane/quelvane.ini ] ||
    fail "/usr/lib/quelvane/quelvane.ini does not lead to /etc/quelvane/quelvane.ini"
man -l /usr/share/man/man1/quelvane.1.gz 2>&1 >/dev/null | grep . && fail "the manual page has errors"

# The demo database, its data link and statement, named by full path in a settings file.
demo="$work/package-demo"
mkdir -p "$demo"
sqlite3 "$demo/transfers.db" <"$root/demo/transfers.sql"
cp "$root/demo/query.sql" "$demo/query.sql"
printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=SQLite;Data Source=%s\r\n' \
    "$demo/transfers.db" >"$demo/tramesk.udl"
printf '[Params]\nTimer=60000\nUDL=%s\nSqlfile=%s\n' "$demo/tramesk.udl" "$demo/query.sql" >"$demo/check.ini"

expected="$(sqlite3 "$demo/transfers.db" "select count(*) from transfers where status = 'ready'")"
run_check() {
    # cron's environment: no display, a bare PATH.
    env -i PATH=/usr/bin:/bin HOME="$demo" LANG=C.UTF-8 /usr/bin/quelvane --check "$@"
}

status=0
(cd / && run_check --settings "$demo/check.ini") >"$demo/out" 2>"$demo/err" || status=$?
[ "$status" -eq 1 ] || fail "installed check exited $status, expected 1 (rows waiting): $(cat "$demo/err")"
[ "$(head -n 1 "$demo/out")" = "id,created,payee,account,amount,currency" ] || fail "unexpected header: $(head -n 1 "$demo/out")"
[ "$(($(wc -l <"$demo/out") - 1))" -eq "$expected" ] || fail "expected $expected rows, got: $(cat "$demo/out")"
[ ! -s "$demo/err" ] || fail "unexpected standard error: $(cat "$demo/err")"

# The other formats as their readers take them: jq, a monitoring engine's first line, promtool.
for tool in jq promtool; do
    command -v "$tool" >/dev/null || fail "$tool is needed to read the check's output"
done
for format in json nagios openmetrics; do
    status=0
    (cd / && run_check --settings "$demo/check.ini" --format "$format") >"$demo/out.$format" 2>"$demo/err" || status=$?
    # The metrics carry the state themselves: written, they exit 0, so a file of them stays current.
    want=1
    [ "$format" = openmetrics ] && want=0
    [ "$status" -eq "$want" ] || fail "installed check --format $format exited $status, expected $want: $(cat "$demo/err")"
done
jq -e --argjson n "$expected" '.status == "waiting" and .row_count == $n and (.rows | length) == $n' \
    "$demo/out.json" >/dev/null || fail "unexpected json: $(cat "$demo/out.json")"
head -n 1 "$demo/out.nagios" | grep -Eq "^QUELVANE WARNING - $expected transfers? waiting \| rows=$expected;0;;0; time=" ||
    fail "unexpected plugin output: $(head -n 1 "$demo/out.nagios")"
promtool check metrics <"$demo/out.openmetrics" || fail "promtool refuses the metrics: $(cat "$demo/out.openmetrics")"
grep -Eq "^quelvane_rows\{.*\} $expected\$" "$demo/out.openmetrics" ||
    fail "the metrics do not hold $expected rows: $(cat "$demo/out.openmetrics")"

# The untouched shipped settings keep every default: tramesk.udl and query.sql in the current folder.
if cmp -s /etc/quelvane/quelvane.ini "$root/packaging/quelvane.ini"; then
    status=0
    (cd "$demo" && run_check) >"$demo/out-default" 2>"$demo/err-default" || status=$?
    [ "$status" -eq 1 ] || fail "check with the installed settings exited $status: $(cat "$demo/err-default")"
    cmp -s "$demo/out" "$demo/out-default" || fail "check with the installed settings gave other rows"
fi
echo "test-package: installed package runs its check on the demo ($expected transfers waiting)"
