#!/usr/bin/env bash
# Builds libmpv from Debian's mpv source package with our pull driver in the
# slot of its "pcm" output, into a private prefix that our binaries find by
# rpath. Debian's libmpv cannot take an audio output from outside.
#
# FFmpeg is built from Debian's source of the installed ffmpeg package (so its
# security updates still reach us), with only the demuxers, decoders and
# protocols that audio streams use, and linked statically into libmpv with its
# symbols hidden. Debian's FFmpeg opens some 160 libraries (video codecs, font
# and network stacks) that a player of audio never uses, and opening them took
# longer than starting the whole window.
#
# Usage: build-mpv.sh [repo root]. Idempotent: redone only when the driver,
# the patches in scripts/mpv-patches or scripts/ffmpeg-patches, this script
# (its build options) or the mpv version changes. Each build is kept in a
# cache outside the clone (QUILLBOX_BUILD_CACHE, default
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
ffpatches=("$root"/scripts/ffmpeg-patches/*.patch)
ffversion="$(dpkg-query -W -f='${Version}' ffmpeg 2>/dev/null || true)"
if [ -z "$ffversion" ]; then
    echo "build-mpv: the ffmpeg package is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi
ffupstream="${ffversion#*:}"

stamp="$(cat <(echo "mpv $version ffmpeg $ffversion") "$driver" "$header" "$script" "${patches[@]}" "${ffpatches[@]}" | sha256sum | cut -c1-16)"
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

# Read whole before matching: grep -q stopping early would fail the pipe.
has_source() {
    local mpv ffmpeg
    mpv="$(apt-cache showsrc mpv 2>/dev/null || true)"
    ffmpeg="$(apt-cache showsrc ffmpeg 2>/dev/null || true)"
    grep -q "^Version: ${version}-" <<<"$mpv" && grep -qxF "Version: $ffversion" <<<"$ffmpeg"
}

# deb-src entries beside the distribution's own: bookworm and its updates, and the security
# archive, where ffmpeg's fixes arrive first.
add_source_lists() {
    local main=http://deb.debian.org/debian security=http://deb.debian.org/debian-security found
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        found="$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)"
        if [ -n "$found" ]; then main="$found"; fi
        found="$(awk '/^URIs:/ && $2 ~ /security/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)"
        if [ -n "$found" ]; then security="$found"; fi
    fi
    local list
    for list in "vardle-deb-src.sources|$main|bookworm bookworm-updates" "vardle-deb-src-security.sources|$security|bookworm-security"; do
        IFS='|' read -r name uri suites <<<"$list"
        if [ ! -e "/etc/apt/sources.list.d/$name" ]; then
            echo "build-mpv: adding deb-src entries for $suites (/etc/apt/sources.list.d/$name)"
            printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
                "$uri" "$suites" | "${sudo_cmd[@]}" tee "/etc/apt/sources.list.d/$name" >/dev/null
        fi
    done
}

fetch_source() {
    local dl="$work/dl"
    if ls "$dl"/mpv_"$version"-*.dsc "$dl"/ffmpeg_"$ffupstream".dsc >/dev/null 2>&1; then
        return
    fi
    if ! has_source; then
        add_source_lists
        "${sudo_cmd[@]}" apt-get update -qq
        if ! has_source; then
            echo "build-mpv: no source package of mpv $version or ffmpeg $ffversion available" >&2
            exit 1
        fi
    fi
    rm -rf "$dl.tmp"
    mkdir -p "$dl.tmp"
    (cd "$dl.tmp" && apt-get source --download-only -qq -o APT::Sandbox::User=root \
        "mpv=$(apt-cache showsrc mpv | awk -v v="$version-" '/^Version:/ && index($2, v) == 1 {print $2; exit}')" \
        "ffmpeg=$ffversion") \
        >"$work/fetch.log" 2>&1 || { cat "$work/fetch.log" >&2; exit 1; }
    rm -rf "$dl"
    mv "$dl.tmp" "$dl"
}

echo "build-mpv: building libmpv $version and FFmpeg $ffupstream with the vardle pull driver (stamp $stamp)"
fetch_source

# FFmpeg first: static, position independent, only what streams of audio need. The
# filters are the ones libmpv's audio chain and its filter bridge ask for.
ffsrc="$work/ffmpeg-src"
ffbuild="$work/ffmpeg-build"
ffprefix="$work/ffmpeg-prefix"
ffoptions=(--prefix="$ffprefix" --libdir="$ffprefix/lib" --disable-shared --enable-static --enable-pic
    --disable-programs --disable-doc --disable-debug --disable-everything --disable-autodetect
    --disable-avdevice --disable-postproc --enable-openssl --enable-zlib
    --enable-decoder=aac,aac_fixed,aac_latm,mp3,mp3float,mp2,mp2float,mp1,mp1float,opus,vorbis,flac,alac,ac3,eac3,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s32le,pcm_f32le,pcm_u8,pcm_alaw,pcm_mulaw
    --enable-demuxer=aac,mp3,ogg,matroska,mov,hls,mpegts,flac,wav,ac3,eac3,loas
    --enable-parser=aac,aac_latm,mpegaudio,opus,vorbis,flac,ac3
    --enable-protocol=file,http,https,tcp,tls,crypto,hls,data,httpproxy,pipe
    --enable-filter=abuffer,abuffersink,aformat,anull,aresample,buffer,buffersink,format,null)
# As for libmpv below, the patches go onto a fresh unpack.
ffsource="$ffversion $(cat "${ffpatches[@]}" | sha256sum | cut -c1-16)"
if [ ! -f "$ffsrc/VERSION" ] || [ "$(cat "$ffsrc/.vardle-version" 2>/dev/null)" != "$ffsource" ]; then
    rm -rf "$ffsrc" "$ffbuild" "$ffprefix"
    dpkg-source -x "$work/dl/ffmpeg_$ffupstream.dsc" "$ffsrc" >"$work/ffmpeg-unpack.log" 2>&1 \
        || { cat "$work/ffmpeg-unpack.log" >&2; exit 1; }
    for patch in "${ffpatches[@]}"; do
        patch -d "$ffsrc" -p1 --quiet <"$patch" || { echo "build-mpv: $patch does not apply" >&2; exit 1; }
    done
    echo "$ffsource" >"$ffsrc/.vardle-version"
fi
if [ ! -f "$ffprefix/lib/pkgconfig/libavcodec.pc" ] || [ "$(cat "$ffprefix/.options" 2>/dev/null)" != "${ffoptions[*]}" ]; then
    rm -rf "$ffbuild" "$ffprefix"
    mkdir -p "$ffbuild"
    (cd "$ffbuild" && "$ffsrc/configure" "${ffoptions[@]}") >"$work/ffmpeg-configure.log" 2>&1 \
        || { tail -n 40 "$work/ffmpeg-configure.log" >&2; exit 1; }
    make -C "$ffbuild" -j "${JOBS:-$(nproc)}" >"$work/ffmpeg-build.log" 2>&1 \
        || { grep -B2 -A8 -m5 'error' "$work/ffmpeg-build.log" >&2 || tail -n 40 "$work/ffmpeg-build.log" >&2; exit 1; }
    make -C "$ffbuild" install >"$work/ffmpeg-install.log" 2>&1 || { tail -n 20 "$work/ffmpeg-install.log" >&2; exit 1; }
    echo "${ffoptions[*]}" >"$ffprefix/.options"
fi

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
# FFmpeg's symbols stay inside: a system FFmpeg loaded later (by Chromaprint)
# must not bind to ours, nor ours to it.
options=(--prefix="$prefix" --libdir=lib --buildtype=release
    -Dlibmpv=true -Dcplayer=false -Dauto_features=disabled -Dgl=disabled
    -Dstdatomic=enabled -Dbuild-date=false -Dc_link_args=-Wl,--exclude-libs,ALL)
if [ ! -f "$work/meson/build.ninja" ] || [ "$(cat "$work/meson/.options" 2>/dev/null)" != "${options[*]} $ffversion" ]; then
    rm -rf "$work/meson"
    PKG_CONFIG_PATH="$ffprefix/lib/pkgconfig" meson setup "$work/meson" "$src" "${options[@]}" >"$work/configure.log" 2>&1 \
        || { tail -n 40 "$work/configure.log" >&2; exit 1; }
    echo "${options[*]} $ffversion" >"$work/meson/.options"
fi
ninja -C "$work/meson" ${JOBS:+-j "$JOBS"} >"$work/build.log" 2>&1 || { grep -B2 -A8 -m5 'error' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2; exit 1; }

# A pkg-config that found the system's FFmpeg instead would bring its libraries back.
if readelf -d "$work/meson/libmpv.so.2.0.0" | grep -qE 'NEEDED.*lib(av|sw)'; then
    echo "build-mpv: libmpv links a shared FFmpeg; expected ours, linked in" >&2
    exit 1
fi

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
