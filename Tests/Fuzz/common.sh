# Shared by the fuzz scripts: compiler flags and one harness run. Source it after setting
# `work` (the work folder) and `root` (the repository).
cxx="${CXX_FUZZ:-clang++-14}"
# -I compat first: see compat/expected for why clang 14 needs it with libstdc++ 12.
flags=(-std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -Wall -Wextra -Werror
       -I"$root/Tests/Fuzz/compat" -I"$root/Sources")

# run_harness <name> <seconds> <jobs> <max_len> <dict>: runs the built harness on its corpus;
# returns 1 when it found a crash.
run_harness() {
    local name="$1" seconds="$2" jobs="$3" maxlen="$4" dict="$5"
    local extra=()
    if [ "$jobs" -gt 1 ]; then extra=(-fork="$jobs"); fi
    echo "== running $name for ${seconds}s"
    (cd "$work" && "./$name" -max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -dict="$dict" \
        "${extra[@]}" "$work/corpus-$name" 2>&1 | tee "$work/$name.log" | grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|ERROR|SUMMARY|crash-" || true)
    if grep -q "ERROR: libFuzzer\|SUMMARY: .*Sanitizer\|==ERROR" "$work/$name.log"; then
        echo "!! $name found a crash, see $work/$name.log"
        return 1
    fi
}
