#!/usr/bin/env python3
"""The Windows build (MinGW-w64, real Win32 API) run under Wine.

One Wine session per test run: `start` boots a throw-away WINEPREFIX on a
private Xvfb and leaves both running, the groups run their cases in it, and
`stop` ends them.  Every step exits with 77 (skipped) when a tool it needs is
missing, so a machine without MinGW-w64 or Wine reports the cases skipped.

  run_wine.py --state DIR build SOURCE_DIR WERROR   cross-build orbitarium.exe and
                                                    the conformance program
  run_wine.py --state DIR start                     Xvfb + wineboot
  run_wine.py --state DIR stop
  run_wine.py --state DIR [--linux BINARY] [--xhelper BINARY]
              [--conformance BINARY] GROUP
"""

import argparse
import csv
import difflib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

SKIP = 77
REPORT = re.compile(r"^[0-9]+\.[0-9]{6} frames/sec - [0-9]+\.[0-9]{6} Mpixels/sec$")
TITLE = "Orbitarium"
SCREEN = (1920, 1080)   # the off-screen driver's screen, for the conformance log
MINGW = "x86_64-w64-mingw32-g++"


class Skip(Exception):
    pass


def wine_program():
    return shutil.which("wine") or shutil.which("wine64")


def need(*tools):
    for tool in tools:
        if not shutil.which(tool):
            raise Skip(f"{tool} is not installed")


# --- the cross build --------------------------------------------------------

def exe_path(state):
    return os.path.join(state, "cross", "orbitarium.exe")


def conformance_path(state):
    return os.path.join(state, "conformance.exe")


def build(state, source_dir, werror):
    for path in (exe_path(state), conformance_path(state)):
        if os.path.exists(path):
            os.remove(path)    # never test an earlier build
    need(MINGW, "cmake")
    cross = os.path.join(state, "cross")
    toolchain = os.path.join(source_dir, "cmake", "mingw-w64-x86_64.cmake")
    subprocess.run(["cmake", "-S", source_dir, "-B", cross, f"-DCMAKE_TOOLCHAIN_FILE={toolchain}",
                    "-DCMAKE_BUILD_TYPE=Release", f"-DORBITARIUM_WERROR={werror}"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", cross, "--parallel", str(os.cpu_count() or 2),
                    "--target", "orbitarium"], check=True)
    if not os.path.exists(exe_path(state)):
        raise RuntimeError(f"{exe_path(state)} was not built")
    print(exe_path(state))
    flags = ["-std=c++17", "-O1", "-Wall", "-Wextra"] + (["-Werror"] if werror == "ON" else [])
    subprocess.run([MINGW] + flags + ["-static", "-I", os.path.join(source_dir, "src"),
                    os.path.join(source_dir, "tests", "wine", "conformance.cpp"),
                    "-o", conformance_path(state), "-lopengl32", "-lglu32", "-lgdi32", "-luser32"],
                   check=True)
    print(conformance_path(state))


# --- the session: Xvfb and a booted prefix -------------------------------------

def session_file(state):
    return os.path.join(state, "session.json")


