"""Pieces shared by the end-to-end cases: an X server or a headless Wayland
compositor of the case's own, the program run as a user runs it, window
lookup, input and screenshots."""

import os
import json
import math
import re
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

BINARY = None      # path of the orbitarium executable, set by run_e2e.py
XHELPER = None     # path of orbitarium_xhelper, set by run_e2e.py

REPORT = re.compile(r"^([0-9]+\.[0-9]{6}) frames/sec - ([0-9]+\.[0-9]{6}) Mpixels/sec$")
TITLE = "Orbitarium"


def reports(lines):
    """(frames/sec, Mpixels/sec) of every report line among lines."""
    found = []
    for line in lines:
        match = REPORT.match(line)
        if match:
            found.append((float(match.group(1)), float(match.group(2))))
    return found


def signal_taken(pid, number):
    """Whether the process (its main thread) catches or blocks the signal
    now, rather than leaving it the default action that kills."""
    try:
        with open(f"/proc/{pid}/status") as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
    except OSError:
        return False
    taken = int(fields.get("SigCgt", "0"), 16) | int(fields.get("SigBlk", "0"), 16)
    return bool(taken & (1 << (number - 1)))


def offscreen_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def start_display_server(command, **popen_args):
    """Starts an X server (Xvfb, Xvnc) on a display number that it picks
    itself and writes to -displayfd; returns the process and ":N"."""
    read_end, write_end = os.pipe()
    popen_args.setdefault("stderr", subprocess.DEVNULL)
    process = subprocess.Popen(
        command[:1] + ["-displayfd", str(write_end)] + command[1:], pass_fds=[write_end],
        stdout=subprocess.DEVNULL, **popen_args)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                stop_process(process)
                raise RuntimeError(f"{command[0]} did not report its display")
            number += chunk
    finally:
        os.close(read_end)
    return process, ":" + number.decode().strip()


def kill_process(process):
    """Ends process at once, as a crash would."""
    if process.poll() is None:
        process.kill()
        process.wait()


def stop_process(process):
    """Asks process to end; kills it when it has not within 5 s."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            kill_process(process)


class XServer:
    """An Xvfb on a display number it picks itself (-displayfd), optionally
    with openbox as window manager."""

    def __init__(self, width=640, height=480, window_manager=False, depth=24, extra_args=()):
        self.width, self.height = width, height
        self.wm = None
        self.process, self.display = start_display_server(
            ["Xvfb", "-screen", "0", f"{width}x{height}x{depth}", "-nolisten", "tcp", "-noreset"]
            + list(extra_args))
        self.env = dict(os.environ, DISPLAY=self.display)
        if window_manager:
            self.start_window_manager()

    def start_window_manager(self):
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            time.sleep(0.05)
        raise RuntimeError("openbox did not start")

    def kill(self):
        """Ends the server at once, as a crash of the display would."""
        kill_process(self.process)

    def stop(self):
        for process in (self.wm, self.process):
            if process is not None:
                stop_process(process)

    def run(self, *command, check=True):
        return subprocess.run(list(command), env=self.env, check=check, capture_output=True,
                              text=True, timeout=30)

    # --- the program's window -------------------------------------------
    def find_window(self, timeout=10.0):
        """(id, x, y, width, height) of the viewable window titled Orbitarium."""
        out = self.run(XHELPER, "find", TITLE, str(int(timeout * 1000))).stdout.split()
        return tuple(int(v) for v in out)

    def geometry(self, window):
        """(x, y, width, height, map_state) of window; map_state 2 is viewable."""
        out = self.run(XHELPER, "geometry", str(window)).stdout.split()
        return tuple(int(v) for v in out[1:])

    def close_box(self, window):
        self.run(XHELPER, "close", str(window))

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def key(self, window, name):
        x, y, w, h, _ = self.geometry(window)
        self.xdotool("mousemove", x + w // 2, y + h // 2)
        self.xdotool("windowfocus", window, "key", name)

    def screenshot(self, window):
        """The window's inside as an Image (root-window pixels at its place)."""
        x, y, w, h, _ = self.geometry(window)
        data = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}",
                               "+repage", "-depth", "8", "ppm:-"],
                              env=self.env, check=True, capture_output=True, timeout=30).stdout
        return Image.from_ppm(data)


NOBODY = 65534


