#!/usr/bin/env bash
# Installs what is missing, builds and runs the benchmark: in a window when
# DISPLAY names a display, off-screen otherwise.  Arguments go to orbitarium.
# Standard output is the benchmark's alone: the set-up and the build write
# to a log, shown on standard error when a step fails (and followed there
# as it runs when standard error is a terminal).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
mkdir -p "$build_dir"
log="$build_dir/run-build.log"
: >"$log"

quietly() {
    local status=0
    if [ -t 2 ]; then
        "$@" 2>&1 | tee -a "$log" >&2 || status=$?
    else
        "$@" >>"$log" 2>&1 || status=$?
    fi
    if [ "$status" -ne 0 ]; then
        [ -t 2 ] || cat "$log" >&2
        echo "run.sh: '$*' failed with status $status (its output: $log)" >&2
        exit "$status"
    fi
}

quietly "$root/scripts/setup.sh" build
# Only the program: the tests and benchmarks are built by scripts/test.sh.
BUILD_TARGET=orbitarium BUILD_DIR="$build_dir" quietly "$root/scripts/build.sh"
exec "$build_dir/orbitarium" "$@"
