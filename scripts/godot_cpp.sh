#!/usr/bin/env bash
# Makes the official Godot C++ bindings 3.5 ready for a build against them:
#
#   godot_cpp.sh SOURCE DIR
#
# SOURCE is godot-cpp's release archive (.tar.gz, with its godot-headers) or
# a checkout of it; an archive is unpacked into DIR. The bindings are
# generated from an api.json that the engine the library is tested in
# (godot3-server) writes into DIR, and built with SCons. Prints the path of
# the built checkout as its last line. Does nothing that is already done for
# the same archive and the same engine.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 SOURCE DIR" >&2; exit 2; }
source="$1"
dir="$2"
godot="${VORN_GODOT:-godot3-server}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

if [ -f "$source" ]; then
    checkout="$dir/godot-cpp"
    stamp="$(sha256sum <"$source" | cut -d' ' -f1)"
    if [ "$(cat "$dir/archive.sha256" 2>/dev/null || true)" != "$stamp" ]; then
        echo "== unpacking $source" >&2
        rm -rf "$checkout" "$dir/archive.sha256" "$dir/built"
        mkdir -p "$checkout"
        tar -xzf "$source" -C "$checkout" --strip-components=1
        echo "$stamp" >"$dir/archive.sha256"
    fi
elif [ -d "$source" ]; then
    checkout="$(cd "$source" && pwd)"
    stamp="checkout $checkout $(git -C "$checkout" rev-parse HEAD 2>/dev/null || true)"
else
    echo "godot_cpp: no archive or checkout at $source" >&2
    exit 1
fi
if [ ! -f "$checkout/SConstruct" ] || [ ! -f "$checkout/godot-headers/gdnative_api_struct.gen.h" ]; then
    echo "godot_cpp: $source holds no godot-cpp with its godot-headers" >&2
    exit 1
fi

# The bindings must match the engine they are used with, so the engine
# under test describes its own classes. It may abort once the file is written.
engine="$("$godot" --version 2>/dev/null | tail -n 1 || true)"
api="$dir/api.json"
if [ "$(cat "$dir/api.engine" 2>/dev/null || true)" != "$engine" ] || [ ! -s "$api" ]; then
    echo "== generating api.json with $godot $engine" >&2
    rm -f "$api" "$dir/api.engine" "$dir/built"
    (cd "$dir" && LANG=en_US.UTF-8 timeout 120 "$godot" --gdnative-generate-json-api "$api") >/dev/null 2>&1 || true
    if ! head -c 1 "$api" 2>/dev/null | grep -q '\[' || ! grep -q '"name": "AudioStreamPlayer"' "$api"; then
        echo "godot_cpp: $godot wrote no usable api.json" >&2
        exit 1
    fi
    echo "$engine" >"$dir/api.engine"
fi

library="$checkout/bin/libgodot-cpp.linux.release.64.a"
built="$stamp $(sha256sum <"$api" | cut -d' ' -f1)"
if [ ! -f "$library" ] || [ "$(cat "$dir/built" 2>/dev/null || true)" != "$built" ]; then
    echo "== building the bindings with SCons (log: $dir/scons.log)" >&2
    if ! scons -C "$checkout" -j"$(nproc)" platform=linux generate_bindings=yes target=release bits=64 \
        custom_api_file="$api" >"$dir/scons.log" 2>&1; then
        tail -n 20 "$dir/scons.log" | cut -c1-300 >&2
        echo "godot_cpp: the SCons build failed" >&2
        exit 1
    fi
    echo "$built" >"$dir/built"
fi
echo "$checkout"
