#!/usr/bin/env bash
# Makes the CUPS spooler ready for the printing tests: starts cupsd if it is not running (on
# 127.0.0.1 and its local socket only), installs a capture backend that stores each job's file and
# title in a folder, and adds a raw queue on it as the default printer. Writes
# WORKDIR/stop-cups.sh and appends QUELVANE_CUPS_PRINTER and QUELVANE_CUPS_JOBS to WORKDIR/env;
# not run as root, it does nothing but append QUELVANE_CUPS_SKIPPED.
set -euo pipefail

work="${1:?usage: cups.sh WORKDIR}"
work="$(cd "$work" && pwd)"

if [ "$(id -u)" -ne 0 ]; then
    # The tests then say they are skipped, rather than failing for a printer never meant to be there.
    printf 'QUELVANE_CUPS_SKIPPED=%q\n' "the CUPS capture printer needs root" >>"$work/env"
    echo "cups: skipped (needs root)"
    exit 0
fi
for tool in /usr/sbin/cupsd /usr/sbin/lpadmin /usr/bin/lpstat; do
    if [ ! -x "$tool" ]; then
        echo "cups.sh: $tool is missing (packages cups, cups-client)" >&2
        exit 1
    fi
done

printer="quelvane-capture"
jobs="$work/jobs"
mkdir -p "$jobs"
chmod 755 "$jobs"

scheduler_running() {
    lpstat -r 2>/dev/null | grep -q 'scheduler is running'
}

# The backend runs as root because only its owner may run it (mode 0700); a job's file arrives as
# argument 6 or on standard input. The title is written before the data file appears under its
# final name, so a reader that sees NNN.data can read NNN.title at once.
backend=/usr/lib/cups/backend/quelvane-capture
cat >"$backend.new" <<'EOF'
#!/bin/sh
# CUPS backend for tests: device URI quelvane-capture:/folder; stores job N as N.data and N.title.
if [ $# -eq 0 ]; then
    echo 'direct quelvane-capture "Unknown" "Quelvane capture printer"'
    exit 0
fi
umask 022
dir="${DEVICE_URI#quelvane-capture:}"
[ -d "$dir" ] || { echo "ERROR: no folder $dir" >&2; exit 1; }
tmp="$dir/.$1.part"
if [ $# -ge 6 ]; then
    cat "$6" >"$tmp" || exit 1
else
    cat >"$tmp" || exit 1
fi
printf '%s' "$3" >"$dir/$1.title" || exit 1
mv "$tmp" "$dir/$1.data" || exit 1
exit 0
EOF
chown root:root "$backend.new"
chmod 0700 "$backend.new"
mv "$backend.new" "$backend"

started_pid=""
if ! scheduler_running; then
    # The system's configuration, but listening on 127.0.0.1 and the local socket only, and not
    # advertising its queues.
    sed -E -e '/^[[:space:]]*(Listen|Port|SSLListen|SSLPort)[[:space:]]/d' \
        -e 's/^[[:space:]]*Browsing[[:space:]].*/Browsing No/' /etc/cups/cupsd.conf >"$work/cupsd.conf"
    printf 'Listen 127.0.0.1:631\nListen /run/cups/cups.sock\n' >>"$work/cupsd.conf"
    mkdir -p /run/cups
    nohup /usr/sbin/cupsd -f -c "$work/cupsd.conf" >"$work/cupsd.log" 2>&1 &
    started_pid=$!
    for _ in $(seq 1 100); do
        scheduler_running && break
        if ! kill -0 "$started_pid" 2>/dev/null; then
            echo "cups.sh: cupsd exited at start" >&2
            cat "$work/cupsd.log" >&2 || true
            exit 1
        fi
        sleep 0.1
    done
    if ! scheduler_running; then
        echo "cups.sh: cupsd did not answer" >&2
        kill "$started_pid" 2>/dev/null || true
        exit 1
    fi
fi

# The stop script comes before the queue, so a failure from here on leaves nothing running.
previous_default="$(lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')"

cat >"$work/stop-cups.sh" <<EOF
#!/usr/bin/env bash
lpadmin -x "$printer" 2>/dev/null || true
previous="$previous_default"
if [ -n "\$previous" ] && [ "\$previous" != "$printer" ] && lpstat -p "\$previous" >/dev/null 2>&1; then
    lpadmin -d "\$previous" 2>/dev/null || true
fi
pid="$started_pid"
if [ -n "\$pid" ] && kill -0 "\$pid" 2>/dev/null; then
    kill "\$pid"
    for _ in \$(seq 1 100); do
        kill -0 "\$pid" 2>/dev/null || break
        sleep 0.1
    done
fi
EOF
chmod 755 "$work/stop-cups.sh"

queue_failed() {
    cat "$work/lpadmin.log" >&2
    bash "$work/stop-cups.sh"
    exit 1
}
lpadmin -p "$printer" -E -v "quelvane-capture:$jobs" -m raw 2>"$work/lpadmin.log" || queue_failed
lpadmin -d "$printer" 2>"$work/lpadmin.log" || queue_failed

{
    printf 'QUELVANE_CUPS_PRINTER=%q\n' "$printer"
    printf 'QUELVANE_CUPS_JOBS=%q\n' "$jobs"
} >>"$work/env"
echo "cups: printer $printer (default), jobs in $jobs"
