#!/usr/bin/env bash
# Starts or stops a JACK server with the dummy driver for one test run.
#
#   jack_server.sh start DIR   start a server under a name of its own, wait
#                              until clients can connect, and write its name
#                              to DIR/server_name and its pid to DIR/jackd.pid
#   jack_server.sh stop DIR    stop the server recorded in DIR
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
#
# JACK keeps its registry of servers, its sockets and its shared memory in
# /dev/shm, best one of the test run's own (scripts/test.sh's private_shm):
# what a dead server leaves there then goes with the run. A shared /dev/shm
# works too, one run at a time: see free_dead_server.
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

# A killed server stays a zombie until init reaps it, which here takes
# seconds: a zombie counts as gone.
process_lives() {
    local pid="$1" state
    # The state follows the command name, which may hold spaces, in parentheses.
    state="$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f1 || true)"
    [ -n "$state" ] && [ "$state" != "Z" ]
}

# True when PID is a live jackd serving NAME; guards against the pid having
# been reused by another process since it was recorded.
is_our_server() {
    local pid="$1" name="$2"
    local args
    process_lives "$pid" || return 1
    args="$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" || true)"
    grep -qxF -- "$name" <<<"$args"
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

# Start and stop of one build tree's server, one at a time.
lock() {
    mkdir -p "$dir"
    exec 9>"$lock_file"
    flock -w 60 9 || { echo "jack_server: cannot lock $lock_file" >&2; exit 1; }
}

unlock() { flock -u 9; }

# Whether a client can connect to NAME: the sign that the server is ready.
server_answers() {
    local name="$1" out
    out="$(timeout 5 jack_wait -s "$name" -c 2>/dev/null || true)"
    [ "$out" = running ]
}

# Starts jackd as NAME, logging to LOG, and sets launched to its pid. A
# session of its own and no inherited descriptors, so that the test runner
# neither waits on its output nor kills it with the start step; without the
# lock's descriptor, or the server would hold the lock.
launch() {
    local name="$1" log="$2"
    # Synchronous: the server waits for every client each cycle, so a client
    # that a busy machine makes late delays the cycle instead of losing what
    # it plays unseen; the recordings then hold every frame the node wrote.
    setsid jackd -n "$name" --no-realtime --sync -d dummy -r "$rate" -p "$period" \
        </dev/null >"$log" 2>&1 9>&- &
    launched=$!
}

# Waits until the server PID of NAME lets clients connect; false, with the
# reason, when it exits first or takes too long.
await_ready() {
    local pid="$1" name="$2" deadline=$((SECONDS + ready_timeout))
    until server_answers "$name"; do
        if ! is_our_server "$pid" "$name"; then
            echo "jack_server: jackd exited before it was ready"
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "jack_server: '$name' not ready after ${ready_timeout}s"
            return 1
        fi
        sleep 0.1
    done
}

# Ends the server PID of NAME: TERM, and KILL when it has not exited in
# time, so that a stop never hangs and no server outlives its run.
end_server() {
    local pid="$1" name="$2" deadline=$((SECONDS + stop_timeout))
    kill -TERM "$pid" 2>/dev/null || true
    while is_our_server "$pid" "$name"; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "jack_server: '$name' did not exit after ${stop_timeout}s, killing it"
            kill -KILL "$pid" 2>/dev/null || true
            return 1
        fi
        sleep 0.1
    done
}

# Whether the server of NAME left files in /dev/shm (its socket, its
# semaphores), as one that died without its clean exit does.
left_files() { compgen -G "/dev/shm/*_$1_*" >/dev/null; }

# JACK's registry has 8 server slots for all of /dev/shm, and a server that
# dies without its clean exit (killed, as the faults test does) keeps its
# slot and its files. In a shared /dev/shm, where every run takes new names,
# 8 such deaths would keep any server from starting ("Too many servers
# already active") until the machine restarts. jackd frees what a dead
# server of its own name left, once that server's pid is gone: a server of
# the dead one's name, started and stopped, frees it.
free_dead_server() {
    local pid="$1" name="$2" deadline=$((SECONDS + stop_timeout))
    # The kill -0 that jackd itself asks, which a zombie still passes.
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            echo "jack_server: pid $pid of '$name' still taken after ${stop_timeout}s; its slot stays"
            return 0
        fi
        sleep 0.1
    done
    launch "$name" "$dir/freeing.log"
    if await_ready "$launched" "$name" >/dev/null && end_server "$launched" "$name" >/dev/null; then
        echo "jack_server: freed what '$name' left"
    else
        echo "jack_server: could not free what '$name' left; its log:"
        cat "$dir/freeing.log"
    fi
}

stop_server() {
    local pid="" name=""
    [ -f "$pid_file" ] && pid="$(cat "$pid_file")"
    [ -f "$name_file" ] && name="$(cat "$name_file")"
    if [ -z "$pid" ] || [ -z "$name" ]; then
        echo "jack_server: no server recorded in $dir"
    else
        if is_our_server "$pid" "$name"; then
            echo "jack_server: stopping '$name' (pid $pid)"
            end_server "$pid" "$name" || true
        fi
        if left_files "$name"; then
            free_dead_server "$pid" "$name"
        fi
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

    # A name never used before: a server killed a moment ago still holds
    # its name until its pid is reaped, and jackd refuses a name in use.
    name="vorn-test-$$-$RANDOM"
    echo "jack_server: starting '$name' (dummy driver, $rate Hz, period $period)"
    launch "$name" "$log_file"
    pid=$launched
    echo "$pid" >"$pid_file"
    echo "$name" >"$name_file"
    echo "$me" >"$owner_file"
    if ! await_ready "$pid" "$name" >&2; then
        echo "jack_server: its log:" >&2
        cat "$log_file" >&2
        stop_server >/dev/null
        return 1
    fi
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
