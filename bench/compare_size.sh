#!/usr/bin/env bash
# orbitarium-compare on two results documents of 300 000 periods each (some
# 30 MB, near the 64 MiB limit): wall time and peak memory, and the
# thinning line of the within-run interval.
#
#   bench/compare_size.sh      (BUILD_DIR: the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY "$build/orbitarium" -w 96x64 -p 61 --duration=0.5 -bt 0.1 \
    --results="$work/run.json" >/dev/null 2>&1
python3 - "$work" <<'PY'
import json, random, sys
work = sys.argv[1]
document = json.load(open(f"{work}/run.json"))
generator = random.Random(1)
for name, scale in (("a.json", 1.0), ("b.json", 1.01)):
    document["periods"] = [{"index": i + 1, "start": round(i * 0.01, 2), "seconds": 0.01,
                            "frames": 1, "framesPerSecond": round(generator.gauss(100 * scale, 5), 3),
                            "warmup": False} for i in range(300000)]
    document["summary"]["periodFramesPerSecond"]["shortLastPeriodLeftOut"] = False
    json.dump(document, open(f"{work}/{name}", "w"), separators=(",", ":"))
PY
ls -l "$work/a.json" "$work/b.json" | awk '{print $5, $9}'
/usr/bin/time -f "wall %e s, peak resident %M kB" \
    python3 "$root/scripts/orbitarium-compare" "$work/a.json" "$work/b.json" 2>&1 | tail -2
