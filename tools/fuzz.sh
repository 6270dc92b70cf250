#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then runs each one on its seed
# corpus for a while. Fails when a target does not build or finds a crash.
#
#   tools/fuzz.sh [--seconds N] [--only NAME] [--keep-corpus]
#
# --seconds N     how long each target runs (default 60)
# --only NAME     run just this target (e.g. ini_fuzzer)
# --keep-corpus   grow the work corpus in build/fuzz/corpus/NAME across runs
#                 (it always starts from fuzz/corpus/NAME; nothing is written
#                 into the committed seeds)
#
# A crash input is left in build/fuzz/crashes/NAME/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
only=""
keep=0
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --keep-corpus) keep=1; shift ;;
    *) echo "usage: $0 [--seconds N] [--only NAME] [--keep-corpus]" >&2; exit 2 ;;
  esac
done

targets=(ini_fuzzer text_fuzzer version_fuzzer png_fuzzer navigation_fuzzer url_fuzzer)
if [ -n "$only" ]; then targets=("$only"); fi

out=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_FUZZ=ON -DKX_SANITIZE=ON \
  -DKX_BUILD_TESTS=OFF -DKX_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$out" -j 4 --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in "${targets[@]}"; do
  work="$out/corpus/$target"
  crashes="$out/crashes/$target"
  [ "$keep" = 1 ] || rm -rf "$work"
  mkdir -p "$work" "$crashes"
  log="$out/$target.log"
  echo "== $target: ${seconds}s"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
        -artifact_prefix="$crashes/" -print_final_stats=1)
  if "$out/fuzz/$target" "${args[@]}" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    grep -h -E '^(Done [0-9]+ runs|stat::number_of_executed_units)' "$log" || true
  else
    echo "!! $target failed; see $log and $crashes" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit $status
