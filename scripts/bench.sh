#!/usr/bin/env bash
# Measures the monitor against references taken in the same run: the refresh cycle against a bare
# database loop, `quelvane --check` against sqlite3 -csv, psql and check_pgsql, the window's stalls
# and tray restores during refreshes, a frozen server and a silent spooler, the memory of a held
# result and the CPU time used while idle. Prints a table and writes it as JSON (bench-results.json
# in the build folder). Not part of the test suite: nothing here passes or fails.
#
#   scripts/bench.sh [--quick] [--repetitions N] [--pairs N] [--idle-seconds N] [--no-postgres]
#
# Builds into build-bench/ (or $QUELVANE_BUILD_DIR) with -DQUELVANE_BENCH=ON.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUELVANE_BUILD_DIR:-$root/build-bench}"
repetitions=9
pairs=9
idle_seconds=60
postgres=1
large=1
baseline_rev=""
# The frozen-server refreshes end by the statement's 10 s deadline, the silent-spooler prints by
# the spooler's 20 s one: fewer of them.
frozen_cycles=3
prints=2
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) repetitions=3; pairs=3; idle_seconds=10; frozen_cycles=1; prints=1 ;;
        --repetitions) repetitions="${2:?}"; shift ;;
        --pairs) pairs="${2:?}"; shift ;;
        --idle-seconds) idle_seconds="${2:?}"; shift ;;
        --no-postgres) postgres=0 ;;
        --no-large) large=0 ;;
        --baseline) baseline_rev="${2:?}"; shift ;;
        -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "bench.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
    esac
    shift
done

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELVANE_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target quelvane quelvane_window quelvane_bench quelvane_bench_hold quelvane_bench_stall
baseline=""
if [ -n "$baseline_rev" ]; then
    rm -rf "$build/baseline"
    mkdir -p "$build/baseline/src"
    git -C "$root" archive "$baseline_rev" | tar -x -C "$build/baseline/src"
    cmake -S "$build/baseline/src" -B "$build/baseline/bin" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build/baseline/bin" -j"$(nproc)" --target quelvane >/dev/null
    baseline="$build/baseline/bin/shell/quelvane"
fi

work="$build/bench-work"
rm -rf "$work"
mkdir -p "$work"
results="$work/results.tsv"
: >"$results"
quelvane="$build/shell/quelvane"
children=()
svc=""
spooler_dir=""
cleanup() {
    local pid
    for pid in "${children[@]}"; do
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    done
    if [ -n "$svc" ]; then
        bash "$svc/stop-postgres.sh" || true
        rm -rf "$svc"
    fi
    if [ -n "$spooler_dir" ]; then
        rm -rf "$spooler_dir"
    fi
}
trap cleanup EXIT

