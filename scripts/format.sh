#!/usr/bin/env bash
# Formats the C and C++ sources under Sources/, Tests/ and Benchmarks/ with the repository's
# .clang-format. With --check it changes nothing and fails on the first file that is not
# formatted, naming the lines.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
formatter="${CLANG_FORMAT:-clang-format}"
if ! command -v "$formatter" >/dev/null; then
    echo "format: $formatter not found (make setup installs clang-format)" >&2
    exit 1
fi
mode=(-i)
if [[ "${1:-}" == "--check" ]]; then
    mode=(--dry-run -Werror)
elif [[ $# -gt 0 ]]; then
    echo "usage: scripts/format.sh [--check]" >&2
    exit 2
fi
find Sources Tests Benchmarks -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) -print0 \
    | sort -z | xargs -0 -r -n 32 "$formatter" --style=file "${mode[@]}"
