#!/usr/bin/env bash
# The order-preserving JSON value against Python's json module on the same bytes: CPU times of
# parse / json.loads, compact / json.dumps(separators=(", ", ": "), ensure_ascii=False) and
# pretty(0) / json.dumps(indent=2, ensure_ascii=False), minimum of 5 runs each, then peak resident
# memory of one parse of the feed beside a process that only reads it. Then the refresh state file:
# RefreshState decode plus encoded against json.loads plus json.dumps(indent=2, sort_keys=True,
# ensure_ascii=False) of the same file.
#
#   Benchmarks/Curation/compare-json.sh [build folder, default build]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== Google Benchmark (minimum of 5 repetitions)"
VARDLE_BENCH_JSON_OUT="$work/in" "$build/Benchmarks/Curation/CurationBenchmarks" \
    --benchmark_filter='BM_(Parse|Compact|Pretty)(Catalogue|Feed)|BM_StateFileRoundTrip' \
    --benchmark_repetitions=5 --benchmark_min_time=0.2 2>/dev/null |
    awk '/^BM_[A-Za-z]+ / { k = $1; if (!(k in m) || $4 < m[k]) m[k] = $4 }
         END { for (k in m) printf "%-28s %8.2f ms CPU\n", k, m[k] }' | sort

echo "== Python json (minimum of 5 runs)"
python3 - "$work/in-genres" "$work/in-feed.json" "$work/in-state.json" <<'PY'
import glob, json, sys, time
catalogue = [open(p, "rb").read() for p in sorted(glob.glob(sys.argv[1] + "/*.json"))]
feed = [open(sys.argv[2], "rb").read()]
def best(fn):
    runs = []
    for _ in range(5):
        start = time.process_time()
        fn()
        runs.append(time.process_time() - start)
    return min(runs) * 1000
for name, inputs in (("Catalogue", catalogue), ("Feed", feed)):
    values = [json.loads(b) for b in inputs]
    print("%-28s %8.2f ms CPU" % ("json.loads/" + name, best(lambda: [json.loads(b) for b in inputs])))
    print("%-28s %8.2f ms CPU" % ("json.dumps/" + name,
          best(lambda: [json.dumps(v, separators=(", ", ": "), ensure_ascii=False) for v in values])))
    print("%-28s %8.2f ms CPU" % ("json.dumps(indent=2)/" + name,
          best(lambda: [json.dumps(v, indent=2, ensure_ascii=False) for v in values])))
state = open(sys.argv[3], "rb").read()
print("%-28s %8.2f ms CPU" % ("json.loads+dumps/State",
      best(lambda: json.dumps(json.loads(state), indent=2, sort_keys=True, ensure_ascii=False))))
PY

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident/ { print $6 }'; }
feed="$work/in-feed.json"
bytes=$(stat -c %s "$feed")
read_only=$(peak "$build/Benchmarks/Curation/OrderedJSONPeak" "$feed" --read)
parse=$(peak "$build/Benchmarks/Curation/OrderedJSONPeak" "$feed")
py_read=$(peak python3 -c 'import sys; b = open(sys.argv[1], "rb").read()' "$feed")
py_loads=$(peak python3 -c 'import json, sys; b = open(sys.argv[1], "rb").read(); json.loads(b)' "$feed")
ratio() { awk -v a="$1" -v b="$2" -v n="$bytes" 'BEGIN { printf "%d / %d (%.1fx the file)", a, a - b, (a - b) * 1024 / n }'; }
echo "== Peak resident memory of one parse of the feed ($bytes bytes), KiB: whole process / minus the read"
echo "  OrderedJSON::parse   $(ratio "$parse" "$read_only")"
echo "  Python json.loads    $(ratio "$py_loads" "$py_read")"
