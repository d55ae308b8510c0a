#!/usr/bin/env bash
# Sets up the machine, builds Vorn and runs the demo: the library loaded as
# the engine loads it, a node created and a patch opened.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$here/scripts/setup.sh"
echo "== building in $here/build"
cmake -S "$here" -B "$here/build" >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target vorn vorn_demo
echo "== demo"
"$here/build/host/vorn_demo" "$here/build/src/libvorn.so" "$here/demo"