def start(state):
    need("Xvfb")
    wine = wine_program()
    if not wine:
        raise Skip("wine is not installed")
    os.makedirs(state, exist_ok=True)
    stop(state)
    # In a session of its own: it outlives this step, until `stop`.
    xvfb, display = harness.start_display_server(
        ["Xvfb", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
        stdin=subprocess.DEVNULL, start_new_session=True)
    prefix = tempfile.mkdtemp(prefix="orbitarium-wine-")
    session = {"display": display, "xvfb": xvfb.pid, "prefix": prefix,
               "wine": wine, "wm": None}
    with open(session_file(state), "w") as f:
        json.dump(session, f)
    # Without a window manager Wine waits 2 s for every window it withdraws
    # (each run's end); with one the state change comes at once.
    if shutil.which("openbox") and shutil.which("xprop"):
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=wine_env(session),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
        session["wm"] = wm.pid
        with open(session_file(state), "w") as f:
            json.dump(session, f)
        deadline = time.monotonic() + 20
        while "window id" not in x(session, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                   check=False):
            if time.monotonic() > deadline:
                raise RuntimeError("openbox did not start")
            time.sleep(0.05)
    started = time.monotonic()
    subprocess.run([wine, "wineboot", "-i"], env=wine_env(session), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180, check=True)
    wineserver(session, "-w")
    print(f"Wine prefix {prefix} booted on display {session['display']} "
          f"in {time.monotonic() - started:.1f} s")


def wine_env(session):
    env = dict(os.environ)
    env.update(DISPLAY=session["display"], WINEPREFIX=session["prefix"], WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win64")
    return env


def wineserver(session, flag):
    server = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
    if os.path.exists(server) or shutil.which(server):
        subprocess.run([server, flag], env=wine_env(session), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def stop(state):
    path = session_file(state)
    if not os.path.exists(path):
        return
    with open(path) as f:
        session = json.load(f)
    os.remove(path)
    # The server writes the registry out as it ends: wait for that before
    # removing the prefix.
    wineserver(session, "-k")
    wineserver(session, "-w")
    for pid in (session.get("wm"), session["xvfb"]):
        try:
            if pid:
                os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    prefix = session["prefix"]
    if os.path.basename(prefix).startswith("orbitarium-wine-"):
        for _ in range(20):
            shutil.rmtree(prefix, ignore_errors=True)
            if not os.path.exists(prefix):
                break
            time.sleep(0.2)


def load_session(state):
    if not os.path.exists(exe_path(state)):
        raise Skip("orbitarium.exe was not built (no MinGW-w64)")
    if not wine_program():
        raise Skip("wine is not installed")
    path = session_file(state)
    if not os.path.exists(path):
        raise RuntimeError("no Wine session: the start step did not run")
    with open(path) as f:
        return json.load(f)


# --- running the program ----------------------------------------------------

def lines_of(data):
    """Lines of a stream; the Windows C runtime writes CR LF for each "\\n"."""
    return data.decode(errors="replace").replace("\r\n", "\n").split("\n")[:-1] if data else []


class Run:
    """The program started under Wine, its streams collected as they come."""

    def __init__(self, session, args):
        self.process = subprocess.Popen([session["wine"], CTX.exe] + list(args),
                                        env=wine_env(session), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out, self.err = b"", b""
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self._read, args=(self.process.stdout, "out")),
                        threading.Thread(target=self._read, args=(self.process.stderr, "err"))]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, name):
        for chunk in iter(lambda: stream.read1(4096), b""):
            with self.lock:
                setattr(self, name, getattr(self, name) + chunk)

    def wait_for_stderr(self, prefix, timeout=60.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if any(line.startswith(prefix) for line in lines_of(self.err)):
                    return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError(f"no stderr line starting {prefix!r}; stderr: {self.err!r}")

    def finish(self, timeout=60.0):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"did not end within {timeout} s; stdout: {self.out!r}")
        for reader in self.readers:
            reader.join()
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.finish()

    @property
    def stdout(self):
        return lines_of(self.out)

    @property
    def stderr(self):
        return lines_of(self.err)


def run_to_end(session, args, timeout=60.0):
    run = Run(session, args)
    try:
        status = run.finish(timeout)
    except AssertionError:
        run.kill()
        raise
    return status, run.stdout, run.stderr


# Wine's start of a process can fail before the program's own code runs:
# "Unhandled page fault on read access to 0000000000000008" came once, in
# -h, in a ctest -j2 run. Here, 12 runs at a time beside other tests,
# 18 000 runs of -h never faulted, but Wine's start hung 3 times (each in
# the first runs on a new wineserver) and twice ended with status 1 and no
# output (once in 6 ms); a program with the same imports and first calls
# (GetSystemMetrics, which loads Wine's display driver, then printf) hung
# too and printed "wine client error", while one with neither had no
# failure in 9 000 runs. -h runs nothing else of the program's own, so a
# usage run is tried again on Wine's fault report, and only on it.
WINE_START_FAULT = "Unhandled page fault on read access to 0000000000000008"


def run_usage_to_end(session, args, attempts=3):
    for _ in range(attempts - 1):
        status, out, err = run_to_end(session, args)
        if status == 0 or not any(WINE_START_FAULT in line for line in err):
            return status, out, err
    return run_to_end(session, args)


def run_linux(session, args):
    """The Linux build on the same X server, for the same command line."""
    env = dict(os.environ, DISPLAY=session["display"])
    done = subprocess.run([CTX.linux] + list(args), env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=60)
    return done.returncode, lines_of(done.stdout), lines_of(done.stderr)


def x(session, *command, check=True):
    return subprocess.run([str(c) for c in command], env=wine_env(session), capture_output=True,
                          text=True, timeout=30, check=check).stdout


def find_window(session, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = x(session, "xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$",
                  check=False).split()
        if found:
            return found[-1]
        time.sleep(0.1)
    raise AssertionError("the window did not appear")


def press(session, window, key):
    """Key press through XTEST with the pointer on the window (no window
    manager: the keyboard focus follows the pointer)."""
    x(session, "xdotool", "windowfocus", "--sync", window, check=False)
    x(session, "xdotool", "mousemove", "200", "150")
    x(session, "xdotool", "key", key)


def colour_count(session, width, height):
    data = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+0+0",
                           "+repage", "-format", "%k", "info:"],
                          env=wine_env(session), capture_output=True, text=True, timeout=30,
                          check=True).stdout
    return int(data.strip())


