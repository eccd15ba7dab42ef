#!/usr/bin/env bash
# Builds the libFuzzer harness for "resolver.json" and the resolver status record with clang++ and
# runs it for a while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-resolverstate.sh [seconds, default 90] [jobs, default 1]
#
# Work files go to $FUZZ_DIR (default build-fuzz-resolverstate/ in the repository); a crash leaves
# its input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-resolverstate}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
common=("$root"/Sources/Core/{URLSplitter,Numbers,Graphemes,Json,Utf8,TimeSource,FileBytes,AtomicFile}.cpp
        "$root"/Sources/Catalog/{SourceKind,StreamKind,Identifiers,CanonicalError,PastedRef,Canonicaliser,RadioURL,IPAddress,LinkText,Patterns}.cpp
        "$root"/Sources/Resolver/Resolution/{ResolverState,ResolverStatus,TierAdaptation,TokenBucket}.cpp)
libs=($(pkg-config --libs icu-uc icu-i18n) -lfmt)

dict="$work/resolverstate.dict"
cat > "$dict" <<'DICT'
"\"version\""
"\"tier\""
"\"rescuedFailures\""
"\"preferTier2Until\""
"\"youtubeBlockedUntil\""
"\"bucket\""
"\"tokens\""
"\"anchor\""
"\"youtubeTokens\""
"\"readyIDs\""
"\"cachedIDs\""
"\"openSources\""
"\"engineReady\""
"\"quickJS\""
"\"yt:jfKfPfyJRdk\""
"\"youtube\""
"9223372036854775807"
"4e9"
"1800000000.5"
DICT

name=ResolverStateFuzz
echo "== building $name"
"$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" "${libs[@]}"
corpus="$work/corpus-$name"
mkdir -p "$corpus"
printf '%s' '{"version":1,"tier":{"rescuedFailures":1,"preferTier2Until":1800086400.25},"youtubeBlockedUntil":1800021600.5,"bucket":{"tokens":2,"anchor":1799999990.125}}' > "$corpus/seed-state"
printf '%s' '{"youtubeTokens":2,"readyIDs":["yt:jfKfPfyJRdk"],"cachedIDs":["yt:jfKfPfyJRdk","sc:a/b"],"openSources":["youtube"],"preferTier2Until":1800086400,"engineReady":true,"quickJS":false}' > "$corpus/seed-status"
run_harness "$name" "$seconds" "$jobs" 4096 "$dict"
