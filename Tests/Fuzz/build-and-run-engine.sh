#!/usr/bin/env bash
# Builds the libFuzzer harness for the engine store's text formats (checksum list, update spec,
# verbose output) with clang++ and runs it for a while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-engine.sh [seconds per harness, default 90] [jobs per harness, default 1]
#   FUZZ_ONLY=EngineTextFuzz limits the run to one harness.
#
# Work files go to $FUZZ_DIR (default build-fuzz-engine/ in the repository); a crash leaves its
# input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-engine}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
common=("$root"/Tests/Fuzz/compat/FileDigestText.cpp
        "$root"/Sources/Resolver/Store/{EngineText,EngineVersion,SHA256Sums,UpdateSpec,GitHubReleaseTags}.cpp)
libs=($(pkg-config --libs icu-uc icu-i18n Qt6Core Qt6Network) -lfmt)
qt=($(pkg-config --cflags Qt6Core Qt6Network) -I/usr/include/qcoro6 -I/usr/include/qcoro6/qcoro -fPIC)

dict="$work/engine.dict"
cat > "$dict" <<'DICT'
"lock "
"lockV2 "
"yt-dlp/yt-dlp"
"2024.01.01"
"2024.01.01.1"
" .+"
"(?!"
"(a+)+$"
"  *"
"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
"\x0d\x0a"
"\xe2\x80\xa8"
"\xc2\x85"
"[debug] yt-dlp version "
"[debug] Python "
"(linux_dir)"
"/releases/tag/"
"2025.01.02.123456\""
"https://github.com/yt-dlp/yt-dlp/releases/tag/"
DICT

status=0
for name in ${FUZZ_ONLY:-EngineTextFuzz}; do
    echo "== building $name"
    "$cxx" "${flags[@]}" "${qt[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" "${libs[@]}"
    corpus="$work/corpus-$name"
    mkdir -p "$corpus"
    printf '%s\n%s\n' 'E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855  *yt-dlp_linux.zip' \
        'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 SHA2-256SUMS' > "$corpus/seed-sums"
    printf '%s\n%s\n%s\n' '# comment' 'lockV2 yt-dlp/yt-dlp 2022.08.18.36 .+ Python 3\.6' \
        'lockV2 yt-dlp/yt-dlp 2023.11.16 (?!win_x86_exe).+ Python 3\.7' > "$corpus/seed-spec"
    printf '%s\n%s\n' '[debug] yt-dlp version stable@2025.01.02 [abc] (linux_dir)' \
        '[debug] Python 3.11.2 (CPython x86_64 64bit) - Linux-6.1.0-x86_64-with-glibc2.36' > "$corpus/seed-verbose"
    printf '%s' '<link href="https://github.com/yt-dlp/yt-dlp/releases/tag/2025.01.02"/><link href="/releases/tag/2025.01.02.1"/>' > "$corpus/seed-atom"
    run_harness "$name" "$seconds" "$jobs" 4096 "$dict" || status=1
done
exit $status
