#!/usr/bin/env bash
# Sets up the machine, builds the launcher and runs every test: the full
# suite in an optimised build, the tests that need no display again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded ones under
# ThreadSanitizer, a short run of every fuzz target, and then the Windows
# build, cross-compiled with mingw-w64, with its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=$(nproc)
status=0
summary=$(mktemp)
unittests=$(mktemp)
trap 'rm -f "$summary" "$unittests"' EXIT

# Runs ctest in a build folder, keeping its closing line for the summary.
run_ctest() {  # run_ctest DIR [ctest options...]
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure "$@") | tee -a "$summary"
  return "${PIPESTATUS[0]}"
}

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_ctest build/release -j "$(( jobs > 4 ? 4 : jobs ))" || status=1

build build/asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 run_ctest build/asan -j "$jobs" -LE 'display|nosan' || status=1

build build/tsan -DCMAKE_BUILD_TYPE=Debug -DKX_TSAN=ON -DKX_BUILD_BENCH=OFF
run_ctest build/tsan -j "$jobs" -L tsan || status=1

fuzz_failed=0
if [ -x tools/fuzz.sh ]; then
  bash tools/fuzz.sh --seconds 8 2>&1 | tee -a "$summary" || { status=1; fuzz_failed=1; }
fi

# The Windows build: the cross-built libraries' smoke test, the launcher's
# libraries and programs with their tests, the launcher end to end and the
# setup program, all under Wine in fresh prefixes. The last two are Python
# suites; their closing lines are kept apart, since a failed ctest case
# prints lines of the same form.
KX_JOBS=$jobs bash tools/windows/test-smoke.sh 2>&1 | tee -a "$summary" || status=1
KX_JOBS=$jobs bash tools/windows/test-unit.sh 2>&1 | tee -a "$summary" || status=1
KX_JOBS=$jobs bash tools/windows/test-e2e.sh 2>&1 | tee -a "$unittests" || status=1
KX_JOBS=$jobs bash tools/windows/test-setup.sh 2>&1 | tee -a "$unittests" || status=1

# One closing line for all the test runs together; each fuzz target that
# finished its run counts as a passed test.
awk -v fuzz_failed="$fuzz_failed" -v unittests="$unittests" '
  FILENAME != unittests && /tests passed, [0-9]+ tests? failed out of [0-9]+/ {
    failed += $(NF - 5); total += $NF
  }
  FILENAME != unittests && /^Done [0-9]+ runs in/ { fuzzed += 1 }
  FILENAME == unittests && /^Ran [0-9]+ tests? in/ { total += $2 }
  FILENAME == unittests && /^FAILED \(/ {
    for (i = 2; i <= NF; ++i) if (match($i, /^\(?(failures|errors)=[0-9]+/)) {
      text = $i; gsub(/[^0-9]/, "", text); failed += text
    }
  }
  END { printf "tests: %d passed, %d failed\n", total - failed + fuzzed, failed + fuzz_failed }
' "$summary" "$unittests"
exit $status
