#!/usr/bin/env bash
# Starts or stops a JACK server with the dummy driver for one test run.
#
#   jack_server.sh start DIR   start a server under a name of its own, wait
#                              until clients can connect, and write its name
#                              to DIR/server_name and its pid to DIR/jackd.pid
#   jack_server.sh stop DIR    stop the server recorded in DIR and remove its
#                              files in /dev/shm
#
# VORN_JACK_PERIOD sets the server's period in frames (256 when unset).
#
# Both can run twice: start leaves a running server alone, stop does nothing
# when no server is recorded. Clients find the server through
# JACK_DEFAULT_SERVER=$(cat DIR/server_name).
#
# The server belongs to the process that ran start (ctest, or a shell; or the
# pid in VORN_JACK_OWNER), whose pid goes to DIR/owner. Another test run in
# the same build tree waits until the owner's stop before starting a server
# of its own, and its stop leaves a live owner's server alone, so that
# neither pulls the server from under the other.
set -euo pipefail

rate=48000
period="${VORN_JACK_PERIOD:-256}"
ready_timeout=20
stop_timeout=10
other_run_timeout=900

usage() {
    echo "usage: $0 start|stop DIR" >&2
    exit 2
}

[ $# -eq 2 ] || usage
action="$1"
dir="$2"
pid_file="$dir/jackd.pid"
name_file="$dir/server_name"
log_file="$dir/jackd.log"
owner_file="$dir/owner"
lock_file="$dir/lock"
me="${VORN_JACK_OWNER:-$PPID}"

process_lives() {
    local pid="$1" state
    # The state follows the command name, which may hold spaces, in parentheses.
    state="$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1 || true)"
    [ -n "$state" ] && [ "$state" != "Z" ]
}

# True when PID is a live (not zombie) jackd serving NAME; guards against the
# pid having been reused by another process since it was recorded.
is_our_server() {
    local pid="$1" name="$2"
    local args
    process_lives "$pid" || return 1
    args="$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" || true)"
    grep -qxF -- "$name" <<<"$args"
}

# A server that died without cleaning up leaves these, and a new server of
# the same name then refuses to start. Only files of NAME are touched.
remove_shm_files() {
    local name="$1"
    rm -f /dev/shm/jack_"$name"_* /dev/shm/jack_sem.*_"$name"_*
    release_registry_slot "$name"
}

# JACK's registry of servers, shared by every server on the machine, has 8
# slots, and a server that is killed, or stopped while clients are still
# connected, keeps its slot. Since every run takes a new name, 8 such exits
# would keep any server from starting ("Too many servers already active"), so
# the slot of NAME is freed once its server is gone. A slot is 4 bytes of pid
# and 260 of name ("jack-UID:NAME:"), from byte 24 of the registry.
release_registry_slot() {
    local name="$1" registry=/dev/shm/jack-shm-registry key found offset slot pid
    [ -w "$registry" ] || return 0
    key="jack-$(id -u):$name:"
    { grep -obUaF -- "$key" "$registry" 2>/dev/null || true; } | cut -d: -f1 | while read -r found; do
        slot=$((found - 4))
        offset=$((slot - 24))
        if [ "$offset" -lt 0 ] || [ $((offset % 264)) -ne 0 ] || [ $((offset / 264)) -ge 8 ]; then
            continue
        fi
        pid="$(od -An -t u4 -j "$slot" -N 4 "$registry" | tr -d ' ')"
        if [ -n "$pid" ] && [ "$pid" != 0 ] && process_lives "$pid"; then
            continue
        fi
        # The name first, so that the slot looks taken until it is all clear.
        dd if=/dev/zero of="$registry" bs=260 count=1 seek="$found" oflag=seek_bytes conv=notrunc status=none
        dd if=/dev/zero of="$registry" bs=4 count=1 seek="$slot" oflag=seek_bytes conv=notrunc status=none
        echo "jack_server: freed the registry slot that '$name' left"
    done
}

# The pid of another live process that started the recorded server; empty
# when the server is ours or its owner is gone.
other_owner() {
    local owner=""
    [ -f "$owner_file" ] && owner="$(cat "$owner_file")"
    if [ -n "$owner" ] && [ "$owner" != "$me" ] && process_lives "$owner"; then
        echo "$owner"
    fi
}

