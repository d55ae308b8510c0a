#!/usr/bin/env bash
# Runs a GDScript in the real engine (godot3-server) on the test run's JACK
# server and checks what it printed:
#
#   run_godot.sh PROJECT SCRIPT
#
# The script must end with the line "vorn-suite: N checks, 0 failed" and
# exit 0; every line it announces with "vorn-suite: expect line: TEXT" must
# appear as a line of its own in the engine's output; no "SCRIPT ERROR".
# The script reads what it needs from VORN_* variables set by the caller.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 PROJECT SCRIPT" >&2; exit 2; }
project="$1"
script="$2"
godot="${VORN_GODOT:-godot3-server}"

server="$(cat "${VORN_JACK_DIR:?VORN_JACK_DIR must name the folder of a JACK server started by jack_server.sh}/server_name")"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 LANG=en_US.UTF-8
mkdir -p "${VORN_ENGINE_OUT:?VORN_ENGINE_OUT names a folder for the recordings}"
log="$VORN_ENGINE_OUT/$(basename "$script" .gd).log"
# The engine's user data and settings stay in the run's own folder.
export XDG_DATA_HOME="$VORN_ENGINE_OUT/data" XDG_CONFIG_HOME="$VORN_ENGINE_OUT/config" XDG_CACHE_HOME="$VORN_ENGINE_OUT/cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

# A run that hangs is ended; a script that must clean up quits by itself.
status=0
timeout -k 5 180 "$godot" --path "$project" -s "$script" >"$log" 2>&1 || status=$?
grep -v '^ALSA lib' "$log" || true

fail() { echo "run_godot: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "the engine exited with $status"
grep -q '^SCRIPT ERROR' "$log" && fail "the script had errors"
grep -Eq '^vorn-suite: [0-9]+ checks, 0 failed$' "$log" || fail "the script did not finish with every check passed"
while IFS= read -r line; do
    grep -qxF -- "$line" "$log" || fail "the engine did not print the line '$line'"
done < <(sed -n 's/^vorn-suite: expect line: //p' "$log")
echo "run_godot: $(grep -c '^vorn-suite: ok' "$log") checks passed"
