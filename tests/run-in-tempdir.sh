#!/bin/sh
# Runs a test program in a fresh temporary working directory, removed afterwards.
dir=$(mktemp -d "${TMPDIR:-/tmp}/novktest.XXXXXX") || exit 1
cd "$dir" || exit 1
"$@"
rc=$?
cd / && rm -rf "$dir"
exit $rc
