#!/usr/bin/env bash
# Builds Vorn and runs every benchmark, printing their figures. The stream's
# benchmarks play on a JACK dummy server that this script starts and stops.
# With VORN_GODOT_CPP naming the official bindings (as for scripts/test.sh),
# the list road is measured in the real engine too.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build"

bash "$here/scripts/setup.sh"
echo "== building in $build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target binaural_bench binaural_load_bench lists_bench list_share_bench callback_bench vorn

source "$here/scripts/own_jack_server.sh"
own_jack_server "$build/bench-jack"

echo "== binaural~"
"$build/bench/binaural_bench" 2>/dev/null
echo "== lists"
"$build/bench/lists_bench" "$build/src/libvorn.so" "$here/tests/patches" 2>/dev/null
echo "== where a list's time goes"
"$build/bench/list_share_bench" "$here/tests/patches" 2>/dev/null
if command -v valgrind >/dev/null; then
    bash "$here/scripts/profile_lists.sh" "$build/bench/list_share_bench" "$here/tests/patches" 4 20000
fi
echo "== audio callback"
"$build/bench/callback_bench" "$here/tests/patches" 2>/dev/null
echo "== binaural~ data files opening under a playing stream"
"$build/bench/binaural_load_bench" "$build/src/libvorn.so" 2>/dev/null

echo "== lists in the real engine"
if [ -z "${VORN_GODOT_CPP:-}" ] || [ ! -e "${VORN_GODOT_CPP:-}" ]; then
    echo "skipped: VORN_GODOT_CPP names no official bindings (see the README's \"Building for a real game\")"
    exit 0
fi
bindings="$(bash "$here/scripts/godot_cpp.sh" "$VORN_GODOT_CPP" "$here/build-godot-cpp" | tail -n 1)"
cmake -S "$here" -B "$here/build-godot" -DVORN_GODOT_CPP_DIR="$bindings" -DVORN_GODOT_CPP_TARGET=release >/dev/null
cmake --build "$here/build-godot" -j"$(nproc)" --target vorn
project="$here/build-godot/bench-project"
rm -rf "$project"
mkdir -p "$project/.data" "$project/.config" "$project/.cache"
cp "$here/tests/engine/project/project.godot" "$here/bench/engine/lists_bench.gd" "$project/"
cmake --install "$here/build-godot" --prefix "$project" >/dev/null
VORN_TEST_PATCHES="$here/tests/patches" LANG=en_US.UTF-8 XDG_DATA_HOME="$project/.data" \
    XDG_CONFIG_HOME="$project/.config" XDG_CACHE_HOME="$project/.cache" \
    godot3-server --path "$project" -s lists_bench.gd 2>&1 | grep -v -E '^(ALSA lib|Godot Engine|pd |bonk|fiddle|pd~|pique|sigmund| *$)'
