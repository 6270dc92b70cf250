#!/usr/bin/env bash
# Runs the browser view benchmark and the bare WebKitGTK program in turns
# under one private Xvfb, as they are and with compositing mode off.
# Usage: bench/web/run.sh BUILD_DIR [ROUNDS] [TURNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
rounds=${2:-10}
turns=${3:-3}
export NO_AT_BRIDGE=1
"$here/../../tests/support/with-xvfb" bash -c '
  for mode in default nocomp; do
    echo "== $mode"
    for turn in $(seq '"$turns"'); do
      if [ $mode = nocomp ]; then export WEBKIT_DISABLE_COMPOSITING_MODE=1; fi
      "'"$build"'/bench/web/bench_web_view" '"$rounds"'
      "'"$build"'/bench/web/bench_web_bare" '"$rounds"'
    done
  done'
