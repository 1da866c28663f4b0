#!/usr/bin/env bash
# Sets everything up and runs the monitor on its embedded SQLite demo: installs the packages,
# builds, makes the demo database beside the build, and starts the program.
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
    echo "No graphical display (DISPLAY is not set): the monitor's window and tray icon need a desktop session."
    echo "Demo database: $demo/transfers.db; start the monitor from a desktop with: cd $demo && $build/shell/quelvane"
    exit 1
fi
echo "Monitor running; its icon is in the tray (yellow: transfers waiting). Demo data: $demo/transfers.db"
exec "$build/shell/quelvane"
