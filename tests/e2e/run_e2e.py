#!/usr/bin/env python3
"""End-to-end cases: the built orbitarium as a user runs it, in a window on an
Xvfb that each case starts for itself, and off-screen (no DISPLAY).

    run_e2e.py --binary build/orbitarium --xhelper build/tests/e2e/orbitarium_xhelper \
               [unittest arguments, e.g. Offscreen or Ends.test_quit_keys]
"""

import argparse
import errno
import fcntl
import json
import os
import pty
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import XServer, Compositor, Run, offscreen_env, run_to_end  # noqa: E402

SMALL = ["-w", "208x177", "-p", "61"]      # a 200 x 150 client, 61 polygons
SMALL_CLIENT = (200, 150)
# With 61 polygons every sphere is a single degenerate slice and nothing shows;
# the picture cases draw 4-slice spheres.
PICTURE = ["-w", "208x177", "-p", "1000"]

USAGE = ("\nUSAGE: {0} [options]\n\n"
         "Options:\n"
         "-fs = Full-screen mode\n"
         "-i = Interactive mode.  Frames advance in response to mouse movement\n"
         "-l = Use fewer than 24 colors (to force non-JPEG encoding in Vantrelle)\n"
         "-m = Use immediate mode rendering (default is display list)\n"
         "-p <p> = Use (approximately) <p> polygons to render scene\n"
         "-s = Use stereographic rendering initially\n"
         "     (this can be switched on and off in the application)\n"
         "-f <n> = max frames to render\n"
         "-bt <t> = print benchmark results every <t> seconds (default=2.0)\n"
         "-w <wxh> = specify window width and height\n"
         "-ic = Use indirect rendering context\n"
         "\n")

SWAP_WARNING = "WARNING: Cannot set swap interval 0 ("

# One run to its frame limit: arguments, screen size, polygons line, client
# line, stdout echoes. Each ends with status 255 and exactly one report,
# whose Mpixels / frames ratio is the client area (a 0 side counted as 1).
LIMITED_RUNS = [
    ("default size", ["-p", "61", "-f", "2", "-bt", "1000"], (1920, 1080), 61, (1240, 900),
     ["Number of frames to render: 2"]),
    ("window option", ["-w", "200x150", "-p", "1000", "-f", "3", "-bt", "1000"], (1920, 1080), 976,
     (192, 123), ["Window dimensions: 200 x 150", "Number of frames to render: 3"]),
    ("huge window clamped", ["-w", "100000x100000", "-p", "61", "-f", "2", "-bt", "1000"],
     (1920, 1080), 61, (1924, 1065),
     ["Window dimensions: 100000 x 100000", "Number of frames to render: 2"]),
    ("tiny window", ["-w", "10x10", "-p", "61", "-f", "2", "-bt", "1000"], (1920, 1080), 61,
     (104, 0), ["Window dimensions: 10 x 10", "Number of frames to render: 2"]),
    ("default size on a small screen", ["-p", "61", "-f", "2", "-bt", "1000"], (640, 480), 61,
     (644, 465), ["Number of frames to render: 2"]),
    ("full screen", ["-fs", "-p", "61", "-f", "2", "-bt", "1000"], (640, 480), 61, (640, 480),
     ["Number of frames to render: 2"]),
    ("full screen then window size", ["-fs", "-w", "320x240", "-p", "61", "-f", "2", "-bt", "1000"],
     (640, 480), 61, (320, 240),
     ["Window dimensions: 320 x 240", "Number of frames to render: 2"]),
    ("stereo without stereo formats", ["-s"] + SMALL + ["-f", "2", "-bt", "1000"], (640, 480), 61,
     SMALL_CLIENT, ["Window dimensions: 208 x 177", "Number of frames to render: 2"]),
    ("immediate mode", ["-m"] + SMALL + ["-f", "2", "-bt", "1000"], (640, 480), 61, SMALL_CLIENT,
     ["Window dimensions: 208 x 177", "Number of frames to render: 2"]),
    ("low colour", ["-l"] + SMALL + ["-f", "2", "-bt", "1000"], (640, 480), 61, SMALL_CLIENT,
     ["Window dimensions: 208 x 177", "Number of frames to render: 2"]),
    ("interactive", ["-i"] + SMALL + ["-f", "2", "-bt", "1000"], (640, 480), 61, SMALL_CLIENT,
     ["Window dimensions: 208 x 177", "Number of frames to render: 2"]),
]


class Case(unittest.TestCase):
    """Common checks of the program's two streams."""

    def start_x(self, width=640, height=480, window_manager=False):
        server = XServer(width, height, window_manager)
        self.addCleanup(server.stop)
        return server

    def start(self, args, env, stdout_to_file=False):
        run = Run(args, env, stdout_to_file)
        self.addCleanup(run.kill)
        return run

    def check_pipe_reader_ends_early(self, env):
        """Each report reaches the pipe when it is printed; once the reader
        has gone, the next one ends the run by SIGPIPE (the shell's 141)."""
        program = subprocess.Popen([harness.BINARY, "-fs", "-w", "64x64", "-p", "61", "-bt", "0.2"],
                                   env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        head = subprocess.Popen(["head", "-n", "3"], stdin=program.stdout, stdout=subprocess.PIPE)
        program.stdout.close()
        out, _ = head.communicate(timeout=20)
        lines = out.decode().splitlines()
        self.assertEqual(lines[0], "Window dimensions: 64 x 64")
        self.assertEqual(len(harness.reports(lines[1:])), 2, lines)
        self.assertEqual(program.wait(10), -signal.SIGPIPE)

    def assertStartupLines(self, run, polygons, client, offscreen=False):
        """Standard error holds the four start-up lines in order and, off-screen,
        the layer's one notice line besides them."""
        expected = [f"Polygons in scene: {polygons}",
                    f"Client area of window: {client[0]} x {client[1]} pixels"]
        lines = run.stderr_lines
        format_lines = [l for l in lines if l.startswith("Pixel Format of window: ")]
        renderer_lines = [l for l in lines if l.startswith("OpenGL Renderer: ")]
        self.assertEqual(len(format_lines), 1, lines)
        self.assertRegex(format_lines[0], r"^Pixel Format of window: [1-9][0-9]*$")
        self.assertEqual(len(renderer_lines), 1, lines)
        self.assertRegex(renderer_lines[0], r"^OpenGL Renderer: \S")
        ours = [l for l in lines if l in expected or l in format_lines or l in renderer_lines]
        self.assertEqual(ours, expected + format_lines + renderer_lines, lines)
        # Where the display's GLX has no swap control (Xvfb's software GLX in
        # some Mesa versions), one warning follows the renderer line.
        warnings = [l for l in lines if l.startswith(SWAP_WARNING)]
        self.assertLessEqual(len(warnings), 0 if offscreen else 1, lines)
        if warnings:
            self.assertEqual(lines.index(warnings[0]), lines.index(renderer_lines[0]) + 1, lines)
        others = [l for l in lines if l not in ours and l not in warnings]
        self.assertEqual(len(others), 1 if offscreen else 0, lines)

    def assertReportsOnly(self, run, echoes, minimum, maximum=None):
        """Standard output: the echoes, then report lines only, each complete."""
        text = run.stdout_text
        self.assertTrue(text.endswith("\n"), repr(text[-200:]))
        lines = run.stdout_lines
        self.assertEqual(lines[:len(echoes)], echoes, lines)
        for line in lines[len(echoes):]:
            self.assertRegex(line, harness.REPORT)
        count = len(lines) - len(echoes)
        self.assertGreaterEqual(count, minimum, lines)
        if maximum is not None:
            self.assertLessEqual(count, maximum, lines)
        return run.reports()

    def assertArea(self, report, client):
        """Mpixels/sec over frames/sec is the client area in megapixels."""
        frames, megapixels = report
        area = max(1, client[0]) * max(1, client[1]) / 1e6
        self.assertGreater(frames, 0)
        # Both rates are printed with six decimals; allow for that rounding.
        rounding = 5e-7 + 5e-7 * area
        self.assertAlmostEqual(megapixels, frames * area, delta=rounding + 1e-4 * megapixels,
                               msg=f"report {report} for client {client}")

    def check_limited_run(self, name, args, screen, polygons, client, echoes, offscreen):
        with self.subTest(name):
            if offscreen:
                env = offscreen_env()
            else:
                server = XServer(*screen)
                env = server.env
            try:
                run, status = run_to_end(args, env, timeout=60)
            finally:
                if not offscreen:
                    server.stop()
            self.assertEqual(status, 255, run.stderr_text)
            self.assertStartupLines(run, polygons, client, offscreen)
            (report,) = self.assertReportsOnly(run, echoes, 1, 1)
            self.assertArea(report, client)

    def check_closed_streams(self, env, offscreen):
        """Each of descriptors 0-2 closed at start in turn: the run ends as it
        does with all three open, on the streams that are open. (Unguarded,
        the X connection or a file Mesa opens would take the closed number,
        and the program's text would go into it.)"""
        args = SMALL + ["-f", "200", "-bt", "1e-9"]
        echoes = ["Window dimensions: 208 x 177", "Number of frames to render: 200"]
        for closed in (0, 1, 2):
            with self.subTest(closed=closed):
                run = Run(args, env, closed=closed)
                try:
                    status = run.finish(30)
                finally:
                    run.kill()
                self.assertEqual(status, 255, run.stderr_text)
                if closed != 2:
                    self.assertStartupLines(run, 61, SMALL_CLIENT, offscreen)
                if closed != 1:
                    self.assertReportsOnly(run, echoes, 201, 201)


class Streams(Case):
    """Output lines, their streams and order, and the frame limit's end, in a window."""

    def test_limited_runs(self):
        for case in LIMITED_RUNS:
            self.check_limited_run(*case, offscreen=False)

    def test_closed_standard_streams(self):
        self.check_closed_streams(self.start_x().env, offscreen=False)

    def test_reports_once_per_period(self):
        server = self.start_x()
        run = self.start(SMALL + ["-bt", "0.2"], server.env)
        run.wait_started()
        run.wait_for_reports(4)
        run.signal(signal.SIGTERM)
        self.assertEqual(run.finish(), 0, run.stderr_text)
        self.assertStartupLines(run, 61, SMALL_CLIENT)
        found = self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 4, 8)
        for report in found:
            self.assertArea(report, SMALL_CLIENT)


