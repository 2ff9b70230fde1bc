#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" build test wayland windows
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
# CI also runs the unit tests and the off-screen end-to-end cases under
# AddressSanitizer and UndefinedBehaviorSanitizer.
if [ "${CI:-}" = "true" ]; then
    "$root/scripts/sanitize.sh"
fi
