#!/usr/bin/env bash
# Accuracy of the reported frame rate: orbitarium runs to a frame limit N
# with a report period longer than the run, so that its one report covers
# the N + 1 timed frames; an outside observer (bench/swap_probe.so, loaded
# with LD_PRELOAD) records when every buffer swap returned. The observed
# rate is N + 1 frames over the wall-clock time from the end of the first
# swap to the end of the last one. In a window when DISPLAY is set,
# off-screen otherwise.
#
#   bench/accuracy.sh [runs]          (BUILD_DIR: the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${1:-3}"
python3 - "$build" "$runs" <<'PY'
import os, re, subprocess, sys, tempfile
build, runs = sys.argv[1], int(sys.argv[2])
configs = [("default scene", ["-f", "60"]),
           ("200 x 150 client, 976 polygons", ["-w", "208x177", "-p", "1000", "-f", "2000"]),
           ("lightest (64 x 64, 61 polygons)", ["-fs", "-w", "64x64", "-p", "61", "-f", "20000"])]
print(f"display: {os.environ.get('DISPLAY') or 'off-screen'}")
worst = 0.0
for name, options in configs:
    frames = int(options[-1])
    for _ in range(runs):
        with tempfile.NamedTemporaryFile(suffix=".swaps") as out:
            env = dict(os.environ, LD_PRELOAD=os.path.join(build, "bench", "swap_probe.so"),
                       SWAP_PROBE_OUT=out.name)
            result = subprocess.run([os.path.join(build, "orbitarium")] + options + ["-bt", "1000000"],
                                    env=env, capture_output=True, text=True)
            swaps = [int(line.split()[1]) for line in open(out.name) if not line.startswith("rss")]
        reported = float(re.search(r"^([0-9.]+) frames/sec", result.stdout, re.M).group(1))
        assert len(swaps) == frames + 2, (len(swaps), frames)
        observed = (frames + 1) / ((swaps[-1] - swaps[0]) * 1e-9)
        error = (reported - observed) / observed * 100
        worst = max(worst, abs(error))
        print(f"{name}: reported {reported:.3f}, observed {observed:.3f} frames/sec,"
              f" difference {error:+.3f} %  ({len(swaps)} swaps)")
print(f"largest difference: {worst:.3f} % (goal: within 0.5 %)")
PY
