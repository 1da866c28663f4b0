#!/usr/bin/env bash
# Starts a private PostgreSQL cluster for the tests in WORKDIR (listening on 127.0.0.1 only, on a
# free port), with a password-authenticated test role and database, and an ODBC set-up naming it
# as the DSN "quelvane_pg". Writes WORKDIR/stop-postgres.sh, WORKDIR/pg-ctl.sh (start|stop, for
# tests that restart the server) and appends the tests' variables to WORKDIR/env.
set -euo pipefail

work="${1:?usage: postgres.sh WORKDIR}"
work="$(cd "$work" && pwd)"
# shellcheck source=../lib/free-port.sh
. "$(dirname "$0")/../lib/free-port.sh"
# shellcheck source=../lib/odbc-driver.sh
. "$(dirname "$0")/../lib/odbc-driver.sh"

bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "postgres.sh: no PostgreSQL server found under /usr/lib/postgresql" >&2
    exit 1
fi
driver="$(odbc_driver odbc-postgresql psqlodbcw.so)"
if [ -z "$driver" ]; then
    echo "postgres.sh: the PostgreSQL ODBC driver (psqlodbcw.so) is not installed" >&2
    exit 1
fi

pg="$work/pg"
data="$pg/data"
sock="$pg/socket"
mkdir -p "$pg" "$sock"

# The server refuses to run as root: it runs as the postgres user then.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R postgres:postgres "$pg"
    as_server=(runuser -u postgres --)
fi

role="quelvane_test"
database="quelvane_test"
# A password with characters that need quoting in an ODBC connection string.
password="Qv;$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')=x"

"${as_server[@]}" "$bin/initdb" -D "$data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$pg/initdb.log" 2>&1 || {
    cat "$pg/initdb.log" >&2
    exit 1
}

# Written first: a start that gives up (pg_ctl's wait ran out) may still leave a server behind.
cat >"$work/stop-postgres.sh" <<EOF
#!/usr/bin/env bash
${as_server[*]} "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null 2>&1 || true
EOF
chmod 755 "$work/stop-postgres.sh"

start_server() {
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $1
unix_socket_directories = '$sock'
unix_socket_permissions = 0700
password_encryption = 'scram-sha-256'
timezone = 'UTC'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
    "${as_server[@]}" "$bin/pg_ctl" -D "$data" -l "$pg/server.log" -w -t 60 start >/dev/null 2>&1
}
port="" # set by start_on_free_port
start_on_free_port postgres.sh "$pg/server.log" "could not bind" start_server "$work/stop-postgres.sh"
# Whatever fails from here on stops the server again.
trap 'bash "$work/stop-postgres.sh"' ERR

cat >"$work/pg-ctl.sh" <<EOF
#!/usr/bin/env bash
# pg-ctl.sh start|stop [MODE]: starts or stops (fast, or in pg_ctl's MODE) the test server and
# waits until it is done.
case "\${1:-}" in
    stop) exec ${as_server[*]} "$bin/pg_ctl" -D "$data" -m "\${2:-fast}" -w -t 60 stop ;;
    start) exec ${as_server[*]} "$bin/pg_ctl" -D "$data" -l "$pg/server.log" -w -t 60 start ;;
    *) echo "usage: pg-ctl.sh start|stop" >&2; exit 2 ;;
esac
EOF
chmod 755 "$work/pg-ctl.sh"

"${as_server[@]}" "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$sock" -p "$port" -U postgres -d postgres <<EOF
CREATE ROLE $role LOGIN PASSWORD '$password';
CREATE DATABASE $database OWNER $role;
EOF

odbc="$work/odbc"
mkdir -p "$odbc"
cat >"$odbc/odbcinst.ini" <<EOF
[PostgreSQL Unicode]
Description=PostgreSQL ODBC driver (Unicode version)
Driver=$driver
EOF
# The driver's own defaults otherwise, as an operator's DSN has them.
cat >"$odbc/odbc.ini" <<EOF
[quelvane_pg]
Driver=PostgreSQL Unicode
Servername=127.0.0.1
Port=$port
Database=$database
EOF
chmod -R a+rX "$odbc"

{
    printf 'ODBCSYSINI=%q\n' "$odbc"
    printf 'ODBCINI=%q\n' "$odbc/odbc.ini"
    printf 'QUELVANE_PG_DSN=%q\n' "quelvane_pg"
    printf 'QUELVANE_PG_HOST=%q\n' "127.0.0.1"
    printf 'QUELVANE_PG_PORT=%q\n' "$port"
    printf 'QUELVANE_PG_USER=%q\n' "$role"
    printf 'QUELVANE_PG_PASSWORD=%q\n' "$password"
    printf 'QUELVANE_PG_DATABASE=%q\n' "$database"
    printf 'QUELVANE_PG_BIN=%q\n' "$bin"
    printf 'QUELVANE_PG_DATA=%q\n' "$data"
    printf 'QUELVANE_PG_CTL=%q\n' "$work/pg-ctl.sh"
} >>"$work/env"
trap - ERR
