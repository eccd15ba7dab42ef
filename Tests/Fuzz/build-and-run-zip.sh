#!/usr/bin/env bash
# Builds the libFuzzer harness for the skin-archive reader with clang++ and runs it for a while.
# Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-zip.sh [seconds, default 90] [jobs, default 1]
#
# First builds SkinFuzzerSweep with the same sanitizers: it writes the seed corpus (writer output
# and each of the nine mutations of it) and reads every mutation over 1,000 seeds. Work files go
# to $FUZZ_DIR (default build-fuzz-zip/ in the repository); a crash leaves its input there as
# crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-zip}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
reader=("$root"/Sources/SkinKit/Zip/{ZipArchive,ZipError,CP437}.cpp "$root"/Sources/SkinKit/Text/SkinTextDecoding.cpp
        "$root"/Sources/Core/{FileBytes,Utf8}.cpp)
writer=("$root"/Sources/SkinKit/Zip/{ZipWriter,Deflate,CRC32,ZipBomb,SkinFuzzer}.cpp "$root"/Sources/Core/SeededRandom.cpp)
icu=($(pkg-config --libs icu-uc))
libs=(-lz -lfmt "${icu[@]}" $(pkg-config --libs Qt6Core))
qt=($(pkg-config --cflags Qt6Core) -fPIC)

dict="$work/zip.dict"
cat > "$dict" <<'DICT'
"PK\x03\x04"
"PK\x01\x02"
"PK\x05\x06"
"\xff\xff\xff\xff"
"\xff\xff"
"\x08\x00"
"\x00\x08"
"main.bmp"
"/"
"\\"
DICT

echo "== building SkinFuzzerSweep"
sweep_flags=("${flags[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=address,undefined}")
"$cxx" "${sweep_flags[@]}" "${qt[@]}" -o "$work/SkinFuzzerSweep" "$root/Tests/Fuzz/SkinFuzzerSweep.cpp" "${reader[@]}" "${writer[@]}" "${libs[@]}"
corpus="$work/corpus-ZipArchiveFuzz"
mkdir -p "$corpus"
echo "== running SkinFuzzerSweep"
"$work/SkinFuzzerSweep" "$corpus"

status=0
echo "== building ZipArchiveFuzz"
"$cxx" "${flags[@]}" -o "$work/ZipArchiveFuzz" "$root/Tests/Fuzz/ZipArchiveFuzz.cpp" "${reader[@]}" -lz -lfmt "${icu[@]}"
run_harness ZipArchiveFuzz "$seconds" "$jobs" 65536 "$dict" || status=1
exit $status
