#!/usr/bin/env bash
# Builds the libFuzzer harness for the song lookup answer with clang++ and runs it for a while.
# Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-songs.sh [seconds, default 180] [jobs, default 1]
#
# Work files go to $FUZZ_DIR (default build-fuzz-songs/ in the repository); a crash leaves its
# input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-180}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-songs}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
sources=("$root"/Sources/Shell/SongID/SongLookupAnswer.cpp "$root"/Sources/Core/{Json,Numbers,Utf8}.cpp)
libs=($(pkg-config --libs icu-uc) -lfmt)

dict="$work/songs.dict"
cat > "$dict" <<'DICT'
"\"status\""
"\"ok\""
"\"error\""
"\"code\""
"\"results\""
"\"recordings\""
"\"title\""
"\"artists\""
"\"name\""
"\"score\""
"\"id\""
"null"
"1e309"
"-0"
"4"
"4.0"
DICT

name=SongLookupFuzz
echo "== building $name"
"$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${sources[@]}" "${libs[@]}"
corpus="$work/corpus-$name"
mkdir -p "$corpus"
printf '\x00{"status":"ok","results":[{"id":"a","score":0.9,"recordings":[{"title":"T","artists":[{"name":"A"},{"name":"B"}]}]},{"score":1,"recordings":[{}]}]}' > "$corpus/seed-match"
printf '\x00{"status":"ok","results":[]}' > "$corpus/seed-empty"
printf '\x03{"status":"error","error":{"code":4,"message":"invalid API key"}}' > "$corpus/seed-key"
printf '\x00{"status":7,"error":{"code":"4"},"results":{"recordings":1}}' > "$corpus/seed-types"
run_harness "$name" "$seconds" "$jobs" 4096 "$dict"
