#!/usr/bin/env bash
# Start-up time: from exec to the return of the first buffer swap (seen by
# bench/swap_probe.so through LD_PRELOAD), for the default scene and the
# lightest one. In a window when DISPLAY is set, off-screen otherwise.
#
#   bench/startup.sh [runs]           (BUILD_DIR: the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
runs="${1:-7}"
python3 - "$build" "$runs" <<'PY'
import os, statistics, subprocess, sys, tempfile, time
build, runs = sys.argv[1], int(sys.argv[2])
print(f"display: {os.environ.get('DISPLAY') or 'off-screen'}")
for name, options in [("default scene", ["-f", "1"]),
                      ("lightest (64 x 64, 61 polygons)", ["-fs", "-w", "64x64", "-p", "61", "-f", "1"])]:
    times = []
    for _ in range(runs):
        with tempfile.NamedTemporaryFile(suffix=".swaps") as out:
            env = dict(os.environ, LD_PRELOAD=os.path.join(build, "bench", "swap_probe.so"),
                       SWAP_PROBE_OUT=out.name)
            start = time.monotonic_ns()
            subprocess.run([os.path.join(build, "orbitarium")] + options, env=env,
                           capture_output=True)
            first = next(int(l.split()[1]) for l in open(out.name) if not l.startswith("rss"))
        times.append((first - start) / 1e6)
    print(f"{name}: exec to first swapped frame: median {statistics.median(times):.1f} ms"
          f" (min {min(times):.1f}, max {max(times):.1f}, {runs} runs)")
PY
