#!/usr/bin/env bash
# Soak: resident memory after 1 000 and after 10 000 frames of one run
# (off-screen, 64 x 64, 61 polygons, a report every 0.1 s), read by
# bench/swap_probe.so right after those buffer swaps; once without options
# and once with every results option on (statistics, results file, frame
# log, warm-up). Status 1 when either grew. Not part of CI.
#
#   bench/soak.sh [frames]            (BUILD_DIR: the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
frames="${1:-10000}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failed=0
for variant in plain results; do
    extra=()
    if [ "$variant" = results ]; then
        extra=(--summary "--results=$scratch/run.json" "--frame-log=$scratch/run.csv" --warmup=0.1)
    fi
    out="$scratch/rss.$variant"
    env -u DISPLAY LD_PRELOAD="$build/bench/swap_probe.so" SWAP_PROBE_OUT="$out" \
        SWAP_PROBE_RSS_AT="1000,$frames" SWAP_PROBE_TIMES=0 \
        "$build/orbitarium" -fs -w 64x64 -p 61 -bt 0.1 -f "$frames" "${extra[@]}" \
        >/dev/null 2>&1 || true
    python3 - "$out" "$frames" "$variant" <<'PY' || failed=1
import sys
rss = {int(f[1]): int(f[2]) for f in (l.split() for l in open(sys.argv[1])) if f[0] == "rss"}
first, last = rss.get(1000, -1), rss.get(int(sys.argv[2]), -1)
name = "without options" if sys.argv[3] == "plain" else "with the results options"
print(f"{name}: resident memory after 1000 frames: {first} kB; after {sys.argv[2]} frames:"
      f" {last} kB; growth {last - first} kB")
sys.exit(0 if first > 0 and last == first else 1)
PY
done
exit "$failed"
