#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, and runs each for the given number
# of seconds (default 20, for CI; give more for a long run):
#     scripts/fuzz.sh [SECONDS] [TARGET...]
# Each target starts from a scratch copy of its committed seeds in
# tests/fuzz_corpus/TARGET: nothing found is merged back. Prints each target's
# executions; exits non-zero when a target crashes, hangs or a sanitizer
# reports, with the input that did it kept in build-fuzz/crashes/TARGET/.
# Replay one with build-fuzz/fuzz/TARGET INPUT; VORN_FUZZ_TRACE=1 makes
# fuzz_script_calls print its calls. Run scripts/setup.sh first.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-20}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_binaural_data fuzz_script_calls)
build="$here/build-fuzz"

cc="$(command -v clang || command -v clang-14)"
cxx="$(command -v clang++ || command -v clang++-14)"
echo "== building the fuzzers in $build with $cxx"
CC="$cc" CXX="$cxx" cmake -S "$here" -B "$build" -DVORN_FUZZ=ON -DVORN_SANITIZE=ON -DVORN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# The sanitizers' settings are built in: fuzz/sanitizer_options.cpp.
failed=0
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    crashes="$build/crashes/$target"
    log="$build/logs/$target.log"
    rm -rf "$corpus"
    mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
    cp -r "$here/tests/fuzz_corpus/$target/." "$corpus/"
    options=()
    case "$target" in
    fuzz_binaural_data)
        # The whole, well-formed data file is made here, not committed.
        bash "$here/fuzz/make_binaural_seed.sh" "$corpus/well_formed"
        ;;
    fuzz_script_calls)
        # Each input leaves names and subscriptions in Pd for good, so a
        # leak check after each would always fire: leaks are looked for at
        # exit instead. Closing stderr silences the node's refusal lines;
        # sanitizer reports still get through.
        options+=(-detect_leaks=0 -close_fd_mask=2)
        ;;
    esac
    echo "== fuzzing $target for ${seconds}s (log: $log)"
    touch "$build/logs/$target.start"
    status=0
    (cd "$build" && "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -timeout=30 \
        -artifact_prefix="$crashes/" -print_final_stats=1 "${options[@]}") >"$log" 2>&1 || status=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    [ -n "$runs" ] || runs="$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)"
    echo "$target: ${runs:-0} executions in ${seconds}s"
    if [ "$status" -ne 0 ] || grep -qE '^==[0-9]+==ERROR|runtime error:|^SUMMARY: ' "$log"; then
        failed=1
        echo "$target FAILED (exit $status); the end of its log:" >&2
        grep -v '^ALSA lib' "$log" | tail -n 60 >&2
        found="$(find "$crashes" -type f -newer "$build/logs/$target.start" | head -5)"
        if [ -n "$found" ]; then
            echo "inputs kept:" >&2
            echo "$found" >&2
        fi
    fi
done
exit "$failed"