# key, ours, reference, unit, ratio (ours / reference), note
record() {
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" >>"$results"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The statement, and a table of 8 columns of mixed types: integer, text (Cyrillic too), decimal,
# double, date-time, and an integer and a text column with NULLs.
sql="SELECT id, sender, receiver, amount, rate, created, status, note FROM transfers ORDER BY id"
printf '%s\n' "$sql" >"$work/query.sql"
make_sqlite() {
    local rows="$1" db="$work/rows-$1.db"
    sqlite3 "$db" <<EOF
CREATE TABLE transfers(id INTEGER PRIMARY KEY, sender TEXT, receiver TEXT, amount DECIMAL(15,2),
                       rate DOUBLE, created DATETIME, status INTEGER, note TEXT);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO transfers
SELECT i, 'Sender ' || i, 'Иванов И.И. ' || (i % 997), round(((i * 137) % 10000000) / 100.0, 2), i / 7.0,
       datetime(1798761600 - i * 61, 'unixepoch'),
       CASE WHEN i % 5 = 0 THEN NULL ELSE i % 3 END, CASE WHEN i % 2 = 0 THEN NULL ELSE 'note ' || i END
FROM n;
EOF
    printf '[oledb]\n; Everything after this line is an OLE DB initstring\nProvider=SQLite;Data Source=%s\n' \
        "$db" >"$work/rows-$rows.udl"
}
# settings FILE UDL PERIOD [SQLFILE]
settings() {
    printf '[Params]\nCaption=bench\nTimer=%s\nUDL=%s\nSqlfile=%s\n' "$3" "$2" "${4:-$work/query.sql}" >"$1"
}
for rows in 1 1000 100000; do
    make_sqlite "$rows"
    settings "$work/rows-$rows.ini" "$work/rows-$rows.udl" 0
done

cases=()
for rows in 1 1000 100000; do
    cases+=("--sqlite=sqlite-$rows,$work/rows-$rows.udl,$work/rows-$rows.db")
done

if [ "$postgres" = 1 ]; then
    svc="$(mktemp -d /tmp/quelvane-bench-svc.XXXXXX)"
    chmod 755 "$svc"
    bash "$root/scripts/services/postgres.sh" "$svc" >"$work/postgres.log" 2>&1 || {
        cat "$work/postgres.log" >&2
        echo "bench.sh: PostgreSQL did not start; its measures are left out" >&2
        postgres=0
    }
fi
if [ "$postgres" = 1 ]; then
    set -a
    # shellcheck disable=SC1091
    . "$svc/env"
    set +a
    export PGPASSWORD="$QUELVANE_PG_PASSWORD"
    psql=("$QUELVANE_PG_BIN/psql" -X -q -h "$QUELVANE_PG_HOST" -p "$QUELVANE_PG_PORT" -U "$QUELVANE_PG_USER"
        -d "$QUELVANE_PG_DATABASE" -v ON_ERROR_STOP=1)
    "${psql[@]}" <<'EOF'
CREATE TABLE transfers(id integer PRIMARY KEY, sender text, receiver text, amount numeric(15,2),
                       rate double precision, created timestamp, status integer, note text);
INSERT INTO transfers
SELECT i, 'Sender ' || i, 'Иванов И.И. ' || (i % 997), round(((i * 137) % 10000000) / 100.0, 2), i / 7.0,
       timestamp '2027-01-01' - i * interval '61 seconds',
       CASE WHEN i % 5 = 0 THEN NULL ELSE i % 3 END, CASE WHEN i % 2 = 0 THEN NULL ELSE 'note ' || i END
FROM generate_series(1, 100000) AS i;
ANALYZE transfers;
EOF
    # Init-string values quoted, inner quotes doubled; the file holds a password, so it is private.
    quote() { printf '"%s"' "${1//\"/\"\"}"; }
    (
        umask 077
        printf '[oledb]\n; Everything after this line is an OLE DB initstring\nProvider=MSDASQL.1;User ID=%s;Password=%s;Data Source=%s\n' \
            "$(quote "$QUELVANE_PG_USER")" "$(quote "$QUELVANE_PG_PASSWORD")" "$(quote "$QUELVANE_PG_DSN")" \
            >"$work/pg.udl"
    )
    settings "$work/pg.ini" "$work/pg.udl" 0
    cases+=("--odbc=pg-100000,$work/pg.udl,DSN=$QUELVANE_PG_DSN;UID=$QUELVANE_PG_USER;PWD={$QUELVANE_PG_PASSWORD}")
    # The libpq road: no ODBC.
    (
        umask 077
        printf '[oledb]\n; Everything after this line is an OLE DB initstring\nProvider=PostgreSQL;User ID=%s;Password=%s;Data Source=%s;Initial Catalog=%s\n' \
            "$(quote "$QUELVANE_PG_USER")" "$(quote "$QUELVANE_PG_PASSWORD")" \
            "$(quote "$QUELVANE_PG_HOST:$QUELVANE_PG_PORT")" "$(quote "$QUELVANE_PG_DATABASE")" >"$work/libpq.udl"
    )
    settings "$work/libpq.ini" "$work/libpq.udl" 0
    # The password comes from PGPASSWORD.
    conninfo="host=$QUELVANE_PG_HOST port=$QUELVANE_PG_PORT user=$QUELVANE_PG_USER dbname=$QUELVANE_PG_DATABASE"
    cases+=("--libpq=libpq-100000,$work/libpq.udl,$conninfo")
fi

echo "== refresh cycle against the bare loop ($repetitions repetitions, medians)"
"$build/bench/quelvane_bench" --sql="$work/query.sql" "${cases[@]}" --summary="$work/cycle.tsv" \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true --benchmark_min_warmup_time=0.2 \
    --benchmark_out="$work/cycle-benchmark.json" --benchmark_out_format=json
ms() { awk -v v="$1" 'BEGIN { printf "%.3f", v / 1e6 }'; }
while IFS=$'\t' read -r label rows floor_rows cycle_ns floor_ns rows_floor_ns; do
    if [ "$rows" != "$floor_rows" ]; then
        echo "bench.sh: $label: the cycle read $rows rows, the floor $floor_rows" >&2
    fi
    overhead_ms="$(awk -v c="$cycle_ns" -v f="$floor_ns" 'BEGIN { printf "%.3f", (c - f) / 1e6 }')"
    case "${label%%-*}" in
        pg) floor_kind="ODBC block fetch, bound columns as text" ;;
        libpq) floor_kind="libpq PQexec, every cell's PQgetvalue" ;;
        *) floor_kind="sqlite3_step, sqlite3_column_text" ;;
    esac
    record "cycle $label" "$(ms "$cycle_ns")" "$(ms "$floor_ns")" ms "$(ratio "$cycle_ns" "$floor_ns")" \
        "$rows rows; overhead $overhead_ms ms; floor: $floor_kind"
    if [ "${rows_floor_ns:-0}" != 0 ]; then
        record "cycle $label vs single-row loop" "$(ms "$cycle_ns")" "$(ms "$rows_floor_ns")" ms \
            "$(ratio "$cycle_ns" "$rows_floor_ns")" "floor: libpq single-row mode, as the program's road reads"
    fi
