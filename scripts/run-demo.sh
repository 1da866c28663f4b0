#!/usr/bin/env bash
# Sets everything up and runs the monitor on its embedded SQLite demo: installs the packages,
# builds, makes the demo database beside the build, and starts the program; without a display it
# runs the program's headless check on the demo instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUELVANE_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
QUELVANE_BUILD_DIR="$build" "$root/scripts/build.sh"

demo="$build/demo"
mkdir -p "$demo"
cp "$root/demo/query.sql" "$demo/query.sql"
if [ ! -f "$demo/transfers.db" ]; then
    sqlite3 "$demo/transfers.db" < "$root/demo/transfers.sql"
fi
printf '[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=SQLite;Data Source=%s\r\n' \
    "$demo/transfers.db" > "$demo/tramesk.udl"
# The settings file lives beside the executable; UDL and Sqlfile are taken against the current folder.
cat > "$build/shell/quelvane.ini" <<INI
[Params]
Caption=Переводы готовые к отправке (демо)
Timer=5000
UDL=tramesk.udl
Sqlfile=query.sql
INI

cd "$demo"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No graphical display (DISPLAY is not set): running the headless check on the demo instead"
    echo "(quelvane --check: one refresh, the rows as comma-separated lines, exit 0 none / 1 waiting / 2 failed)."
    echo
    status=0
    "$build/shell/quelvane" --check || status=$?
    echo
    case "$status" in
    0) echo "Exit status 0: no transfers waiting." ;;
    1) echo "Exit status 1: transfers waiting." ;;
    *) echo "Exit status $status: the check failed."; exit "$status" ;;
    esac
    echo "Start the monitor from a desktop session with: cd $demo && $build/shell/quelvane"
    exit 0
fi
echo "Monitor running; its icon is in the tray (yellow: transfers waiting). Demo data: $demo/transfers.db"
exec "$build/shell/quelvane"