# --- the cases ----------------------------------------------------------------

def check(condition, message):
    if not condition:
        raise AssertionError(message)


USAGE_TAIL = [
    "", "Options:", "-fs = Full-screen mode",
    "-i = Interactive mode.  Frames advance in response to mouse movement",
    "-l = Use fewer than 24 colors (to force non-JPEG encoding in Vantrelle)",
    "-m = Use immediate mode rendering (default is display list)",
    "-p <p> = Use (approximately) <p> polygons to render scene",
    "-s = Use stereographic rendering initially",
    "     (this can be switched on and off in the application)",
    "-f <n> = max frames to render",
    "-bt <t> = print benchmark results every <t> seconds (default=2.0)",
    "-w <wxh> = specify window width and height",
    "-ic = Use indirect rendering context",
    "",
]


def case_usage(session):
    """-h (and the echoes before it) on standard output, status 0, as on Linux."""
    for args, echoes in ((["-h"], []), (["-f", "5", "-w", "320x200", "-?"],
                                        ["Number of frames to render: 5",
                                         "Window dimensions: 320 x 200"])):
        status, out, err = run_usage_to_end(session, args)
        check(status == 0, f"{args}: exit status {status}")
        name = out[len(echoes) + 1] if len(out) > len(echoes) + 1 else ""
        check(re.fullmatch(r"USAGE: .*orbitarium\.exe \[options\]", name, re.I),
              f"{args}: usage line {name!r}")
        check(out[:len(echoes)] == echoes and out[len(echoes)] == ""
              and out[len(echoes) + 2:] == USAGE_TAIL, f"{args}: stdout {out!r}")
        check(err == [], f"{args}: stderr {err!r}")
        if CTX.linux:
            lstatus, lout, _ = run_linux(session, args)
            check(lstatus == 0, f"{args}: Linux exit status {lstatus}")
            strip = lambda lines: [re.sub(r"^USAGE: .* \[options\]$", "USAGE:", l) for l in lines]
            check(strip(lout) == strip(out), f"{args}: Linux {lout!r} vs Windows {out!r}")