lock() {
    mkdir -p "$dir"
    exec 9>"$lock_file"
    flock -w 60 9 || { echo "jack_server: cannot lock $lock_file" >&2; exit 1; }
}

unlock() { flock -u 9; }

server_answers() {
    local name="$1" out
    out="$(timeout 5 jack_wait -s "$name" -c 2>/dev/null || true)"
    [ "$out" = running ]
}

stop_server() {
    local pid="" name="" deadline
    [ -f "$pid_file" ] && pid="$(cat "$pid_file")"
    [ -f "$name_file" ] && name="$(cat "$name_file")"
    if [ -z "$pid" ] && [ -z "$name" ]; then
        echo "jack_server: no server recorded in $dir"
        return 0
    fi
    if [ -n "$pid" ] && [ -n "$name" ] && is_our_server "$pid" "$name"; then
        echo "jack_server: stopping '$name' (pid $pid)"
        kill -TERM "$pid" 2>/dev/null || true
        deadline=$((SECONDS + stop_timeout))
        while is_our_server "$pid" "$name"; do
            if [ "$SECONDS" -ge "$deadline" ]; then
                echo "jack_server: '$name' did not exit after ${stop_timeout}s, killing it"
                kill -KILL "$pid" 2>/dev/null || true
                deadline=$((SECONDS + 5))
                while is_our_server "$pid" "$name" && [ "$SECONDS" -lt "$deadline" ]; do
                    sleep 0.1
                done
                break
            fi
            sleep 0.1
        done
    fi
    if [ -n "$name" ]; then
        remove_shm_files "$name"
    fi
    rm -f "$pid_file" "$name_file" "$owner_file"
}

start_server() {
    local name pid owner said=""
    local deadline=$((SECONDS + other_run_timeout))
    lock
    while owner="$(other_owner)" && [ -n "$owner" ]; do
        if [ -z "$said" ]; then
            echo "jack_server: the test run with pid $owner uses the server in $dir; waiting for it to finish"
            said=yes
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "jack_server: the test run with pid $owner still uses $dir after ${other_run_timeout}s" >&2
            return 1
        fi
        unlock
        sleep 1
        lock
    done
    if [ -f "$pid_file" ] && [ -f "$name_file" ] && [ "$(cat "$owner_file" 2>/dev/null || true)" = "$me" ]; then
        name="$(cat "$name_file")"
        pid="$(cat "$pid_file")"
        if is_our_server "$pid" "$name" && server_answers "$name"; then
            echo "jack_server: '$name' (pid $pid) is already running"
            return 0
        fi
    fi
    # Whatever is recorded is dead, unresponsive or left by a run that is
    # gone: clear it before starting anew.
    stop_server >/dev/null

    name="vorn-test-$$-$RANDOM"
    remove_shm_files "$name"
    echo "jack_server: starting '$name' (dummy driver, $rate Hz, period $period)"
    # A session of its own and no inherited descriptors, so that the test
    # runner neither waits on its output nor kills it with the start step.
    # Without the lock's descriptor, or the server would hold the lock.
    # Synchronous: the server waits for every client each cycle, so a client
    # that a busy machine makes late delays the cycle instead of losing what
    # it plays unseen; the recordings then hold every frame the node wrote.
    setsid jackd -n "$name" --no-realtime --sync -d dummy -r "$rate" -p "$period" \
        </dev/null >"$log_file" 2>&1 9>&- &
    pid=$!
    echo "$pid" >"$pid_file"
    echo "$name" >"$name_file"
    echo "$me" >"$owner_file"

    deadline=$((SECONDS + ready_timeout))
    until server_answers "$name"; do
        if ! is_our_server "$pid" "$name"; then
            echo "jack_server: jackd exited before it was ready; its log:" >&2
            cat "$log_file" >&2
            stop_server >/dev/null
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "jack_server: '$name' not ready after ${ready_timeout}s; its log:" >&2
            cat "$log_file" >&2
            stop_server >/dev/null
            return 1
        fi
        sleep 0.1
    done
    echo "jack_server: '$name' (pid $pid) is ready"
}

case "$action" in
    start) start_server ;;
    stop)
        lock
        owner="$(other_owner)"
        if [ -n "$owner" ]; then
            echo "jack_server: the server in $dir belongs to the live test run with pid $owner; leaving it"
        else
            stop_server
        fi
        ;;
    *) usage ;;
esac