class Compositor:
    """A headless Wayland compositor in a fresh XDG_RUNTIME_DIR with one
    output: sway (1920 x 1080, tiling, server-side decorations; floating puts
    the program's window where it keeps its own size), Weston (1920 x 1080
    unless weston_args say otherwise, e.g. --scale=2; no xdg-decoration:
    libdecor's frame) or cage (wlroots' 1280 x 720 headless output; answers
    client-side decorations and maximises every window; it runs a sleep as
    its own client, since it ends with its last one), mutter (a 1920 x 1080
    virtual monitor at scale, with or without scale-monitor-framebuffer; no
    xdg-decoration) or KWin (a 1920 x 1080 virtual output at scale, which may
    be fractional), phoc (wlroots' 1920 x 1080 headless output at scale). mutter
    and KWin run on a session bus of their own.
    second_output: sway's settings of a second output, HEADLESS-2. Run as
    root, the compositor runs as nobody (sway refuses root); the program
    stays root and uses its socket."""

    def __init__(self, kind="sway", floating=False, weston_args=(), second_output=None, scale=1,
                 scale_monitor_framebuffer=False):
        self.kind = kind
        self.scale = scale
        self.dir = tempfile.mkdtemp(prefix="orbitarium-wayland-")
        config = os.path.join(self.dir, "sway.conf")
        with open(config, "w") as file:
            file.write("output HEADLESS-1 mode 1920x1080\n")
            if floating:
                file.write('for_window [app_id="orbitarium"] floating enable\n')
            if second_output:
                file.write(f"output HEADLESS-2 {second_output}\n")
        as_nobody = os.geteuid() == 0
        if as_nobody:
            os.chown(self.dir, NOBODY, NOBODY)
            os.chown(config, NOBODY, NOBODY)
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.dir,
               "XDG_RUNTIME_DIR": self.dir}
        if kind == "sway":
            env.update(WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                       WLR_HEADLESS_OUTPUTS="2" if second_output else "1")
            command = ["sway", "-c", config]
        elif kind == "cage":
            env.update(WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
            command = ["cage", "--", "sleep", "600"]
        elif kind == "mutter":
            self._write_mutter_settings(scale, scale_monitor_framebuffer)
            env.update(GSETTINGS_BACKEND="keyfile")
            command = ["dbus-run-session", "--", "mutter", "--headless", "--virtual-monitor",
                       "1920x1080", "--wayland", "--no-x11", "--wayland-display=wayland-0"]
        elif kind == "phoc":
            phoc_config = os.path.join(self.dir, "phoc.ini")
            with open(phoc_config, "w") as file:
                file.write(f"[core]\nxwayland=false\n[output:HEADLESS-1]\nmode=1920x1080\n"
                           f"scale={scale}\n")
            env.update(WLR_BACKENDS="headless", WLR_RENDERER="pixman", GSETTINGS_BACKEND="memory")
            command = ["phoc", "-C", phoc_config]
        elif kind == "kwin":
            # A copy without the file capabilities, which an account that
            # cannot have them is not allowed to run.
            kwin = os.path.join(self.dir, "kwin_wayland")
            shutil.copy(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", kwin)
            env.update(QT_QPA_PLATFORM="offscreen")
            command = ["dbus-run-session", "--", kwin, "--virtual", "--width", "1920", "--height",
                       "1080", "--scale", str(scale), "--socket", "wayland-0", "--no-lockscreen",
                       "--no-global-shortcuts"]
        else:
            command = ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1920",
                       "--height=1080", "--socket=wayland-0", "--idle-time=0"] + list(weston_args)
        if as_nobody:
            for folder, names, files in os.walk(self.dir):
                for name in names + files:
                    os.chown(os.path.join(folder, name), NOBODY, NOBODY)
        account = {"user": NOBODY, "group": NOBODY, "extra_groups": []} if as_nobody else {}
        # A session of its own: the bus and the compositor end together.
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True,
                                        **account)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.dir)
        self.env.pop("DISPLAY", None)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                self.stop()
                raise RuntimeError(f"{kind} ended at start-up")
            if self._ready():
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError(f"{kind} showed no output within 20 s")

    def _write_mutter_settings(self, scale, scale_monitor_framebuffer):
        """The virtual monitor's scale (monitors.xml) and the experimental
        feature (a keyfile that GSettings reads)."""
        settings = os.path.join(self.dir, ".config", "glib-2.0", "settings")
        os.makedirs(settings)
        features = "['scale-monitor-framebuffer']" if scale_monitor_framebuffer else "[]"
        with open(os.path.join(settings, "keyfile"), "w") as file:
            file.write(f"[org/gnome/mutter]\nexperimental-features={features}\n")
        monitor_identity = ("<monitorspec><connector>Meta-0</connector>"
                            "<vendor>MetaVendor</vendor><product>MetaVirtualMonitor</product>"
                            "<serial>0x00</serial></monitorspec>")
        with open(os.path.join(self.dir, ".config", "monitors.xml"), "w") as file:
            file.write(f"""<monitors version="2"><configuration><logicalmonitor>
<x>0</x><y>0</y><scale>{scale}</scale><primary>yes</primary>
<monitor>{monitor_identity}<mode><width>1920</width><height>1080</height><rate>60.000</rate></mode></monitor>
</logicalmonitor></configuration></monitors>
""")

    def _ready(self):
        names = os.listdir(self.dir)
        sockets = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
        if not sockets:
            return False
        self.env["WAYLAND_DISPLAY"] = sockets[0]
        if self.kind != "sway":
            out = subprocess.run(["weston-info"], env=self.env, capture_output=True, text=True,
                                 timeout=10).stdout
            # mutter, KWin and phoc: once the output has its scale (KWin's rounded up).
            scaled = self.kind in ("mutter", "kwin", "phoc")
            scale = f"scale: {math.ceil(self.scale)}," if scaled else ""
            return "wl_output" in out and scale in out
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        if not ipc:
            return False
        self.env["SWAYSOCK"] = os.path.join(self.dir, ipc[0])
        out = subprocess.run(["swaymsg", "-t", "get_outputs"], env=self.env, capture_output=True,
                             text=True, timeout=10).stdout
        return '"HEADLESS-1"' in out

    def kill(self):
        """Ends the compositor at once, as a crash would."""
        self._signal_session(signal.SIGKILL)
        kill_process(self.process)

    def stop(self):
        self._signal_session(signal.SIGTERM)
        stop_process(self.process)
        self._signal_session(signal.SIGKILL)
        shutil.rmtree(self.dir, ignore_errors=True)

    def _signal_session(self, number):
        try:
            os.killpg(self.process.pid, number)
        except ProcessLookupError:
            pass

    def run(self, *command, check=True):
        return subprocess.run(list(command), env=self.env, check=check, capture_output=True,
                              text=True, timeout=30)

    def swaymsg(self, *args):
        return self.run("swaymsg", *args).stdout

    def find_window(self, timeout=10.0):
        """(x, y, width, height) of the program's client area on the output
        once sway shows it (its tile, or where it floats)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = []

            def walk(node):
                if node.get("app_id") == "orbitarium" and node.get("visible"):
                    r, w = node["rect"], node["window_rect"]
                    found.append((r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]))
                for child in node.get("nodes", []) + node.get("floating_nodes", []):
                    walk(child)

            walk(json.loads(self.swaymsg("-t", "get_tree")))
            if found:
                return found[0]
            time.sleep(0.05)
        raise RuntimeError("sway shows no window of the program")

    def container(self):
        """sway's node of the program's window: its id stays while the
        window does."""
        found = []

        def walk(node):
            if node.get("app_id") == "orbitarium":
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(self.swaymsg("-t", "get_tree")))
        return found[0] if found else {"id": None, "border": None}

    def type(self, *args):
        """Types through a virtual keyboard (wtype's arguments). The keyboard
        exists only while wtype runs: it waits a little before typing, so
        that the program has bound it by then."""
        self.run("wtype", "-s", "300", *args)

    def screenshot(self):
        """The program's client area as an Image, at its place now: sway may
        move it once shown, e.g. down by the title bar it adds."""
        x, y, width, height = self.find_window()
        data = self.run_bytes("grim", "-g", f"{x},{y} {width}x{height}", "-t", "ppm", "-")
        return Image.from_ppm(data)

    def output_shot(self):
        """The whole output as an Image (cage has no IPC to find a window by)."""
        return Image.from_ppm(self.run_bytes("grim", "-t", "ppm", "-"))

    def run_bytes(self, *command):
        return subprocess.run(list(command), env=self.env, check=True, capture_output=True,
                              timeout=30).stdout


class Image:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @staticmethod
    def from_ppm(data):
        fields = []
        position = 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            if data[position:position + 1] == b"#":
                position = data.index(b"\n", position)
                continue
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        position += 1
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        width, height = int(fields[1]), int(fields[2])
        return Image(width, height, data[position:position + width * height * 3])

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def colours(self):
        p = self.pixels
        return {p[i:i + 3] for i in range(0, len(p), 3)}

    def differing_fraction(self, other):
        assert (self.width, self.height) == (other.width, other.height)
        a, b = self.pixels, other.pixels
        differing = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
        return differing / (self.width * self.height)

    def white_pixels(self, x0, y0, x1, y1):
        """(x, y) of the pure white pixels in the box [x0, x1) x [y0, y1)."""
        found = []
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                if self.pixel(x, y) == (255, 255, 255):
                    found.append((x, y))
        return found


class Run:
    """The program started with arguments; standard error is read as it
    comes, standard output goes to a pipe or to a file. With closed set to
    0, 1 or 2 the program starts with that descriptor closed, as a daemon or
    `2>&-` starts it. program: another executable than BINARY (a renamed
    copy)."""

    def __init__(self, args, env, stdout_to_file=False, closed=None, program=None):
        self.args = [str(a) for a in args]
        self.stdout_file = None
        if stdout_to_file:
            self.stdout_file = tempfile.NamedTemporaryFile(prefix="orbitarium-e2e-", suffix=".out")
        self.started = time.monotonic()
        streams = [subprocess.DEVNULL,
                   self.stdout_file if stdout_to_file else subprocess.PIPE,
                   subprocess.PIPE]
        if closed is not None:
            streams[closed] = subprocess.DEVNULL
        self.process = subprocess.Popen(
            [program or BINARY] + self.args, env=env, stdin=streams[0], stdout=streams[1], stderr=streams[2],
            preexec_fn=None if closed is None else lambda: os.close(closed))
        self.stderr_lines = []
        self.stdout_data = b""
        self.changed = threading.Condition()
        self.readers = []
        if streams[2] == subprocess.PIPE:
            self.readers.append(threading.Thread(target=self._read_stderr, daemon=True))
        if streams[1] == subprocess.PIPE:
            self.readers.append(threading.Thread(target=self._read_stdout, daemon=True))
        for reader in self.readers:
            reader.start()

    def _read_stderr(self):
        for line in self.process.stderr:
            with self.changed:
                self.stderr_lines.append(line.decode(errors="replace").rstrip("\n"))
                self.changed.notify_all()

    def _read_stdout(self):
        while True:
            chunk = self.process.stdout.read1(65536)
            if not chunk:
                return
            with self.changed:
                self.stdout_data += chunk
                self.changed.notify_all()

    def wait_for_reports(self, count, timeout=30.0):
        """Waits until standard output holds count report lines (on a loaded
        machine the first periods can take much longer than their length) and
        returns how many it holds."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                if self.stdout_file is not None:
                    with open(self.stdout_file.name, "rb") as written:
                        data = written.read()
                else:
                    data = self.stdout_data
                found = len(reports(data.decode(errors="replace").splitlines()))
                if found >= count:
                    return found
                ended = self.process.poll() is not None and not any(
                    reader.is_alive() for reader in self.readers)
                if time.monotonic() > deadline or ended:
                    raise AssertionError(f"fewer than {count} report lines; got {data[-400:]!r}")
                self.changed.wait(0.1)

    def wait_for_stderr(self, prefix, timeout=20.0):
        """Waits until a standard-error line starts with prefix."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while not any(line.startswith(prefix) for line in self.stderr_lines):
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None and not self.readers[0].is_alive():
                    raise AssertionError(f"no '{prefix}' on standard error; got {self.stderr_lines}")
                self.changed.wait(min(left, 0.1))

    def wait_started(self, timeout=20.0):
        self.wait_for_stderr("OpenGL Renderer: ", timeout)

    def running(self):
        return self.process.poll() is None

    def signal(self, number):
        self.process.send_signal(number)

    def finish(self, timeout=20.0):
        """Exit status once the process has ended (killed after timeout)."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError(f"orbitarium {' '.join(self.args)} did not end in {timeout} s")
        for reader in self.readers:
            reader.join(5)
        self._close_pipes()
        if self.stdout_file is not None:
            self.stdout_file.seek(0)
            self.stdout_data = self.stdout_file.read()
            self.stdout_file.close()
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for reader in self.readers:
            reader.join(5)
        self._close_pipes()

    def _close_pipes(self):
        for pipe in (self.process.stdout, self.process.stderr):
            if pipe is not None:
                pipe.close()

    @property
    def stdout_text(self):
        return self.stdout_data.decode(errors="replace")

    @property
    def stdout_lines(self):
        return self.stdout_text.splitlines()

    @property
    def stderr_text(self):
        return "".join(line + "\n" for line in self.stderr_lines)

    def reports(self):
        return reports(self.stdout_lines)


def run_to_end(args, env, timeout=30.0):
    run = Run(args, env)
    status = run.finish(timeout)
    return run, status


def terminate_quietly(*things):
    for thing in things:
        try:
            if isinstance(thing, Run):
                thing.kill()
            elif isinstance(thing, XServer):
                thing.stop()
        except Exception:  # cleanup must not hide the test's own failure
            pass


__all__ = ["XServer", "Run", "Image", "REPORT", "reports", "offscreen_env", "run_to_end",
           "terminate_quietly", "signal"]


def settled_shot(take, ready, timeout=15.0):
    """Takes screenshots until one satisfies ready (a first frame can take a
    while on a loaded machine) and returns it; after timeout, the last one,
    for the caller's assertions to describe."""
    deadline = time.monotonic() + timeout
    while True:
        shot = take()
        if ready(shot) or time.monotonic() > deadline:
            return shot
        time.sleep(0.1)


def wait_until(condition, timeout=15.0):
    """Polls condition until it holds or timeout passes; the caller asserts it."""
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
