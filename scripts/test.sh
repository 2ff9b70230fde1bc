#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" build test wayland windows package vnc
"$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
failed=()
ctest --output-on-failure --parallel "$(nproc)" --timeout 300 || failed+=(ctest)
# CI also runs the unit tests and the off-screen end-to-end cases under
# AddressSanitizer and UndefinedBehaviorSanitizer, also after a ctest
# failure, so that one stage's failure does not hide the other's.
if [ "${CI:-}" = "true" ]; then
    "$root/scripts/sanitize.sh" || failed+=(sanitizer)
fi
if [ "${#failed[@]}" -gt 0 ]; then
    echo "test.sh: failed: ${failed[*]}" >&2
    exit 1
fi
