# Sourced by the service scripts: starting a server on a free port of 127.0.0.1.

port_in_use() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# start_on_free_port NAME LOG BIND_ERROR START STOP: runs the function START with a random port
# that no one listens on until it succeeds, and leaves that port in $port. A failure that LOG does
# not show as the port taken meanwhile (BIND_ERROR, a grep pattern) ends the tries: then the end
# of LOG is shown, the script STOP is run and the calling script exits.
start_on_free_port() {
    local name="$1" log="$2" bind_error="$3" start="$4" stop="$5"
    for _ in $(seq 1 20); do
        port=$((20000 + RANDOM % 40000))
        port_in_use "$port" && continue
        "$start" "$port" && return 0
        bash "$stop"
        grep -qi "$bind_error" "$log" 2>/dev/null || break
    done
    echo "$name: the server did not start" >&2
    tail -n 20 "$log" >&2 || true
    bash "$stop"
    exit 1
}
