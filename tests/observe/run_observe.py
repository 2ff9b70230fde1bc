#!/usr/bin/env python3
"""orbitarium-observe against real servers that each case starts for itself:
a private Xvnc (the VNC client mode) and an Xvfb (--x11), with a real
`orbitarium --frame-marker` run drawing on them.

    run_observe.py --binary build/orbitarium --observer build/orbitarium-observe \
                   --schema docs/observe.schema.json [unittest arguments, e.g. Vnc]
"""

import argparse
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import XServer, Run  # noqa: E402

OBSERVER = None
SCHEMA = None
LINE = re.compile(r"^([0-9]+\.[0-9]{6}) delivered frames/sec - ([0-9]+) skipped - ([0-9]+) unreadable$")
# A 200 x 150 client with 4-slice spheres: fast on llvmpipe, and the marker
# fits at full size.
DRAW = ["-w", "208x177", "-p", "1000", "-bt", "1000"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class VncServer:
    """A TigerVNC Xvnc on a display it picks itself, serving RFB on a free
    port of the loopback interface; with a password file when given."""

    def __init__(self, password_file=None, width=400, height=300):
        self.port = free_port()
        security = (["-SecurityTypes", "VncAuth", "-rfbauth", password_file] if password_file
                    else ["-SecurityTypes", "None"])
        self.process, self.display = harness.start_display_server(
            ["Xvnc", "-geometry", f"{width}x{height}", "-depth", "24", "-rfbport", str(self.port),
             "-localhost", "-nolisten", "tcp", "-noreset"] + security)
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
        self.assertEqual(len(observer.err.splitlines()), 1, observer.err)
        self.assertRegex(observer.err, self.gone_message)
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
                              ([f"--passwd={wrong}"], "cannot connect to the VNC server"),
                              ([f"--passwd={directory}/none"], "cannot read the password file")):
            with self.subTest(args=args):
                observer = self.observe(server.address, "--duration=1", *args)
                self.assertEqual(observer.finish(), 1)
                self.assertIn(message, observer.err)
                self.assertEqual(observer.out, "")


class X11(Case, Watching):
    latency_recorded = False
    gone_message = r"^orbitarium-observe: the X server of display :[0-9]+ went away\n$"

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


class RemoteBench(unittest.TestCase):
    def test_prints_drawn_and_delivered_rates_with_and_without_low_colour(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                              "remote-bench.sh")
        env = dict(os.environ, BUILD_DIR=os.path.dirname(harness.BINARY))
        done = subprocess.run([script, "1", *DRAW[:4]], env=env, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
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
            ["--rate=0", "--x11"],
            ["--period=abc", "--x11"],
            ["--duration=-1", "--x11"],
            ["--idle=", "--x11"],
            ["--results=/nonexistent/dir/r.json", "--x11"],
            ["--results=/tmp", "--x11"],
            ["--results=/dev/stdout", "--x11"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = subprocess.run([OBSERVER] + args, capture_output=True, text=True,
                                        timeout=10)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("orbitarium-observe: "))

    def test_a_server_that_is_not_there_is_a_clear_error(self):
        result = subprocess.run([OBSERVER, f"127.0.0.1::{free_port()}"], capture_output=True,
                                text=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertRegex(result.stderr,
                         r"^orbitarium-observe: cannot connect to the VNC server 127\.0\.0\.1::")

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