def case_list_devices(session):
    """--list-devices on Windows: its one window system, with the renderer a
    run reports, then status 0; ignored arguments are warned of first, in
    the Linux build's words."""
    status, out, err = run_to_end(session, ["stray", "--list-devices"])
    check(status == 0, f"exit status {status}: {err!r}")
    check(err == ["orbitarium: ignored argument 'stray'"], f"stderr {err!r}")
    check(out[:1] == ["Window system: Win32, the only one"], f"stdout {out!r}")
    check(len(out) == 4 and re.fullmatch(r"\* Win32: WGL, .+", out[1]), f"stdout {out!r}")
    renderer = re.fullmatch(r"    OpenGL renderer: (.+), version (.+)", out[2])
    check(renderer, f"renderer line {out[2]!r}")
    status, _, run_err = run_to_end(session, ["-w", "208x177", "-p", "61", "-f", "1"])
    check(f"OpenGL Renderer: {renderer.group(1)}" in run_err, f"a run's renderer: {run_err!r}")
    if CTX.linux:
        _, _, linux_err = run_linux(session, ["stray", "--list-devices"])
        check(linux_err[0] == err[0], f"Linux {linux_err[0]!r} vs Windows {err[0]!r}")


# (arguments, option echoes on stdout, client area line, polygons)
STARTUP_CASES = [
    (["-w", "800x600", "-f", "3", "-p", "61"],
     ["Window dimensions: 800 x 600", "Number of frames to render: 3"], "792 x 573", 61),
    (["-p", "1000", "-f", "2", "-w", "200x150"],
     ["Number of frames to render: 2", "Window dimensions: 200 x 150"], "192 x 123", 976),
    (["-fs", "-w", "320x240", "-f", "2", "-p", "61", "-m"],
     ["Window dimensions: 320 x 240", "Number of frames to render: 2"], "320 x 240", 61),
    (["-s", "-f", "1", "-p", "61", "-w", "300x200"],
     ["Number of frames to render: 1", "Window dimensions: 300 x 200"], "292 x 173", 61),
    # The client area asked for, on the real Win32 as on the layer.
    (["--client-size=800x600", "-f", "2", "-p", "61"],
     ["Number of frames to render: 2"], "800 x 600", 61),
]


def case_startup(session):
    """Echoes, start-up lines, one report line at the frame limit, status 255;
    the same echoes and report format as the Linux build.  A stereo request
    on a display without stereo formats gets the same format as a mono one."""
    formats = {}
    for args, echoes, client, polygons in STARTUP_CASES:
        status, out, err = run_to_end(session, args)
        check(status == 255, f"{args}: exit status {status}, stderr {err!r}")
        check(out[:len(echoes)] == echoes, f"{args}: echoes {out!r}")
        reports = out[len(echoes):]
        check(len(reports) == 1 and REPORT.match(reports[0]), f"{args}: report lines {reports!r}")
        check(len(err) >= 4 and err[:2] == [f"Polygons in scene: {polygons}",
                                            f"Client area of window: {client} pixels"]
              and re.fullmatch(r"Pixel Format of window: [1-9][0-9]*", err[2])
              and re.fullmatch(r"OpenGL Renderer: .+", err[3]), f"{args}: stderr {err!r}")
        formats["-s" in args] = err[2]
        if CTX.linux:
            lstatus, lout, lerr = run_linux(session, args)
            check(lstatus == 255, f"{args}: Linux exit status {lstatus}")
            check(lout[:len(echoes)] == echoes and len(lout) == len(out)
                  and all(REPORT.match(line) for line in lout[len(echoes):]),
                  f"{args}: Linux stdout {lout!r} vs Windows {out!r}")
            check(lerr[:2] == err[:2], f"{args}: Linux stderr {lerr!r} vs Windows {err!r}")
    check(formats[True] == formats[False], f"stereo {formats[True]!r}, mono {formats[False]!r}")


