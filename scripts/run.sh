#!/usr/bin/env bash
# Installs what is missing, builds, starts a local broker (and the simulated
# device services when they are built) and runs the terminal UI.
# Arguments go to the program (for example: -e -v 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
rundir=${RUN_DIR:-$root/run}
mkdir -p "$rundir"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

port=1883
if ! (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
  echo "run: starting mosquitto on 127.0.0.1:$port"
  mosquitto -p $port >"$rundir/mosquitto.log" 2>&1 &
  pids+=($!)
  sleep 0.3
fi
if [ -x "$build/tools/devsim/novk-devsim" ]; then
  echo "run: starting the simulated device services"
  "$build/tools/devsim/novk-devsim" >"$rundir/devsim.log" 2>&1 &
  pids+=($!)
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display found, using the offscreen platform"
  export QT_QPA_PLATFORM=offscreen
  # The offscreen platform has no OpenGL; Qt Quick would abort without this.
  export QT_QUICK_BACKEND=${QT_QUICK_BACKEND:-software}
fi
cd "$rundir"
"$build/NOVKTerminalUI" "$@"
