#!/usr/bin/env bash
# Installs what is missing, builds the program, the benchmark and its floors
# in Release into ./build-bench (or $BENCH_BUILD_DIR), and prints the table of
# every figure beside its floor. Extra arguments go to the benchmark (for
# example: --starts 3 --bursts 3; --help lists them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${BENCH_BUILD_DIR:-$root/build-bench}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target novk-bench -- --no-print-directory
# Both the program and the Qt Quick floor draw offscreen, in software.
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
"$build/bench/novk-bench" \
  --program "$build/NOVKTerminalUI" \
  --mqtt-floor "$build/bench/novk-bench-mqtt-floor" \
  --quick-floor "$build/bench/novk-bench-quick-floor" "$@" 2>"$build/bench.log"