def case_keys(session):
    """q, Q and Esc in the window end the run with status 0; s does not."""
    for key in ("q", "Q", "Escape"):
        run = Run(session, ["-w", "400x300", "-p", "61"])
        try:
            run.wait_for_stderr("OpenGL Renderer: ")
            window = find_window(session)
            if key == "q":
                press(session, window, "s")
                time.sleep(0.5)
                check(run.process.poll() is None, "s ended the run")
            press(session, window, key)
            status = run.finish(30)
        finally:
            run.kill()
        check(status == 0, f"{key}: exit status {status}")
        check(run.stdout[:1] == ["Window dimensions: 400 x 300"]
              and all(REPORT.match(line) for line in run.stdout[1:]), f"{key}: stdout {run.stdout!r}")


def case_close_box(session):
    """The window manager's close request reaches the program as WM_CLOSE:
    status 0."""
    if not CTX.xhelper:
        raise Skip("no orbitarium_xhelper")
    run = Run(session, ["-w", "400x300", "-p", "61"])
    try:
        run.wait_for_stderr("OpenGL Renderer: ")
        window = find_window(session)
        x(session, CTX.xhelper, "close", int(window, 0))
        status = run.finish(30)
    finally:
        run.kill()
    check(status == 0, f"exit status {status}")


def case_low_colour(session):
    """-l draws with at most 23 colours; the lit scene has many more."""
    need("import")
    counts = {}
    for flag in ("-l", None):
        args = ["-fs", "-w", "320x240", "-p", "500", "-bt", "0.5"] + ([flag] if flag else [])
        run = Run(session, args)
        try:
            run.wait_for_stderr("OpenGL Renderer: ")
            window = find_window(session)
            deadline = time.monotonic() + 30
            while len(run.stdout) < 3 and time.monotonic() < deadline:
                time.sleep(0.1)       # two reports: frames are being drawn
            check(len(run.stdout) >= 3, f"{args}: stdout {run.stdout!r}")
            # Wine shows a new window's first frames with a delay: wait for
            # a picture on the screen, then count its colours.
            counts[flag] = colour_count(session, 320, 240)
            while counts[flag] < 2 and time.monotonic() < deadline:
                time.sleep(0.2)
                counts[flag] = colour_count(session, 320, 240)
            if os.environ.get("WINE_SHOTS"):
                x(session, "import", "-window", "root", f"{os.environ['WINE_SHOTS']}/shot{flag}.png")
            press(session, window, "q")
            status = run.finish(30)
        finally:
            run.kill()
        check(status == 0, f"{args}: exit status {status}")
    check(2 <= counts["-l"] <= 23, f"-l shows {counts['-l']} colours")
    check(counts[None] >= 24, f"the lit scene shows only {counts[None]} colours")


def windows_path(path):
    """A Linux path as the Windows build names it: Wine's Z: drive is /."""
    return "Z:" + path.replace("/", "\\")


