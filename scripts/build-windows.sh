#!/usr/bin/env bash
# Cross-builds the Windows program (orbitarium.exe) with MinGW-w64 into
# build-windows/ (or $BUILD_DIR); extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-windows}"
"$root/scripts/setup.sh" windows
werror=OFF
if [ "${CI:-}" = "true" ]; then
    werror=ON
fi
cmake -S "$root" -B "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DORBITARIUM_WERROR="$werror" "$@" >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target orbitarium
echo "$build_dir/orbitarium.exe"
