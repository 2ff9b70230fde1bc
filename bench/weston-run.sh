#!/usr/bin/env bash
# Runs a command under a headless Weston of its own (as sway-run.sh does
# with sway): one 1920 x 1080 output, the pixman renderer. Weston answers
# every presentation-feedback request, which headless sway 1.7 does not.
#
#   bench/weston-run.sh bench/overhead.sh 15 presentation
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: bench/weston-run.sh command [arguments]" >&2; exit 2; }
runtime="$(mktemp -d /tmp/orbitarium-weston.XXXXXX)"
chmod 700 "$runtime"
env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
    weston --backend=headless-backend.so --use-pixman --width=1920 --height=1080 \
    --socket=wayland-0 --idle-time=0 >/dev/null 2>&1 &
weston=$!
trap 'kill "$weston" 2>/dev/null; wait "$weston" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 200); do
    [ -S "$runtime/wayland-0" ] && break
    sleep 0.05
done
[ -S "$runtime/wayland-0" ] || { echo "weston-run.sh: weston did not start" >&2; exit 1; }
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-0 "$@"