done <"$work/cycle.tsv"

echo "== the window's stalls and tray restores"
# A private X desktop with a notification area (Xvfb, openbox, trayer), for the tray restores and
# the idle measures; without one the window runs offscreen, with no tray.
display_env=(QT_QPA_PLATFORM=offscreen)
display_kind="offscreen (no tray)"
if command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v trayer >/dev/null; then
    exec 8>"$work/xvfb.display"
    Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    children+=($!)
    for _ in $(seq 1 150); do
        [ -s "$work/xvfb.display" ] && break
        sleep 0.1
    done
    exec 8>&-
    if [ -s "$work/xvfb.display" ]; then
        display=":$(head -n 1 "$work/xvfb.display")"
        mkdir -p "$work/home" "$work/runtime"
        chmod 700 "$work/runtime"
        # No session bus: the tray entry is an XEmbed one in trayer.
        x_env=(DISPLAY="$display" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DBUS_SESSION_BUS_ADDRESS=)
        env "${x_env[@]}" openbox --sm-disable >"$work/openbox.log" 2>&1 &
        children+=($!)
        env "${x_env[@]}" trayer --edge top --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
        children+=($!)
        for _ in $(seq 1 150); do
            env "${x_env[@]}" xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && break
            sleep 0.1
        done
        display_env=("${x_env[@]}" QT_QPA_PLATFORM=xcb)
        display_kind="Xvfb, openbox, trayer"
    fi
fi

