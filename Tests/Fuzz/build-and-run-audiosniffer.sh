#!/usr/bin/env bash
# Builds the libFuzzer harness of the audio sniffer with clang++ and runs it for a while. Not part of
# the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-audiosniffer.sh [seconds, default 90] [jobs, default 1]
#
# Seeds are the audio fixtures behind a header that asks for a 16384-byte window, minimum 3 and no
# interval. Work files go to $FUZZ_DIR (default build-fuzz-audiosniffer/ in the repository); a crash
# leaves its input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-audiosniffer}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
name=AudioSnifferFuzz
echo "== building $name"
"$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "$root/Sources/Catalog/Curation/AudioSniffer.cpp"

corpus="$work/corpus-$name"
mkdir -p "$corpus"
for f in "$root"/Tests/Fixtures/Audio/*; do
    # mode 0, window 4096 × 4 (two bytes), minimum 3, interval 0 (two bytes)
    { printf '\x00\x00\x10\x03\x00\x00'; head -c 16384 "$f"; } > "$corpus/seed-$(basename "$f")"
    # mode 2, interval 8192 (eight bytes): a capture with ICY blocks
    { printf '\x02\x00\x10\x03\x00\x20\x00\x00\x00\x00\x00\x00'; head -c 16384 "$f"; } > "$corpus/seed-icy-$(basename "$f")"
done

dict="$work/audio.dict"
cat > "$dict" <<'DICT'
"\xff\xfb\x90"
"\xff\xfb\x92"
"\xff\xf3\x80"
"\xff\xf1\x50\x80"
"OggS\x00"
"ID3\x03\x00"
"StreamTitle='"
DICT
run_harness "$name" "$seconds" "$jobs" 65536 "$dict"
