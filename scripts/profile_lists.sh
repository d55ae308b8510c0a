#!/usr/bin/env bash
# Where the instructions of a list there and back go, by function and by
# whose code runs them: the node's (src/, pdwrapper/), libpd's, the
# engine's (the host and its bindings), or the C and C++ runtime that any
# of them calls (malloc, memcpy).
#
#   profile_lists.sh LIST_SHARE_BENCH PATCH_DIR [ATOMS] [LISTS]
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 LIST_SHARE_BENCH PATCH_DIR [ATOMS] [LISTS]" >&2; exit 2; }
bench="$1" patches="$2" atoms="${3:-4}" lists="${4:-20000}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*profile_lists*' \
    "$bench" "$patches" "$atoms" "$lists" >/dev/null 2>&1
callgrind_annotate --auto=no --threshold=100 "$out" 2>/dev/null | awk -v lists="$lists" -v atoms="$atoms" '
    # Lines: "1,234 ( 5.67%)  file:function [object]"
    /^ *[0-9,]+ \( *[0-9.]+%\)  / {
        n = $1; gsub(",", "", n)
        line = $0; sub(/^ *[0-9,]+ \( *[0-9.]+%\)  /, "", line)
        if (line ~ /PROGRAM TOTALS/) next
        # Whose code: by the source file and function, not the program it is in.
        fn = line; sub(/ \[[^]]*\]$/, "", fn)
        who = "runtime"
        if (fn ~ /^bench\//) who = "benchmark"
        else if (fn ~ /godot::Vorn|pd::|^pdwrapper\/|^src\//) who = "node"
        else if (fn ~ /^deps\/puredata|libpd_/) who = "libpd"
        else if (fn ~ /host::|^host\/|godot::|^bindings\/|godot_variant|godot_array|godot_string/) who = "engine"
        total += n; part[who] += n
        if (shown < 15) { if (length(fn) > 110) fn = substr(fn, 1, 107) "...";
            top[++shown] = sprintf("  %8.1f  %-7s %s", n / lists, who, fn) }
    }
    END {
        printf "instructions of a %d-atom list there and back, by whose code runs them:\n", atoms
        for (w in part) printf "  %-8s %8.1f a list (%4.1f%%)\n", w, part[w] / lists, 100 * part[w] / total
        print "the functions that run the most (instructions a list):"
        for (i = 1; i <= shown; ++i) print top[i]
    }'