# stall LABEL MODE SETTINGS COUNT [ARG]: the longest gap of a 1 ms timer on the window's thread
# during the refreshes (or prints), against the goal of 50 ms; and the longest time from a click
# on the tray entry during them to the window painted, against the goal of 300 ms.
stall() {
    local label="$1" mode="$2" what rows cycles cycle_ms stall_ms stall_median_ms on_thread_ms restore_ms restore_median_ms presented
    IFS=$'\t' read -r label rows cycles cycle_ms stall_ms stall_median_ms on_thread_ms restore_ms restore_median_ms presented < <(
        env "${display_env[@]}" "${extra_env[@]}" "$build/bench/quelvane_bench_stall" "$mode" "$3" "$label" "$4" ${5:+"$5"} \
            2>"$work/stall-$label.err"
    ) || true
    if [ -z "$cycles" ]; then
        echo "bench.sh: GUI stall $label: $(tail -n 1 "$work/stall-$label.err")" >&2
        return
    fi
    case "$mode" in
        cycle) what="$rows rows, $cycles cycles shown and $cycles in the tray; median refresh $cycle_ms ms, on the window's thread $on_thread_ms ms" ;;
        frozen) what="$cycles refreshes against a stopped server process, median $cycle_ms ms; last box: $presented" ;;
        print) what="$cycles prints to a stopped spooler, median $cycle_ms ms; box: $presented" ;;
    esac
    record "GUI stall $label" "$stall_ms" 50 ms "$(ratio "$stall_ms" 50)" \
        "goal 50 ms; median of the longest gaps $stall_median_ms ms; $what"
    if [ "$restore_ms" != - ]; then
        record "tray restore $label" "$restore_ms" 300 ms "$(ratio "$restore_ms" 300)" \
            "goal 300 ms; click on the tray entry to the window painted, median $restore_median_ms ms; $display_kind"
    else
        record "tray restore $label" - 300 ms - "not measured: no tray ($display_kind)"
    fi
}
extra_env=()
for rows in 1 1000 100000; do
    stall "sqlite-$rows" cycle "$work/rows-$rows.ini" "$repetitions"
done
if [ "$postgres" = 1 ]; then
    for rows in 1 1000; do
        printf '%s\n' "${sql% ORDER BY id} WHERE id <= $rows ORDER BY id" >"$work/query-pg-$rows.sql"
        settings "$work/pg-$rows-stall.ini" "$work/pg.udl" 0 "$work/query-pg-$rows.sql"
        settings "$work/libpq-$rows-stall.ini" "$work/libpq.udl" 0 "$work/query-pg-$rows.sql"
        stall "libpq-$rows" cycle "$work/libpq-$rows-stall.ini" "$repetitions"
        stall "pg-$rows" cycle "$work/pg-$rows-stall.ini" "$repetitions"
    done
    stall "libpq-100000" cycle "$work/libpq.ini" "$repetitions"
    stall "pg-100000" cycle "$work/pg.ini" "$repetitions"
    stall "libpq frozen server" frozen "$work/libpq-1-stall.ini" "$frozen_cycles" "$conninfo"
    stall "pg frozen server" frozen "$work/pg-1-stall.ini" "$frozen_cycles" "$conninfo"
fi

# A spooler of our own (as root only, as cupsd is), stopped while the window prints.
if [ "$(id -u)" = 0 ] && [ -x /usr/sbin/cupsd ]; then
    spooler_dir="$(mktemp -d /tmp/quelvane-bench-cups.XXXXXX)"
    chmod 755 "$spooler_dir"
    mkdir -p "$spooler_dir"/{spool,cache,state,temp,log}
    printf 'Listen %s/cups.sock\nBrowsing No\nLogLevel warn\nDefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n' \
        "$spooler_dir" >"$spooler_dir/cupsd.conf"
    printf 'ServerRoot %s\nRequestRoot %s/spool\nCacheDir %s/cache\nStateDir %s/state\nTempDir %s/temp\nErrorLog %s/log/error_log\nAccessLog %s/log/access_log\nPageLog %s/log/page_log\n' \
        "$spooler_dir" "$spooler_dir" "$spooler_dir" "$spooler_dir" "$spooler_dir" "$spooler_dir" "$spooler_dir" "$spooler_dir" \
        >"$spooler_dir/cups-files.conf"
    /usr/sbin/cupsd -f -c "$spooler_dir/cupsd.conf" -s "$spooler_dir/cups-files.conf" >"$work/cupsd.log" 2>&1 &
    spooler_pid=$!
    children+=("$spooler_pid")
    for _ in $(seq 1 100); do
        CUPS_SERVER="$spooler_dir/cups.sock" LC_ALL=C lpstat -r 2>/dev/null | grep -q 'is running' && break
        sleep 0.1
    done
    if CUPS_SERVER="$spooler_dir/cups.sock" LC_ALL=C lpstat -r 2>/dev/null | grep -q 'is running'; then
        extra_env=(CUPS_SERVER="$spooler_dir/cups.sock")
        stall "silent spooler print 1000" print "$work/rows-1000.ini" "$prints" "$spooler_pid"
        stall "silent spooler print 100000" print "$work/rows-100000.ini" "$prints" "$spooler_pid"
        extra_env=()
    else
        echo "bench.sh: the private cupsd did not answer; the silent-spooler print is left out" >&2
    fi
    kill "$spooler_pid" 2>/dev/null || true
