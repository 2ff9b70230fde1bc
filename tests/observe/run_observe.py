#!/usr/bin/env python3
"""orbitarium-observe against real servers that each case starts for itself:
a private Xvnc (the VNC client mode) and an Xvfb (--x11), with a real
`orbitarium --frame-marker` run drawing on them.

    run_observe.py --binary build/orbitarium --observer build/orbitarium-observe \
                   --schema docs/observe.schema.json [unittest arguments, e.g. Vnc]
"""

import argparse
import csv
import fcntl
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import XServer, Run  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rfb_server import ScriptedServer  # noqa: E402

OBSERVER = None
SCHEMA = None
COMPARE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                       "orbitarium-compare")
LINE = re.compile(r"^([0-9]+\.[0-9]{6}) delivered frames/sec - ([0-9]+) skipped - ([0-9]+) unreadable$")
# A 200 x 150 client with 4-slice spheres: fast on llvmpipe, and the marker
# fits at full size.
DRAW = ["-w", "208x177", "-p", "1000", "-bt", "1000"]
# Many more polygons: a run far slower than a poll at 1000 Hz.
SLOW_DRAW = ["-w", "208x177", "-p", "100000", "-bt", "1000"]


def own_lines(err):
    """Standard error less the lines that any observation may add: the VNC
    request line and warnings."""
    return [line for line in err.splitlines()
            if not re.match(r"^orbitarium-observe: (viewer |warning: )", line)]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class VncServer:
    """A TigerVNC Xvnc on a display it picks itself, serving RFB on a free
    port of the loopback interface; with a password file when given, or the
    security given; its log to log_file when given; started by launcher
    (a program that takes Xvnc's arguments) when given."""

    def __init__(self, password_file=None, width=400, height=300, security=None, log_file=None,
                 launcher="Xvnc"):
        self.port = free_port()
        if security is None:
            security = (["-SecurityTypes", "VncAuth", "-rfbauth", password_file] if password_file
                        else ["-SecurityTypes", "None"])
        logging = {"stderr": log_file} if log_file else {}
        self.process, self.display = harness.start_display_server(
            [launcher, "-geometry", f"{width}x{height}", "-depth", "24", "-rfbport", str(self.port),
             "-localhost", "-nolisten", "tcp", "-noreset"] + security, **logging)
        self.env = dict(os.environ, DISPLAY=self.display)
        self.address = f"127.0.0.1::{self.port}"

    def kill(self):
        harness.kill_process(self.process)

    def stop(self):
        harness.stop_process(self.process)


class Observer:
    """orbitarium-observe started with arguments; its output read when it ends
    (and, with wait_for_delivery, as it comes)."""

    def __init__(self, args, env=None):
        self.args = [str(a) for a in args]
        self.process = subprocess.Popen([OBSERVER] + self.args, env=env or dict(os.environ),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.out = self.err = ""
        self.early = b""

    def wait_for_delivery(self, timeout=30):
        """Reads report lines as they come until one shows a delivered frame."""
        deadline = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while not any(rate > 0 for rate, _, _ in self.parse(self.whole_lines_so_far())):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise AssertionError(f"no frame delivered in {timeout} s: {self.early!r}")
            chunk = os.read(fd, 4096)
            if not chunk:
                raise AssertionError(f"ended before a frame was delivered: {self.early!r}")
            self.early += chunk

    def whole_lines_so_far(self):
        text = self.early.decode()
        return text[:text.rfind("\n") + 1]

    def finish(self, timeout=30):
        try:
            self.out, self.err = self.process.communicate(timeout=timeout)
            self.out = self.early.decode() + self.out
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.out, self.err = self.process.communicate()
            raise AssertionError(f"orbitarium-observe {' '.join(self.args)} did not end")
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()

    def lines(self):
        """(delivered/sec, skipped, unreadable) of every report line; each
        standard-output line must be one."""
        return self.parse(self.out)

    @staticmethod
    def parse(text):
        found = []
        for line in text.splitlines():
            match = LINE.match(line)
            assert match, f"not a report line: {line!r}"
            found.append((float(match.group(1)), int(match.group(2)), int(match.group(3))))
        return found


class Case(unittest.TestCase):
    def results_path(self):
        handle, path = tempfile.mkstemp(prefix="orbitarium-observe-", suffix=".json")
        os.close(handle)
        self.addCleanup(lambda: os.path.exists(path) and os.unlink(path))
        return path

    def folder(self):
        directory = tempfile.mkdtemp(prefix="orbitarium-observe-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", directory]))
        return directory

    def start_program(self, server, *args):
        run = Run(list(args), server.env)
        self.addCleanup(run.kill)
        run.wait_started()
        return run

    def observe(self, *args, env=None):
        observer = Observer(args, env)
        self.addCleanup(observer.kill)
        return observer

    def read_results(self, path):
        with open(path) as f:
            document = json.load(f)
        try:
            import jsonschema
        except ImportError:  # the vnc setup group installs it
            self.fail("python3-jsonschema is missing: scripts/setup.sh vnc")
        with open(SCHEMA) as f:
            jsonschema.validate(document, json.load(f))
        return document

    def check_delivery(self, document, drawn):
        """Numbers only go up, no more frames arrive than were drawn, and the
        skipped count is what the gaps between delivered numbers add up to."""
        summary = document["summary"]
        self.assertGreater(summary["delivered"], 0)
        self.assertEqual(summary["backwards"], 0, "every decoded number increases")
        self.assertLessEqual(summary["delivered"], drawn)
        self.assertLess(summary["lastNumber"], drawn, "numbers count drawn frames from 0")
        gaps = summary["gaps"]
        self.assertEqual(gaps["larger"], 0)
        self.assertTrue(all(g["gap"] >= 1 for g in gaps["counts"]))
        self.assertEqual(sum(g["count"] for g in gaps["counts"]), summary["delivered"] - 1)
        self.assertEqual(sum((g["gap"] - 1) * g["count"] for g in gaps["counts"]),
                         summary["skipped"])
        self.assertEqual(summary["delivered"] + summary["skipped"],
                         summary["lastNumber"] - summary["firstNumber"] + 1)
        periods = document["periods"]
        for key in ("delivered", "skipped", "unreadable", "updates"):
            self.assertEqual(sum(p[key] for p in periods), summary[key], key)
        return summary


