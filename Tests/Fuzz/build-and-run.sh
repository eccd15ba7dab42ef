#!/usr/bin/env bash
# Builds the libFuzzer harnesses for the canonicaliser and the radio URL policy with clang++ and
# runs each for a while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run.sh [seconds per harness, default 90] [jobs per harness, default 1]
#
# With FUZZ_COVERAGE=1 the corpora are replayed afterwards through coverage builds and a line
# coverage report of the fuzzed sources is printed (llvm-cov-14).
#
# Work files go to $FUZZ_DIR (default build-fuzz/ in the repository). A crash leaves its input
# there as crash-<hash>; rerun a harness on that file to reproduce it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
common=("$root"/Sources/Core/URLSplitter.cpp "$root"/Sources/Core/Numbers.cpp "$root"/Sources/Core/Graphemes.cpp
        "$root"/Sources/Catalog/{SourceKind,StreamKind,Identifiers,CanonicalError,PastedRef,Canonicaliser,RadioURL,IPAddress,LinkText,Patterns}.cpp)

icu="$(pkg-config --libs icu-uc icu-i18n)"

status=0
for name in CanonicaliserFuzz RadioURLFuzz; do
    echo "== building $name"
    "$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" $icu
    corpus="$work/corpus-$name"
    mkdir -p "$corpus"
    i=0
    while IFS= read -r line; do
        printf '%s' "$line" > "$corpus/seed-$i"
        i=$((i + 1))
    done < "$root/Tests/Fuzz/seeds.txt"
    run_harness "$name" "$seconds" "$jobs" 4096 "$root/Tests/Fuzz/links.dict" || status=1
done

if [ "${FUZZ_COVERAGE:-0}" = 1 ]; then
    cov=(-std=c++2b -g -O0 -fsanitize=fuzzer -fprofile-instr-generate -fcoverage-mapping
         -I"$root/Tests/Fuzz/compat" -I"$root/Sources")
    profiles=()
    objects=()
    for name in CanonicaliserFuzz RadioURLFuzz; do
        "$cxx" "${cov[@]}" -o "$work/$name-cov" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" $icu
        (cd "$work" && LLVM_PROFILE_FILE="$work/$name.profraw" "./$name-cov" -runs=0 "$work/corpus-$name" >/dev/null 2>&1)
        profiles+=("$work/$name.profraw")
        objects+=(-object "$work/$name-cov")
    done
    llvm-profdata-14 merge -o "$work/fuzz.profdata" "${profiles[@]}"
    llvm-cov-14 report -instr-profile="$work/fuzz.profdata" "${objects[@]:1}" "${common[@]}"
fi
exit $status