else
    echo "bench.sh: no private cupsd (needs root and cups); the silent-spooler print is left out" >&2
fi

# timed OUTFILE COMMAND...: appends "seconds peak_kb exit_status" to OUTFILE.
timed() {
    local out="$1" t0 t1 status=0
    shift
    t0=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || status=$?
    t1=$(date +%s%N)
    printf '%s %s %s\n' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')" \
        "$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")" "$status" >>"$out"
}

# compare LABEL OURS_CMD... -- REFERENCE_CMD...: pair by pair, the order changing every pair.
compare() {
    local label="$1" ours=() reference=() i
    shift
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    reference=("$@")
    local a="$work/$label.ours" b="$work/$label.reference"
    : >"$a"
    : >"$b"
    # One run of each first, to warm the caches, and to see that both give the same rows.
    "${ours[@]}" >"$work/$label.ours.out" 2>"$work/$label.ours.err" || true
    "${reference[@]}" >"$work/$label.reference.out" 2>"$work/$label.reference.err" || true
    local lines_ours lines_reference
    lines_ours=$(wc -l <"$work/$label.ours.out")
    lines_reference=$(wc -l <"$work/$label.reference.out")
    # A reference that writes other lines than the rows (a plugin's status line) says so.
    if [ "${same_lines:-1}" = 1 ] && [ "$lines_ours" != "$lines_reference" ]; then
        echo "bench.sh: $label: $lines_ours lines against $lines_reference" >&2
        head -n 3 "$work/$label.ours.err" >&2
    fi
    for i in $(seq 1 "$pairs"); do
        if [ $((i % 2)) -eq 1 ]; then
            timed "$a" "${ours[@]}"
            timed "$b" "${reference[@]}"
        else
            timed "$b" "${reference[@]}"
            timed "$a" "${ours[@]}"
        fi
    done
    local ta tb ma mb
    ta=$(cut -d' ' -f1 "$a" | median)
    tb=$(cut -d' ' -f1 "$b" | median)
    ma=$(cut -d' ' -f2 "$a" | median)
    mb=$(cut -d' ' -f2 "$b" | median)
    record "$label time" "$(awk -v v="$ta" 'BEGIN { printf "%.3f", v * 1000 }')" \
        "$(awk -v v="$tb" 'BEGIN { printf "%.3f", v * 1000 }')" ms "$(ratio "$ta" "$tb")" \
        "$((lines_ours - 1)) rows; exit status $(cut -d' ' -f3 "$a" | sort -u | tr '\n' ' ')"
    record "$label peak RSS" "$ma" "$mb" kB "$(ratio "$ma" "$mb")" "/usr/bin/time -v"
}

