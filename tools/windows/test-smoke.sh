#!/usr/bin/env bash
# Builds the Windows smoke program (tests/windows/smoke) with the mingw-w64
# toolchain against the cross-built libraries, and runs its test under Wine
# in a fresh private prefix. The build folder is build/windows-smoke unless
# KX_WINDOWS_BUILD says otherwise.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bash tools/setup.sh

deps=$(bash tools/windows/build-deps.sh)
build=${KX_WINDOWS_BUILD:-build/windows-smoke}
mkdir -p "$build"
build=$(cd "$build" && pwd)

# A prefix made for this run only: nothing left from an earlier one counts.
prefix=$build/wine-prefix
if [ -d "$prefix" ]; then
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$prefix" "$prefix.lock"
fi

# Configured afresh each time: a cache from before would still name the
# libraries of an earlier build of them.
cmake --fresh -S tests/windows/smoke -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
  -DKX_WINDOWS_DEPS="$deps" >/dev/null
cmake --build "$build"

status=0
(cd "$build" && ctest --output-on-failure) || status=1
# Stop this prefix's Wine server now rather than after its idle time-out.
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
exit $status
