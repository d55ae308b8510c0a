#!/usr/bin/env bash
# Builds Vorn and runs the soak program for SECONDS (default 60) on a JACK
# dummy server that this script starts and stops; prints the soak's figures
# and exits with its status (non-zero when lists were lost or reordered).
#
#   scripts/soak.sh [SECONDS]      e.g. scripts/soak.sh 5 in CI
#
# VORN_SOAK_BUILD chooses the build folder (default build/).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${VORN_SOAK_BUILD:-$here/build}"

echo "== building in $build"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target vorn_soak vorn

source "$here/scripts/own_jack_server.sh"
own_jack_server "$build/soak-jack"

echo "== soak for $seconds s"
# The audio libraries' own complaints go to stderr; the figures to stdout.
status=0
"$build/soak/vorn_soak" "$build/src/libvorn.so" "$here/tests/patches" "$seconds" 2>"$build/soak.log" || status=$?
if [ "$status" -ne 0 ]; then
    echo "== the soak failed ($status); the end of $build/soak.log:"
    tail -n 30 "$build/soak.log"
fi
exit "$status"