# The window's 100,000-row cycle over a road (pg, libpq) and its bare floor against the whole psql
# process, from figures recorded above: cycle_against_psql ROAD FLOOR_LABEL FLOOR_WHAT
cycle_against_psql() {
    local cycle floor psql_ms
    cycle=$(awk -F'\t' -v l="cycle $1-100000" '$1 == l { print $2 }' "$results")
    floor=$(awk -F'\t' -v l="cycle $1-100000" '$1 == l { print $3 }' "$results")
    psql_ms=$(awk -F'\t' -v l="check $1-100000 vs psql --csv time" '$1 == l { print $3 }' "$results")
    if [ -n "$cycle" ] && [ -n "$psql_ms" ]; then
        record "cycle $1-100000 vs psql --csv" "$cycle" "$psql_ms" ms "$(ratio "$cycle" "$psql_ms")" \
            "in-process cycle against the whole psql process"
        record "$2 vs psql --csv" "$floor" "$psql_ms" ms "$(ratio "$floor" "$psql_ms")" "$3"
    fi
}

echo "== quelvane --check against the command-line clients ($pairs pairs)"
compare "check sqlite-100000 vs sqlite3 -csv" "$quelvane" --check --settings "$work/rows-100000.ini" -- \
    sqlite3 -csv -header "$work/rows-100000.db" "$sql"
if [ "$postgres" = 1 ]; then
    compare "check pg-100000 vs psql --csv" "$quelvane" --check --settings "$work/pg.ini" -- \
        "${psql[@]}" --csv -c "$sql"
    # Where the check's time goes against psql: the in-process cycle and its bare ODBC floor against
    # the whole psql process producing the same rows, and start-up with connecting (one row).
    cycle_against_psql pg "ODBC floor pg-100000" \
        "psqlODBC's own block fetch, bound columns as text, against the whole psql process"
    printf '%s WHERE id = 1\n' "${sql% ORDER BY id}" >"$work/query-1.sql"
    settings "$work/pg-1.ini" "$work/pg.udl" 0 "$work/query-1.sql"
    compare "check pg-1 vs psql --csv" "$quelvane" --check --settings "$work/pg-1.ini" -- \
        "${psql[@]}" --csv -c "$(cat "$work/query-1.sql")"

    # The libpq road against the same clients, and the one-row check against a monitoring plugin.
    compare "check libpq-100000 vs psql --csv" "$quelvane" --check --settings "$work/libpq.ini" -- \
        "${psql[@]}" --csv -c "$sql"
    cycle_against_psql libpq "libpq floor 100000" \
        "PQexec and every cell read, in-process, against the whole psql process"
    settings "$work/libpq-1.ini" "$work/libpq.udl" 0 "$work/query-1.sql"
    compare "check libpq-1 vs psql --csv" "$quelvane" --check --settings "$work/libpq-1.ini" -- \
        "${psql[@]}" --csv -c "$(cat "$work/query-1.sql")"
    check_pgsql=/usr/lib/nagios/plugins/check_pgsql
    if [ -x "$check_pgsql" ]; then
        same_lines=0 compare "check libpq-1 vs check_pgsql" "$quelvane" --check --settings "$work/libpq-1.ini" -- \
            "$check_pgsql" -H "$QUELVANE_PG_HOST" -P "$QUELVANE_PG_PORT" -d "$QUELVANE_PG_DATABASE" \
            -l "$QUELVANE_PG_USER" -q "SELECT id FROM transfers WHERE id = 1"
    else
        same_lines=0 compare "check libpq-1 vs psql -c SELECT 1" "$quelvane" --check --settings "$work/libpq-1.ini" -- \
            "${psql[@]}" -c "SELECT 1"
    fi
fi

compare "check sqlite-1 vs sqlite3 -csv" "$quelvane" --check --settings "$work/rows-1.ini" -- \
    sqlite3 -csv -header "$work/rows-1.db" "$sql"
