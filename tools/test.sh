#!/usr/bin/env bash
# Sets up the machine, builds the launcher and runs every test: the full
# suite in an optimised build, the tests that need no display again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded ones under
# ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=$(nproc)
status=0

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build/release && ctest --output-on-failure -j "$(( jobs > 4 ? 4 : jobs ))") || status=1

build build/asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON -DKX_BUILD_BENCH=OFF
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE 'display|nosan') || status=1

build build/tsan -DCMAKE_BUILD_TYPE=Debug -DKX_TSAN=ON -DKX_BUILD_BENCH=OFF
(cd build/tsan && ctest --output-on-failure -j "$jobs" -L tsan) || status=1

if [ -x tools/fuzz.sh ]; then
  bash tools/fuzz.sh --seconds 8 || status=1
fi

exit $status
