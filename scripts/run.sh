#!/usr/bin/env bash
# Installs what is missing, builds and runs the benchmark: in a window when
# DISPLAY names a display, off-screen otherwise.  Arguments go to orbitarium.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" build
# Only the program: the tests and benchmarks are built by scripts/test.sh.
BUILD_TARGET=orbitarium "$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/orbitarium" "$@"