class Ends(Case):
    """Every way a user ends a run: status 0, and every report already printed
    is still there, whether standard output is a pipe or a file."""

    ENDS = [
        ("Escape", "key", False),
        ("q", "key", True),
        ("Q", "key", False),
        ("close box", "close", False),
        ("SIGINT", "signal", False),
        ("SIGTERM", "signal", True),
    ]

    def test_each_end(self):
        for name, how, to_file in self.ENDS:
            with self.subTest(name, stdout_to_file=to_file):
                server = XServer()
                try:
                    run = Run(SMALL + ["-bt", "0.2"], server.env, stdout_to_file=to_file)
                    try:
                        run.wait_started()
                        window = server.find_window()[0]
                        run.wait_for_reports(3)
                        if how == "key":
                            # Other keys, s and S among them, change nothing.
                            server.key(window, "s")
                            server.key(window, "S")
                            server.key(window, "a")
                            time.sleep(0.3)
                            self.assertTrue(run.running(), run.stderr_text)
                            server.key(window, name)
                        elif how == "close":
                            server.close_box(window)
                        else:
                            run.signal(getattr(signal, name))
                        status = run.finish()
                    finally:
                        run.kill()
                finally:
                    server.stop()
                self.assertEqual(status, 0, run.stderr_text)
                self.assertStartupLines(run, 61, SMALL_CLIENT)
                self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 3)


def still_shot(server, window):
    """The still picture of an interactive run: drawn, and the same in two
    shots in a row."""
    previous = [None]

    def still(shot):
        settled = previous[0] is not None and len(shot.colours()) > 3 and \
            shot.differing_fraction(previous[0]) == 0.0
        previous[0] = shot
        return settled
    return harness.settled_shot(lambda: server.screenshot(window), still)


class Picture(Case):
    """What the window shows."""

    def test_field_moves(self):
        server = self.start_x()
        run = self.start(PICTURE + ["-bt", "1000"], server.env)
        run.wait_started()
        window = server.find_window()[0]
        first = harness.settled_shot(lambda: server.screenshot(window),
                                     lambda shot: len(shot.colours()) > 3)
        second = harness.settled_shot(lambda: server.screenshot(window),
                                      lambda shot: first.differing_fraction(shot) > 0.005)
        self.assertEqual((first.width, first.height), SMALL_CLIENT)
        self.assertGreater(first.differing_fraction(second), 0.005)
        self.assertTrue(run.running())

    def test_status_text_place(self):
        # The first glyph starts 2.5 % of the client from the left and bottom edges.
        for client in [(400, 300), (240, 400)]:
            with self.subTest(client=client):
                server = XServer()
                try:
                    run = Run(["-w", f"{client[0] + 8}x{client[1] + 27}", "-p", "1000", "-bt", "1000"],
                              server.env)
                    try:
                        run.wait_started()
                        window = server.find_window()[0]
                        baseline = client[1] - 0.025 * client[1]   # in image rows, from the top
                        shot = harness.settled_shot(
                            lambda: server.screenshot(window),
                            lambda s: s.white_pixels(0, int(baseline) - 20, client[0], client[1]))
                    finally:
                        run.kill()
                finally:
                    server.stop()
                left = 0.025 * client[0]
                # The text ("Measuring performance ...") within a box from the
                # origin: up to 20 rows above the baseline, 5 below.
                white = shot.white_pixels(0, int(baseline) - 20, client[0], client[1])
                self.assertTrue(white, "no white text in the lower-left corner")
                first_column = min(x for x, _ in white)
                lowest_row = max(y for _, y in white)
                self.assertGreaterEqual(first_column, left - 1.5)
                self.assertLessEqual(first_column, left + 3)
                self.assertGreaterEqual(lowest_row, baseline - 3)
                self.assertLessEqual(lowest_row, baseline + 5)
                # and nothing white left of the text's origin in those rows
                self.assertFalse([p for p in white if p[0] < left - 1.5])
                # The two spaces of "Measuring performance ..." advance the
                # raster position: the two widest column gaps inside the text
                # are wider than any gap between the letters of a word.
                columns = sorted({x for x, _ in white})
                gaps = sorted(b - a for a, b in zip(columns, columns[1:]))
                self.assertGreaterEqual(len(gaps), 3)
                self.assertGreaterEqual(gaps[-2], gaps[-3] + 3, f"column gaps {gaps[-6:]}")

    def test_low_colour(self):
        server = self.start_x()
        run = self.start(["-l"] + PICTURE + ["-bt", "1000"], server.env)
        run.wait_started()
        window = server.find_window()[0]
        shot = harness.settled_shot(lambda: server.screenshot(window),
                                    lambda s: len(s.colours()) >= 3)
        colours = shot.colours()
        self.assertLessEqual(len(colours), 23, sorted(colours))
        self.assertGreaterEqual(len(colours), 3)   # a picture, not a blank window

    def interactive_shot(self, extra):
        """The still picture of an interactive run (no mouse input)."""
        server = XServer()
        try:
            run = Run(["-i"] + extra + PICTURE + ["-bt", "1000"], server.env)
            try:
                run.wait_started()
                window = server.find_window()[0]
                return still_shot(server, window)
            finally:
                run.kill()
        finally:
            server.stop()

    def test_immediate_mode_same_picture(self):
        lists = self.interactive_shot([])
        immediate = self.interactive_shot(["-m"])
        self.assertGreater(len(lists.colours()), 3)
        self.assertEqual(lists.differing_fraction(immediate), 0.0)

    def test_interactive_moves_only_while_dragging(self):
        server = self.start_x()
        run = self.start(["-i"] + PICTURE + ["-bt", "1000"], server.env)
        run.wait_started()
        window, x, y, w, h = server.find_window()
        still = still_shot(server, window)
        # The pointer moving without a button held does not advance the scene.
        server.xdotool("mousemove", x + 20, y + 20, "sleep", 0.05, "mousemove", x + 80, y + 60,
                       "sleep", 0.05, "mousemove", x + 120, y + 90)
        time.sleep(0.3)
        self.assertEqual(still.differing_fraction(server.screenshot(window)), 0.0)
        drag = ["mousemove", x + 50, y + 50, "mousedown", 1]
        for step in range(1, 16):
            drag += ["sleep", 0.02, "mousemove", x + 50 + 5 * step, y + 50 + 3 * step]
        server.xdotool(*drag)
        dragged = harness.settled_shot(lambda: server.screenshot(window),
                                       lambda shot: still.differing_fraction(shot) > 0.005)
        server.xdotool("mouseup", 1)
        self.assertGreater(still.differing_fraction(dragged), 0.005)
        after = still_shot(server, window)
        time.sleep(0.3)
        self.assertEqual(after.differing_fraction(server.screenshot(window)), 0.0)
        self.assertTrue(run.running())


