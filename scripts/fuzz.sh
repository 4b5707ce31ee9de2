#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz) in the sanitizer build and runs each
# for FUZZ_SECONDS (default 40), starting from its seed corpus. A crash, a
# hang or any sanitizer report fails the run; the input that caused it is
# printed (as base64) with the report. Names given as arguments run only
# those targets (for example: bash scripts/fuzz.sh fuzz_card).
set -euo pipefail
source "$(dirname "$0")/sanitizer-env.sh"
bash "$root/scripts/setup.sh" sanitize
configure_sanitize_build

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
build_args=()
for t in "${targets[@]}"; do build_args+=(--target "$t"); done
cmake --build "$sanitize_build" -j"$(nproc)" "${build_args[@]}" -- --no-print-directory

work=$(mktemp -d "${TMPDIR:-/tmp}/novk-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=()
for t in "${targets[@]}"; do
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  echo "fuzz: $t for ${FUZZ_SECONDS:-40} s"
  if ! (cd "$work/$t" && "$sanitize_build/tests/fuzz/$t" -max_total_time="${FUZZ_SECONDS:-40}" \
        -timeout=10 -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" "$root/tests/fuzz/corpus/$t" \
        >"$work/$t/log" 2>&1); then
    failed+=("$t")
    tail -n 80 "$work/$t/log"
    for input in "$work/$t/artifacts"/*; do
      [ -e "$input" ] || continue
      echo "=== $t: input that failed, $(basename "$input"), base64:"
      base64 "$input"
    done
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added|Done [0-9]+ runs)' "$work/$t/log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran without a finding"
