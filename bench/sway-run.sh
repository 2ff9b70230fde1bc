#!/usr/bin/env bash
# Runs a command under a headless sway of its own (as xvfb-run does with an
# Xvfb): one 1920 x 1080 output, software rendering, every window floating so
# that it keeps the size it asks for. Run as root, sway runs as nobody (it
# refuses root); the command stays as it is and connects to its socket.
#
#   bench/sway-run.sh bench/overhead.sh
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: bench/sway-run.sh command [arguments]" >&2; exit 2; }
runtime="$(mktemp -d /tmp/orbitarium-sway.XXXXXX)"
printf 'output HEADLESS-1 mode 1920x1080\nfor_window [app_id=".*"] floating enable\n' \
    >"$runtime/sway.conf"
account=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$runtime"
    account=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman "${account[@]}" sway -c "$runtime/sway.conf" >/dev/null 2>&1 &
sway=$!
trap 'kill "$sway" 2>/dev/null; wait "$sway" 2>/dev/null; rm -rf "$runtime"' EXIT
for _ in $(seq 200); do
    socket="$(find "$runtime" -maxdepth 1 -name 'wayland-*' ! -name '*.lock' -printf '%f\n' | head -1)"
    [ -n "$socket" ] && break
    sleep 0.05
done
[ -n "$socket" ] || { echo "sway-run.sh: sway did not start" >&2; exit 1; }
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" "$@"