class Reliability(Case):
    """Faults from outside and hostile sizes."""

    def test_server_killed(self):
        server = self.start_x()
        run = self.start(SMALL + ["-bt", "0.2"], server.env)
        run.wait_started()
        server.find_window()
        run.wait_for_reports(1)
        server.kill()
        status = run.finish()
        self.assertEqual(status, 255, run.stderr_text)   # an exit, not a signal or core dump
        text = run.stderr_text
        self.assertIn("WIN32 ERROR in line 473:\nGetMessage() failed\n", text)
        after = text.split("GetMessage() failed\n", 1)[1]
        self.assertTrue(after.strip(), "no system text after the report")
        self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 1)

    def test_server_killed_at_random_moments_of_start_up(self):
        # The server killed anywhere from before the connection to the first
        # frames, inside Xlib and GLX calls too: every run ends with its
        # step's one report and status 255, never a signal, and keeps its
        # standard output.
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        steps = {"446", "452", "455", "458", "460", "463", "473"}
        for attempt in range(30):
            delay = rng.uniform(0.0, 0.08)
            with self.subTest(seed=seed, attempt=attempt, delay=round(delay, 4)):
                server = XServer()
                try:
                    run = Run(SMALL + ["-bt", "1000"], server.env)
                    try:
                        time.sleep(delay)
                        server.kill()
                        status = run.finish()
                    finally:
                        run.kill()
                finally:
                    server.stop()
                self.assertEqual(status, 255, run.stderr_text)
                reports = re.findall(r"^WIN32 ERROR in line (\d+):$", run.stderr_text, re.M)
                self.assertEqual(len(reports), 1, run.stderr_text)
                self.assertIn(reports[0], steps)
                self.assertEqual(run.stdout_text, "Window dimensions: 208 x 177\n")

    def test_pipe_reader_ends_early_on_x11(self):
        # A write to an X server that has gone raises no SIGPIPE, but the
        # reader of standard output going away still does.
        self.check_pipe_reader_ends_early(self.start_x().env)

    def test_display_cannot_be_opened(self):
        number = 4000
        while os.path.exists(f"/tmp/.X11-unix/X{number}"):
            number += 1
        display = f":{number}"
        env = dict(os.environ, DISPLAY=display)
        run, status = run_to_end(["-p", "61"], env)
        self.assertEqual(status, 255, run.stderr_text)
        self.assertEqual(run.stdout_text, "")
        lines = run.stderr_lines
        self.assertEqual(lines[0], "Polygons in scene: 61", lines)
        self.assertEqual(lines[1:3], ["WIN32 ERROR in line 446:", "Cannot create window"], lines)
        self.assertIn(display, "\n".join(lines[3:]))
        self.assertFalse([l for l in lines if l.startswith("Client area")])
        # One line after the report says what to do instead.
        self.assertEqual(lines[-1], "Hint: unset DISPLAY to draw off-screen, or use "
                         "--window-system=offscreen (--list-devices shows what can be reached)")
        self.assertEqual(len(lines), 5, lines)
        run, status = run_to_end(["-p", "61", "--window-system=x11"], env)
        self.assertEqual(status, 255, run.stderr_text)
        self.assertEqual(run.stderr_lines[-1], "Hint: use --window-system=offscreen to draw "
                         "off-screen (--list-devices shows what can be reached)")

    def test_display_kinds(self):
        # A 16-bit display still has a fitting format; one without GLX has
        # none, which is reported at its step and ends the run.
        for name, depth, extra, failing_step in [("16-bit colour", 16, [], None),
                                                 ("no GLX", 24, ["-extension", "GLX"], 455)]:
            with self.subTest(name):
                server = XServer(depth=depth, extra_args=extra)
                try:
                    run, status = run_to_end(SMALL + ["-f", "3", "-bt", "1000"], server.env)
                finally:
                    server.stop()
                self.assertEqual(status, 255, run.stderr_text)
                if failing_step is None:
                    self.assertStartupLines(run, 61, SMALL_CLIENT)
                    self.assertReportsOnly(run, ["Window dimensions: 208 x 177",
                                                 "Number of frames to render: 3"], 1, 1)
                else:
                    lines = run.stderr_lines
                    self.assertEqual(lines[:2], ["Polygons in scene: 61",
                                                 "Client area of window: 200 x 150 pixels"])
                    self.assertEqual(lines[2:4], [f"WIN32 ERROR in line {failing_step}:",
                                                  "Cannot create pixel format"], lines)
                    self.assertEqual(len(lines), 5, lines)   # and the system's text
                    self.assertEqual(run.stdout_lines, ["Window dimensions: 208 x 177",
                                                        "Number of frames to render: 3"])

    def test_resize_changes_pixel_rate(self):
        server = self.start_x()
        run = self.start(SMALL + ["-bt", "0.2"], server.env)
        run.wait_started()
        window = server.find_window()[0]
        run.wait_for_reports(3)
        server.xdotool("windowsize", "--sync", window, 300, 220)
        # The period that holds the resize is mixed; two whole ones follow.
        run.wait_for_reports(run.wait_for_reports(0) + 3)
        self.assertEqual(server.geometry(window)[2:4], (300, 220))
        server.close_box(window)
        self.assertEqual(run.finish(), 0, run.stderr_text)
        found = self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 6)
        self.assertArea(found[0], SMALL_CLIENT)
        self.assertArea(found[-1], (300, 220))
        self.assertArea(found[-2], (300, 220))

    def test_resize_storm(self):
        server = self.start_x()
        run = self.start(SMALL + ["-bt", "0.2"], server.env)
        run.wait_started()
        window = server.find_window()[0]
        time.sleep(0.3)
        storm = []
        for step in range(80):
            storm += ["windowsize", window, 1 + (step * 37) % 500, 1 + (step * 53) % 400]
        storm += ["windowsize", window, 1, 1, "windowsize", window, 250, 180]
        server.xdotool(*storm)
        run.wait_for_reports(max(4, run.wait_for_reports(0) + 3))
        self.assertTrue(run.running(), run.stderr_text)
        server.close_box(window)
        self.assertEqual(run.finish(), 0, run.stderr_text)
        self.assertStartupLines(run, 61, SMALL_CLIENT)
        found = self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 4)
        self.assertArea(found[-1], (250, 180))


class WindowManager(Case):
    """Under a real window manager (openbox)."""

    def test_minimise_and_restore(self):
        server = self.start_x(window_manager=True)
        run = self.start(PICTURE + ["-bt", "0.2"], server.env)
        run.wait_started()
        window = server.find_window()[0]
        time.sleep(0.5)
        server.xdotool("windowminimize", "--sync", window)
        time.sleep(0.6)
        self.assertTrue(run.running(), run.stderr_text)
        self.assertNotEqual(server.geometry(window)[4], 2, "still viewable after minimise")
        server.xdotool("windowactivate", "--sync", window)
        harness.wait_until(lambda: server.geometry(window)[4] == 2)
        self.assertEqual(server.geometry(window)[4], 2, "not viewable after restore")
        first = harness.settled_shot(lambda: server.screenshot(window),
                                     lambda shot: len(shot.colours()) > 3)
        second = harness.settled_shot(lambda: server.screenshot(window),
                                      lambda shot: first.differing_fraction(shot) > 0.005)
        self.assertEqual((first.width, first.height), SMALL_CLIENT)
        self.assertGreater(first.differing_fraction(second), 0.005)
        run.wait_for_reports(4)
        server.close_box(window)
        self.assertEqual(run.finish(), 0, run.stderr_text)
        self.assertStartupLines(run, 976, SMALL_CLIENT)
        found = self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 4)
        self.assertArea(found[-1], SMALL_CLIENT)


    def test_ends_while_minimised(self):
        # Minimised, the window gets no paint and the loop waits for events:
        # a signal and a lost server still end the run at once.
        for end in ["SIGTERM", "server killed"]:
            with self.subTest(end):
                server = XServer(window_manager=True)
                try:
                    run = Run(PICTURE + ["-bt", "0.2"], server.env)
                    try:
                        run.wait_started()
                        window = server.find_window()[0]
                        run.wait_for_reports(1)
                        server.xdotool("windowminimize", "--sync", window)
                        time.sleep(0.5)
                        self.assertTrue(run.running(), run.stderr_text)
                        if end == "SIGTERM":
                            run.signal(signal.SIGTERM)
                        else:
                            server.kill()
                        status = run.finish()
                    finally:
                        run.kill()
                finally:
                    server.stop()
                if end == "SIGTERM":
                    self.assertEqual(status, 0, run.stderr_text)
                    self.assertStartupLines(run, 976, SMALL_CLIENT)
                else:
                    self.assertEqual(status, 255, run.stderr_text)
                    self.assertIn("WIN32 ERROR in line 473:\nGetMessage() failed\n",
                                  run.stderr_text)
                self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 1)

    def test_full_screen_and_keys(self):
        # A full-screen popup covers the screen under the window manager too,
        # and keys reach the window that the manager focused.
        server = self.start_x(window_manager=True)
        run = self.start(["-fs", "-p", "1000", "-bt", "0.2"], server.env)
        run.wait_started()
        window = server.find_window()[0]
        run.wait_for_reports(2)
        harness.wait_until(lambda: server.geometry(window)[:4] == (0, 0, 640, 480))
        self.assertEqual(server.geometry(window)[:4], (0, 0, 640, 480))
        server.xdotool("windowactivate", "--sync", window)
        server.xdotool("key", "--clearmodifiers", "q")
        self.assertEqual(run.finish(), 0, run.stderr_text)
        self.assertStartupLines(run, 976, (640, 480))
        found = self.assertReportsOnly(run, [], 2)
        self.assertArea(found[-1], (640, 480))


