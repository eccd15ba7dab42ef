#!/usr/bin/env bash
# Builds libmpv from Debian's mpv source package with our pull driver in the
# slot of its "pcm" output, into a private prefix that our binaries find by
# rpath. Debian's libmpv cannot take an audio output from outside.
#
# Usage: build-mpv.sh [repo root]. Idempotent: redone only when the driver,
# the patches in scripts/mpv-patches, this script (its build options) or the
# mpv version changes. Each build is kept
# in a cache outside the clone (QUILLBOX_BUILD_CACHE, default
# ~/.cache/quillbox-build), keyed by that stamp, so a fresh clone copies it.
set -euo pipefail

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
root="$(cd "$root" && pwd)"
version=0.35.1
work="$root/build/mpv-work"
prefix="$root/build/mpv-prefix"
driver="$root/Sources/VardleAO/vardle_ao.c"
header="$root/Sources/VardleAO/vardle_ao.h"
script="$root/scripts/build-mpv.sh"
patches=("$root"/scripts/mpv-patches/*.patch)

stamp="$(cat <(echo "mpv $version") "$driver" "$header" "$script" "${patches[@]}" | sha256sum | cut -c1-16)"
cache="${QUILLBOX_BUILD_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillbox-build}"
cached="$cache/mpv-$stamp"
is_built() {
    [ -f "$1/.stamp" ] && [ "$(cat "$1/.stamp")" = "$stamp" ] && [ -e "$1/lib/libmpv.so" ]
}
is_current() {
    is_built "$prefix"
}
# Staged, then swapped in, so binaries running meanwhile never see half a prefix.
swap_in() {
    rm -rf "$prefix.old"
    if [ -e "$prefix" ]; then mv "$prefix" "$prefix.old"; fi
    mv "$1" "$prefix"
    rm -rf "$prefix.old"
}
if is_current; then
    exit 0
fi

mkdir -p "$work"
# Several builds may call setup at once: one builds, the others wait and reuse it.
exec 9>"$work/.lock"
flock 9
if is_current; then
    exit 0
fi
if is_built "$cached"; then
    rm -rf "$work/copy"
    cp -a "$cached" "$work/copy"
    swap_in "$work/copy"
    echo "build-mpv: libmpv $version reused from $cached"
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

has_source() {
    apt-cache showsrc mpv 2>/dev/null | grep -q "^Version: ${version}-"
}

fetch_source() {
    local dl="$work/dl"
    if ls "$dl"/mpv_"$version"-*.dsc >/dev/null 2>&1; then
        return
    fi
    if ! has_source; then
        local list=/etc/apt/sources.list.d/vardle-deb-src.sources
        if [ ! -e "$list" ]; then
            local uri=http://deb.debian.org/debian
            if [ -f /etc/apt/sources.list.d/debian.sources ]; then
                found="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)"
                if [ -n "$found" ]; then uri="$found"; fi
            fi
            echo "build-mpv: adding a deb-src entry for bookworm ($list)"
            printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
                "$uri" | "${sudo_cmd[@]}" tee "$list" >/dev/null
        fi
        "${sudo_cmd[@]}" apt-get update -qq
        if ! has_source; then
            echo "build-mpv: no mpv $version source package available" >&2
            exit 1
        fi
    fi
    rm -rf "$dl.tmp"
    mkdir -p "$dl.tmp"
    (cd "$dl.tmp" && apt-get source --download-only -qq -o APT::Sandbox::User=root "mpv=$(apt-cache showsrc mpv | awk -v v="$version-" '/^Version:/ && index($2, v) == 1 {print $2; exit}')") \
        >"$work/fetch.log" 2>&1 || { cat "$work/fetch.log" >&2; exit 1; }
    rm -rf "$dl"
    mv "$dl.tmp" "$dl"
}

echo "build-mpv: building libmpv $version with the vardle pull driver (stamp $stamp)"
fetch_source

src="$work/src"
# The patches go onto a fresh unpack, so a changed or dropped patch never stays behind.
patched="$(cat "${patches[@]}" | sha256sum | cut -c1-16)"
if [ ! -f "$src/VERSION" ] || [ "$(cat "$src/VERSION")" != "$version" ] \
    || [ "$(cat "$src/.vardle-patches" 2>/dev/null)" != "$patched" ]; then
    rm -rf "$src" "$work/meson"
    dpkg-source -x "$(ls "$work"/dl/mpv_"$version"-*.dsc | head -n1)" "$src" >"$work/unpack.log" 2>&1 \
        || { cat "$work/unpack.log" >&2; exit 1; }
    if [ "$(cat "$src/VERSION")" != "$version" ]; then
        echo "build-mpv: unpacked source is mpv $(cat "$src/VERSION"), expected $version" >&2
        exit 1
    fi
    for patch in "${patches[@]}"; do
        patch -d "$src" -p1 --quiet <"$patch" || { echo "build-mpv: $patch does not apply" >&2; exit 1; }
    done
    echo "$patched" >"$src/.vardle-patches"
fi

cp "$driver" "$src/audio/out/ao_pcm.c"
cp "$header" "$src/audio/out/vardle_ao.h"

# Minimal: libmpv only, no player, no video output, no optional feature except
# C11 atomics (without them mpv emulates atomics behind one global mutex).
options=(--prefix="$prefix" --libdir=lib --buildtype=release
    -Dlibmpv=true -Dcplayer=false -Dauto_features=disabled -Dgl=disabled
    -Dstdatomic=enabled -Dbuild-date=false)
if [ ! -f "$work/meson/build.ninja" ] || [ "$(cat "$work/meson/.options" 2>/dev/null)" != "${options[*]}" ]; then
    rm -rf "$work/meson"
    meson setup "$work/meson" "$src" "${options[@]}" >"$work/configure.log" 2>&1 \
        || { tail -n 40 "$work/configure.log" >&2; exit 1; }
    echo "${options[*]}" >"$work/meson/.options"
fi
ninja -C "$work/meson" ${JOBS:+-j "$JOBS"} >"$work/build.log" 2>&1 || { grep -B2 -A8 -m5 'error' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2; exit 1; }

stage="$work/stage"
rm -rf "$stage"
DESTDIR="$stage" meson install -C "$work/meson" --no-rebuild >"$work/install.log" 2>&1 \
    || { tail -n 20 "$work/install.log" >&2; exit 1; }
echo "$stamp" >"$stage$prefix/.stamp"
# The cache copy is best effort: a read-only or full cache only costs the next clone a build.
if mkdir -p "$cache" 2>/dev/null && cp -a "$stage$prefix" "$cached.tmp.$$" 2>/dev/null; then
    if ! is_built "$cached"; then rm -rf "$cached"; fi
    mv -T "$cached.tmp.$$" "$cached" 2>/dev/null || true
fi
rm -rf "$cached.tmp.$$"
swap_in "$stage$prefix"
rm -rf "$stage"
echo "build-mpv: libmpv installed in $prefix"
