#!/usr/bin/env bash
# Fuzzes the option scan with libFuzzer for a bounded time (default 60 s):
# a clang build with ASan/UBSan and coverage in build-fuzz/ (or
# $FUZZ_BUILD_DIR), a corpus kept in that build folder. Not part of CI.
#
#   bench/fuzz.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
"$root/scripts/setup.sh" build fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build_dir" -DORBITARIUM_FUZZ=ON -DORBITARIUM_SANITIZE=ON \
    -DORBITARIUM_TESTS=OFF -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target fuzz_options

corpus="$build_dir/fuzz-corpus"
mkdir -p "$corpus"
# Seeds: argument lists (zero-separated) of the options and their edge cases.
seed() { printf "$2" >"$corpus/seed-$1"; }
seed help 'orbitarium\x00-h'
seed frames-help 'orbitarium\x00-f\x005\x00-h'
seed window 'orbitarium\x00-w\x00800x600'
seed window-value 'orbitarium\x00-w\x00-p\x00100'
seed polygons 'orbitarium\x00-p\x00243'
seed full-screen 'orbitarium\x00-fs\x00-w\x00640x480'
seed frames-stereo 'orbitarium\x00-f\x00-s'
seed period 'orbitarium\x00-bt\x001e308\x00-bt\x00-1'
seed flags 'orbitarium\x00-ic\x00-l\x00-m\x00-stereo\x00-FSX\x0010'
seed big 'orbitarium\x00-p\x002147483647\x00-w\x0099999999999x-3\x00-f\x00-2147483649'
export ASAN_OPTIONS="detect_leaks=0:detect_odr_violation=0"
"$build_dir/bench/fuzz_options" -max_total_time="$seconds" -max_len=512 -print_final_stats=1 \
    -artifact_prefix="$build_dir/" "$corpus"