class Offscreen(Case):
    """Without DISPLAY: the off-screen driver gives the same run."""

    def test_limited_runs(self):
        for name, args, _screen, polygons, client, echoes in LIMITED_RUNS:
            if name == "default size on a small screen":
                continue   # the off-screen screen is always 1920 x 1080
            if "full screen" in name:
                # The off-screen screen is 1920 x 1080.
                client = (1920, 1080) if name == "full screen" else client
            self.check_limited_run(name, args, None, polygons, client, echoes, offscreen=True)

    def test_signals_end_cleanly(self):
        for number, to_file in [(signal.SIGINT, False), (signal.SIGTERM, True),
                                (signal.SIGINT, True), (signal.SIGHUP, False)]:
            with self.subTest(signal=number.name, stdout_to_file=to_file):
                run = self.start(["-fs", "-w", "64x64", "-p", "61", "-bt", "0.2"], offscreen_env(),
                                 to_file)
                run.wait_started()
                run.wait_for_reports(3)
                run.signal(number)
                self.assertEqual(run.finish(), 0, run.stderr_text)
                self.assertStartupLines(run, 61, (64, 64), offscreen=True)
                found = self.assertReportsOnly(run, ["Window dimensions: 64 x 64"], 3)
                for report in found:
                    self.assertArea(report, (64, 64))

    def test_a_signal_in_the_first_50_ms_ends_the_run_with_0(self):
        # From the moment the process takes the signal (the first instants
        # of exec aside), start-up included: the window closes as soon as
        # it is there, the run ends with 0 and its results are written
        # whole. Never a temporary file left behind.
        directory = tempfile.mkdtemp(prefix="orbitarium-e2e-")
        self.addCleanup(shutil.rmtree, directory, True)
        path = os.path.join(directory, "results.json")
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for delay in (0.0, 0.005, 0.01, 0.02, 0.035, 0.05):
                with self.subTest(signal=number.name, delay=delay):
                    with open(path, "w") as f:
                        f.write("old")
                    program = subprocess.Popen(
                        [harness.BINARY, "-w", "64x64", "-p", "61", f"--results={path}"],
                        env=offscreen_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.PIPE, text=True)
                    self.addCleanup(lambda: program.poll() is None and program.kill())
                    time.sleep(delay)
                    taken = harness.signal_taken(program.pid, number)
                    program.send_signal(number)
                    _, err = program.communicate(timeout=20)
                    self.assertEqual(os.listdir(directory), ["results.json"])
                    with open(path) as f:
                        text = f.read()
                    if program.returncode == -number:
                        self.assertFalse(taken, err)
                        self.assertEqual(text, "old")
                    else:
                        self.assertEqual(program.returncode, 0, err)
                        self.assertEqual(json.loads(text)["schema"], "orbitarium-results")
        # Two at once: the second ends the process at once, and takes the
        # temporary file with it.
        program = subprocess.Popen([harness.BINARY, "-w", "64x64", "-p", "61", "-bt", "0.1",
                                    f"--results={path}"], env=offscreen_env(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        program.stdout.readline()  # a report: the run is under way
        program.send_signal(signal.SIGTERM)
        program.send_signal(signal.SIGTERM)
        program.communicate(timeout=20)
        self.assertIn(program.returncode, (0, -signal.SIGTERM))
        self.assertEqual(os.listdir(directory), ["results.json"])

    def test_client_size_is_the_area_drawn(self):
        # The outer size comes from the frames; a size the 1920 x 1080
        # screen cannot hold is clamped as -w's is, with a warning.
        directory = tempfile.mkdtemp(prefix="orbitarium-e2e-")
        self.addCleanup(shutil.rmtree, directory, True)
        path = os.path.join(directory, "results.json")
        for asked, client, outer, warning in [
                ((200, 150), (200, 150), (208, 177), None),
                ((5000, 5000), (1924, 1065), (1932, 1092),
                 "orbitarium: warning: --client-size=5000x5000 is larger than a window here "
                 "allows: the client area is 1924 x 1065")]:
            with self.subTest(asked=asked):
                run, status = run_to_end(["-p", "61", "-f", "2", "-bt", "1000", f"--results={path}",
                                          f"--client-size={asked[0]}x{asked[1]}"], offscreen_env())
                self.assertEqual(status, 255, run.stderr_text)
                self.assertIn(f"Client area of window: {client[0]} x {client[1]} pixels",
                              run.stderr_lines)
                self.assertEqual([l for l in run.stderr_lines if "warning" in l],
                                 [warning] if warning else [])
                self.assertEqual(run.stdout_lines[0], "Number of frames to render: 2")
                with open(path) as f:
                    settings = json.load(f)["settings"]
                size = lambda pair: {"width": pair[0], "height": pair[1]}
                self.assertEqual((settings["clientSizeRequested"], settings["clientSize"],
                                  settings["windowSize"]), (size(asked), size(client), size(outer)))

    def test_closed_standard_streams(self):
        self.check_closed_streams(offscreen_env(), offscreen=True)

    def test_pipe_reader_ends_early(self):
        self.check_pipe_reader_ends_early(offscreen_env())

    def test_ctrl_c_to_tee_pipeline(self):
        # orbitarium | tee log, and Ctrl-C: the terminal sends SIGINT to the
        # whole pipeline. tee ends at once; the program takes it as a close
        # and ends with 0, and log holds every line printed before. The
        # signal follows a report at once, so no report is due in the frame
        # drawn meanwhile (whose write would meet the closed pipe).
        log = tempfile.NamedTemporaryFile(prefix="orbitarium-e2e-", suffix=".log")
        self.addCleanup(log.close)
        program = subprocess.Popen([harness.BINARY, "-fs", "-w", "64x64", "-p", "61", "-bt", "1"],
                                   env=offscreen_env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   process_group=0)
        self.addCleanup(lambda: program.poll() is None and program.kill())
        tee = subprocess.Popen(["tee", log.name], stdin=program.stdout, stdout=subprocess.DEVNULL,
                               process_group=program.pid)
        self.addCleanup(lambda: tee.poll() is None and tee.kill())
        program.stdout.close()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with open(log.name) as written:
                lines = written.read().splitlines()
            if len(lines) >= 3:
                break
            time.sleep(0.01)
        os.killpg(program.pid, signal.SIGINT)
        self.assertEqual(tee.wait(10), -signal.SIGINT)
        self.assertEqual(program.wait(10), 0)
        with open(log.name) as written:
            text = written.read()
        lines = text.splitlines()
        self.assertTrue(text.endswith("\n"), repr(text))
        self.assertEqual(lines[0], "Window dimensions: 64 x 64")
        self.assertEqual(len(harness.reports(lines[1:])), len(lines) - 1, lines)
        self.assertGreaterEqual(len(lines), 3, lines)

    def test_unwritable_output(self):
        # Output that cannot be written is a failure: one line on standard
        # error with the system's reason, and status -1 instead of 0.
        message = "orbitarium: cannot write standard output: " + os.strerror(errno.ENOSPC)
        for args, signalled in [(["-h"], False),
                                (["-fs", "-w", "64x64", "-p", "61", "-bt", "0.2"], True)]:
            with self.subTest(args=args):
                with open("/dev/full", "w") as full:
                    program = subprocess.Popen([harness.BINARY] + args, env=offscreen_env(),
                                               stdin=subprocess.DEVNULL, stdout=full,
                                               stderr=subprocess.PIPE)
                    started = b""
                    if signalled:
                        # Once start-up is over the signal is taken as a close.
                        while b"OpenGL Renderer:" not in started:
                            line = program.stderr.readline()
                            if not line:
                                break
                            started += line
                        program.send_signal(signal.SIGTERM)
                    _, err = program.communicate(timeout=20)
                    err = started + err
                self.assertEqual(program.returncode, 255)
                self.assertEqual(err.decode().splitlines()[-1], message)
                self.assertEqual(err.decode().count("cannot write"), 1)

    def test_period_shorter_than_a_frame(self):
        # Every timed frame ends a period: N + 1 reports for -f N, the last
        # one printed once although time and frame limit both end it.
        run, status = run_to_end(["-fs", "-w", "1x1", "-p", "61", "-f", "50", "-bt", "1e-9"],
                                 offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        found = self.assertReportsOnly(run, ["Window dimensions: 1 x 1",
                                             "Number of frames to render: 50"], 51, 51)
        for report in found:
            self.assertArea(report, (1, 1))

    def test_empty_display_is_off_screen(self):
        env = dict(os.environ, DISPLAY="")
        run, status = run_to_end(["-fs", "-w", "64x64", "-p", "61", "-f", "3", "-bt", "1000"], env)
        self.assertEqual(status, 255, run.stderr_text)
        self.assertStartupLines(run, 61, (64, 64), offscreen=True)
        self.assertReportsOnly(run, ["Window dimensions: 64 x 64", "Number of frames to render: 3"],
                               1, 1)

    def test_devices(self):
        # A device chosen by number: the notice's line, then every device,
        # the one in use marked; a number beyond them fails the window.
        run, status = run_to_end(["-w", "64x64", "-p", "61", "-f", "2", "-bt", "1000",
                                  "--device=0"], offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        lines = run.stderr_lines
        notice = "No X display (DISPLAY is not set): drawing off-screen through EGL"
        self.assertIn(notice, lines)
        devices = lines[lines.index(notice) + 1:]
        devices = devices[:next((i for i, l in enumerate(devices)
                                 if not l.startswith("EGL device ")), len(devices))]
        self.assertTrue(devices, lines)
        for number, line in enumerate(devices):
            self.assertTrue(line.startswith(f"EGL device {number}: "), line)
        self.assertEqual([l.endswith(" (in use)") for l in devices],
                         [n == 0 for n in range(len(devices))], devices)
        self.assertReportsOnly(run, ["Window dimensions: 64 x 64", "Number of frames to render: 2"],
                               1, 1)

        missing = len(devices)
        run, status = run_to_end(["-w", "64x64", "-p", "61", f"--device={missing}"],
                                 offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        self.assertIn("Cannot create window\n", run.stderr_text)
        self.assertIn(f"There is no EGL device {missing}: there", run.stderr_text)
        self.assertEqual(run.stdout_lines, ["Window dimensions: 64 x 64"])

    def test_usage(self):
        for args, echoes in [(["-h"], ""), (["-?"], ""), (["-help"], ""),
                             (["-bt", "5", "-h"], ""),
                             (["-f", "5", "-h"], "Number of frames to render: 5\n")]:
            with self.subTest(args=args):
                run, status = run_to_end(args, offscreen_env())
                self.assertEqual(status, 0)
                self.assertEqual(run.stdout_text, echoes + USAGE.format(harness.BINARY))
                self.assertEqual(run.stderr_lines, [])


class Wayland(Case):
    """In a window of a headless sway: the same streams, the keys that end a
    run, the picture, and a compositor that goes away."""

    def compositor(self, floating=False):
        compositor = Compositor("sway", floating)
        self.addCleanup(compositor.stop)
        return compositor

    def test_limited_run(self):
        # Floating, the window keeps its size, which the report's area shows.
        compositor = self.compositor(floating=True)
        run, status = run_to_end(SMALL + ["-f", "3", "-bt", "1000"], compositor.env, timeout=60)
        self.assertEqual(status, 255, run.stderr_text)
        self.assertStartupLines(run, 61, SMALL_CLIENT)
        (report,) = self.assertReportsOnly(
            run, ["Window dimensions: 208 x 177", "Number of frames to render: 3"], 1, 1)
        self.assertArea(report, SMALL_CLIENT)

    def test_option_and_environment_choose_the_window_system(self):
        compositor = self.compositor(floating=True)
        for name, env_changes, args in [
                ("--window-system=wayland over DISPLAY", {"DISPLAY": ":999"},
                 ["--window-system=wayland"]),
                ("--window-system=offscreen over WAYLAND_DISPLAY", {}, ["--window-system=offscreen"])]:
            with self.subTest(name):
                env = dict(compositor.env, **env_changes)
                run, status = run_to_end(SMALL + ["-f", "2", "-bt", "1000"] + args, env, timeout=60)
                self.assertEqual(status, 255, run.stderr_text)
                offscreen = "offscreen" in args[0]
                self.assertStartupLines(run, 61, SMALL_CLIENT, offscreen=offscreen)
                if offscreen:
                    self.assertIn("Drawing off-screen through EGL (--window-system=offscreen)",
                                  run.stderr_lines)

    def test_keys_end_the_run(self):
        compositor = self.compositor()
        for name, keys in [("Escape", ["-k", "Escape"]), ("q", ["q"]), ("Q", ["Q"])]:
            with self.subTest(name):
                run = self.start(SMALL + ["-bt", "0.2"], compositor.env)
                run.wait_started()
                compositor.find_window()
                run.wait_for_reports(1)
                # Other keys change nothing.
                compositor.type("sa")
                time.sleep(0.3)
                self.assertTrue(run.running(), run.stderr_text)
                compositor.type(*keys)
                self.assertEqual(run.finish(), 0, run.stderr_text)
                self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 1)

    def test_picture_shows_spheres_and_status_text(self):
        compositor = self.compositor(floating=True)
        client = (400, 300)
        run = self.start(["-w", "408x327", "-p", "1000", "-bt", "1000"], compositor.env)
        run.wait_started()
        rect = compositor.find_window()
        self.assertEqual(rect[2:], client)
        # The status text in the layer's own font: white, 2.5 % of the
        # client from the left and bottom edges.
        left = 0.025 * client[0]
        baseline = client[1] - 0.025 * client[1]
        shot = harness.settled_shot(
            compositor.screenshot,
            lambda s: len(s.colours()) > 50 and s.white_pixels(0, int(baseline) - 20, *client))
        self.assertGreater(len(shot.colours()), 50, "no lit spheres")
        white = shot.white_pixels(0, int(baseline) - 20, client[0], client[1])
        self.assertTrue(white, "no white text in the lower-left corner")
        self.assertGreaterEqual(min(x for x, _ in white), left - 1.5)
        self.assertLessEqual(min(x for x, _ in white), left + 3)
        self.assertLessEqual(max(y for _, y in white), baseline + 5)
        self.assertGreater(len({x for x, _ in white}), 100, "the text is not a line of glyphs")
        later = harness.settled_shot(compositor.screenshot,
                                     lambda s: shot.differing_fraction(s) > 0.005)
        self.assertGreater(shot.differing_fraction(later), 0.005, "the field does not move")

    def test_compositor_killed(self):
        compositor = self.compositor()
        run = self.start(SMALL + ["-bt", "0.2"], compositor.env)
        run.wait_started()
        compositor.find_window()
        run.wait_for_reports(1)
        compositor.kill()
        self.assertEqual(run.finish(), 255, run.stderr_text)
        text = run.stderr_text
        self.assertIn("WIN32 ERROR in line 473:\nGetMessage() failed\n", text)
        self.assertIn("Wayland", text.split("GetMessage() failed\n", 1)[1])
        self.assertReportsOnly(run, ["Window dimensions: 208 x 177"], 1)

    def test_app_id_whatever_the_executable_is_called(self):
        # A renamed copy: sway's floating rule for app_id "orbitarium" still
        # takes it, and on X11 its WM_CLASS is the same.
        folder = tempfile.mkdtemp(prefix="orbitarium-e2e-")
        self.addCleanup(shutil.rmtree, folder, True)
        copy = os.path.join(folder, "bench-copy")
        shutil.copy(harness.BINARY, copy)
        compositor = self.compositor(floating=True)
        run = Run(SMALL + ["-bt", "1000"], compositor.env, program=copy)
        self.addCleanup(run.kill)
        run.wait_started()
        self.assertEqual(compositor.find_window()[2:], SMALL_CLIENT, "not floating: another app id")
        tree = compositor.swaymsg("-t", "get_tree")
        self.assertNotIn('"bench-copy"', tree)
        run.kill()

        server = self.start_x()
        run = Run(SMALL + ["-bt", "1000"], server.env, program=copy)
        self.addCleanup(run.kill)
        run.wait_started()
        window = server.find_window()[0]
        self.assertEqual(server.run("xprop", "-id", str(window), "WM_CLASS").stdout.strip(),
                         'WM_CLASS(STRING) = "orbitarium", "orbitarium"')

    def test_frame_drawn_when_answered_client_side(self):
        # sway's "border csd" answers client-side once the window is shown
        # (after --info, which told the answer at creation): libdecor's title
        # bar with its close box comes above the client area, which keeps
        # its size.
        compositor = self.compositor(floating=True)
        compositor.swaymsg('for_window [app_id="orbitarium"] border csd')
        client = (400, 300)
        run = self.start(["-w", "408x327", "-p", "1000", "-bt", "0.3"], compositor.env)
        run.wait_for_reports(2)
        x, y, width, height = compositor.find_window()
        self.assertEqual(width, client[0])
        title = height - client[1]
        self.assertGreater(title, 10, "no title bar above the client area")
        frames, megapixels = run.reports()[-1]
        self.assertArea((frames, megapixels), client)
        data = compositor.run_bytes("grim", "-g", f"{x},{y} {width}x{title}", "-t", "ppm", "-")
        bar = harness.Image.from_ppm(data)
        counts = {}
        for i in range(0, len(bar.pixels), 3):
            counts[bar.pixels[i:i + 3]] = counts.get(bar.pixels[i:i + 3], 0) + 1
        colour, count = max(counts.items(), key=lambda item: item[1])
        # Not the scene's black: a bar of its own colour, with light title
        # text in the middle and the close box's cross at the right.
        self.assertNotEqual(colour, b"\0\0\0", "no title bar")
        self.assertGreater(count, 0.6 * width * title, "the bar is not one colour")
        light = [(px, py) for py in range(title) for px in range(width)
                 if min(bar.pixel(px, py)) > 200]
        self.assertTrue([p for p in light if width // 3 < p[0] < 2 * width // 3], "no title")
        self.assertTrue([p for p in light if p[0] > width - title], "no close box")
        run.signal(signal.SIGTERM)
        self.assertEqual(run.finish(), 0, run.stderr_text)

    def test_client_side_answer_to_a_running_window_keeps_it(self):
        # "border csd" given once the window runs: the same window (sway's
        # container) draws on, undecorated, and the results name the
        # decorations it ended with.
        compositor = self.compositor(floating=True)
        folder = tempfile.mkdtemp(prefix="orbitarium-e2e-")
        self.addCleanup(shutil.rmtree, folder, True)
        results = os.path.join(folder, "results.json")
        run = self.start(SMALL + ["-bt", "0.2", "--info", f"--results={results}"], compositor.env)
        run.wait_for_reports(1)
        before = compositor.container()
        compositor.swaymsg("[app_id=orbitarium]", "border", "csd")
        harness.wait_until(lambda: compositor.container()["border"] == "csd")
        seen = len(run.reports())
        run.wait_for_reports(seen + 2)
        self.assertEqual(compositor.container()["id"], before["id"], "the window opened again")
        self.assertArea(run.reports()[-1], SMALL_CLIENT)
        run.signal(signal.SIGTERM)
        self.assertEqual(run.finish(), 0, run.stderr_text)
        self.assertIn("server-side decorations (xdg-decoration)",
                      [l for l in run.stderr_lines if l.startswith("Connected to: ")][0])
        with open(results) as file:
            self.assertIn("no decorations (xdg-decoration answered client-side while the window "
                          "was shown)", json.load(file)["windowSystem"]["connection"])

    def test_results_record_the_size_each_period_drew(self):
        # Floating, every period draws the client area asked for; tiled,
        # sway's tile from the second frame on, which the summary says.
        for floating in (True, False):
            with self.subTest(floating=floating):
                compositor = Compositor("sway", floating)
                folder = tempfile.mkdtemp(prefix="orbitarium-e2e-")
                try:
                    results = os.path.join(folder, "results.json")
                    run = Run(SMALL + ["-bt", "0.1", "--summary", f"--results={results}"],
                              compositor.env)
                    self.addCleanup(run.kill)
                    run.wait_for_reports(3)
                    tile = compositor.find_window()[2:]
                    run.signal(signal.SIGTERM)
                    self.assertEqual(run.finish(), 0, run.stderr_text)
                    with open(results) as file:
                        document = json.load(file)
                finally:
                    compositor.stop()
                    shutil.rmtree(folder, True)
                periods = document["periods"]
                drawn = tile if not floating else SMALL_CLIENT
                self.assertEqual({(p["drawnSize"]["width"], p["drawnSize"]["height"])
                                  for p in periods}, {drawn})
                self.assertEqual([p["drawnSize"]["resizedDuring"] for p in periods[1:]],
                                 [False] * (len(periods) - 1))
                other = document["summary"]["periodsDrawnAtAnotherSize"]
                line = [l for l in run.stderr_lines if "drawn at another size" in l]
                if floating:
                    self.assertEqual((other, line), (0, []))
                else:
                    self.assertEqual(other, len(periods))
                    self.assertEqual(line, [
                        f"  drawn at another size than the 200 x 150 client area asked for: "
                        f"{len(periods)} of {len(periods)} periods (period {len(periods)}: "
                        f"{tile[0]} x {tile[1]})"])

    def test_window_fits_the_output_it_lands_on(self):
        # sway tells no bounds: a window asked larger than any output fits
        # the smallest, here the focused second output, where it lands whole.
        compositor = Compositor("sway", floating=True, second_output="mode 1280x720 pos 1920 0")
        self.addCleanup(compositor.stop)
        compositor.swaymsg("focus", "output", "HEADLESS-2")
        run = self.start(["-w", "100000x100000", "-p", "61", "-bt", "0.2"], compositor.env)
        run.wait_started()
        client = (1280 - 8, 720 - 27)
        self.assertStartupLines(run, 61, client)
        output = [o["rect"] for o in json.loads(compositor.swaymsg("-t", "get_outputs"))
                  if o["name"] == "HEADLESS-2"][0]

        def inside(rect):
            x, y, width, height = rect
            return (output["x"] <= x and x + width <= output["x"] + output["width"] and
                    output["y"] <= y and y + height <= output["y"] + output["height"])
        # Placed once shown, then moved down by the title bar sway adds.
        harness.wait_until(lambda: inside(compositor.find_window()), timeout=5)
        rect = compositor.find_window()
        self.assertEqual(rect[2:], client)
        self.assertTrue(inside(rect), (rect, output))
        run.signal(signal.SIGTERM)
        self.assertEqual(run.finish(), 0, run.stderr_text)

    def test_window_follows_a_move_to_an_output_of_another_scale(self):
        # Tiled on the scale-1 output, then on the scale-2 one: the client
        # area becomes the tile's logical size times 2, and the reports
        # count those pixels.
        compositor = Compositor("sway", second_output="mode 1280x720 scale 2 pos 1920 0")
        self.addCleanup(compositor.stop)
        run = self.start(["-p", "61", "-bt", "0.2"], compositor.env)
        run.wait_for_reports(1)
        compositor.find_window()
        compositor.swaymsg("[app_id=orbitarium]", "move", "container", "to", "output", "HEADLESS-2")
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            x, _, width, height = compositor.find_window()
            if x >= 1920:
                break
            time.sleep(0.05)
        self.assertGreaterEqual(x, 1920, "sway did not move the window")
        client = (2 * width, 2 * height)
        seen = len(run.reports())
        run.wait_for_reports(seen + 2)
        self.assertArea(run.reports()[-1], client)
        run.signal(signal.SIGTERM)
        self.assertEqual(run.finish(), 0, run.stderr_text)

    def test_compositor_cannot_be_reached(self):
        # The text names the socket, or the variable that is missing when a
        # window system is asked for without it.
        empty = tempfile.mkdtemp(prefix="orbitarium-e2e-")
        self.addCleanup(shutil.rmtree, empty, True)
        for changes, args, text in [
                ({"WAYLAND_DISPLAY": "orbitarium-no-such-socket"}, [],
                 "Cannot connect to the Wayland compositor \"orbitarium-no-such-socket\"."),
                ({}, ["--window-system=wayland"],
                 "Cannot connect to a Wayland compositor: WAYLAND_DISPLAY is not set, and none "
                 "answers at \"wayland-0\"."),
                ({"DISPLAY": ""}, ["--window-system=x11"],
                 "Cannot open an X display: DISPLAY is empty."),
                ({}, ["--window-system=x11"], "Cannot open an X display: DISPLAY is not set.")]:
            with self.subTest(args=args, changes=changes):
                env = dict(offscreen_env(), XDG_RUNTIME_DIR=empty, **changes)
                run, status = run_to_end(SMALL + args, env)
                self.assertEqual(status, 255, run.stderr_text)
                # One line after the report says how to draw off-screen instead.
                variable = "WAYLAND_DISPLAY" if "Wayland" in text else "DISPLAY"
                hint = (f"Hint: unset {variable} to draw off-screen, or use "
                        "--window-system=offscreen" if not args else
                        "Hint: use --window-system=offscreen to draw off-screen")
                self.assertIn("WIN32 ERROR in line 446:\nCannot create window\n" + text + "\n" +
                              hint + " (--list-devices shows what can be reached)\n",
                              run.stderr_text)


class Weston(Case):
    """Under a headless Weston, which draws no decorations: libdecor's frame
    (its scaled and rotated outputs are among ScaledOutputs')."""

    def test_window_runs_to_its_frame_limit(self):
        compositor = Compositor("weston")
        self.addCleanup(compositor.stop)
        run, status = run_to_end(SMALL + ["-f", "5", "-bt", "1000"], compositor.env, timeout=60)
        self.assertEqual(status, 255, run.stderr_text)
        self.assertStartupLines(run, 61, SMALL_CLIENT)
        (report,) = self.assertReportsOnly(
            run, ["Window dimensions: 208 x 177", "Number of frames to render: 5"], 1, 1)
        self.assertArea(report, SMALL_CLIENT)


class ScaledOutputs(Case):
    """Each compositor's own way of telling an output's scale: the screen is
    the pixels a window drawn at that scale covers, and a window of the
    client's choosing fits it with a frame of 8 x 27 logical pixels."""

    def test_client_area_follows_each_compositors_scale(self):
        # Weston and phoc give xdg-output's logical size in logical units; mutter
        # without scale-monitor-framebuffer gives the mode itself (and its
        # configure_bounds likewise), with it the mode over the scale; KWin at
        # 1.5 offers wp_fractional_scale_v1 with a wl_output scale of 2. The
        # results' drawn sizes are what the reports counted: the client area
        # asked for, or (None) what the compositor made of it (mutter
        # maximises a window that fills its screen), inside the screen.
        huge = ["-w", "100000x100000"]
        for kind, settings, args, client, drawn, screen in [
                ("weston", {"weston_args": ["--scale=2"]}, ["-fs"], (3840, 2160), (3840, 2160),
                 (3840, 2160)),
                ("weston", {"weston_args": ["--transform=rotate-90"]}, ["-fs"], (1080, 1920),
                 (1080, 1920), (1080, 1920)),
                ("weston", {"weston_args": ["--scale=2", "--transform=rotate-270"]}, ["-fs"],
                 (2160, 3840), (2160, 3840), (2160, 3840)),
                ("weston", {"weston_args": ["--scale=2"]}, SMALL, SMALL_CLIENT, SMALL_CLIENT,
                 (3840, 2160)),
                ("weston", {"weston_args": ["--scale=2"]}, huge, (2 * (1920 - 8), 2 * (1080 - 27)),
                 (2 * (1920 - 8), 2 * (1080 - 27)), (3840, 2160)),
                ("mutter", {"scale": 2}, ["-fs"], (1920, 1080), (1920, 1080), (1920, 1080)),
                ("mutter", {"scale": 2}, huge, (2 * (960 - 8), 2 * (540 - 27)), None, (1920, 1080)),
                ("mutter", {"scale": 2, "scale_monitor_framebuffer": True}, ["-fs"], (1920, 1080),
                 (1920, 1080), (1920, 1080)),
                ("mutter", {"scale": 2, "scale_monitor_framebuffer": True}, huge,
                 (2 * (960 - 8), 2 * (540 - 27)), None, (1920, 1080)),
                ("phoc", {"scale": 2}, ["-fs"], (1920, 1080), (1920, 1080), (1920, 1080)),
                ("kwin", {"scale": 1.5}, ["-fs"], (2880, 1620), (2880, 1620), (2880, 1620)),
                ("kwin", {"scale": 1.5}, SMALL, SMALL_CLIENT, SMALL_CLIENT, (2880, 1620)),
                ("kwin", {"scale": 1.5}, huge, (2880 - 12, 1620 - 41), (2880 - 12, 1620 - 41),
                 (2880, 1620))]:
            with self.subTest(kind=kind, settings=settings, args=args):
                try:
                    compositor = Compositor(kind, **settings)
                except RuntimeError as error:
                    self.skipTest(f"{kind} cannot start here: {error}")
                folder = tempfile.mkdtemp(prefix="orbitarium-e2e-")
                try:
                    results = os.path.join(folder, "results.json")
                    run, status = run_to_end(
                        args + ["-p", "61", "-f", "3", "-bt", "1000", f"--results={results}"],
                        compositor.env, timeout=60)
                    with open(results) as file:
                        (period,) = json.load(file)["periods"]
                finally:
                    compositor.stop()
                    shutil.rmtree(folder, True)
                self.assertEqual(status, 255, run.stderr_text)
                self.assertStartupLines(run, 61, client)
                (report,) = self.assertReportsOnly(run, run.stdout_lines[:-1], 1, 1)
                size = period["drawnSize"]
                if drawn:
                    self.assertEqual(size, {"width": drawn[0], "height": drawn[1],
                                            "resizedDuring": False})
                    self.assertArea(report, drawn)
                self.assertLessEqual(size["width"], screen[0])
                self.assertLessEqual(size["height"], screen[1])


class Cage(Case):
    """Under cage, which answers client-side decorations and maximises every
    window on its 1280 x 720 output. cage 0.1.4 puts the surface, not the
    window geometry, at the output's corner, so libdecor's title bar lies
    above the output: the screenshot shows the picture only (the frame's
    picture is checked under sway's border csd)."""

    def test_client_side_answer_gives_libdecors_frame(self):
        compositor = Compositor("cage")
        self.addCleanup(compositor.stop)
        folder = tempfile.mkdtemp(prefix="orbitarium-e2e-")
        self.addCleanup(shutil.rmtree, folder, True)
        results = os.path.join(folder, "results.json")
        run = self.start(["-p", "1000", "-bt", "0.3", "--info", f"--results={results}"],
                         compositor.env)
        run.wait_for_reports(2)
        answered = "client-side decorations (libdecor, as xdg-decoration answered)"
        self.assertIn(answered,
                      [l for l in run.stderr_lines if l.startswith("Connected to: ")][0])
        # Maximised: the output's width, and its height less libdecor's
        # title bar.
        frames, megapixels = run.reports()[-1]
        height = megapixels / frames * 1e6 / 1280
        self.assertAlmostEqual(height, round(height), delta=0.05 * height / 100)
        self.assertGreater(round(height), 600)
        self.assertLess(round(height), 720)
        shot = harness.settled_shot(compositor.output_shot, lambda s: len(s.colours()) > 50)
        self.assertGreater(len(shot.colours()), 50, "no lit spheres")
        run.signal(signal.SIGTERM)
        self.assertEqual(run.finish(), 0, run.stderr_text)
        with open(results) as file:
            self.assertIn(answered, json.load(file)["windowSystem"]["connection"])


class Information(Case):
    """--info: the block on standard error before the first frame, folded to
    the terminal's width (80 columns when not a terminal); the swap-interval
    warning without it."""

    BLOCK = [r"Window system: \S+", r"Connected to: .+", r"OpenGL vendor: .+",
             r"OpenGL renderer: .+", r"OpenGL version: .+", r"Shading language version: .+",
             r"Pixel format [1-9][0-9]*: double buffer granted, stereo not granted",
             r"Buffer bits: colour [0-9]+ \(red [0-9]+, green [0-9]+, blue [0-9]+\), alpha [0-9]+, "
             r"depth [0-9]+, stencil [0-9]+, accumulation [0-9]+",
             r"Swap interval: [0-9]+ requested, .+", r"Frame end: .+", r"Timer queries: .+",
             r"OpenGL extensions \(([0-9]+)\):"]

    def assertBlock(self, lines, columns):
        """The block follows the renderer line; returns its lines by label.
        The extension list holds as many names as its heading says, on lines
        of at most columns characters."""
        start = [i for i, l in enumerate(lines) if l.startswith("OpenGL Renderer: ")][0] + 1
        block = lines[start:start + len(self.BLOCK)]
        for line, pattern in zip(block, self.BLOCK):
            self.assertRegex(line, "^" + pattern + "$", lines)
        count = int(re.match(self.BLOCK[-1], block[-1]).group(1))
        names, rest = [], lines[start + len(self.BLOCK):]
        while rest and rest[0].startswith("    "):
            self.assertLessEqual(len(rest[0]), columns, rest[0])
            names += rest.pop(0).split()
        self.assertEqual(len(names), count)
        self.assertTrue(all(n.startswith("GL_") for n in names), names[:5])
        return {line.split(":")[0]: line.split(": ", 1)[-1] for line in block}, rest

    def test_off_screen_block_without_a_terminal(self):
        args = SMALL + ["-f", "2", "-bt", "1000", "--info", "--frame-end=readpixels"]
        run, status = run_to_end(args, offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        self.assertReportsOnly(run, ["Window dimensions: 208 x 177",
                                     "Number of frames to render: 2"], 1, 1)
        fields, after = self.assertBlock(run.stderr_lines, 80)
        self.assertEqual(fields["Window system"], "offscreen")
        self.assertRegex(fields["Connected to"], r"^surfaceless platform, EGL 1\.[0-9]+ ")
        self.assertRegex(fields["Swap interval"], r"^0 requested, set through eglSwapInterval")
        self.assertRegex(fields["Frame end"], r"^readpixels")
        self.assertEqual(after, [], "nothing after the block, no warning")

        # Only interval 0 warns; the block tells of any other.
        run, status = run_to_end(SMALL + ["-f", "2", "--swap-interval=1", "--info"],
                                 offscreen_env())
        fields, after = self.assertBlock(run.stderr_lines, 80)
        self.assertRegex(fields["Swap interval"], r"^1 requested, not taken by eglSwapInterval")
        self.assertEqual(after, [])

    def test_block_on_a_terminal_folds_to_its_width(self):
        main, child = pty.openpty()
        fcntl.ioctl(child, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 50, 0, 0))
        process = subprocess.Popen([harness.BINARY] + SMALL + ["-f", "2", "--info"],
                                   env=offscreen_env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=child)
        os.close(child)
        data = b""
        while True:
            try:
                chunk = os.read(main, 65536)
            except OSError:   # the terminal's other end has closed
                break
            if not chunk:
                break
            data += chunk
        os.close(main)
        self.assertEqual(process.wait(30), 255)
        lines = data.decode().replace("\r\n", "\n").splitlines()
        self.assertBlock(lines, 50)

    def test_x11_block_and_swap_warning(self):
        server = self.start_x()
        run, status = run_to_end(SMALL + ["-f", "2", "--info"], server.env)
        self.assertEqual(status, 255, run.stderr_text)
        fields, after = self.assertBlock(run.stderr_lines, 80)
        self.assertEqual(fields["Window system"], "x11")
        self.assertRegex(fields["Connected to"],
                         rf"^display {re.escape(server.display)}, The X\.Org Foundation release "
                         r"[0-9]+, GLX 1\.[0-9]+ ")
        # Whether Xvfb's GLX has a swap control depends on the Mesa version;
        # the warning comes exactly when the block says interval 0 was not set.
        unset = not fields["Swap interval"].startswith("0 requested, set through ")
        warnings = [l for l in after if l.startswith(SWAP_WARNING)]
        self.assertEqual(len(warnings), 1 if unset else 0, after)
        self.assertEqual(after, warnings)

        run, status = run_to_end(SMALL + ["-f", "2"], server.env)
        self.assertStartupLines(run, 61, SMALL_CLIENT)
        self.assertEqual([l for l in run.stderr_lines if l.startswith(SWAP_WARNING)], warnings)

    def test_wayland_blocks(self):
        # Under sway the compositor draws the frame, under Weston libdecor;
        # interval 0 is set either way, so nothing warns.
        for kind, decorations in [("sway", "server-side decorations (xdg-decoration)"),
                                  ("weston", "client-side decorations (libdecor)")]:
            with self.subTest(kind):
                compositor = Compositor(kind)
                try:
                    run, status = run_to_end(SMALL + ["-f", "2", "--info"], compositor.env)
                    # Mesa's vblank_mode=3 keeps every swap on vertical sync:
                    # EGL clamps interval 0 to 1, and that is not taken as set.
                    synced, _ = run_to_end(SMALL + ["-f", "2", "--info"],
                                           dict(compositor.env, vblank_mode="3"))
                finally:
                    compositor.stop()
                synced_fields, synced_after = self.assertBlock(synced.stderr_lines, 80)
                self.assertRegex(synced_fields["Swap interval"],
                                 r"^0 requested, not taken by eglSwapInterval")
                self.assertEqual([l[:len(SWAP_WARNING)] for l in synced_after], [SWAP_WARNING])
                self.assertEqual(status, 255, run.stderr_text)
                fields, after = self.assertBlock(run.stderr_lines, 80)
                self.assertEqual(fields["Window system"], "wayland")
                self.assertRegex(fields["Connected to"],
                                 rf"^display {re.escape(compositor.env['WAYLAND_DISPLAY'])}, "
                                 rf"{re.escape(decorations)}, EGL 1\.[0-9]+ ")
                self.assertRegex(fields["Swap interval"], r"^0 requested, set through eglSwapInterval")
                self.assertEqual(after, [])

    def test_brief_block_fits_a_screen(self):
        """--info=brief: the same block, the extensions counted by prefix
        (adding up to the full list's count) instead of listed."""
        full, _ = run_to_end(SMALL + ["-f", "2", "--info"], offscreen_env())
        _, rest = self.assertBlock(full.stderr_lines, 80)
        start = full.stderr_lines.index([l for l in full.stderr_lines
                                         if l.startswith("OpenGL extensions (")][0])
        names = " ".join(full.stderr_lines[start + 1:]).split()
        run, status = run_to_end(SMALL + ["-f", "2", "--info=brief"], offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        lines = run.stderr_lines
        heading = [i for i, l in enumerate(lines) if l.startswith("OpenGL extensions (")]
        self.assertEqual(len(heading), 1, lines)
        self.assertEqual(lines[:heading[0]], full.stderr_lines[:start])
        self.assertEqual(lines[heading[0]],
                         f"OpenGL extensions ({len(names)}), by prefix (--info lists them):")
        counts = {}
        for line in lines[heading[0] + 1:]:
            self.assertTrue(line.startswith("    ") and len(line) <= 80, line)
            for item in line.split():
                prefix, count = item.rsplit(":", 1)
                counts[prefix] = int(count)
        expected = {}
        for name in names:
            prefix = "_".join(name.split("_")[:2])
            expected[prefix] = expected.get(prefix, 0) + 1
        self.assertEqual(counts, expected)
        start_of_block = [i for i, l in enumerate(lines) if l.startswith("Window system: ")][0]
        self.assertLessEqual(len(lines) - start_of_block, 24, "one screen")

    def test_chosen_device_block(self):
        run, status = run_to_end(SMALL + ["-f", "2", "--device=0", "--info"], offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        fields, _ = self.assertBlock(run.stderr_lines, 80)
        self.assertRegex(fields["Connected to"], r"^EGL device 0: .+, EGL 1\.[0-9]+ ")


class Devices(Case):
    """--list-devices: on standard output, what a run could draw on, each
    display and EGL device with a renderer line where a context could be
    made, the one this command line draws on marked; then status 0."""

    ENTRY = re.compile(r"^([* ]) (x11|wayland|offscreen(?: --device=([0-9]+))?): (.*)$")
    RENDERER = re.compile(r"^    OpenGL renderer: (.+), version (.+)$")

    def listing(self, env, args=()):
        run, status = run_to_end(list(args) + ["--list-devices"], env, timeout=60)
        self.assertEqual(status, 0, run.stderr_text)
        lines = run.stdout_lines
        self.assertEqual([l for l in run.stderr_lines if not l.startswith("orbitarium: ")], [])
        self.assertTrue(lines[0].startswith("Window system: "), lines)
        self.assertEqual(lines[-1],
                         "(* where this command line draws; --window-system and --device choose)")
        entries, rest = [], lines[1:-1]
        while rest:
            match = self.ENTRY.match(rest.pop(0))
            self.assertTrue(match, lines)
            entry = {"chosen": match.group(1) == "*", "name": match.group(2),
                     "text": match.group(4), "renderer": None}
            if rest and self.RENDERER.match(rest[0]):
                entry["renderer"] = self.RENDERER.match(rest.pop(0)).groups()
            else:
                self.assertIn("cannot be drawn on: ", entry["text"])
            entries.append(entry)
        self.assertEqual([e["name"] for e in entries][:2], ["x11", "wayland"])
        self.assertEqual(len([e for e in entries if e["chosen"]]), 1, lines)
        return lines[0], {e["name"]: e for e in entries}

    def renderer_of_a_run(self, env, args=()):
        run, status = run_to_end(SMALL + ["-f", "2"] + list(args), env)
        self.assertEqual(status, 255, run.stderr_text)
        return [l for l in run.stderr_lines if l.startswith("OpenGL Renderer: ")][0][17:]

    def test_off_screen(self):
        env = offscreen_env()
        choice, entries = self.listing(env)
        self.assertEqual(choice, "Window system: offscreen, as neither DISPLAY nor "
                                 "WAYLAND_DISPLAY names a display")
        self.assertEqual(entries["x11"]["text"], "cannot be drawn on: DISPLAY is not set")
        self.assertRegex(entries["wayland"]["text"],
                         r"^cannot be drawn on: .*WAYLAND_DISPLAY is not set")
        (chosen,) = [e for e in entries.values() if e["chosen"]]
        self.assertTrue(chosen["name"].startswith("offscreen"))
        # The renderer a run reports is the chosen entry's.
        self.assertEqual(chosen["renderer"][0], self.renderer_of_a_run(env))
        devices = sorted(int(n.split("=")[1]) for n in entries if "--device=" in n)
        self.assertEqual(devices, list(range(len(devices))))
        self.assertGreater(len(devices), 0, "Mesa lists its software device")
        for number in devices:
            entry = entries[f"offscreen --device={number}"]
            self.assertTrue(entry["text"].startswith(f"EGL device {number}: "), entry)
            self.assertIsNotNone(entry["renderer"], entry)

        # The choices on the command line decide the mark, also after it.
        _, entries = self.listing(env, ["--device=0"])
        self.assertTrue(entries["offscreen --device=0"]["chosen"])
        choice, entries = self.listing(env, ["--window-system=x11"])
        self.assertEqual(choice, "Window system: x11, by --window-system")
        self.assertTrue(entries["x11"]["chosen"])
        # Ignored arguments are warned of first, as for a run.
        run, status = run_to_end(["640x480", "--list-devices"], env, timeout=60)
        self.assertEqual((status, run.stderr_lines, run.stdout_lines[0][:15]),
                         (0, ["orbitarium: ignored argument '640x480'"], "Window system: "))

    def test_x11(self):
        server = self.start_x()
        choice, entries = self.listing(server.env)
        self.assertEqual(choice, f'Window system: x11, as DISPLAY="{server.display}" chooses')
        x11 = entries["x11"]
        self.assertTrue(x11["chosen"])
        self.assertRegex(x11["text"], rf"^display {re.escape(server.display)}, The X\.Org ")
        self.assertEqual(x11["renderer"][0], self.renderer_of_a_run(server.env))
        self.assertTrue([e for n, e in entries.items() if n.startswith("offscreen")
                         and e["renderer"]], "off-screen is reachable too")

    def test_sockets_that_accept_and_never_answer(self):
        """An X and a Wayland socket that accept the connection and never
        answer: a run on either ends at the connection's bound with the
        numbered report, and the listing probes both at once, so it takes
        that bound once, with the other entries still listed."""
        number = 4100
        while os.path.exists(f"/tmp/.X11-unix/X{number}"):
            number += 1
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        runtime = tempfile.mkdtemp(prefix="orbitarium-e2e-")
        self.addCleanup(shutil.rmtree, runtime, True)
        import socket
        for path in (f"/tmp/.X11-unix/X{number}", os.path.join(runtime, "wayland-silent")):
            silent = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            silent.bind(path)
            self.addCleanup(os.unlink, path)
            self.addCleanup(silent.close)
            silent.listen(8)
        x11 = dict(offscreen_env(), DISPLAY=f":{number}")
        wayland = dict(offscreen_env(), XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-silent")
        both = dict(x11, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-silent")
        x11_text = f'X display ":{number}" accepted the connection and did not answer within 10 s.'
        wayland_text = ('The Wayland compositor "wayland-silent" accepted the connection and did '
                        'not answer within 10 s.')
        started = time.monotonic()
        runs = [(Run(SMALL, env), text) for env, text in ((x11, x11_text),
                                                           (wayland, wayland_text))]
        _, entries = self.listing(both)
        self.assertLess(time.monotonic() - started, 10 + 8)
        self.assertEqual(entries["x11"]["text"], "cannot be drawn on: " + x11_text)
        self.assertEqual(entries["wayland"]["text"], "cannot be drawn on: " + wayland_text)
        self.assertTrue(entries["x11"]["chosen"])
        self.assertTrue([e for n, e in entries.items() if n.startswith("offscreen")
                         and e["renderer"]])
        for run, text in runs:
            self.assertEqual(run.finish(20), 255, run.stderr_text)
            self.assertIn("WIN32 ERROR in line 446:\nCannot create window\n" + text + "\n",
                          run.stderr_text)
        self.assertLess(time.monotonic() - started, 10 + 8)

    def test_wayland(self):
        compositor = Compositor("sway")
        self.addCleanup(compositor.stop)
        choice, entries = self.listing(compositor.env)
        socket_name = compositor.env["WAYLAND_DISPLAY"]
        self.assertEqual(choice, f'Window system: wayland, as WAYLAND_DISPLAY="{socket_name}" '
                                 "chooses (DISPLAY is not set)")
        wayland = entries["wayland"]
        self.assertTrue(wayland["chosen"])
        self.assertRegex(wayland["text"], rf"^display {re.escape(socket_name)}, ")
        self.assertIsNotNone(wayland["renderer"])
        self.assertEqual(wayland["renderer"][0], self.renderer_of_a_run(compositor.env))


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--xhelper", required=True)
    options, rest = parser.parse_known_args()
    harness.BINARY = os.path.abspath(options.binary)
    harness.XHELPER = os.path.abspath(options.xhelper)
    # The window system comes from each case's own environment.
    os.environ.pop("WAYLAND_DISPLAY", None)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
