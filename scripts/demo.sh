#!/usr/bin/env bash
# Sets up the machine, builds Vorn and runs the demo: the library loaded as
# the engine loads it, a binaural~ source circling the listener, recorded to
# build/demo.wav. It plays on the running JACK server, or on a JACK dummy
# server of its own when none runs.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"

bash "$here/scripts/setup.sh"
echo "== building in $build"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target vorn vorn_demo

if JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1; then
    echo "== playing on the running JACK server"
else
    source "$here/scripts/own_jack_server.sh"
    own_jack_server "$build/demo-jack"
fi
export JACK_NO_START_SERVER=1

echo "== demo"
"$build/demo/program/vorn_demo" "$build/src/libvorn.so" "$here/demo/patches" "$build/demo.wav" "${1:-8}" \
    2> >(grep -v '^ALSA lib' >&2)
