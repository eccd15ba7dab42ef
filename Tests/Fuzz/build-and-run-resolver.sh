#!/usr/bin/env bash
# Builds the libFuzzer harness for the engine's JSON document and mix tracklists with clang++ and
# runs it for a while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-resolver.sh [seconds per harness, default 90] [jobs per harness, default 1]
#
# Work files go to $FUZZ_DIR (default build-fuzz-resolver/ in the repository); a crash leaves its
# input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-resolver}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
common=("$root"/Sources/Core/{URLSplitter,Numbers,Graphemes,Json,Utf8,TimeSource}.cpp
        "$root"/Sources/Catalog/SourceKind.cpp
        "$root"/Sources/Resolver/Resolution/{MixTrack,Tracklist,ResolvedStream}.cpp)
libs=($(pkg-config --libs icu-uc icu-i18n) -lfmt)

dict="$work/resolver.dict"
cat > "$dict" <<'DICT'
"\"url\""
"\"requested_formats\""
"\"acodec\""
"\"none\""
"\"http_headers\""
"\"User-Agent\""
"\"downloader_options\""
"\"http_chunk_size\""
"\"available_at\""
"\"chapters\""
"\"start_time\""
"\"title\""
"\"description\""
"\"expire\""
"expire="
"/expire/"
"https://"
"0:00 "
"1:02:03"
"[12:34]"
" - "
"\xe2\x80\x93"
"\xe2\x80\xa8"
"\xc2\x85"
"\x0d\x0a"
"1735689600"
DICT

name=ResolvedStreamFuzz
echo "== building $name"
"$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" "${libs[@]}"
corpus="$work/corpus-$name"
mkdir -p "$corpus"
printf '%s' '{"title":"Mix","duration":3600,"requested_formats":[{"url":"https://v/x","acodec":"none"},{"url":"https://r.googlevideo.com/videoplayback?expire=1735689600","acodec":"opus","http_headers":{"User-Agent":"UA"},"downloader_options":{"http_chunk_size":10485760}}],"description":"01. 0:00 A - B\n[12:34] C\nD - E (1:02:03)"}' > "$corpus/seed-formats"
printf '%s' '{"url":"https://a/b.m3u8","protocol":"m3u8_native","chapters":[{"start_time":0,"title":"Intro"},{"start_time":60,"title":"Chapter 2"}],"live_status":"is_live"}' > "$corpus/seed-chapters"
run_harness "$name" "$seconds" "$jobs" 8192 "$dict"
