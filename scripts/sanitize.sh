#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang) into ./build-asan (or $SANITIZE_BUILD_DIR) and runs the whole test
# suite there. Any sanitizer report fails the run, also one from a program a
# test starts; the reports are printed at the end. Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "$0")/sanitizer-env.sh"
bash "$root/scripts/setup.sh" sanitize
configure_sanitize_build
cmake --build "$sanitize_build" -j"$(nproc)" -- --no-print-directory

reports=$(mktemp -d "${TMPDIR:-/tmp}/novk-sanitizer.XXXXXX")
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports/asan"
export UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/ubsan"

status=0
ctest --test-dir "$sanitize_build" --output-on-failure -j"$(nproc)" "$@" || status=$?

if compgen -G "$reports/*" >/dev/null; then
  for report in "$reports"/*; do
    echo "=== sanitizer report: $(basename "$report")"
    cat "$report"
  done
  echo "sanitize: sanitizer reports above" >&2
  status=1
fi
exit $status