if [ "$postgres" = 1 ]; then
    # psqlODBC holds the whole result before the first row unless the data link has it fetch
    # through a cursor.
    (
        umask 077
        printf '[oledb]\nProvider=MSDASQL.1;Extended Properties="DSN=%s;UID=%s;PWD={%s};UseDeclareFetch=1;Fetch=1000"\n' \
            "$QUELVANE_PG_DSN" "$QUELVANE_PG_USER" "${QUELVANE_PG_PASSWORD//\}/\}\}}" >"$work/pg-cursor.udl"
    )
    settings "$work/pg-cursor.ini" "$work/pg-cursor.udl" 0
    compare "check pg-cursor vs psql --csv" "$quelvane" --check --settings "$work/pg-cursor.ini" -- \
        "${psql[@]}" --csv -c "$sql"
fi

if [ -n "$baseline" ]; then
    echo "== the check's output against $baseline_rev"
    # The formats that tell times have them masked.
    mask() {
        sed -E 's/"duration_ms": [0-9]+/"duration_ms": T/; s/"checked_at": "[^"]*"/"checked_at": T/; s/time=[0-9.]+s/time=Ts/;
            s/^(quelvane_check_duration_seconds|quelvane_last_check_timestamp_seconds)(\{[^}]*\}) .*/\1\2 T/'
    }
    # Every format, as the program lists them in its error for an unknown one.
    mapfile -t formats < <("$quelvane" --check --format= 2>&1 >/dev/null |
        sed -n "s/.*unknown format '' (\([^)]*\)).*/\1/p" | sed 's/, \| or /\n/g')
    [ "${#formats[@]}" -gt 0 ] || { echo "bench.sh: $quelvane names no formats" >&2; exit 1; }
    identity_cases=(rows-1 rows-1000 rows-100000)
    [ "$postgres" = 1 ] && identity_cases+=(pg pg-cursor)
    for case in "${identity_cases[@]}"; do
        same=0
        differ=""
        for format in "${formats[@]}"; do
            for thresholds in "" "--critical 500:"; do
                # shellcheck disable=SC2086
                "$quelvane" --check --settings "$work/$case.ini" --format "$format" $thresholds 2>"$work/id.ours.err" |
                    mask >"$work/id.ours" || true
                # shellcheck disable=SC2086
                "$baseline" --check --settings "$work/$case.ini" --format "$format" $thresholds 2>"$work/id.base.err" |
                    mask >"$work/id.base" || true
                if cmp -s "$work/id.ours" "$work/id.base" && cmp -s "$work/id.ours.err" "$work/id.base.err"; then
                    same=$((same + 1))
                else
                    differ="$differ $format${thresholds:+ $thresholds}"
                fi
            done
        done
        runs=$((2 * ${#formats[@]}))
        record "check output $case same as $baseline_rev" "$same" "$runs" runs "$(ratio "$same" "$runs")" \
            "${formats[*]}, times masked; each with and without --critical 500:${differ:+; differ:$differ}"
    done
fi

echo "== memory of a held result"
hold() {
    QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$work/hold-time.txt" \
        "$build/bench/quelvane_bench_hold" "$1" "$work/query.sql" >"$work/hold.out"
    sed -n 's/.*peak_kb=\([0-9]*\) current_kb=\([0-9]*\).*/\1 \2/p' "$work/hold.out"
}
read -r peak_1 current_1 <<<"$(hold "$work/rows-1.udl")"
read -r peak_100000 current_100000 <<<"$(hold "$work/rows-100000.udl")"
per_cell() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (a - b) * 1024 / (100000 * 8) }'; }
record "memory holding 100000 rows vs 1 row" "$peak_100000" "$peak_1" kB "$(ratio "$peak_100000" "$peak_1")" \
    "$(per_cell "$peak_100000" "$peak_1") bytes per cell (peak RSS difference / 800000 cells); $(per_cell "$current_100000" "$current_1") once the cycle is over"

if [ "$large" = 1 ]; then
    echo "== the window's cycle at 5000000 rows"
    make_sqlite 5000000
    # hold_large LABEL HELD_LIMIT_MB (0: the default) TIMEOUT_S
    hold_large() {
        QT_QPA_PLATFORM=offscreen "$build/bench/quelvane_bench_hold" "$work/rows-5000000.udl" "$work/query.sql" \
            "$2" "$3" >"$work/hold-large.out" || true
        local ms peak
        ms=$(sed -n 's/.* ms=\([0-9]*\).*/\1/p' "$work/hold-large.out")
        peak=$(sed -n 's/.* peak_kb=\([0-9]*\).*/\1/p' "$work/hold-large.out")
        if grep -q '^rows=' "$work/hold-large.out"; then
            record "window 5M rows, $1: to the grid" "$ms" - ms - "one cycle into the grid, model and view"
            record "window 5M rows, $1: peak RSS" "$peak" "$peak_1" kB "$(ratio "$peak" "$peak_1")" "reference: 1 row"
        else
            record "window 5M rows, $1: refused" "$ms" - ms - "peak $peak kB; $(sed -n 's/^[^:]*: //p' "$work/hold-large.out")"
        fi
    }
    hold_large "default limit" 0 600
    hold_large "10 s timeout" 0 10
    hold_large "512 MB limit" 512 600
    rm -f "$work/rows-5000000.db"
fi

echo "== idle ($idle_seconds s each)"
# CPU time (ns, every thread) and voluntary context switches (times it went to sleep) of a process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }
sleeps() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
idle() {
    local label="$1" period="$2" dir="$work/idle-$1"
    # The monitor reads quelvane.ini beside its executable.
    mkdir -p "$dir"
    cp "$quelvane" "$dir/"
    cp -r "$build/shell/modules" "$dir/"
    settings "$dir/quelvane.ini" "$work/rows-1.udl" "$period"
    env "${display_env[@]}" "$dir/quelvane" >"$dir/out.log" 2>&1 &
    local pid=$!
    children+=("$pid")
    # Start-up (window, first paint, into the tray) is not idling.
    sleep 3
    local c0 s0 c1 s1
    c0=$(cpu_ns "$pid")
    s0=$(sleeps "$pid")
    sleep "$idle_seconds"
    c1=$(cpu_ns "$pid")
    s1=$(sleeps "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    record "idle $label" "$(awk -v a="$c0" -v b="$c1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }')" - \
        "ms CPU" - "in $idle_seconds s; $((s1 - s0)) wake-ups; $display_kind"
}
idle "refresh off" 0
idle "1 s period, 1 row" 1000

# The table, and the same as JSON.
table() {
    awk -F'\t' 'BEGIN { printf "%-44s %12s %12s %-10s %6s  %s\n", "measure", "ours", "reference", "unit", "ratio", "note" }
        { printf "%-44s %12s %12s %-10s %6s  %s\n", $1, $2, $3, $4, $5, $6 }' "$results"
}
echo
echo "quelvane benchmarks: medians, ratio = ours / reference measured in the same run"
table | tee "$work/table.txt"
awk -F'\t' -v when="$(date -u +%Y-%m-%dT%H:%M:%SZ)" -v rev="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)" \
    -v reps="$repetitions" -v pairs="$pairs" -v idle="$idle_seconds" '
    function q(s) { gsub(/\\/, "\\\\", s); gsub(/"/, "\\\"", s); return "\"" s "\"" }
    function n(s) { return s ~ /^-?[0-9.]+$/ ? s : "null" }
    BEGIN { printf "{\n  \"date\": %s,\n  \"commit\": %s,\n  \"repetitions\": %d,\n  \"pairs\": %d,\n  \"idle_seconds\": %d,\n  \"results\": [", q(when), q(rev), reps, pairs, idle }
    { printf "%s\n    {\"measure\": %s, \"ours\": %s, \"reference\": %s, \"unit\": %s, \"ratio\": %s, \"note\": %s}",
        (NR > 1 ? "," : ""), q($1), n($2), n($3), q($4), n($5), q($6) }
    END { print "\n  ]\n}" }' "$results" >"$build/bench-results.json"
echo
echo "JSON: $build/bench-results.json"