def case_results(session):
    """--results and --frame-log from the Windows build: the file whole and
    agreeing with the report lines, the frame log summing to the periods, the
    host described as Windows under Wine; a quit by q writes the file too,
    over the one before."""
    directory = tempfile.mkdtemp(prefix="orbitarium-wine-results-")
    try:
        results, log = os.path.join(directory, "run.json"), os.path.join(directory, "run.csv")
        status, out, err = run_to_end(session, ["-w", "200x150", "-p", "61", "-f", "30", "-bt",
                                                "0.05", "--summary", "--results=" +
                                                windows_path(results),
                                                "--frame-log=" + windows_path(log)])
        check(status == 255, f"exit status {status}, stderr {err!r}")
        with open(results, encoding="utf-8") as file:
            document = json.load(file)
        try:
            import jsonschema
            source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
            with open(os.path.join(source, "docs", "results.schema.json"), encoding="utf-8") as file:
                jsonschema.validate(document, json.load(file),
                                    cls=jsonschema.Draft202012Validator)
        except ImportError:
            pass   # the structure is still checked below
        printed = [line for line in out if REPORT.match(line)]
        listed = [f"{p['framesPerSecond']:f} frames/sec - {p['megapixelsPerSecond']:f} Mpixels/sec"
                  for p in document["periods"]]
        check(listed == printed, f"periods {listed!r} vs report lines {printed!r}")
        check(document["end"] == {"how": "frame-limit", "exitStatus": -1}, f"{document['end']!r}")
        check(document["windowSystem"]["name"] == "Win32", f"{document['windowSystem']!r}")
        check(document["host"]["operatingSystem"].startswith("Windows")
              and "Wine" in document["host"]["kernel"], f"{document['host']!r}")
        check(document["pixelFormat"]["doubleBuffer"], f"{document['pixelFormat']!r}")
        # Set by the program right after making its context current.
        check(document["swapInterval"] == {"requested": 0, "set": True,
                                           "how": "WGL_EXT_swap_control"},
              f"{document['swapInterval']!r}")
        check(any(line.startswith("Run summary: 31 timed frames") for line in err), f"{err!r}")
        with open(log, newline="") as file:
            rows = list(csv.DictReader(file))
        check(len(rows) == 31, f"{len(rows)} frame-log lines")
        total = sum(float(row["interval_s"]) for row in rows)
        seconds = sum(p["seconds"] for p in document["periods"])
        check(abs(total - seconds) <= 1e-9 * len(rows), f"frame log {total} s, periods {seconds} s")

        # The same file again: the new document replaces the old one whole.
        run = Run(session, ["-w", "400x300", "-p", "61", "-bt", "0.2",
                            "--results=" + windows_path(results)])
        try:
            run.wait_for_stderr("OpenGL Renderer: ")
            press(session, find_window(session), "q")
            status = run.finish(30)
        finally:
            run.kill()
        check(status == 0, f"q: exit status {status}")
        with open(results, encoding="utf-8") as file:
            document = json.load(file)
        check(document["end"] == {"how": "quit", "exitStatus": 0}, f"{document['end']!r}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def case_breakdown(session):
    """--breakdown from the Windows build: the parts sum to each interval,
    the thread split comes from GetThreadTimes, the machine from the
    affinity mask, and the timer queries found through WGL where Wine's GL
    has them (on llvmpipe none is issued: they time nothing of its drawing)."""
    directory = tempfile.mkdtemp(prefix="orbitarium-wine-breakdown-")
    try:
        results, log = os.path.join(directory, "run.json"), os.path.join(directory, "run.csv")
        status, out, err = run_to_end(session, ["-w", "200x150", "-p", "61", "-f", "30", "-bt",
                                                "0.05", "--breakdown", "--summary",
                                                "--results=" + windows_path(results),
                                                "--frame-log=" + windows_path(log)])
        check(status == 255, f"exit status {status}, stderr {err!r}")
        with open(results, encoding="utf-8") as file:
            document = json.load(file)
        summary = document["summary"]
        with open(log, newline="") as file:
            rows = list(csv.DictReader(file))
        check(len(rows) == 31, f"{len(rows)} frame-log lines")
        for row in rows:
            parts = float(row["cpu_busy_s"]) + float(row["swap_s"]) + float(row["frame_end_s"])
            check(abs(parts - float(row["interval_s"])) <= 2e-9, f"parts of {row!r}")
        threads = summary["cpuUse"]["threads"]
        check(sum(t["programThread"] for t in threads) == 1, f"threads {threads!r}")
        check(all(t["name"].startswith("thread ") for t in threads), f"threads {threads!r}")
        check(document["machine"]["allowedCores"] >= 1, f"{document['machine']!r}")
        gpu = summary["gpu"]
        check(not gpu["measured"] and gpu["notMeasuredReason"], f"{gpu!r}")
        if gpu["notMeasuredReason"].startswith("llvmpipe"):
            check(gpu["framesTimed"] == 0 and gpu["resultsRead"] == 0, f"{gpu!r}")
        check(any(line.startswith("  verdict: ") for line in err), f"{err!r}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def case_conformance(session):
    """The Win32 behaviours the program relies on log the same under Wine and
    on the Linux layer, on the X11 driver and off-screen."""
    if not CTX.conformance:
        raise Skip("no Linux conformance program")
    done = subprocess.run([session["wine"], conformance_path(CTX.state)], env=wine_env(session),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    check(done.returncode == 0, f"under Wine: exit status {done.returncode}")
    windows = lines_of(done.stdout)
    x11_env = dict(os.environ, DISPLAY=session["display"])
    offscreen_env = dict(os.environ)
    offscreen_env.pop("DISPLAY", None)
    for driver, env in (("X11", x11_env), ("off-screen", offscreen_env)):
        done = subprocess.run([CTX.conformance], env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        check(done.returncode == 0, f"{driver}: exit status {done.returncode}")
        linux = lines_of(done.stdout)
        difference = "\n".join(difflib.unified_diff(windows, linux, "Wine", f"Linux {driver}",
                                                    lineterm=""))
        check(not difference, f"the layer differs from Win32:\n{difference}")


def case_validate(session):
    """--validate in a real Win32 window, with Windows' own font and WGL: the
    picture passes, and the results record it."""
    directory = tempfile.mkdtemp(prefix="orbitarium-wine-validate-")
    try:
        results = os.path.join(directory, "run.json")
        status, out, err = run_to_end(session, ["-w", "408x327", "-f", "3", "-bt", "0.05",
                                                "--validate", "--results=" + windows_path(results)])
        check(status == 255, f"exit status {status}, stderr {err!r}")
        check([line for line in err if line.startswith("Validation")] == ["Validation: passed"],
              f"stderr {err!r}")
        with open(results, encoding="utf-8") as file:
            validation = json.load(file)["validation"]
        check(validation["passed"] and validation["sphereCentres"] > 50
              and validation["textCells"] > 10, f"{validation!r}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


GROUPS = {
    "Streams": [case_usage, case_startup, case_results, case_list_devices, case_breakdown,
                case_validate],
    "Conformance": [case_conformance],
    "Window": [case_keys, case_close_box, case_low_colour],
}


class CTX:
    state = None
    conformance = None
    exe = None
    linux = None
    xhelper = None


def run_group(state, name):
    session = load_session(state)
    CTX.exe = exe_path(state)
    CTX.state = state
    failed, skipped = [], []
    cases = GROUPS.get(name) or [c for cases in GROUPS.values() for c in cases if c.__name__ == name]
    for case in cases:
        started = time.monotonic()
        try:
            case(session)
            verdict = "ok"
        except Skip as reason:
            verdict = f"skipped ({reason})"
            skipped.append(case.__name__)
        except Exception as error:  # report every case, then fail the group
            verdict = f"FAILED: {error}"
            failed.append(case.__name__)
        print(f"{case.__name__}: {verdict} [{time.monotonic() - started:.1f} s]", flush=True)
    if failed:
        return 1
    return SKIP if len(skipped) == len(cases) else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--linux")
    parser.add_argument("--xhelper")
    parser.add_argument("--conformance")
    parser.add_argument("step")
    parser.add_argument("rest", nargs="*")
    options = parser.parse_args()
    CTX.linux = options.linux
    CTX.xhelper = options.xhelper
    CTX.conformance = options.conformance
    try:
        if options.step == "build":
            build(options.state, *options.rest)
        elif options.step == "start":
            start(options.state)
        elif options.step == "stop":
            stop(options.state)
        else:
            return run_group(options.state, options.step)
    except Skip as reason:
        print(f"skipped: {reason}")
        return SKIP
    return 0


if __name__ == "__main__":
    sys.exit(main())
