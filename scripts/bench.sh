#!/usr/bin/env bash
# Builds Vorn and runs every benchmark, printing their figures. The stream's
# benchmarks play on a JACK dummy server that this script starts and stops.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"

bash "$here/scripts/setup.sh"
echo "== building in $build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target binaural_bench binaural_load_bench lists_bench callback_bench vorn

source "$here/scripts/own_jack_server.sh"
own_jack_server "$build/bench-jack"

echo "== binaural~"
"$build/bench/binaural_bench" 2>/dev/null
echo "== lists"
"$build/bench/lists_bench" "$build/src/libvorn.so" "$here/tests/patches" 2>/dev/null
echo "== audio callback"
"$build/bench/callback_bench" "$here/tests/patches" 2>/dev/null
echo "== binaural~ data files opening under a playing stream"
"$build/bench/binaural_load_bench" "$build/src/libvorn.so" 2>/dev/null
