#!/usr/bin/env bash
# Installs what Vorn builds and tests with on Debian 12, and fetches the
# Pure Data 0.53.1 sources that libpd is built from. Safe to run again:
# it does nothing when everything is in place.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pd_dir="${VORN_PD_SOURCE_DIR:-$here/deps/puredata}"
pd_version="0.53.1"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

packages=(build-essential cmake pkg-config dpkg-dev ca-certificates
    libgtest-dev libgmock-dev
    librtaudio-dev libjack-jackd2-dev jackd2 libsndfile1-dev
    libmysofa-dev
    puredata-gui tk xvfb xauth
    scons godot3-server
    clang libclang-rt-14-dev llvm)

missing_packages() {
    local p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

add_source_entries() {
    # apt-get source needs deb-src lines; add them for the suites already in use.
    if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ || grep -qs '^deb-src' /etc/apt/sources.list; then
        return
    fi
    echo "== adding deb-src entries"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        $sudo sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $sudo tee /etc/apt/sources.list.d/vorn-src.list >/dev/null
    fi
}

install_packages() {
    echo "== installing packages"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    # Without --no-install-recommends RtAudio's package drags in Qt.
    $sudo apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
}

fetch_pd_sources() {
    echo "== fetching the Pure Data sources into $pd_dir"
    local tmp
    tmp="$(mktemp -d)"
    (cd "$tmp" && apt-get source -qq --download-only puredata >/dev/null)
    # Upstream's sources as released, without Debian's packaging patches.
    (cd "$tmp" && dpkg-source -x --skip-patches ./puredata_*.dsc src >/dev/null)
    mkdir -p "$(dirname "$pd_dir")"
    rm -rf "$pd_dir"
    mv "$tmp/src" "$pd_dir"
    rm -rf "$tmp"
}

if [ -n "$(missing_packages)" ] || [ ! -f "$pd_dir/src/m_pd.h" ]; then
    add_source_entries
    install_packages
fi
[ -f "$pd_dir/src/m_pd.h" ] || fetch_pd_sources

found="$(sed -n 's/^#define PD_\(MAJOR\|MINOR\|BUGFIX\)_VERSION \([0-9]*\).*/\2/p' "$pd_dir/src/m_pd.h" | paste -sd.)"
if [ "$found" != "$pd_version" ]; then
    echo "The Pure Data sources in $pd_dir are version $found, not $pd_version" >&2
    exit 1
fi
echo "== ready: packages installed, Pure Data $found sources in $pd_dir"
