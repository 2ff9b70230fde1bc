#!/usr/bin/env bash
# orbitarium-observe's own CPU time per second of watching: a run of
# orbitarium --frame-marker on a private Xvnc (the VNC viewer at full speed)
# and on a private Xvfb (--x11 at the default 60 polls/sec and at 1000),
# the observer's user + system time over its wall time.
#
#   bench/observe_cpu.sh [seconds]        (BUILD_DIR: the build, default build/)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
seconds="${1:-10}"
python3 - "$build" "$seconds" <<'PY'
import os, resource, subprocess, sys, tempfile, time
build, seconds = sys.argv[1], float(sys.argv[2])

def server(command):
    read_end, write_end = os.pipe()
    process = subprocess.Popen(command + ["-displayfd", str(write_end)], pass_fds=[write_end],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = b""
    while not display.endswith(b"\n"):
        display += os.read(read_end, 16)
    os.close(read_end)
    return process, ":" + display.decode().strip()

def watch(label, display, observer_args, program_args):
    env = dict(os.environ, DISPLAY=display)
    program = subprocess.Popen([f"{build}/orbitarium", "--frame-marker"] + program_args, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    out = subprocess.run([f"{build}/orbitarium-observe", f"--duration={seconds}",
                          f"--period={seconds}"] + observer_args, env=env, capture_output=True,
                         text=True).stdout.strip()
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    program.terminate()
    program.wait()
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(f"{label}: {cpu / wall * 1000:.1f} ms of CPU per second watched   ({out})")

port = None
import socket
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
for size in (["-w", "400x300", "-p", "2000"], []):
    shown = " ".join(size) or "default size and scene"
    xvnc, display = server(["Xvnc", "-geometry", "1920x1080", "-depth", "24", "-rfbport", str(port),
                            "-localhost", "-nolisten", "tcp", "-SecurityTypes", "None"])
    try:
        watch(f"VNC viewer, {shown}", display, [f"127.0.0.1::{port}"], size)
    finally:
        xvnc.terminate(); xvnc.wait()
    xvfb, display = server(["Xvfb", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"])
    try:
        watch(f"--x11 at 60 polls/sec, {shown}", display, ["--x11"], size)
        watch(f"--x11 at 1000 polls/sec, {shown}", display, ["--x11", "--rate=1000"], size)
    finally:
        xvfb.terminate(); xvfb.wait()
PY
