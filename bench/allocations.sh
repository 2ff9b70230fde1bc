#!/usr/bin/env bash
# Heap allocations per frame once the run is set up: bench/alloc_counter.so
# (LD_PRELOAD) counts every allocation between the 100th and the 1100th
# buffer swap and tells which library made the call. The program and its
# layer should make none; what Mesa's driver allocates per frame is shown
# for reference. In a window when DISPLAY (or only WAYLAND_DISPLAY) is set,
# off-screen otherwise.
#
#   bench/allocations.sh              (BUILD_DIR: the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
where=off-screen
if [ -n "${DISPLAY:-}" ]; then
    where="X11 $DISPLAY"
elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
    where="Wayland $WAYLAND_DISPLAY"
fi
echo "display: $where"
# The last two sets turn on every results option (statistics, results file,
# frame log, warm-up, a duration beyond the frame limit), and then
# --breakdown beside them.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
results_options="--summary --results=$scratch/run.json --frame-log=$scratch/run.csv"
results_options+=" --warmup=0.1 --duration=1000000"
for options in "-w 208x177 -p 1000 -f 1200 -bt 0.05" "-fs -w 64x64 -p 61 -f 1200 -bt 0.05" \
               "-w 208x177 -p 1000 -m -s -l -f 1200 -bt 0.05" \
               "-fs -w 64x64 -p 61 -f 1200 -bt 0.05 $results_options" \
               "-fs -w 64x64 -p 61 -f 1200 -bt 0.05 $results_options --breakdown"; do
    echo "orbitarium $options (1000 frames, reports every 0.05 s):"
    # shellcheck disable=SC2086
    { LD_PRELOAD="$build/bench/alloc_counter.so" ALLOC_FROM=100 ALLOC_TO=1100 \
          "$build/orbitarium" $options >/dev/null 2>"${TMPDIR:-/tmp}/alloc_counter.$$" || true; }
    grep '^alloc_counter' "${TMPDIR:-/tmp}/alloc_counter.$$" | sed 's/^alloc_counter: /  /'
    rm -f "${TMPDIR:-/tmp}/alloc_counter.$$"
done
