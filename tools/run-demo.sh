#!/usr/bin/env bash
# Sets up the machine, builds the launcher, starts the demo portal on its
# default ports and runs the launcher against it. Under a desktop session the
# launcher appears on the current display; with no display at all it runs in
# a private Xvfb and a screenshot is saved as demo-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_BUILD_TESTS=OFF \
  -DKX_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target launcher demo-portal

log=$(mktemp -d)/portal-requests.jsonl
build/release/tools/demo-portal/demo-portal --base 17801 --log "$log" --version-offer 3000 &
portal=$!
trap 'kill $portal 2>/dev/null || true' EXIT
sleep 0.5
echo "Demo portal on localhost:17801-17807; its request log: $log"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  build/release/launcher
else
  echo "No display: running the launcher in a private Xvfb for 20 seconds."
  tests/support/with-xvfb bash -c '
    xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1920, 1040"
    build/release/launcher & pid=$!
    sleep 12; import -window root demo-screenshot.png; echo "Saved demo-screenshot.png"
    sleep 8; kill $pid 2>/dev/null; wait $pid 2>/dev/null; true'
fi
