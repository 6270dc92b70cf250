#!/usr/bin/env bash
# Builds the Windows setup program and runs its tests under Wine and Xvfb
# against the demo portal: the Linux build (build/release, or
# KX_LINUX_BUILD) gives the demo portal, the Windows build (build/windows,
# or KX_WINDOWS_BUILD) the launcher and the setup program, and a second
# Windows build for the next client version (build/windows-next, or
# KX_WINDOWS_NEXT_BUILD; only its setup target, kept between runs) the
# setup program the upgrade installs. Arguments go to Python's unittest
# (for example test_setup.SetupTest.test_current_user_install_creates_the_settings_value).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
bash tools/setup.sh
jobs=${KX_JOBS:-4}

linux=${KX_LINUX_BUILD:-build/release}
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$linux" -j "$jobs" --target demo-portal

deps=$(bash tools/windows/build-deps.sh)
windows=${KX_WINDOWS_BUILD:-build/windows}
configure() {  # configure DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DKX_WINDOWS_DEPS="$deps" -DKX_BUILD_BENCH=OFF "$@" >/dev/null
}
configure "$windows"
cmake --build "$windows" -j "$jobs" --target setup kx_launcher_fetching_pages
version=$(sed -n 's/^KX_CLIENT_VERSION:STRING=//p' "$windows/CMakeCache.txt")
setup="$root/$windows/setup/Quenmoor-$version.exe"
echo "setup program: $setup, $(stat -c %s "$setup") bytes"

next=${KX_WINDOWS_NEXT_BUILD:-build/windows-next}
next_version=$((version + 1))
configure "$next" -DKX_CLIENT_VERSION="$next_version"
cmake --build "$next" -j "$jobs" --target setup
next_setup="$root/$next/setup/Quenmoor-$next_version.exe"
echo "next setup program: $next_setup, $(stat -c %s "$next_setup") bytes"

cd tests/windows/setup
if [ $# -eq 0 ]; then
  set -- test_setup test_upgrade_loop
fi
KX_SETUP="$setup" KX_LAUNCHER_EXE="$root/$windows/setup/launcher.exe" \
  KX_SETUP_NEXT="$next_setup" KX_LAUNCHER_EXE_NEXT="$root/$next/setup/launcher.exe" \
  KX_FETCHING_LAUNCHER="$root/$windows/tests/windows/e2e/kx_launcher_fetching_pages.exe" \
  KX_PORTAL="$root/$linux/tools/demo-portal/demo-portal" KX_SOURCE_DIR="$root" \
  PYTHONDONTWRITEBYTECODE=1 \
  "$root/tests/support/with-xvfb" python3 -m unittest -v "$@"
