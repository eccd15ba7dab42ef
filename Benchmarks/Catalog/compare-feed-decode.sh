#!/usr/bin/env bash
# Feed decode against Python's json.loads on the same bytes, in one run: times from the Google
# Benchmark program and from Python, then peak resident memory of one decode (FeedDecodePeak) and
# of one json.loads, each beside a process that only reads the file.
#
#   Benchmarks/Catalog/compare-feed-decode.sh [build folder, default build]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== Google Benchmark (minimum of 5 repetitions)"
VARDLE_BENCH_FEED_OUT="$work/feed" "$build/Benchmarks/Catalog/CatalogBenchmarks" \
    --benchmark_repetitions=5 --benchmark_min_time=0.2 2>/dev/null |
    awk '/^BM_[A-Za-z]+\/[0-9]+ / { k = $1; if (!(k in m) || $4 < m[k]) m[k] = $4 }
         END { for (k in m) printf "%-28s %8.1f ms CPU\n", k, m[k] }' | sort

echo "== Python json.loads (minimum of 5 runs)"
for size in 2 20; do
    python3 - "$work/feed-${size}MiB.json" <<'PY'
import json, sys, time
data = open(sys.argv[1], "rb").read()
runs = []
for _ in range(5):
    start = time.process_time()
    json.loads(data)
    runs.append(time.process_time() - start)
print("%-28s %8.1f ms CPU" % ("json.loads/%dMiB" % round(len(data) / 2**20), min(runs) * 1000))
PY
done

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ { print $6 }'; }
echo "== Peak resident memory (KiB): whole process / minus the process that only reads"
for size in 2 20; do
    feed="$work/feed-${size}MiB.json"
    bytes=$(stat -c %s "$feed")
    read_only=$(peak "$build/Benchmarks/Catalog/FeedDecodePeak" "$feed" --read)
    parse=$(peak "$build/Benchmarks/Catalog/FeedDecodePeak" "$feed" --parse)
    decode=$(peak "$build/Benchmarks/Catalog/FeedDecodePeak" "$feed")
    py_read=$(peak python3 -c 'import sys; b = open(sys.argv[1], "rb").read()' "$feed")
    py_loads=$(peak python3 -c 'import json, sys; b = open(sys.argv[1], "rb").read(); json.loads(b)' "$feed")
    ratio() { awk -v a="$1" -v b="$2" -v n="$bytes" 'BEGIN { printf "%d / %d (%.1fx the file)", a, a - b, (a - b) * 1024 / n }'; }
    echo "${size} MiB ($bytes bytes):"
    echo "  JSONValue::parse     $(ratio "$parse" "$read_only")"
    echo "  FeedDecoder::decode  $(ratio "$decode" "$read_only")"
    echo "  Python json.loads    $(ratio "$py_loads" "$py_read")"
done
