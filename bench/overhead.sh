#!/usr/bin/env bash
# Overhead of the benchmark itself: orbitarium's reported frames/sec against
# bare_loop, which draws the same frames through the same scene code in the
# same kind of window but without the message loop and the accounting.
# The two run alternately, several rounds, on the same display and size: in
# a window when DISPLAY (or only WAYLAND_DISPLAY) is set, off-screen
# otherwise.
#
#   bench/overhead.sh [rounds [part]] (BUILD_DIR: the build, default build/)
#
# part: all (the default), bare, marker, results, breakdown, drivers or presentation.
#
# Then the cost of --frame-marker: orbitarium with it against orbitarium
# without it, alternately, on the default scene; and the cost of the results
# options (--summary, --results, --frame-log, --warmup, --duration), all on
# against all off, on both scenes; and the cost of --breakdown: the results
# options with it against the same without it.
#
# On a shared or busy machine, llvmpipe's worker threads make the figures
# swing widely; BENCH_CPUS=12-13 runs both under taskset on those CPUs, and
# LP_NUM_THREADS=0 (Mesa's own setting) rasterizes on the calling thread.
# The breakdown part runs once for each llvmpipe thread setting of
# BENCH_LP_THREADS ("unset 1 2 0" by default: Mesa's default first, as
# users run it); the other parts take LP_NUM_THREADS from the environment.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
rounds="${1:-15}"
part="${2:-all}"
for binary in "$build/orbitarium" "$build/bench/bare_loop"; do
    [ -x "$binary" ] || { echo "overhead.sh: $binary is missing; build first" >&2; exit 1; }
done

# name | options (both get the same; -f sets the frames timed: N + 1)
configs=(
    "default scene (1240 x 900, 62464 polygons)|-f 20"
    "lightest (64 x 64 popup, 61 polygons)|-fs -w 64x64 -p 61 -f 3000"
)
pin=()
if [ -n "${BENCH_CPUS:-}" ]; then
    pin=(taskset -c "$BENCH_CPUS")
fi

where=off-screen
if [ -n "${DISPLAY:-}" ]; then
    where="X11 $DISPLAY"
elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
    where="Wayland $WAYLAND_DISPLAY"
fi
echo "display: $where; rounds: $rounds; CPUs: ${BENCH_CPUS:-all};" \
     "LP_NUM_THREADS: ${LP_NUM_THREADS:-Mesa default}"
for config in "${configs[@]}"; do
    [ "$part" = all ] || [ "$part" = bare ] || break
    name="${config%%|*}"
    read -r -a options <<<"${config#*|}"
    program=()
    bare=()
    for ((round = 1; round <= rounds; ++round)); do
        # orbitarium ends with status 255 at its frame limit.
        program+=("$({ "${pin[@]}" "$build/orbitarium" "${options[@]}" -bt 1000000 2>/dev/null || true; } |
                    sed -n 's/^\([0-9.]*\) frames\/sec.*/\1/p')")
        bare+=("$("${pin[@]}" "$build/bench/bare_loop" "${options[@]}" 2>/dev/null |
                 sed -n 's/^bare loop: \([0-9.]*\) frames\/sec.*/\1/p')")
    done
    python3 - "$name" "${program[*]}" "${bare[*]}" <<'PY'
import statistics, sys
name, program, bare = sys.argv[1], [float(v) for v in sys.argv[2].split()], [float(v) for v in sys.argv[3].split()]
print(f"{name}:")
print("  orbitarium frames/sec: " + " ".join(f"{v:.1f}" for v in program))
print("  bare loop  frames/sec: " + " ".join(f"{v:.1f}" for v in bare))
pairs = [p / b for p, b in zip(program, bare)]
print(f"  ratio of medians: {statistics.median(program) / statistics.median(bare):.4f}"
      f"   median of the rounds' ratios: {statistics.median(pairs):.4f}"
      f"   ratio of bests: {max(program) / max(bare):.4f}"
      f"   (per round: {min(pairs):.4f} .. {max(pairs):.4f})")
PY
done

