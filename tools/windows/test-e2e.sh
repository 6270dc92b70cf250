#!/usr/bin/env bash
# Runs the Windows launcher end to end under Wine, against the demo portal
# of the Linux build, under a private Xvfb: builds launcher.exe and the
# stand-in installer in the Windows build folder (build/windows, or
# KX_WINDOWS_BUILD) and the demo portal in the Linux one (build/release, or
# KX_LINUX_BUILD), then runs tests/windows/e2e. Arguments go to unittest
# (for example test_wine_verify).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bash tools/setup.sh

deps=$(bash tools/windows/build-deps.sh)
windows=${KX_WINDOWS_BUILD:-build/windows}
linux=${KX_LINUX_BUILD:-build/release}
mkdir -p "$windows" "$linux"
windows=$(cd "$windows" && pwd)
linux=$(cd "$linux" && pwd)

if [ ! -f "$windows/CMakeCache.txt" ]; then
  cmake -S . -B "$windows" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DKX_WINDOWS_DEPS="$deps" -DKX_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$windows" -j "${KX_JOBS:-4}" --target launcher kx_record_installer kx_launcher_fetching_pages
if [ ! -f "$linux/CMakeCache.txt" ]; then
  cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux" -j "${KX_JOBS:-4}" --target demo-portal

if [ $# -eq 0 ]; then
  set -- discover -v -s . -p 'test_*.py'
else
  set -- -v "$@"
fi
cd tests/windows/e2e
KX_SOURCE_DIR=$root KX_WINDOWS_BINARY_DIR=$windows KX_BINARY_DIR=$linux \
  PYTHONDONTWRITEBYTECODE=1 "$root/tests/support/with-xvfb" python3 -m unittest "$@"
