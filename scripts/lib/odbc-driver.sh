# Sourced by the service scripts: where an ODBC driver is installed.

# odbc_driver PACKAGE FILE: prints the path of the driver's shared object FILE, from PACKAGE's file
# list or else from a search of /usr/lib; prints nothing when it is not installed.
odbc_driver() {
    local path
    path="$(dpkg -L "$1" 2>/dev/null | awk -v f="/$2" 'substr($0, length($0) - length(f) + 1) == f' | head -n 1 || true)"
    [ -n "$path" ] || path="$(find /usr/lib -name "$2" 2>/dev/null | head -n 1 || true)"
    printf '%s' "$path"
}