class Watching:
    """The same checks for both ways of watching; a subclass says how to
    start a display and how to point the observer at it."""

    def start_display(self):
        raise NotImplementedError

    def target(self, server):
        raise NotImplementedError

    def test_every_delivered_number_increases_and_none_exceeds_the_drawn_frames(self):
        server = self.start_display()
        frames = 300
        program = self.start_program(server, "--frame-marker", *DRAW, "-f", frames)
        path = self.results_path()
        # Written through a symbolic link, which stays one.
        link = path + ".link"
        os.symlink(path, link)
        self.addCleanup(os.unlink, link)
        observer = self.observe(*self.target(server), "--idle=3", "--period=0.5",
                                f"--results={link}", env=server.env)
        self.assertEqual(program.finish(60), 255)
        self.assertEqual(observer.finish(), 0, observer.err)
        self.assertTrue(os.path.islink(link))
        document = self.read_results(path)
        self.assertEqual(document["end"], {"how": "idle", "exitStatus": 0})
        self.check_delivery(document, frames + 2)
        latency = document["summary"]["latency"]
        if self.latency_recorded:
            self.assertGreater(latency["samples"], 0)
            self.assertLessEqual(latency["p50Ms"], latency["maxMs"] + 0.1)
        else:
            self.assertIsNone(latency)
        lines = observer.lines()
        self.assertEqual(len(lines), len(document["periods"]))
        for (rate, skipped, unreadable), period in zip(lines, document["periods"]):
            self.assertEqual(skipped, period["skipped"])
            self.assertEqual(unreadable, period["unreadable"])
            self.assertAlmostEqual(rate, period["framesPerSecond"], places=5)

    def test_a_slow_viewer_gets_fewer_frames_and_counts_the_skipped_ones(self):
        server = self.start_display()
        frames = 600
        program = self.start_program(server, "--frame-marker", *DRAW, "-f", frames)
        path = self.results_path()
        observer = self.observe(*self.target(server), "--rate=4", "--idle=3",
                                f"--results={path}", env=server.env)
        self.assertEqual(program.finish(60), 255)
        self.assertEqual(observer.finish(), 0, observer.err)
        summary = self.check_delivery(self.read_results(path), frames + 2)
        self.assertLess(summary["delivered"], frames + 2)
        self.assertGreater(summary["skipped"], 0)

    def test_without_the_marker_every_update_is_unreadable_and_none_a_frame(self):
        server = self.start_display()
        self.start_program(server, *DRAW)
        path = self.results_path()
        observer = self.observe(*self.target(server), "--duration=1.5", f"--results={path}",
                                env=server.env)
        self.assertEqual(observer.finish(), 1)
        self.assertIn("no frame marker was read", observer.err)
        summary = self.read_results(path)["summary"]
        self.assertEqual(summary["delivered"], 0)
        self.assertGreater(summary["unreadable"], 0)
        self.assertIsNone(summary["firstNumber"])

    def test_a_server_that_goes_away_ends_the_observer_with_an_error(self):
        server = self.start_display()
        self.start_program(server, "--frame-marker", *DRAW)
        path = self.results_path()
        observer = self.observe(*self.target(server), "--period=0.2", f"--results={path}",
                                env=server.env)
        observer.wait_for_delivery()
        server.kill()
        self.assertEqual(observer.finish(), 1)
        lines = own_lines(observer.err)
        self.assertEqual(len(lines), 1, observer.err)
        self.assertRegex(lines[0] + "\n", self.gone_message)
        document = self.read_results(path)
        self.assertEqual(document["end"], {"how": "server-gone", "exitStatus": 1})
        self.assertGreater(document["summary"]["delivered"], 0)


