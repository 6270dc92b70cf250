#!/usr/bin/env bash
# Builds the launcher's Windows libraries and their unit tests with the
# mingw-w64 toolchain against the cross-built libraries, and runs the tests
# under Wine with ctest, in a fresh private prefix. The build folder is
# build/windows unless KX_WINDOWS_BUILD says otherwise; arguments are passed
# on to ctest (for example -R platform_win32).
#
# Tests labelled needs-windows are left out: they check what Wine does not
# do (tests/platform/CMakeLists.txt says why for each).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bash tools/setup.sh

deps=$(bash tools/windows/build-deps.sh)
build=${KX_WINDOWS_BUILD:-build/windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# A prefix made for this run only: nothing left from an earlier one counts.
# Windowed tests have a prefix of their own (tests/support/wine-on-xvfb).
for prefix in "$build/wine-prefix" "$build/wine-prefix-display"; do
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$prefix" "$prefix.lock"
  fi
done

# Configured afresh each time: a cache from before would still name the
# libraries of an earlier build of them.
cmake --fresh -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DKX_WINDOWS_DEPS="$deps" -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${KX_JOBS:-4}"

status=0
(cd "$build" && ctest --output-on-failure -j 2 -LE needs-windows "$@") || status=1
# Stop the prefixes' Wine servers now rather than after their idle time-out.
for prefix in "$build/wine-prefix" "$build/wine-prefix-display"; do
  [ -d "$prefix" ] && { WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; }
done
exit $status
