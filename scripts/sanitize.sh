#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/
# (or $SANITIZE_BUILD_DIR) and runs the unit tests, the off-screen cases and
# the Wayland cases under them; then builds with link-time optimisation. Leaks and errors inside Mesa, Xlib and LLVM
# are suppressed by tests/sanitizer.supp; nothing of the project's own is.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SANITIZE_BUILD_DIR:-$root/build-sanitize}"
"$root/scripts/setup.sh" build test wayland
BUILD_DIR="$build_dir" "$root/scripts/build.sh" -DORBITARIUM_SANITIZE=ON

# Mesa's drivers are not instrumented; ASan must not stop at their dlopen or
# at the one-definition checks of the GL dispatch libraries.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_odr_violation=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

cd "$build_dir"
# The unit tests (executables under tests/unit) and every case labelled
# offscreen or wayland, picked by number from ctest's own list.
selection="$(ctest --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
picked = []
for number, test in enumerate(tests, 1):
    command = test.get("command") or [""]
    labels = []
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            labels = prop["value"]
    if "/tests/unit/" in command[0] or "offscreen" in labels or "wayland" in labels:
        picked.append(str(number))
print(",".join(picked))
')"
if [ -z "$selection" ]; then
    echo "sanitize.sh: no unit, off-screen or Wayland tests found" >&2
    exit 1
fi
status=0
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -I "0,0,0,$selection" || status=1

# The same stage builds the program with link-time optimisation in
# build-lto/ (or $LTO_BUILD_DIR), whose link fails on a type that two files
# define two ways (-Wodr): undefined behaviour that no single file shows.
lto_dir="${LTO_BUILD_DIR:-$root/build-lto}"
BUILD_DIR="$lto_dir" BUILD_TARGET=orbitarium "$root/scripts/build.sh" -DORBITARIUM_LTO=ON \
    -DORBITARIUM_TESTS=OFF -DORBITARIUM_BENCH=OFF || status=1
exit "$status"
