# Sourced by the sanitizer stages: the one build they share and what every
# sanitizer report does there (stop the program; leaks are reports too).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sanitize_build=${SANITIZE_BUILD_DIR:-$root/build-asan}

configure_sanitize_build() {
  # Line tables are all a report needs to name file and line, and they build
  # far faster than full debug information.
  CC=clang CXX=clang++ cmake -S "$root" -B "$sanitize_build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DNOVK_SANITIZE=ON -DNOVK_FUZZ=ON >/dev/null
}

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:check_initialization_order=1:detect_stack_use_after_return=1${ASAN_EXTRA:+:$ASAN_EXTRA}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_EXTRA:+:$UBSAN_EXTRA}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
