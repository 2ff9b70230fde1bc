#!/usr/bin/env bash
# Frames drawn against frames delivered on a remote display: starts a private
# Xvnc (TigerVNC), runs `orbitarium --frame-marker` on it and
# orbitarium-observe as a VNC viewer of it for the same time, once with -l and
# once without, and prints both rates side by side.
#
#   scripts/remote-bench.sh [SECONDS] [orbitarium options...]
#   scripts/remote-bench.sh 10 -w 400x300 -p 2000
#
# Installed, it is orbitarium-remote-bench (man orbitarium-remote-bench) and
# runs the orbitarium and orbitarium-observe beside it; in the source tree,
# those of the build.
#
# SECONDS (default 10) is the time each run is timed and watched. BUILD_DIR:
# the build (default build/, or this script's own folder when the programs
# are installed beside it); OBSERVE_VIEWER=NAME makes the observer ask for
# what that viewer asks for (orbitarium-observe --viewer: libvncclient, the
# default, tigervnc-auto, zrle, lossless); OBSERVE_RATE=HZ makes it slow;
# REMOTE_BENCH_RESULTS=DIR keeps both programs' results documents there
# (scripts/orbitarium-compare reads them side by side). The server listens
# on the loopback interface only and asks for a password that is made for
# the run and kept in a private temporary folder.
#
# The delivered rate is that of one client asking for those encodings,
# alone on the server: another viewer asking for others gets another rate,
# and every connected client adds encoding work that can lower what the
# others get. To measure a real viewer, run it and watch its window with
# orbitarium-observe --x11.
set -euo pipefail
name="$(basename "$0")"
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    cat <<EOF
Usage: $name [SECONDS] [orbitarium options...]
Frames drawn against frames delivered on a remote display: a private Xvnc
(TigerVNC) on the loopback interface, orbitarium --frame-marker drawing on it
for SECONDS (default 10) and orbitarium-observe watching it as a VNC viewer,
once without -l and once with it; both rates side by side.

Options:
  --help     this text

Environment: OBSERVE_VIEWER=NAME (orbitarium-observe --viewer), OBSERVE_RATE=HZ
(a slow viewer), REMOTE_BENCH_RESULTS=DIR (keeps both results documents),
BUILD_DIR=DIR (where orbitarium and orbitarium-observe are).
See also: orbitarium-observe(1), orbitarium(1), orbitarium-compare(1).
EOF
    exit 0
fi
if [ -n "${BUILD_DIR:-}" ]; then
    build="$BUILD_DIR"
elif [ -x "$here/orbitarium" ] && [ -x "$here/orbitarium-observe" ]; then
    build="$here"           # installed: the programs beside this one
else
    build="$(cd "$here/.." && pwd)/build"
fi
seconds=10
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
    seconds="$1"
    shift
fi
program_options=("$@")
for binary in "$build/orbitarium" "$build/orbitarium-observe"; do
    [ -x "$binary" ] ||
        { echo "$name: $binary is missing; build first (or install orbitarium-observe)" >&2; exit 1; }
done
for tool in Xvnc vncpasswd python3; do
    command -v "$tool" >/dev/null || {
        echo "$name: $tool is missing; install tigervnc-standalone-server, tigervnc-tools" \
             "and python3 (scripts/setup.sh vnc)" >&2
        exit 1
    }
done

work="$(mktemp -d)"
xvnc_pid=""
program_pid=""
cleanup() {
    for pid in $program_pid $xvnc_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A random password, only in the private folder.
head -c 6 /dev/urandom | od -An -tx1 | tr -d ' \n' | vncpasswd -f >"$work/passwd"
chmod 600 "$work/passwd"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
Xvnc -displayfd 3 -geometry 1920x1080 -depth 24 -rfbport "$port" -localhost -nolisten tcp \
     -SecurityTypes VncAuth -rfbauth "$work/passwd" 3>"$work/display" >"$work/xvnc.log" 2>&1 &
xvnc_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvnc_pid" 2>/dev/null || { echo "$name: Xvnc did not start:" >&2; cat "$work/xvnc.log" >&2; exit 1; }
    sleep 0.1
done
display=":$(tr -d '\n' <"$work/display")"

observe_options=()
if [ -n "${OBSERVE_VIEWER:-}" ]; then
    observe_options+=(--viewer="$OBSERVE_VIEWER")
fi
if [ -n "${OBSERVE_RATE:-}" ]; then
    observe_options+=(--rate="$OBSERVE_RATE")
fi

# One run: orbitarium for SECONDS of timed frames, the observer for the same
# time from orbitarium's first frame on; each writes its results document.
measure() {
    local name="$1"
    shift
    : >"$work/$name.err"
    DISPLAY="$display" "$build/orbitarium" --frame-marker --duration="$seconds" \
        --results="$work/$name-drawn.json" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    program_pid=$!
    for _ in $(seq 300); do
        grep -q '^OpenGL Renderer: ' "$work/$name.err" && break
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    local status=0
    "$build/orbitarium-observe" "127.0.0.1::$port" --passwd="$work/passwd" \
        --duration="$seconds" "${observe_options[@]}" --results="$work/$name-delivered.json" \
        >"$work/$name.observed" 2>"$work/$name.observe-err" || status=$?
    local program_status=0
    wait "$program_pid" || program_status=$?
    program_pid=""
    if [ "$status" -ne 0 ] || [ "$program_status" -ne 0 ]; then
        echo "$name: a run failed (orbitarium $program_status, orbitarium-observe $status):" >&2
        cat "$work/$name.err" "$work/$name.observe-err" >&2
        exit 1
    fi
    if [ -n "${REMOTE_BENCH_RESULTS:-}" ]; then
        mkdir -p "$REMOTE_BENCH_RESULTS"
        cp "$work/$name-drawn.json" "$work/$name-delivered.json" "$REMOTE_BENCH_RESULTS/"
    fi
}

echo "Xvnc $display (TigerVNC), ${seconds} s a run; orbitarium ${program_options[*]:-(defaults)}"
echo "viewer: orbitarium-observe${observe_options[*]:+ ${observe_options[*]}}"
measure default "${program_options[@]}"
measure low-colour -l "${program_options[@]}"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
print(f"{'':12} {'drawn fps':>10} {'delivered fps':>14} {'delivered/drawn':>16} {'skipped':>8} {'unreadable':>11}")
for name, label in (("default", "without -l"), ("low-colour", "with -l")):
    drawn = json.load(open(f"{work}/{name}-drawn.json"))["summary"]["framesPerSecond"]
    observed = json.load(open(f"{work}/{name}-delivered.json"))["summary"]
    delivered = observed["framesPerSecond"]
    print(f"{label:12} {drawn:10.1f} {delivered:14.1f} {delivered / drawn:16.3f}"
          f" {observed['skipped']:8d} {observed['unreadable']:11d}")
for name, label in (("default", "without -l"), ("low-colour", "with -l")):
    received = json.load(open(f"{work}/{name}-delivered.json"))["summary"]["received"]["encodings"]
    sent = ", ".join(f"{encoding} {count}" for encoding, count in sorted(
        received.items(), key=lambda item: -item[1]))
    print(f"{label}: the server sent {sent or 'nothing'}")
PY