class Vnc(Case, Watching):
    latency_recorded = True
    gone_message = r"^orbitarium-observe: lost the VNC server 127\.0\.0\.1::[0-9]+: "

    def start_display(self, password_file=None):
        server = VncServer(password_file)
        self.addCleanup(server.stop)
        return server

    def target(self, server):
        return [server.address]

    def test_what_the_viewer_asks_for_changes_what_it_gets(self):
        # A large lit scene loads the server's encoder: lossless Tight at
        # compression 9 gets clearly fewer frames than the default request
        # (JPEG quality 5), and each results file says which it was.
        server = VncServer(width=1024, height=768)
        self.addCleanup(server.stop)
        self.start_program(server, "--frame-marker", "-w", "808x627", "-p", "2000", "-bt", "1000")
        rates = {}
        for name, args in (("default", []), ("lossless", ["--viewer=lossless", "--compression=9"])):
            path = self.results_path()
            observer = self.observe(server.address, "--duration=4", f"--results={path}", *args)
            self.assertEqual(observer.finish(), 0, observer.err)
            document = self.read_results(path)
            request = document["settings"]["request"]
            self.assertEqual(request["viewer"], "libvncclient" if name == "default" else name)
            self.assertEqual((request["quality"], request["compression"]),
                             (5, 3) if name == "default" else (None, 9))
            self.assertGreater(document["summary"]["received"]["encodings"].get("tight", 0), 0)
            rates[name] = document["summary"]["framesPerSecond"]
        self.assertLess(rates["lossless"], 0.75 * rates["default"], rates)

    def test_a_password_file_opens_a_protected_server(self):
        directory = tempfile.mkdtemp(prefix="orbitarium-observe-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", directory]))
        right, wrong = os.path.join(directory, "right"), os.path.join(directory, "wrong")
        for path, password in ((right, "orbit123"), (wrong, "other456")):
            with open(path, "wb") as f:
                f.write(subprocess.run(["vncpasswd", "-f"], input=password.encode() + b"\n",
                                       capture_output=True, check=True).stdout)
        server = self.start_display(password_file=right)
        self.start_program(server, "--frame-marker", *DRAW)
        observer = self.observe(server.address, f"--passwd={right}", "--duration=2")
        self.assertEqual(observer.finish(), 0, observer.err)
        self.assertGreater(sum(rate for rate, _, _ in observer.lines()), 0)
        for args, message in (([], "asks for a password: give --passwd=FILE"),
                              ([f"--passwd={wrong}"], "cannot connect to the VNC server")):
            with self.subTest(args=args):
                observer = self.observe(server.address, "--duration=1", *args)
                self.assertEqual(observer.finish(), 1)
                self.assertIn(message, observer.err)
                self.assertEqual(observer.out, "")


    def test_the_frame_log_joins_the_run_s_frames_and_its_bytes_match_the_server_s_log(self):
        directory = self.folder()
        log_path = os.path.join(directory, "xvnc.log")
        with open(log_path, "wb") as log:
            server = VncServer(security=["-SecurityTypes", "None", "-Log", "EncodeManager:stderr:100"],
                               log_file=log)
        self.addCleanup(server.stop)
        run_results, run_log = (os.path.join(directory, name) for name in ("run.json", "run.csv"))
        observed, observed_results = (os.path.join(directory, name)
                                      for name in ("observed.csv", "observed.json"))
        # Drawing beyond the observation, so every delivered frame is in the run's log.
        program = self.start_program(server, "--frame-marker", *DRAW, "--breakdown", "--duration=6",
                                     f"--results={run_results}", f"--frame-log={run_log}")
        observer = self.observe(server.address, "--duration=3", f"--frame-log={observed}",
                                f"--results={observed_results}")
        self.assertEqual(observer.finish(), 0, observer.err)
        self.assertEqual(program.finish(30), 0)
        server.stop()
        document = self.read_results(observed_results)
        received = document["summary"]["received"]
        with open(observed) as f:
            rows = list(csv.DictReader(f))
        numbers = [int(row["frame"]) for row in rows]
        times = [float(row["time_s"]) for row in rows]
        self.assertEqual(len(rows), document["summary"]["delivered"])
        self.assertEqual(numbers, sorted(set(numbers)), "each number once, increasing")
        self.assertEqual(times, sorted(times))
        logged = sum(int(row["bytes"]) for row in rows)
        self.assertLessEqual(logged, received["bytes"])
        self.assertGreater(logged, 0.9 * received["bytes"])
        self.assertEqual(sum(int(row["tight_jpeg"]) + int(row["tight_lossless"]) for row in rows),
                         sum(int(row["rectangles"]) for row in rows) -
                         sum(int(row["other"]) for row in rows))
        # Xvnc's own account of what it encoded, logged when the viewer left:
        # "Total: 1.359 krects, 3.75909 Mpixels" then "1.97804 MiB (1:7.25737 ratio)".
        with open(log_path, errors="replace") as f:
            text = f.read()
        total = re.search(r"EncodeManager:\s+Total: .*\n.*EncodeManager:\s+([0-9.]+) (B|KiB|MiB|GiB)",
                          text)
        self.assertIsNotNone(total, text)
        server_bytes = float(total.group(1)) * 1024 ** ["B", "KiB", "MiB", "GiB"].index(total.group(2))
        # Beyond the encoded pixels the viewer takes the handshake and 12 bytes a
        # rectangle's header: within 3 % of each other.
        self.assertAlmostEqual(received["bytes"] / server_bytes, 1.0, delta=0.03,
                               msg=(received, text))
        jpeg = re.search(r"Tight \(JPEG\):\n.*Full Colour: ([0-9.]+) (k?)rects", text)
        if jpeg:
            server_jpeg = float(jpeg.group(1)) * (1000 if jpeg.group(2) else 1)
            self.assertAlmostEqual(received["tight"]["jpeg"], server_jpeg,
                                   delta=0.01 * server_jpeg + 2 + received["unidentifiedRectangles"])

        result = subprocess.run([sys.executable, COMPARE, f"--delivery={observed}", run_results,
                                 "--json"], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        joined = json.loads(result.stdout)
        self.assertEqual(joined["joined"], len(rows))
        self.assertEqual(joined["measuredFrom"], "swap end")
        self.assertEqual(joined["early"], 0, "none delivered before its swap began")
        latency, pacing = joined["latencyMs"], joined["pacingMs"]
        self.assertGreater(latency["p50"], 0)
        # Xvnc sends a frame at most some tens of ms after it is drawn; a second
        # is far beyond any delay that this link of one machine can have.
        self.assertLess(latency["max"], 1000, latency)
        self.assertAlmostEqual(pacing["mean"], (times[-1] - times[0]) * 1000 / (len(times) - 1),
                               places=6)

    def test_a_user_name_and_password_open_a_plain_server(self):
        # Xvnc checks Plain logins with PAM: in a mount namespace of its own,
        # its PAM service is one whose only check is a script that takes one
        # user name and password.
        if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
            self.skipTest("cannot make a mount namespace here (unshare --mount)")
        directory = self.folder()
        pam = os.path.join(directory, "pam.d")
        os.mkdir(pam)
        check = os.path.join(directory, "check")
        with open(check, "w") as f:
            f.write('#!/bin/sh\nread -r given\n[ "$PAM_USER" = viewer ] && [ "$given" = orbit123 ]\n')
        with open(os.path.join(pam, "orbitarium-test"), "w") as f:
            f.write(f"auth required pam_exec.so quiet expose_authtok {check}\n"
                    f"account required pam_permit.so\n")
        launcher = os.path.join(directory, "xvnc")
        with open(launcher, "w") as f:
            f.write(f"#!/bin/sh\nexec unshare --mount sh -c 'mount --bind {pam} /etc/pam.d && "
                    f"exec Xvnc \"$@\"' xvnc \"$@\"\n")
        os.chmod(check, 0o755)
        os.chmod(launcher, 0o755)
        right, wrong = os.path.join(directory, "right"), os.path.join(directory, "wrong")
        for path, password in ((right, "orbit123"), (wrong, "other456")):
            with open(path, "wb") as f:
                f.write(subprocess.run(["vncpasswd", "-f"], input=password.encode() + b"\n",
                                       capture_output=True, check=True).stdout)
        server = VncServer(security=["-SecurityTypes", "Plain", "-PlainUsers", "viewer",
                                     "-PAMService", "orbitarium-test"], launcher=launcher)
        self.addCleanup(server.stop)
        self.start_program(server, "--frame-marker", *DRAW)
        observer = self.observe(server.address, "--user=viewer", f"--passwd={right}",
                                "--duration=2")
        self.assertEqual(observer.finish(), 0, observer.err)
        self.assertGreater(sum(rate for rate, _, _ in observer.lines()), 0)
        for args, message in (([f"--passwd={right}"], "asks for a user name and a password: give "
                                                      "--user=NAME and --passwd=FILE"),
                              (["--user=viewer", f"--passwd={wrong}"], "Authentication failure"),
                              (["--user=someone", f"--passwd={right}"], "Authentication failure")):
            with self.subTest(args=args):
                observer = self.observe(server.address, "--duration=1", *args)
                self.assertEqual(observer.finish(), 1)
                self.assertIn(message, observer.err)
                self.assertEqual(observer.out, "")


class X11(Case, Watching):
    latency_recorded = False
    gone_message = r"^orbitarium-observe: the X server of display :[0-9]+ went away\n$"

    def test_a_stopped_x_server_holds_no_deadline(self):
        # With the X server stopped (SIGSTOP), every Xlib call waits for ever:
        # the run still ends on time, and says why.
        for args, how, status in ((["--duration=3"], "duration", 0),
                                  (["--idle=2"], "server-unresponsive", 1)):
            with self.subTest(args=args):
                server = self.start_display()
                self.start_program(server, "--frame-marker", *DRAW)
                path = self.results_path()
                started = time.monotonic()
                observer = self.observe("--x11", "--period=0.5", f"--results={path}", *args,
                                        env=server.env)
                observer.wait_for_delivery()
                os.kill(server.process.pid, signal.SIGSTOP)
                self.addCleanup(os.kill, server.process.pid, signal.SIGCONT)
                stopped = time.monotonic()
                self.assertEqual(observer.finish(), status, observer.err)
                ended = time.monotonic()
                if how == "duration":
                    self.assertLess(ended - started, 3 + 1.5)
                else:
                    self.assertLess(ended - stopped, 2 + 1.5)
                    self.assertRegex(observer.err, r"the X server of display :[0-9]+ did not answer")
                self.assertEqual(self.read_results(path)["end"]["how"], how)
                os.kill(server.process.pid, signal.SIGCONT)

    def test_a_delivered_rate_near_the_poll_rate_achieved_is_warned_of(self):
        # A fast run polled slowly misses frames; a slow one polled fast does
        # not. Polls asked for at the drawn rate but held to a tenth of the
        # time (the observer stopped 20 ms in every 22) achieve a fraction
        # of it, each seeing a new frame: warned of too, with both rates.
        server = self.start_display()
        run = self.start_program(server, "--frame-marker", *DRAW)
        path = self.results_path()
        observer = self.observe("--x11", "--rate=1e9", "--duration=1", f"--results={path}",
                                env=server.env)
        self.assertEqual(observer.finish(), 0, observer.err)
        drawn = self.read_results(path)["summary"]["framesPerSecond"]
        run.kill()
        for program, rate, held, warned in ((DRAW, 20, False, True), (SLOW_DRAW, 1000, False, False),
                                            (DRAW, round(drawn), True, True)):
            with self.subTest(rate=rate, held=held):
                run = self.start_program(server, "--frame-marker", *program)
                path = self.results_path()
                observer = self.observe("--x11", f"--rate={rate}", "--period=0.5",
                                        "--duration=2", f"--results={path}", env=server.env)
                while held and observer.process.poll() is None:
                    os.kill(observer.process.pid, signal.SIGSTOP)
                    time.sleep(0.02)
                    os.kill(observer.process.pid, signal.SIGCONT)
                    time.sleep(0.002)
                self.assertEqual(observer.finish(), 0, observer.err)
                document = self.read_results(path)
                warnings = document["warnings"]
                self.assertEqual(bool(warnings), warned, observer.err)
                self.assertEqual("warning: " in observer.err, warned, observer.err)
                polled = document["summary"]["pollsPerSecond"]
                self.assertLessEqual(polled, rate * 1.05)
                if warned:
                    self.assertRegex(warnings[0], rf"above half its [0-9.]+ polls/sec "
                                                  rf"\({rate} asked for\)")
                if held:
                    self.assertLess(polled, rate / 2, "the polls achieved, not those asked for")
                run.kill()

    def start_display(self):
        server = XServer(640, 480)
        self.addCleanup(server.stop)
        return server

    def target(self, server):
        return ["--x11"]

    def test_a_covered_marker_is_unreadable(self):
        server = self.start_display()
        self.start_program(server, "--frame-marker", *DRAW)
        observer = self.observe("--x11", "--period=0.25", "--duration=5", env=server.env)
        observer.wait_for_delivery()
        # A second window of the same size over the first, without a marker.
        self.start_program(server, *DRAW)
        self.assertEqual(observer.finish(), 0, observer.err)
        lines = observer.lines()
        self.assertTrue(any(rate > 0 for rate, _, _ in lines), lines)
        # The last whole period: covered, so nothing but unreadable pictures.
        self.assertEqual(lines[-2][0], 0.0, lines)
        self.assertGreater(lines[-2][2], 0, lines)

    def test_no_window_of_that_title_is_an_error(self):
        server = self.start_display()
        observer = self.observe("--x11", "--title=Nothing", "--idle=0.5", env=server.env)
        self.assertEqual(observer.finish(), 1)
        self.assertRegex(observer.err,
                         r"^orbitarium-observe: no window titled 'Nothing' on display :[0-9]+\n$")


# What libvncclient 0.9.14 asks for by default, and what each --viewer asks
# for (the man page's table): SetEncodings as numbers.
LIBVNCCLIENT_ENCODINGS = [7, 16, 9, -65527, 1, 5, 6, 4, 2, 0, -253, -27, -131072, -223, -308,
                          -224, -131071, -131070, -131069, -309, -258]
TIGERVNC_ORDER = [7, 1, 16, 5, 2, 0]
PIXELS_24 = (32, 24, 0, 1, 255, 255, 255, 0, 8, 16)
# As TigerVNC's vncviewer 1.12 asks for them (its request bytes, logged by
# the scripted server, are what the presets copy).
TIGERVNC_PIXELS = (32, 24, 0, 1, 255, 255, 255, 16, 8, 0)


class Scripted(Case):
    """orbitarium-observe against the scripted RFB server of rfb_server.py."""

    def scripted(self, mode, **kwargs):
        server = ScriptedServer(mode, **kwargs)
        self.addCleanup(server.stop)
        return server

    def run_observer(self, server, *args, target=None):
        path = self.results_path()
        started = time.monotonic()
        observer = self.observe(target or f"127.0.0.1::{server.port}", "--period=0.5",
                                f"--results={path}", *args)
        status = observer.finish()
        return status, time.monotonic() - started, observer, self.read_results(path)

    def test_hostile_servers_never_hold_the_observer_past_a_deadline(self):
        # mode, server settings, observer options, end.how, status, seconds at most
        cases = [
            ("dribble", {"interval": 0.5}, ["--duration=2"], "duration", 1, 3.5),
            ("dribble", {"interval": 0.5}, ["--idle=2"], "server-unresponsive", 1, 3.5),
            ("silent", {}, ["--idle=1.5"], "server-unresponsive", 1, 3.0),
            ("silent", {}, ["--duration=1.5"], "duration", 1, 3.0),
            ("marker", {"numbers": [1, 2]}, ["--rate=1e-7", "--duration=2"], "duration", 0, 3.5),
            ("huge", {"numbers": range(100, 160)}, ["--duration=3", "--max-desktop=65535x65535"],
             "duration", 0, 4.5),
            # Beyond --max-desktop: at once, and on a resize later on.
            ("huge", {"numbers": range(100, 160)}, ["--duration=3"], "failed", 1, 2.0),
            ("continuous", {"numbers": [3, 4, 5]},
             ["--viewer=tigervnc-auto", "--max-desktop=300x200", "--duration=3"], "failed", 1, 3.0),
            ("chat", {"chat_length": (10 << 20) + 1}, ["--duration=5"], "server-gone", 1, 5.0),
        ]
        for mode, settings, args, how, status, seconds in cases:
            with self.subTest(mode=mode, args=args):
                server = self.scripted(mode, **settings)
                got, elapsed, observer, document = self.run_observer(server, *args)
                self.assertEqual(got, status, observer.err)
                self.assertLess(elapsed, seconds)
                self.assertEqual(document["end"], {"how": how, "exitStatus": status})
                if mode in ("dribble", "silent"):
                    self.assertRegex(observer.err, r"the VNC server 127\.0\.0\.1::[0-9]+ did "
                                                   r"not answer for [0-9.]+ s")
                if status == 0:
                    self.assertGreater(document["summary"]["delivered"], 0)
                if how == "failed":
                    self.assertRegex(observer.err, r"the VNC server 127\.0\.0\.1::[0-9]+ has a "
                                                   r"desktop of (65535 x 65535|320 x 200), larger "
                                                   r"than --max-desktop=(8192x8192|300x200) allows")
                    limit = (8192, 8192) if mode == "huge" else (300, 200)
                    self.assertEqual(document["settings"]["maxDesktop"],
                                     {"width": limit[0], "height": limit[1]})
                if mode == "chat":
                    self.assertIn(f"it sent a chat message of {(10 << 20) + 1} bytes, more than "
                                  f"the {10 << 20} this viewer takes", observer.err)
                if "--rate=1e-7" in args:
                    # Written to the last bit, not as 0 ("every update").
                    self.assertEqual(document["settings"]["rate"], 1e-7)

    def test_frames_between_frequent_resizes_are_all_read(self):
        # The desktop changes size before every frame: each one is still read.
        numbers = list(range(1, 41))
        server = self.scripted("resizing", numbers=numbers, interval=0.03)
        status, _, observer, document = self.run_observer(server, "--duration=2.5")
        self.assertEqual(status, 0, observer.err)
        summary = document["summary"]
        self.assertEqual((summary["delivered"], summary["skipped"], summary["firstNumber"],
                          summary["lastNumber"]), (len(numbers), 0, 1, len(numbers)))

    def test_a_reader_that_never_reads_holds_no_deadline_and_no_signal(self):
        # Standard output is a pipe that nobody reads, made as small as a
        # pipe can be so that it fills at once: --duration and a signal
        # still end the run on time, with its results, and say that lines
        # were not written.
        for args, how in ((["--duration=2"], "duration"), ([], "signal")):
            with self.subTest(how=how):
                server = self.scripted("marker", numbers=range(1, 1000), interval=0.01)
                path = self.results_path()
                unread, written = os.pipe()
                self.addCleanup(os.close, unread)
                fcntl.fcntl(written, fcntl.F_SETPIPE_SZ, 4096)
                started = time.monotonic()
                process = subprocess.Popen([OBSERVER, f"127.0.0.1::{server.port}",
                                            "--period=0.001", f"--results={path}", *args],
                                           stdout=written, stderr=subprocess.PIPE, text=True)
                os.close(written)
                self.addCleanup(lambda: process.poll() is None and process.kill())
                if how == "signal":
                    time.sleep(2)
                    process.send_signal(signal.SIGTERM)
                _, err = process.communicate(timeout=10)
                self.assertEqual(process.returncode, 0, err)
                self.assertLess(time.monotonic() - started, 2 + 3.0)
                self.assertRegex(err, r"warning: standard output was not read: [0-9]+ report "
                                      r"lines were not written")
                self.assertEqual(self.read_results(path)["end"]["how"], how)

    def test_a_signal_in_the_first_moments_leaves_no_partial_file(self):
        # Sent from 0 to 50 ms after the start: once the process holds the
        # signal it ends the observation, with its results; before that
        # (the first instants of exec) it kills it, and the old results
        # stay as they were. Never a temporary file left behind.
        directory = tempfile.mkdtemp(prefix="orbitarium-observe-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", directory]))
        path = os.path.join(directory, "results.json")
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for delay in (0.0, 0.002, 0.005, 0.01, 0.02, 0.05):
                with self.subTest(signal=number.name, delay=delay):
                    with open(path, "w") as f:
                        f.write("old")
                    server = self.scripted("marker", numbers=range(1, 100))
                    process = subprocess.Popen([OBSERVER, f"127.0.0.1::{server.port}",
                                                f"--results={path}"],
                                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                               text=True)
                    self.addCleanup(lambda: process.poll() is None and process.kill())
                    time.sleep(delay)
                    taken = harness.signal_taken(process.pid, number)
                    process.send_signal(number)
                    _, err = process.communicate(timeout=10)
                    self.assertEqual(os.listdir(directory), ["results.json"])
                    if process.returncode == -number:
                        self.assertFalse(taken, err)
                        with open(path) as f:
                            self.assertEqual(f.read(), "old")
                    else:
                        # No marker read so soon: status 1 for that alone.
                        self.assertIn(process.returncode, (0, 1), err)
                        self.assertEqual(self.read_results(path)["end"]["how"], "signal")

    def test_messages_read_in_one_go_are_all_handled(self):
        # 8-bit pixels keep both updates within the library's read-ahead
        # buffer; nothing more comes to wake a poll of the socket.
        server = self.scripted("burst", numbers=[7, 8])
        status, _, observer, document = self.run_observer(server, "--duration=1.5",
                                                          "--pixel-format=8", "--encodings=raw")
        self.assertEqual(status, 0, observer.err)
        summary = document["summary"]
        self.assertEqual((summary["delivered"], summary["firstNumber"], summary["lastNumber"]),
                         (2, 7, 8))

    def test_a_server_s_words_reach_the_terminal_escaped(self):
        reason = "\x1b]0;owned\x07\x1b[2J\x1b[31mred\nsecond line\\"
        server = self.scripted("refuse", reason=reason)
        status, _, observer, document = self.run_observer(server, "--duration=2")
        self.assertEqual(status, 1)
        self.assertEqual(document["end"]["how"], "failed")
        self.assertEqual(len(observer.err.splitlines()), 1, observer.err)
        self.assertNotIn("\x1b", observer.err)
        self.assertIn("\\x1b]0;owned\\x07\\x1b[2J\\x1b[31mred\\x0asecond line\\x5c",
                      observer.err)

    def test_signals_end_the_observation_with_status_0(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for mode in ("marker", "dribble"):
                with self.subTest(signal=number, mode=mode):
                    server = self.scripted(mode, numbers=range(1, 1000), interval=0.05)
                    path = self.results_path()
                    observer = self.observe(f"127.0.0.1::{server.port}", "--period=0.2",
                                            f"--results={path}")
                    if mode == "marker":
                        observer.wait_for_delivery()
                    else:
                        time.sleep(1)  # inside the update that never ends
                    sent = time.monotonic()
                    observer.process.send_signal(number)
                    # A dribbling server gave no marker: status 1 for that alone.
                    self.assertEqual(observer.finish(), 0 if mode == "marker" else 1,
                                     observer.err)
                    self.assertLess(time.monotonic() - sent, 1.5)
                    self.assertEqual(self.read_results(path)["end"]["how"], "signal")
                    self.assertNotIn("lost the VNC server", observer.err)

    def test_each_viewer_sends_the_request_it_documents_and_records_it(self):
        # options, SetEncodings, SetPixelFormat's fields
        cases = [
            ([], LIBVNCCLIENT_ENCODINGS, PIXELS_24),
            (["--viewer=libvncclient"], LIBVNCCLIENT_ENCODINGS, PIXELS_24),
            (["--viewer=tigervnc-auto"], TIGERVNC_ORDER + [-254, -24, -223, -224, -313, -312],
             TIGERVNC_PIXELS),
            (["--viewer=zrle"], [16, 1, 7, 5, 2, 0, -254, -223, -224, -313, -312],
             TIGERVNC_PIXELS),
            (["--viewer=lossless"], TIGERVNC_ORDER + [-254, -223, -224, -313, -312],
             TIGERVNC_PIXELS),
            (["--viewer=lossless", "--compression=9"],
             TIGERVNC_ORDER + [-247, -223, -224, -313, -312], TIGERVNC_PIXELS),
            (["--encodings=raw,copyrect", "--quality=none", "--compression=0"],
             [0, 1, -256, -223, -224], PIXELS_24),
            (["--pixel-format=16", "--encodings=raw,copyrect"], [0, 1, -253, -27, -223, -224],
             (16, 16, 0, 1, 31, 63, 31, 11, 5, 0)),
            (["--pixel-format=8", "--encodings=raw"], [0, -253, -27, -223, -224],
             (8, 8, 0, 1, 7, 7, 3, 0, 3, 6)),
            (["--pixel-format=server", "--encodings=raw"], [0, -253, -27, -223, -224], PIXELS_24),
        ]
        for args, encodings, pixels in cases:
            with self.subTest(args=args):
                server = self.scripted("marker", numbers=[5, 6, 9])
                status, _, observer, document = self.run_observer(server, "--duration=1.5",
                                                                  *args)
                self.assertEqual(status, 0, observer.err)
                sent = [entry[1] for entry in server.log if entry[0] == "encodings"]
                self.assertEqual(sent, [encodings])
                formats = [entry[1] for entry in server.log if entry[0] == "format"]
                self.assertEqual(len(formats), 1)
                self.assertEqual(struct.unpack(">BBBBHHHBBB", formats[0][:13]), pixels)
                request = document["settings"]["request"]
                names = request["encodings"] + request["pseudoEncodings"]
                self.assertEqual(len(names), len(encodings))
                self.assertEqual(tuple(request["pixels"].values()), pixels)
                # The marker was read in every pixel format, and each rectangle counted.
                summary = document["summary"]
                self.assertEqual((summary["firstNumber"], summary["lastNumber"]), (5, 9))
                received = summary["received"]
                self.assertEqual(received["encodings"]["raw"], 3)
                self.assertGreater(received["encodings"]["copyrect"], 0)
                self.assertEqual(received["unidentifiedRectangles"], 0)
                # The first report's line names the request and what came.
                self.assertRegex(observer.err, rf"^orbitarium-observe: viewer "
                                               rf"{request['viewer']} asked for "
                                               rf"{','.join(request['encodings'])}, .*; the "
                                               rf"server sent ")

    def test_tight_rectangles_are_told_apart_and_every_byte_counted(self):
        # Each update: the raw marker, a Tight fill, a Tight pixel sent as it
        # is (both lossless) and a Tight JPEG. The server counts what it sends.
        numbers = list(range(5, 25))
        server = self.scripted("tight", numbers=numbers)
        log_path = os.path.join(self.folder(), "observed.csv")
        status, _, observer, document = self.run_observer(server, "--duration=2.5",
                                                          f"--frame-log={log_path}")
        self.assertEqual(status, 0, observer.err)
        received = document["summary"]["received"]
        self.assertEqual(received["encodings"], {"raw": 20, "tight": 60})
        self.assertEqual(received["tight"], {"jpeg": 20, "lossless": 40})
        # The first report's line, with the counts so far.
        split = re.search(r"tight ([0-9]+) \(JPEG ([0-9]+), lossless ([0-9]+)\)", observer.err)
        self.assertIsNotNone(split, observer.err)
        tight, jpeg, lossless = (int(n) for n in split.groups())
        self.assertEqual((tight, lossless), (3 * jpeg, 2 * jpeg))
        with open(log_path) as f:
            rows = list(csv.DictReader(f))
        self.assertEqual([int(row["frame"]) for row in rows], numbers)
        taken = 0
        for row in rows:
            number = int(row["frame"])
            with self.subTest(frame=number):
                self.assertEqual({key: row[key] for key in ("updates", "rectangles", "raw",
                                                            "tight_jpeg", "tight_lossless")},
                                 {"updates": "1", "rectangles": "4", "raw": "1",
                                  "tight_jpeg": "1", "tight_lossless": "2"})
                taken += int(row["bytes"])
                self.assertEqual(taken, server.sent_after[number], "bytes up to this frame")
        self.assertEqual(received["bytesPerDeliveredFrame"], round(received["bytes"] / 20, 3))

    def test_continuous_updates_are_switched_on_where_offered_and_fences_answered(self):
        server = self.scripted("continuous", numbers=[3, 4, 5])
        status, _, observer, document = self.run_observer(server, "--viewer=tigervnc-auto",
                                                          "--duration=1.5")
        self.assertEqual(status, 0, observer.err)
        self.assertIn(("enable-continuous", (1, 0, 0, 200, 120)), server.log)
        self.assertIn(("enable-continuous", (1, 0, 0, 320, 200)), server.log)
        self.assertIn(("fence", 3, b"ping"), server.log)
        received = document["summary"]["received"]
        self.assertTrue(received["continuousUpdates"])
        self.assertEqual(received["fencesAnswered"], 3)
        self.assertIsNone(document["summary"]["latency"])
        self.assertIn("continuous updates (on)", observer.err)

    def test_counts_beyond_32_bits(self):
        # Four gaps of 2^31 - 1: 8 589 934 584 frames skipped, the count wrapping once.
        numbers = [0, 0x7FFFFFFF, 0xFFFFFFFE, 0x7FFFFFFD, 0xFFFFFFFC]
        server = self.scripted("marker", numbers=numbers, interval=0.2)
        status, _, observer, document = self.run_observer(server, "--duration=2")
        self.assertEqual(status, 0, observer.err)
        self.assertEqual(document["summary"]["skipped"], 4 * (2 ** 31 - 2))
        self.assertEqual(sum(skipped for _, skipped, _ in observer.lines()), 4 * (2 ** 31 - 2))

    def test_an_ipv6_address_and_an_argument_left_as_given(self):
        try:
            server = self.scripted("marker", numbers=range(1, 100), family=socket.AF_INET6)
        except OSError as error:
            self.fail(f"no IPv6 loopback address here: {error}")
        target = f"[::1]::{server.port}"
        observer = self.observe(target, "--period=0.2", "--duration=3")
        observer.wait_for_delivery()
        with open(f"/proc/{observer.process.pid}/cmdline", "rb") as f:
            self.assertEqual(f.read().split(b"\0")[1], target.encode())
        self.assertEqual(observer.finish(), 0, observer.err)

    def test_no_framebuffer_byte_is_read_before_it_is_written(self):
        # The scripted desktop is painted only where the marker is: every
        # search reads the rest, which must be cleared memory.
        server = self.scripted("marker", numbers=range(1, 40))
        done = subprocess.run(["valgrind", "--error-exitcode=99", "--quiet", OBSERVER,
                               f"127.0.0.1::{server.port}", "--duration=3"],
                              capture_output=True, text=True, timeout=60)
        self.assertNotIn("uninitialised", done.stderr)
        self.assertEqual(done.returncode, 0, done.stderr)


class RemoteBench(unittest.TestCase):
    def test_prints_drawn_and_delivered_rates_with_and_without_low_colour(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "remote-bench.sh")
        env = dict(os.environ, BUILD_DIR=os.path.dirname(harness.BINARY))
        env["OBSERVE_VIEWER"] = "zrle"
        done = subprocess.run([script, "1", *DRAW[:4]], env=env, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("viewer: orbitarium-observe --viewer=zrle", done.stdout)
        self.assertRegex(done.stdout, r"server sent[^\n]*zrle [0-9]+")
        rows = {}
        for line in done.stdout.splitlines():
            match = re.match(r"^(without -l|with -l) +([0-9.]+) +([0-9.]+) +([0-9.]+) +([0-9]+) +"
                             r"([0-9]+)$", line)
            if match:
                rows[match.group(1)] = [float(v) for v in match.groups()[1:]]
        self.assertEqual(set(rows), {"without -l", "with -l"}, done.stdout)
        for drawn, delivered, ratio, _, _ in rows.values():
            self.assertGreater(drawn, 0)
            self.assertGreater(delivered, 0)
            # The table shows the rates to one decimal, the ratio to three.
            self.assertAlmostEqual(ratio, delivered / drawn, delta=0.1 / drawn + 0.001)


class Arguments(unittest.TestCase):
    def test_bad_arguments_get_one_line_and_status_2(self):
        cases = [
            [],
            ["--frobnicate", "localhost:1"],
            ["localhost"],
            ["localhost:x"],
            ["localhost::70000"],
            ["localhost:9223372036854775807"],
            [":1"],
            ["a:1", "b:2"],
            ["--x11", "localhost:1"],
            ["--x11", "--passwd=f"],
            ["--x11", "--user=viewer"],
            ["--user=", "localhost:1"],
            ["--frame-log=", "--x11"],
            ["--frame-log=/nonexistent/dir/f.csv", "--x11"],
            ["--frame-log=/tmp", "--x11"],
            ["--frame-log=/tmp/orbitarium-same.json", "--results=/tmp/orbitarium-same.json",
             "--x11"],
            ["--rate=0", "--x11"],
            ["--period=abc", "--x11"],
            ["--duration=-1", "--x11"],
            ["--idle=", "--x11"],
            ["--results=/nonexistent/dir/r.json", "--x11"],
            ["--results=/tmp", "--x11"],
            ["--results=/dev/stdout", "--x11"],
            ["--results=/nonexistent/\x1b]0;owned\x07/r.json", "--x11"],
            ["--period=0.0001", "--x11"],
            ["--rate=1e-10", "--x11"],
            ["--viewer=zrle", "--x11"],
            ["--viewer=bogus", "localhost:1"],
            ["--viewer", "localhost:1"],
            ["--encodings=tight,frobnicate", "localhost:1"],
            ["--encodings=raw,raw", "localhost:1"],
            ["--encodings=,", "localhost:1"],
            ["--quality=10", "localhost:1"],
            ["--quality=", "localhost:1"],
            ["--compression=none", "localhost:1"],
            ["--pixel-format=32", "localhost:1"],
            ["--continuous-updates=maybe", "localhost:1"],
            ["--max-desktop=0x100", "localhost:1"],
            ["--max-desktop=65536x100", "localhost:1"],
            ["--max-desktop=100x", "localhost:1"],
            ["--max-desktop=100x100", "--x11"],
            ["[::1", "[::1]"],
            ["[::1]5900"],
            ["[]::5900"],
            ["\x1b[2Jlocalhost"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = subprocess.run([OBSERVER] + args, capture_output=True, text=True,
                                        timeout=10)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("orbitarium-observe: "))
                self.assertNotIn("\x1b", result.stderr)

    def test_a_password_file_that_cannot_be_read_is_refused_at_start(self):
        directory = tempfile.mkdtemp(prefix="orbitarium-observe-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", directory]))
        fifo, short = os.path.join(directory, "fifo"), os.path.join(directory, "short")
        os.mkfifo(fifo)
        with open(short, "wb") as f:
            f.write(b"1234")
        # No server listens: each is refused before one is asked.
        for path, reason in ((os.path.join(directory, "none"), "No such file or directory"),
                             (directory, "it is a directory"),
                             (fifo, "it is not a regular file"),
                             (short, "not a VNC password file (too short)")):
            with self.subTest(path=path):
                result = subprocess.run([OBSERVER, f"127.0.0.1::{free_port()}",
                                         f"--passwd={path}"], capture_output=True, text=True,
                                        timeout=10)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn(reason, result.stderr)

    def test_a_server_that_is_not_there_is_a_clear_error(self):
        result = subprocess.run([OBSERVER, f"127.0.0.1::{free_port()}"], capture_output=True,
                                text=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertRegex(result.stderr,
                         r"^orbitarium-observe: cannot connect to the VNC server 127\.0\.0\.1::"
                         r"[0-9]+: Connection refused\n$")

    def test_help_and_version(self):
        result = subprocess.run([OBSERVER, "--version"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout, r"^orbitarium-observe [0-9]+\.[0-9]+\.[0-9]+\n$")
        result = subprocess.run([OBSERVER, "--help"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        self.assertIn("D delivered frames/sec - S skipped - E unreadable", result.stdout)


def main():
    global OBSERVER, SCHEMA
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--observer", required=True)
    parser.add_argument("--schema", required=True)
    args, rest = parser.parse_known_args()
    harness.BINARY = os.path.abspath(args.binary)
    OBSERVER = os.path.abspath(args.observer)
    SCHEMA = os.path.abspath(args.schema)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