# What extra options cost: the same runs with them and without them, round
# by round, both with the options in common[]. Goal: at least 0.99.
common=()
compare_options() {
    local label="$1"
    shift
    local extra=("$@") config name options with without round variant rate
    for config in "${configs[@]}"; do
        name="${config%%|*}"
        read -r -a options <<<"${config#*|}"
        with=()
        without=()
        for ((round = 1; round <= rounds; ++round)); do
            # Each pair in the other order from the last: neither side is
            # always the one that runs after the other.
            local order=(without with)
            ((round % 2)) || order=(with without)
            for variant in "${order[@]}"; do
                local added=("${common[@]}")
                [ "$variant" = with ] && added+=("${extra[@]}")
                rate="$({ "${pin[@]}" "$build/orbitarium" "${options[@]}" -bt 1000000 "${added[@]}" \
                            2>/dev/null || true; } | sed -n 's/^\([0-9.]*\) frames\/sec.*/\1/p')"
                if [ "$variant" = with ]; then with+=("$rate"); else without+=("$rate"); fi
            done
        done
        python3 - "$label, $name" "${with[*]}" "${without[*]}" <<'PY'
import statistics, sys
name, on, off = sys.argv[1], [float(v) for v in sys.argv[2].split()], [float(v) for v in sys.argv[3].split()]
print(f"{name}:")
print("  with them    frames/sec: " + " ".join(f"{v:.1f}" for v in on))
print("  without them frames/sec: " + " ".join(f"{v:.1f}" for v in off))
pairs = [a / b for a, b in zip(on, off)]
print(f"  ratio of medians: {statistics.median(on) / statistics.median(off):.4f}"
      f"   median of the rounds' ratios: {statistics.median(pairs):.4f}"
      f"   ratio of bests: {max(on) / max(off):.4f}"
      f"   (per round: {min(pairs):.4f} .. {max(pairs):.4f})")
PY
    done
    # How busy the machine was beside these runs.
    echo "  load average after them: $(cut -d' ' -f1-4 /proc/loadavg)"
}

if [ "$part" = all ] || [ "$part" = marker ]; then
    compare_options "--frame-marker" --frame-marker
fi
# Every results option: statistics, results file, frame log, warm-up, and a
# duration beyond the frame limit.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
results_options=(--summary "--results=$scratch/run.json" "--frame-log=$scratch/run.csv"
                 --warmup=0.1 --duration=1000000)
if [ "$part" = all ] || [ "$part" = results ]; then
    compare_options "results options" "${results_options[@]}"
fi
# --breakdown over the results options, which show what it measures; the
# last run's ring counts tell whether any frame waited for a query.
if [ "$part" = all ] || [ "$part" = breakdown ]; then
    common=("${results_options[@]}")
    for threads in ${BENCH_LP_THREADS:-unset 1 2 0}; do
        if [ "$threads" = unset ]; then
            unset LP_NUM_THREADS
        else
            export LP_NUM_THREADS="$threads"
        fi
        compare_options "--breakdown, LP_NUM_THREADS $threads (results options on both sides)" \
            --breakdown
        python3 - "$scratch/run.json" <<'PY'
import json, sys
gpu = json.load(open(sys.argv[1]))["summary"]["gpu"]
print("  last run's timer queries: " + ", ".join(f"{k} {gpu.get(k)}" for k in (
    "timerQueries", "measured", "framesTimed", "resultsRead", "notReadyPolls", "ringFull",
    "givenUp", "pendingAtEnd", "queryCallsMsPerFrame")))
PY
    done
fi
# --breakdown on the drivers whose timer queries are issued: softpipe and
# zink over lavapipe, on a scene they draw in a few milliseconds.
if [ "$part" = all ] || [ "$part" = drivers ]; then
    common=("${results_options[@]}")
    configs=("320 x 240 popup, 1952 polygons|-fs -w 320x240 -p 2000 -f 300")
    runtime="$(mktemp -d)"
    for driver in ${BENCH_DRIVERS:-softpipe zink}; do
        unset LP_NUM_THREADS LIBGL_ALWAYS_SOFTWARE
        export GALLIUM_DRIVER="$driver" XDG_RUNTIME_DIR="$runtime"
        [ "$driver" = zink ] && export LIBGL_ALWAYS_SOFTWARE=1
        compare_options "--breakdown, $driver (results options on both sides)" --breakdown
        python3 - "$scratch/run.json" <<'PY'
import json, sys
document = json.load(open(sys.argv[1]))
gpu = document["summary"]["gpu"]
print(f"  renderer {document['gl']['renderer']}; timer queries: " + ", ".join(
    f"{k} {gpu.get(k)}" for k in ("measured", "framesTimed", "resultsRead", "notReadyPolls",
                                  "ringFull", "queryCallsMsPerFrame")))
PY
    done
    rm -rf "$runtime"
fi
# --presentation over the results options, which report what it measures;
# on Wayland (bench/weston-run.sh), where a compositor answers it.
if [ "$part" = all ] || [ "$part" = presentation ]; then
    common=("${results_options[@]}")
    compare_options "--presentation (with the results options on both sides)" --presentation
    python3 - "$scratch/run.json" <<'PY'
import json, sys
shown = json.load(open(sys.argv[1]))["presentation"]
print(f"  last run's feedback: {shown['support']}, asked {shown['asked']}, "
      f"presented {shown['run']['presented']}, discarded {shown['run']['discarded']}, "
      f"missing {shown['missing']}")
PY
fi
