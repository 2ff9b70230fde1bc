#!/usr/bin/env bash
# Installs what is missing, builds and runs the benchmark: in a window when
# DISPLAY names a display, off-screen otherwise.  Arguments go to orbitarium.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" build
"$root/scripts/build.sh"
exec "${BUILD_DIR:-$root/build}/orbitarium" "$@"
