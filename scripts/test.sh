#!/usr/bin/env bash
# Sets up the machine, builds Vorn and runs its tests: first a plain build,
# then the library built against the official Godot bindings and played in
# the real engine, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the test of the two threads at work under
# ThreadSanitizer, then the fuzzers for a short while, then the soak program.
#
# The real-engine suite needs the official bindings: VORN_GODOT_CPP names
# godot-cpp's archive or a checkout of it. Without it the suite is skipped,
# unless VORN_ENGINE_SUITE=required, which fails the run instead.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

bash "$here/scripts/setup.sh"

# JACK names its clients' sockets in /dev/shm by client name alone, so the
# clients of two test runs on one machine, each with a server of its own,
# would take each other's sockets. Where it may, each run gets a /dev/shm of
# its own.
private_shm() {
    if [ "$(id -u)" = 0 ] && unshare --mount true 2>/dev/null; then
        unshare --mount --propagation private sh -c \
            'mount -t tmpfs -o mode=1777 vorn-shm /dev/shm && exec "$@"' sh "$@"
    else
        "$@"
    fi
}

# run_suite DIR [CMAKE OPTION...] [-- TARGET TEST-REGEX]
run_suite() {
    local dir="$1" target="all" tests="."
    shift
    local options=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
    if [ $# -gt 0 ]; then target="$2"; tests="$3"; fi
    echo "== building in $dir"
    cmake -S "$here" -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" -j"$jobs" --target "$target"
    echo "== testing in $dir"
    private_shm ctest --test-dir "$dir" --output-on-failure -j"$jobs" -R "$tests"
}

# The library as a game gets it: built against the official bindings,
# installed into Godot projects and played in godot3-server.
engine_suite() {
    local source="${VORN_GODOT_CPP:-}" missing=""
    if [ -z "$source" ]; then
        missing="no official bindings: VORN_GODOT_CPP names none"
    elif [ ! -e "$source" ]; then
        missing="no official bindings at VORN_GODOT_CPP=$source"
    elif ! command -v "${VORN_GODOT:-godot3-server}" >/dev/null; then
        missing="no engine: ${VORN_GODOT:-godot3-server} is not installed"
    fi
    if [ -n "$missing" ]; then
        if [ "${VORN_ENGINE_SUITE:-}" = required ]; then
            echo "The real-engine suite is required, but there is $missing" >&2
            exit 1
        fi
        echo "== skipped the real-engine suite: $missing. To run it:"
        echo "   git clone --recursive -b godot-3.5.3-stable https://github.com/godotengine/godot-cpp /path/to/godot-cpp"
        echo "   VORN_GODOT_CPP=/path/to/godot-cpp bash scripts/test.sh"
        return 0
    fi
    local bindings
    bindings="$(bash "$here/scripts/godot_cpp.sh" "$source" "$here/build-godot-cpp" | tail -n 1)"
    run_suite "$here/build-godot" -DVORN_GODOT_CPP_DIR="$bindings" -DVORN_GODOT_CPP_TARGET=release
    echo "== what the real engine showed"
    grep -h -E '^(vorn-suite|run_godot|  )' "$here/build-godot/tests/engine/out/"*.log
}

run_suite "$here/build"
engine_suite
# Pd reports an allocation that fails (it tries one of the size of a
# directory given as a patch) instead of stopping: let it. Pd's code keeps
# no frame pointers, so leaks are traced the slow way.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:fast_unwind_on_malloc=0" \
LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    run_suite "$here/build-sanitize" -DVORN_SANITIZE=ON
# libpd's ring and RtAudio are not built for ThreadSanitizer: see tests/tsan.supp.
TSAN_OPTIONS="suppressions=$here/tests/tsan.supp halt_on_error=1" \
    run_suite "$here/build-tsan" -DVORN_SANITIZE_THREAD=ON -- concurrency_test Concurrency
# The fuzzers, briefly: clang with AddressSanitizer and UBSan, in build-fuzz.
bash "$here/scripts/fuzz.sh" 20
# The library under steady load for a few seconds: lists there and back,
# patches opening and closing, the stream running.
private_shm bash "$here/scripts/soak.sh" 5
