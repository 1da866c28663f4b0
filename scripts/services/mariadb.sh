#!/usr/bin/env bash
# Starts a private MariaDB server for the tests in WORKDIR: its own data folder and socket,
# listening on 127.0.0.1 only on a free port, with a password-authenticated test user and database.
# Writes WORKDIR/stop-mariadb.sh before the start and appends the tests' variables to WORKDIR/env.
# The tests reach it through MariaDB Connector/ODBC, named by the driver file's path.
set -euo pipefail

work="${1:?usage: mariadb.sh WORKDIR}"
work="$(cd "$work" && pwd)"
# shellcheck source=../lib/free-port.sh
. "$(dirname "$0")/../lib/free-port.sh"
# shellcheck source=../lib/odbc-driver.sh
. "$(dirname "$0")/../lib/odbc-driver.sh"

server="$(command -v mariadbd || true)"
[ -n "$server" ] || server="$(ls /usr/sbin/mariadbd /usr/sbin/mysqld 2>/dev/null | head -n 1 || true)"
if [ -z "$server" ] || ! command -v mariadb-install-db >/dev/null || ! command -v mariadb >/dev/null; then
    echo "mariadb.sh: no MariaDB server found (mariadb-server, mariadb-client)" >&2
    exit 1
fi
driver="$(odbc_driver odbc-mariadb libmaodbc.so)"
if [ -z "$driver" ]; then
    echo "mariadb.sh: MariaDB Connector/ODBC (libmaodbc.so) is not installed" >&2
    exit 1
fi

my="$work/mariadb"
data="$my/data"
sock="$my/mariadb.sock"
pidfile="$my/mariadb.pid"
mkdir -p "$data"

# The server refuses to run as root: it runs as the mysql user then, and root is its socket user.
as_server=()
admin_user="$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
    chown -R mysql:mysql "$my"
    as_server=(runuser -u mysql --)
    admin_user=root
fi

# Written first: a start that gives up may still leave a server behind.
cat >"$work/stop-mariadb.sh" <<EOF
#!/usr/bin/env bash
[ -s "$pidfile" ] || exit 0
pid="\$(cat "$pidfile")"
kill "\$pid" 2>/dev/null || exit 0
for _ in \$(seq 1 300); do
    kill -0 "\$pid" 2>/dev/null || exit 0
    sleep 0.1
done
kill -KILL "\$pid" 2>/dev/null || true
EOF
chmod 755 "$work/stop-mariadb.sh"

install_args=(--no-defaults --datadir="$data" --auth-root-authentication-method=socket
    --skip-test-db --skip-name-resolve)
[ "$(id -u)" -eq 0 ] && install_args+=(--user=mysql)
mariadb-install-db "${install_args[@]}" >"$my/install.log" 2>&1 || {
    cat "$my/install.log" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] && chown -R mysql:mysql "$my"

client=(mariadb --no-defaults --protocol=socket -S "$sock" -u "$admin_user")
start_server() {
    rm -f "$pidfile"
    : >"$my/server.log"
    [ "$(id -u)" -eq 0 ] && chown mysql:mysql "$my/server.log"
    "${as_server[@]}" "$server" --no-defaults --datadir="$data" --socket="$sock" --pid-file="$pidfile" \
        --bind-address=127.0.0.1 --port="$1" --skip-name-resolve --log-error="$my/server.log" \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci --default-time-zone=+00:00 \
        --innodb-buffer-pool-size=64M --innodb-flush-log-at-trx-commit=0 --skip-log-bin \
        --performance-schema=OFF </dev/null >/dev/null 2>&1 &
    local launched=$!
    for _ in $(seq 1 600); do
        if [ -S "$sock" ] && "${client[@]}" -e 'select 1' >/dev/null 2>&1; then
            return 0
        fi
        kill -0 "$launched" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
port="" # set by start_on_free_port
start_on_free_port mariadb.sh "$my/server.log" "can't start server: bind" start_server "$work/stop-mariadb.sh"
# Whatever fails from here on stops the server again.
trap 'bash "$work/stop-mariadb.sh"' ERR

user="quelvane_test"
database="quelvane_test"
# A password with characters that need quoting in an ODBC connection string.
password="Qv;$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')=x"
"${client[@]}" <<EOF
CREATE DATABASE $database CHARACTER SET utf8mb4;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL ON $database.* TO '$user'@'127.0.0.1';
EOF

{
    printf 'QUELVANE_MARIADB_DRIVER=%q\n' "$driver"
    printf 'QUELVANE_MARIADB_HOST=%q\n' "127.0.0.1"
    printf 'QUELVANE_MARIADB_PORT=%q\n' "$port"
    printf 'QUELVANE_MARIADB_USER=%q\n' "$user"
    printf 'QUELVANE_MARIADB_PASSWORD=%q\n' "$password"
    printf 'QUELVANE_MARIADB_DATABASE=%q\n' "$database"
} >>"$work/env"
trap - ERR
