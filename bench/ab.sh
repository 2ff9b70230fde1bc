#!/usr/bin/env bash
# orbitarium-ab's verdicts for real: an A/A (the same command twice) and an
# A/B with a known change (about 21 % more pixels in a window of 61
# polygons, mostly fill), each in interleaved rounds, with orbitarium-ab's
# table of each. Off-screen unless DISPLAY is set.
#
#   bench/ab.sh [runs]     (BUILD_DIR: the build, default build/;
#                           BENCH_CPUS=10,11 pins every run with taskset;
#                           AB_THREADS: LP_NUM_THREADS of the runs, default 2)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${1:-10}"
threads="${AB_THREADS:-2}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
    pin=(taskset -c "$BENCH_CPUS")
fi
a="LP_NUM_THREADS=$threads orbitarium -w 1280x960 -p 61 -bt 0.5"
b="LP_NUM_THREADS=$threads orbitarium -w 1408x1056 -p 61 -bt 0.5"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for pair in "aa|A/A|$a|$a" "ab|A/B|$a|$b"; do
    IFS='|' read -r name title first second <<<"$pair"
    echo "== $title: '$first' against '$second', $runs rounds"
    "${pin[@]}" python3 "$root/scripts/orbitarium-ab" --orbitarium="$build/orbitarium" \
        --runs="$runs" --warmup=1 --duration=4 -o "$out/$name" --force \
        "$first" "$second" 2> "$out/$name.log" || true
    grep -E "stopped|warning" "$out/$name.log" || true
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
