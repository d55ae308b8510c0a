# Sourced by the scripts that play on a JACK dummy server of their own:
#   own_jack_server DIR
# starts one through jack_server.sh (its files in DIR), stops it when the
# script exits, and points the script's clients at it.
own_jack_server() {
    local scripts dir="$1"
    scripts="$(dirname "${BASH_SOURCE[0]}")"
    export VORN_JACK_OWNER=$$
    bash "$scripts/jack_server.sh" start "$dir"
    # Expanded now: the trap runs after this function's locals are gone.
    trap "bash $(printf %q "$scripts/jack_server.sh") stop $(printf %q "$dir")" EXIT
    JACK_DEFAULT_SERVER="$(cat "$dir/server_name")"
    export JACK_DEFAULT_SERVER JACK_NO_START_SERVER=1
}
