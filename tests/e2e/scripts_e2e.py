#!/usr/bin/env python3
"""orbitarium-plot and orbitarium-compare as users (and hostile files) run
them: every bad input one line and status 2, pictures written whole, the
frame log found from the results file, compare's verdicts, exit status and
JSON. The runs compared are real off-screen runs, altered where a case
needs it. Needs python3-matplotlib and python3-jsonschema.

    scripts_e2e.py --binary build/orbitarium --source . [unittest arguments]
"""

import argparse
import copy
import csv
import json
import math
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import offscreen_env, run_to_end  # noqa: E402

import jsonschema  # noqa: E402

SOURCE = None
BASE = {}        # name: the results document of a real run, read once
FOLDER = None    # where the real runs' files are


def script(name):
    return [sys.executable, os.path.join(SOURCE, "scripts", name)]


def run(command, **options):
    options.setdefault("timeout", 60)
    return subprocess.run(command, capture_output=True, text=True, **options)


def setUpModule():
    global FOLDER
    FOLDER = tempfile.mkdtemp(prefix="orbitarium-scripts-")
    for name, extra in [("lists", []), ("immediate", ["-m"]), ("breakdown", ["--breakdown"]),
                        ("mangohud", ["--frame-log-format=mangohud"])]:
        results, log = os.path.join(FOLDER, f"{name}.json"), os.path.join(FOLDER, f"{name}.csv")
        done, status = run_to_end(["-w", "96x64", "-p", "400", "-bt", "0.1", "--warmup=0.15",
                                   "--duration=1", f"--results={results}", f"--frame-log={log}"]
                                  + extra, offscreen_env(), timeout=60)
        assert status == 0, done.stderr_text
        with open(results, encoding="utf-8") as file:
            BASE[name] = json.load(file)


def tearDownModule():
    shutil.rmtree(FOLDER, ignore_errors=True)


def observed(rates):
    """An orbitarium-observe document with periods of these frames/sec."""
    periods = [{"index": i + 1, "start": i * 0.2, "seconds": 0.2, "updates": 10, "delivered": 0,
                "skipped": 0, "unreadable": 10, "framesPerSecond": rate}
               for i, rate in enumerate(rates)]
    return {"schema": "orbitarium-observe-results", "schemaVersion": 1,
            "program": {"name": "orbitarium-observe", "version": "1"},
            "startedUtc": "2026-12-25T00:00:00Z", "endedUtc": "2026-12-25T00:00:01Z",
            "settings": {"source": "vnc", "capture": "RFB framebuffer updates", "rate": 0,
                         "periodSeconds": 0.2, "durationSeconds": None, "idleSeconds": 5},
            "periods": periods,
            "summary": {"seconds": 0.2 * len(rates), "updates": 10 * len(rates), "delivered": 0,
                        "skipped": 0, "unreadable": 10 * len(rates), "framesPerSecond": 0,
                        "firstNumber": None, "lastNumber": None, "backwards": 0,
                        "gaps": {"counts": [], "larger": 0, "largest": 0, "mean": None},
                        "latency": None},
            "end": {"how": "duration", "exitStatus": 0}}


def altered(change):
    """The real run's document, changed by change(document)."""
    document = copy.deepcopy(BASE["lists"])
    change(document)
    return json.dumps(document).encode()


def setter(place, value):
    """A change that sets the field at place ("periods.0.start") to value."""
    def change(document):
        *path, last = place.split(".")
        target = document
        for key in path:
            target = target[int(key) if isinstance(target, list) else key]
        target[int(last) if isinstance(target, list) else last] = value
    return change


def with_raw(place, text):
    """The document with the JSON text at place written as given (numbers
    Python's json cannot write)."""
    return altered(setter(place, "@@RAW@@")).replace(b'"@@RAW@@"', text.encode())


class ScriptCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="orbitarium-scripts-case-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, content):
        path = self.path(name)
        with open(path, "wb") as file:
            file.write(content)
        return path

    def document(self, name, change=None):
        document = copy.deepcopy(BASE["lists"])
        # The real run may be flagged on a loaded machine; the cases flag their own.
        document["summary"]["reliability"] = {"unreliable": False, "reasons": []}
        if change:
            change(document)
        return self.write(name, json.dumps(document).encode())

    def assertOneLine(self, done, program, status, *parts):
        self.assertEqual(done.returncode, status, done.stderr)
        lines = done.stderr.splitlines()
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertTrue(lines[0].startswith(f"{program}: "), lines)
        for part in parts:
            self.assertIn(part, lines[0])
        return lines[0]


class HostileInput(ScriptCase):
    """Each file a fixture of its own; both scripts answer with one line
    naming the file and the problem, and status 2."""

    def fixtures(self):
        """(name, how to make it, what the line says)."""
        digits = "9" * 400
        nested = b"[" * 100_000 + b"]" * 100_000
        return [
            ("big-number.json", with_raw("periods.1.framesPerSecond", digits),
             "periods[1].framesPerSecond is a number out of range"),
            ("huge-float.json", with_raw("periods.1.seconds", "1e400"),
             "periods[1].seconds is a number out of range"),
            # Finite, but beyond what can be drawn.
            ("huge-rate.json", altered(setter("periods.1.framesPerSecond", 1.7e308)),
             "periods[1].framesPerSecond 1.7e+308 is out of range (more than 1e+12)"),
            ("infinity.json", with_raw("periods.0.framesPerSecond", "Infinity"),
             "not a JSON document (Infinity is not JSON"),
            ("summary-list.json", altered(setter("summary", [1, 2])),
             "summary is a list, not an object"),
            ("periods-numbers.json", altered(setter("periods", [1, 2])),
             "periods[0] is a number, not an object"),
            ("settings-text.json", altered(setter("settings", "x")),
             "settings is a string, not an object"),
            ("start-word.json", altered(setter("periods.0.start", "zero")),
             "periods[0].start is a string, not a number"),
            ("negative-rate.json", altered(setter("periods.2.framesPerSecond", -5)),
             "periods[2].framesPerSecond -5 is below 0"),
            ("no-periods.json", altered(lambda d: d.pop("periods")), "periods is missing"),
            ("version-99.json", altered(setter("schemaVersion", 99)),
             "schemaVersion 99 of \"orbitarium-results\""),
            ("version-true.json", altered(setter("schemaVersion", True)), "schemaVersion true"),
            ("foreign.json", altered(setter("schema", "vkmark-results")),
             "a document of schema \"vkmark-results\""),
            ("renderer-number.json", altered(setter("gl.renderer", 7)),
             "gl.renderer is a number, not a string"),
            ("size-text.json", altered(setter("settings.clientSize", "640x480")),
             "settings.clientSize is a string, not an object"),
            ("nested.json", nested, "nested too deeply"),
            ("latin1.json", b'{"periods": [], "name": "caf\xe9"}', "not UTF-8 text (byte 28)"),
            ("list.json", b"[1, 2]", "not a results document (a list where an object belongs)"),
            ("truncated.json", altered(lambda d: None)[:500], "not a JSON document"),
            ("empty.json", b"", "not a JSON document"),
        ]

    def test_hostile_results_documents(self):
        good = self.document("good.json")
        for name, content, problem in self.fixtures():
            bad = self.write(name, content)
            with self.subTest(name=name):
                done = run(script("orbitarium-compare") + [good, bad])
                self.assertOneLine(done, "orbitarium-compare", 2, bad, problem)
                done = run(script("orbitarium-plot") + [bad, "-o", self.path("out.png")])
                self.assertOneLine(done, "orbitarium-plot", 2, bad, problem)
                self.assertFalse(os.path.exists(self.path("out.png")))

    def test_hostile_frame_logs(self):
        header = b"frame,start_s,interval_s,warmup,client_width,client_height\n"
        good = b"1,0.000000000,0.010000000,0,96,64\n"
        cases = [
            ("nan.csv", header + good + b"2,0.010000000,nan,0,,\n",
             "line 3: interval_s 'nan' is not a finite number"),
            ("inf.csv", header + b"1,inf,0.01,0,,\n", "line 2: start_s 'inf' is not a finite"),
            ("negative.csv", header + b"1,0,-0.01,0,,\n", "interval_s '-0.01'"),
            ("warmup-word.csv", header + b"1,0,0.01,yes,,\n", "warmup 'yes' is not 0 or 1"),
            ("short-row.csv", header + b"1,0\n", "line 2: 2 fields"),
            ("binary.csv", header + b"1,0,0.01,0,\xff\xfe\x00\n", "not UTF-8 text"),
            ("nul.csv", header + b"1,0,0.01\x00,0,,\n", "interval_s '0.01\\x00'"),
            ("other-tool.csv", b"fps,frametime,cpu_load\n60,16.6,3\n",
             "not an orbitarium frame log"),
            ("escape.csv", header + b"1,0,\x1b[2J,0,,\n", "interval_s '\\x1b[2J'"),
            ("huge.csv", header + good + b"2,0.01,1e308,0,,\n",
             "line 3: interval_s '1e308' is out of range (more than 1e+09 s)"),
            ("mangohud-huge.csv", b"os,cpu,gpu,ram,kernel,driver,cpuscheduler\n,,,,,,\n"
             b"fps,frametime,elapsed\n60,16666,1e300\n", "line 4: elapsed '1e300'"),
        ]
        for name, content, problem in cases:
            bad = self.write(name, content)
            with self.subTest(name=name):
                done = run(script("orbitarium-plot") + [bad, "-o", self.path("out.png")])
                line = self.assertOneLine(done, "orbitarium-plot", 2, bad, problem)
                self.assertNotIn("\x1b", line)

    def test_unknown_arguments_are_escaped(self):
        good = self.document("good.json")
        for program in ("orbitarium-plot", "orbitarium-compare"):
            with self.subTest(program=program):
                done = run(script(program) + [good, good, "-o", self.path("out.png"),
                                              "--\x1b]0;title\x07\x1b[2J"])
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertNotIn("\x1b", done.stderr)
                self.assertIn(f"{program}: error: unrecognized arguments: ", done.stderr)
                self.assertIn("--\\x1b]0;title\\x07\\x1b[2J", done.stderr)

    def test_files_that_are_not_regular_or_too_big(self):
        fifo = self.path("fifo.json")
        os.mkfifo(fifo)
        big_document = self.path("big.json")
        big_log = self.path("big.csv")
        for path, size in ((big_document, 64 * 1024 * 1024 + 1), (big_log, 512 * 1024 * 1024 + 1)):
            with open(path, "wb") as file:
                file.truncate(size)    # sparse: costs no disk
        cases = [
            (fifo, "not a regular file"),
            ("/dev/zero", "not a regular file"),
            (self.directory, "is a directory"),
            (self.path("missing.json"), "No such file or directory"),
            (big_document, "more than the 64 MiB"),
            (big_log, "more than the 512 MiB"),
        ]
        for path, problem in cases:
            with self.subTest(path=path):
                done = run(script("orbitarium-plot") + [path, "-o", self.path("out.png")],
                           timeout=20)
                self.assertOneLine(done, "orbitarium-plot", 2, path, problem)
                # A folder is a group of runs to orbitarium-compare (Compare below).
                if path.endswith(".csv") or path == self.directory:
                    continue
                done = run(script("orbitarium-compare") + [path, path], timeout=20)
                self.assertOneLine(done, "orbitarium-compare", 2, path, problem)


class Picture(ScriptCase):
    """What orbitarium-plot draws and where it writes it."""

    def assertShows(self, svg, *parts, shows=True):
        for part in parts:
            self.assertEqual(part in svg, shows, f"{part!r} in the picture: {not shows}")

    def svg_text(self, *arguments, env=None):
        """The picture as SVG with its text kept as text, and stderr."""
        rc = self.write("matplotlibrc", b"svg.fonttype: none\n")
        env = dict(env or os.environ, MATPLOTLIBRC=rc)
        out = self.path("picture.svg")
        done = run(script("orbitarium-plot") + list(arguments) + ["-o", out], env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, encoding="utf-8") as file:
            return file.read(), done.stderr

    def test_the_key_names_a_differing_environment_and_unreliable_runs(self):
        def change(document):
            document["host"]["environment"] = dict(document["host"]["environment"],
                                                   LP_NUM_THREADS="7")
            document["summary"]["reliability"] = {"unreliable": True, "reasons": ["steal"]}
        plain = self.document("plain.json")
        other = self.document("other.json", change)
        svg, _ = self.svg_text(plain, other)
        before = BASE["lists"]["host"]["environment"].get("LP_NUM_THREADS")
        self.assertShows(svg, "LP_NUM_THREADS=7", "unreliable: steal",
                         f"LP_NUM_THREADS={before}" if before else "LP_NUM_THREADS unset")
        # Alike runs: nothing of the kind.
        svg, _ = self.svg_text(plain, self.document("again.json"))
        self.assertShows(svg, "LP_NUM_THREADS", "unreliable", shows=False)

    def test_results_file_brings_its_frame_log_and_figures(self):
        lists = os.path.join(FOLDER, "lists.json")
        summary = BASE["lists"]["summary"]
        svg, stderr = self.svg_text(lists)
        self.assertEqual(stderr, "")
        # The log was found: the frames/sec panel has its windows, the
        # distribution panels have frames.
        self.assertShows(svg, "over windows of")
        self.assertShows(svg, "no frame log", shows=False)
        for figure in (f"{summary['framesPerSecond']:.1f}",
                       f"{summary['onePercentLow']['fromPercentile']:.1f}",
                       f"{summary['pointOnePercentLow']['fromPercentile']:.1f}",
                       f"{summary['frameTimeMs']['p99']:.2f} ms"):
            self.assertShows(svg, figure)
        self.assertShows(svg, BASE["lists"]["gl"]["renderer"].split(" ")[0])
        size = BASE["lists"]["settings"]["clientSize"]
        self.assertShows(svg, f"client {size['width']} × {size['height']}")
        self.assertShows(svg, "orbitarium -w 96x64 -p 400 -bt 0.1 --warmup=0.15 --duration=1")
        svg, _ = self.svg_text(lists, "--title", "Before $x$")
        self.assertShows(svg, "Before $x$")

    def test_a_named_log_that_is_gone_leaves_the_periods(self):
        moved = self.document("moved.json", setter("settings.frameLogFile",
                                                    self.path("gone.csv")))
        svg, stderr = self.svg_text(moved)
        self.assertEqual(stderr.splitlines(), [
            f"orbitarium-plot: {moved} names the frame log '{self.path('gone.csv')}', which is "
            f"not there: its periods only"])
        self.assertShows(svg, "no frame log")
        # A device as the log: said so, not taken for a missing file.
        zero = self.document("zero.json", setter("settings.frameLogFile", "/dev/zero"))
        _, stderr = self.svg_text(zero)
        self.assertEqual(stderr.splitlines(), [
            f"orbitarium-plot: /dev/zero: not a regular file (a FIFO, socket or device is not "
            f"read): {zero}'s periods only"])
        # Beside the results file under its own name, it is found.
        shutil.copy(os.path.join(FOLDER, "lists.csv"), self.path("gone.csv"))
        os.rename(self.path("gone.csv"), self.path("beside.csv"))
        beside = self.document("beside.json", setter("settings.frameLogFile",
                                                      "/elsewhere/beside.csv"))
        svg, stderr = self.svg_text(beside)
        self.assertEqual(stderr, "")
        self.assertShows(svg, "no frame log", shows=False)

    def test_mangohud_logs(self):
        # orbitarium's own in MangoHud's format, which has no warm-up column:
        # the warm-up comes from the results file that names the log.
        svg, stderr = self.svg_text(os.path.join(FOLDER, "mangohud.json"))
        self.assertEqual(stderr, "")
        self.assertShows(svg, "warm-up (left out of every figure)", "over windows of")
        # MangoHud's own log of another program is not called orbitarium's;
        # its first sample, ten minutes long, lies above the axis and is marked.
        svg, stderr = self.svg_text(os.path.join(SOURCE, "tests", "e2e", "fixtures",
                                                 "mangohud-0.6.8.csv"))
        self.assertEqual(stderr, "")
        self.assertShows(svg, "MangoHud log", "▲ 1 frame above 200 ms (longest 6.163e+05 ms)")
        self.assertShows(svg, "orbitarium", "warm-up", shows=False)

    def test_frame_time_axis_holds_the_bulk(self):
        """One slow frame among 1 000 of 10 ms: the axis reaches twice the
        bulk, and the frame is marked on its edge; without it, nothing is."""
        header = "frame,start_s,interval_s,warmup,client_width,client_height\n"

        def log(name, spike):
            rows = [f"{i + 1},{i * 0.01:.6f},{spike if i == 0 else 0.01:.6f},{int(i < 100)},,\n"
                    for i in range(1000)]
            return self.write(name, (header + "".join(rows)).encode())
        svg, _ = self.svg_text(log("spike.csv", 0.078))
        self.assertShows(svg, "▲ 1 frame above 20 ms (longest 78 ms)")
        svg, _ = self.svg_text(log("steady.csv", 0.01))
        self.assertShows(svg, "frame above", "frames above", shows=False)

    def test_outputs_refused_or_written_whole(self):
        lists = os.path.join(FOLDER, "lists.json")
        old = self.write("old.png", b"OLD PICTURE")
        fifo = self.path("fifo.png")
        os.mkfifo(fifo)
        os.mkdir(self.path("folder.png"))
        cases = [
            (self.path("folder.png"), 2, "Is a directory"),
            (self.path("missing/out.png"), 2, "No such file or directory"),
            (fifo, 2, "not a regular file"),
        ]
        for output, status, problem in cases:
            with self.subTest(output=output):
                done = run(script("orbitarium-plot") + [lists, "-o", output], timeout=20)
                self.assertOneLine(done, "orbitarium-plot", status, output, problem)
        # Its own standard output, through a link with a picture's name.
        os.symlink("/dev/stdout", self.path("stdout.png"))
        with open(self.path("stdout.txt"), "w") as stdout:
            done = subprocess.run(script("orbitarium-plot") + [lists, "-o",
                                                               self.path("stdout.png")],
                                  stdout=stdout, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(done.returncode, 2)
        self.assertIn("it is this program's standard output", done.stderr)

        # A full disk (a file size limit): the old picture stays whole, no
        # temporary file is left.
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
        done = subprocess.run(script("orbitarium-plot") + [lists, "-o", old],
                              capture_output=True, text=True, timeout=60, preexec_fn=limit)
        self.assertOneLine(done, "orbitarium-plot", 1, old, "File too large")
        with open(old, "rb") as file:
            self.assertEqual(file.read(), b"OLD PICTURE")
        # Written: a PNG in place of the old file, through a link to it.
        os.symlink(old, self.path("link.png"))
        done = run(script("orbitarium-plot") + [lists, "-o", self.path("link.png")])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.islink(self.path("link.png")))
        with open(old, "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")
        # A chain of links to a name not made yet: the file is made there.
        os.symlink("second.png", self.path("first.png"))
        os.symlink("made.png", self.path("second.png"))
        done = run(script("orbitarium-plot") + [lists, "-o", self.path("first.png")])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(os.path.islink(self.path("second.png")))
        with open(self.path("made.png"), "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(sorted(os.listdir(self.directory)),
                         ["fifo.png", "first.png", "folder.png", "link.png", "made.png",
                          "old.png", "second.png", "stdout.png", "stdout.txt"])

    def test_another_users_link_in_a_shared_folder_is_not_followed(self):
        """/tmp's rule (sticky, writable by all): a link planted there by
        another user is refused, as the kernel's protected_symlinks does;
        one's own is followed."""
        if os.geteuid() != 0:
            self.skipTest("planting another user's link needs root")
        lists = os.path.join(FOLDER, "lists.json")
        shared = self.path("shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        victim = self.write("victim.png", b"NOT YOURS")
        planted = os.path.join(shared, "out.png")
        os.symlink(victim, planted)
        os.lchown(planted, 65534, 65534)
        done = run(script("orbitarium-plot") + [lists, "-o", planted])
        self.assertOneLine(done, "orbitarium-plot", 2, planted,
                           "a symbolic link of another user in a shared folder")
        with open(victim, "rb") as file:
            self.assertEqual(file.read(), b"NOT YOURS")
        self.assertEqual(os.listdir(shared), ["out.png"])
        os.lchown(planted, os.geteuid(), os.getegid())
        done = run(script("orbitarium-plot") + [lists, "-o", planted])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(victim, "rb") as file:
            self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n")

    def test_without_matplotlib_names_the_debian_package(self):
        os.mkdir(self.path("hidden"))
        self.write("hidden/matplotlib.py", b"raise ImportError('hidden by the test')\n")
        env = dict(os.environ, PYTHONPATH=self.path("hidden"))
        done = run(script("orbitarium-plot") + [os.path.join(FOLDER, "lists.json"), "-o",
                                                self.path("out.png")], env=env)
        self.assertOneLine(done, "orbitarium-plot", 2, "python3-matplotlib")
        self.assertNotIn("scripts/", done.stderr)


class EndsFromOutside(ScriptCase):
    def test_a_signal_ends_plot_and_compare_in_one_line(self):
        """Ctrl-C, SIGTERM and SIGHUP while the work goes on: one line, the
        signal's status, no traceback and no file left behind."""
        lists = os.path.join(FOLDER, "lists.json")
        old = self.write("old.png", b"OLD PICTURE")
        # Enough work that the signal comes while it is being done.
        for program, arguments in [("orbitarium-plot", [lists] * 8 + ["-o", old]),
                                   ("orbitarium-compare", [lists] * 40)]:
            for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                with self.subTest(program=program, signal=number.name):
                    child = subprocess.Popen(script(program) + arguments, text=True,
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.addCleanup(child.kill)
                    self.assertTrue(self.takes_sigterm(child), "SIGTERM never taken")
                    child.send_signal(number)
                    _, stderr = child.communicate(timeout=60)
                    self.assertEqual(child.returncode, 128 + number, stderr)
                    self.assertEqual(stderr, f"{program}: ended by {number.name}\n")
        with open(old, "rb") as file:
            self.assertEqual(file.read(), b"OLD PICTURE")
        self.assertEqual(sorted(os.listdir(self.directory)), ["old.png"])

    def takes_sigterm(self, child):
        """Waits until the child has a handler of its own for SIGTERM, so the
        signal meets the program rather than the interpreter's start."""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and child.poll() is None:
            with open(f"/proc/{child.pid}/status") as status:
                caught = int(re.search(r"^SigCgt:\s*([0-9a-f]+)", status.read(), re.M)
                             .group(1), 16)
            if caught & (1 << (signal.SIGTERM - 1)):
                return True
            time.sleep(0.002)
        return False


class Compare(ScriptCase):
    def compare(self, *arguments):
        return run(script("orbitarium-compare") + list(arguments), timeout=120)

    def scaled(self, name, factor, change=None):
        """The real run with every period's frames/sec times factor."""
        def scale(document):
            for period in document["periods"]:
                period["framesPerSecond"] *= factor
            if change:
                change(document)
        return self.document(name, scale)

    def group(self, name, factors, change=None):
        """A folder of runs: the real run with every period's frames/sec
        times each factor, one results file for each."""
        folder = self.path(name)
        os.makedirs(folder)
        for index, factor in enumerate(factors, 1):
            self.scaled(os.path.join(name, f"round-{index:02d}.json"), factor, change)
        return folder

    def test_groups_gate_and_json(self):
        base = BASE["lists"]["summary"]["periodFramesPerSecond"]["mean"]
        steady = [1.0, 1.02, 0.98, 1.01]
        before = self.group("before", steady)
        slower = self.group("slower", [0.5 * f for f in steady])
        same = self.group("same", [1.01, 0.99, 1.0, 0.995])
        # (options, groups, status): slower by 50 %, beyond the noise.
        cases = [
            ([], [before, slower], 0),
            (["--fail-if-slower=10"], [before, slower], 1),
            (["--fail-if-slower=60"], [before, slower], 0),
            (["--fail-if-slower=0"], [before, same], 0),
            (["--fail-if-slower=0"], [before, same, slower], 1),
        ]
        for options, groups, status in cases:
            with self.subTest(options=options, groups=groups):
                done = self.compare(*options, *groups)
                self.assertEqual(done.returncode, status, done.stderr)
                if status == 1:
                    self.assertIn("orbitarium-compare: slower/ is 50.00 % slower than before/, "
                                  "beyond the noise and more than", done.stderr)
        for bad in ("-5", "nan", "x"):
            done = self.compare(f"--fail-if-slower={bad}", before, slower)
            self.assertEqual(done.returncode, 2)
            self.assertIn("is not a percentage", done.stderr)

        table = self.compare(before, same, slower).stdout.splitlines()
        done = self.compare("--json", "--fail-if-slower=10", before, same, slower)
        self.assertEqual(done.returncode, 1)
        document = json.loads(done.stdout)
        self.assertEqual((document["exitStatus"], document["failIfSlowerPercent"],
                          document["thresholdPercent"]), (1, 10, 2))
        first, *later = document["runs"]
        # The group's mean is the mean of its runs' means; the spread between
        # runs their sample standard deviation.
        means = [base * f for f in steady]
        expected = sum(means) / 4
        self.assertAlmostEqual(first["mean"], expected, delta=1e-9 * expected)
        self.assertAlmostEqual(first["betweenRuns"], math.sqrt(sum((m - expected) ** 2
                                                                   for m in means) / 3),
                               delta=1e-9 * expected)
        self.assertEqual((first["runCount"], first["confidenceFrom"]), (4, "runs"))
        self.assertEqual(first["periods"], 4 * BASE["lists"]["summary"]
                         ["periodFramesPerSecond"]["periods"])
        self.assertIsNone(first["difference"])
        self.assertEqual([(r["file"], r["difference"]["verdict"], r["difference"]["failed"],
                           r["difference"]["pairedByRound"]) for r in later],
                         [(same, "within-noise", False, True), (slower, "slower", True, True)])
        self.assertAlmostEqual(later[1]["difference"]["relativePercent"], -50.0)
        # Paired by round, B is half of A in every round: no spread at all.
        low, high = later[1]["difference"]["interval95Percent"]
        self.assertAlmostEqual(low, -50.0)
        self.assertAlmostEqual(high, -50.0)
        # The table shows the same figures.
        self.assertEqual(table[-2], f"slower/  -50.00 %  [{low:+.2f} % .. {high:+.2f} %]  "
                                    f"slower  (runs paired by round)")

    def test_a_difference_below_the_threshold(self):
        before = self.group("before", [1.0, 1.001, 0.999])
        # 1 % faster in every run, beyond the noise, within the 2 % threshold.
        after = self.group("after", [1.01, 1.0115, 1.0085])
        unpaired = self.path("unpaired")
        shutil.copytree(after, unpaired)
        os.rename(os.path.join(unpaired, "round-03.json"), os.path.join(unpaired, "other.json"))
        for options, verdict in [([], "within 2 %"), (["--threshold=0.5"], "faster"),
                                 (["--threshold=1.5"], "within 1.5 %")]:
            with self.subTest(options=options):
                done = self.compare(*options, before, after, unpaired)
                self.assertEqual(done.returncode, 0, done.stderr)
                lines = done.stdout.splitlines()
                self.assertRegex(lines[-3], rf"^after/ +\+1\.00 %  \[.*\]  {verdict}  \(runs "
                                            rf"paired by round\)$")
                self.assertRegex(lines[-2], rf"^unpaired/ +\+1\.00 %  \[.*\]  {verdict}$")
                self.assertRegex(lines[-1], r"^runs per group that would find a difference of "
                                            r"[0-9.]+ % \(80 % of the time\), from the spread "
                                            r"between runs: [0-9]+ \(after/\), [0-9]+ "
                                            r"\(unpaired/\)$")

    def test_one_run_per_group_cannot_tell_and_never_fails(self):
        before = self.document("before.json")
        slower = self.scaled("slower.json", 0.5)
        group = self.group("group", [1.0, 1.01])
        for runs, reason in [
                ([before, slower], "one run per group: the spread between runs is not known; "
                                   "use orbitarium-ab or several results files"),
                ([group, slower], "one run in slower.json: the spread between its runs is not "
                                  "known; use orbitarium-ab or several results files")]:
            with self.subTest(runs=runs):
                done = self.compare("--fail-if-slower=10", *runs)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(f"orbitarium-compare: slower.json: no verdict ({reason}), so "
                              f"--fail-if-slower cannot judge it", done.stderr)
                self.assertRegex(done.stdout, rf"-50\.[0-9]{{2}} %  \(cannot tell: "
                                              rf"{re.escape(reason)}\)")
        # Run against run: the interval over their periods, labelled as that.
        lines = self.compare(before, slower).stdout.splitlines()
        self.assertRegex(lines[-1], r"; within-run interval over periods \[-[0-9.]+ % .. "
                                    r"-[0-9.]+ %\]$")
        self.assertIn("(within the run)", lines[1])
        document = json.loads(self.compare("--json", before, slower).stdout)
        found = document["runs"][1]["difference"]
        self.assertIsNone(found["verdict"])
        self.assertIsNone(found["interval95Percent"])
        low, high = found["withinRunInterval95Percent"]
        self.assertTrue(low <= -50 <= high < 0, found)

    def test_folders_that_are_not_groups(self):
        empty = self.path("empty")
        os.makedirs(empty)
        other = self.path("other")
        os.makedirs(other)
        self.write(os.path.join("other", "notes.json"), b'{"schema": "something-else"}')
        good = self.document("good.json")
        for folder, problem in [(empty, "a folder without results files (*.json)"),
                                (other, "notes.json: a document of schema")]:
            with self.subTest(folder=folder):
                self.assertOneLine(self.compare(good, folder), "orbitarium-compare", 2, problem)

    def test_each_pair_is_judged_alone(self):
        lists, immediate = (os.path.join(FOLDER, f"{n}.json") for n in ("lists", "immediate"))
        other = self.scaled("other.json", 0.9)
        alone = self.compare(lists, immediate).stdout.splitlines()
        together = self.compare(lists, other, immediate).stdout.splitlines()
        self.assertEqual(alone[-1], together[-1])
        self.assertTrue(alone[-1].startswith("immediate.json"), alone)

    def test_a_warning_when_runs_ran_differently(self):
        before = self.document("before.json")
        def change(document):
            document["gl"]["renderer"] = "softpipe \x1b[2J"
            document["settings"]["clientSize"] = {"width": 640, "height": 480}
            document["host"]["name"] = "other-host"
        after = self.scaled("after.json", 1.0, change)
        done = self.compare(before, after)
        self.assertEqual(done.returncode, 0, done.stderr)
        renderer = BASE["lists"]["gl"]["renderer"]
        host = BASE["lists"]["host"]["name"]
        size = BASE["lists"]["settings"]["clientSize"]
        self.assertEqual(done.stderr.splitlines(), [
            f"orbitarium-compare: warning: after.json differs from before.json: renderer "
            f"'softpipe \\x1b[2J' (before.json: '{renderer}'), client size 640x480 "
            f"(before.json: {size['width']}x{size['height']}), host 'other-host' "
            f"(before.json: '{host}')"])
        done = self.compare(before, self.scaled("same.json", 1.0))
        self.assertEqual(done.stderr, "")

    def test_warnings_of_what_moves_the_result_and_of_unreliable_runs(self):
        def change(document):
            document["host"]["environment"] = {"LP_NUM_THREADS": "1", "GALLIUM_DRIVER": "llvmpipe"}
            document["machine"]["allowedCpus"] = "10-11"
            document["windowSystem"]["name"] = "x11"
            document["arguments"] = ["-w", "96x64", "--results=/elsewhere/b.json"]
        def flagged(document):
            change(document)
            document["summary"]["reliability"] = {"unreliable": True,
                                                  "reasons": ["period-spread", "steal"]}
        before = self.document("before.json", setter("arguments",
                                                     ["-w", "96x64", "--results=a.json", "-m"]))
        after = self.group("after", [1.0, 1.0], change)
        self.scaled(os.path.join("after", "round-03.json"), 1.0, flagged)
        done = self.compare(before, after)
        self.assertEqual(done.returncode, 0, done.stderr)
        environment = BASE["lists"]["host"]["environment"]
        shown = " ".join(f"{name}={environment[name]}" if name in environment else f"{name} unset"
                         for name in ("GALLIUM_DRIVER", "LP_NUM_THREADS"))
        cpus = BASE["lists"]["machine"]["allowedCpus"]
        self.assertEqual(done.stderr.splitlines(), [
            f"orbitarium-compare: warning: after/ differs from before.json: environment "
            f"GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=1 (before.json: {shown}), allowed CPUs "
            f"'10-11' (before.json: '{cpus}'), window system 'x11' (before.json: 'offscreen'), "
            f"options '-w 96x64' (before.json: '-w 96x64 -m')",
            "orbitarium-compare: warning: after/: orbitarium flagged 1 of 3 runs unreliable: "
            "round-03.json (period-spread, steal)"])

    def test_a_warning_when_observers_asked_for_different_things(self):
        def request(viewer, encodings, quality):
            document = observed([10.0, 12.0, 11.0])
            document["settings"]["request"] = {
                "viewer": viewer, "encodings": encodings, "pseudoEncodings": [],
                "quality": quality, "compression": 2, "pixelFormat": "24",
                "continuousUpdates": True, "pixels": None}
            return json.dumps(document).encode()
        jpeg = self.write("jpeg.json", request("tigervnc-auto", ["tight", "raw"], 8))
        again = self.write("again.json", request("tigervnc-auto", ["tight", "raw"], 8))
        lossless = self.write("lossless.json", request("lossless", ["tight", "raw"], None))
        done = self.compare(jpeg, lossless)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr.splitlines(), [
            "orbitarium-compare: warning: lossless.json differs from jpeg.json: viewer request "
            "'lossless: tight,raw, no JPEG, compression 2, 24-bit pixels, continuous updates' "
            "(jpeg.json: 'tigervnc-auto: tight,raw, quality 8, compression 2, 24-bit pixels, "
            "continuous updates')"])
        self.assertEqual(self.compare(jpeg, again).stderr, "")

    def test_zero_and_infinite_rates(self):
        def rates(values):
            def change(document):
                document["periods"] = [dict(document["periods"][-1], index=i + 1, warmup=False,
                                            framesPerSecond=v) for i, v in enumerate(values)]
                document["summary"]["periodFramesPerSecond"]["shortLastPeriodLeftOut"] = False
            return change
        zero = self.document("zero.json", rates([0.0, 0.0, 0.0]))
        some = self.document("some.json", rates([0.0, 0.0, 50.0, None]))
        good = self.document("good.json")
        # What orbitarium-observe writes of a run without --frame-marker:
        # nothing delivered.
        with open(os.path.join(SOURCE, "docs", "observe.schema.json"), encoding="utf-8") as file:
            jsonschema.validate(observed([0, 0, 0]), json.load(file),
                                cls=jsonschema.Draft202012Validator)
        delivered = self.write("delivered.json", json.dumps(observed([0, 0, 0])).encode())
        for first in (zero, delivered):
            done = self.compare(first, good)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertRegex(done.stdout.splitlines()[-1],
                             r"^good\.json +\(cannot tell: the first group's mean is 0\)$")
        # An observer's rates are numbers: null is not an infinite rate there.
        null = self.write("null.json", json.dumps(observed([0, None])).encode())
        done = self.compare(good, null)
        self.assertOneLine(done, "orbitarium-compare", 2,
                           "null.json: periods[1].framesPerSecond is null, not a number")
        # null (an infinite rate) is left out; resamples of zeros only give no NaN.
        done = self.compare("--json", some, good)
        self.assertEqual(done.returncode, 0, done.stderr)
        document = json.loads(done.stdout)
        self.assertEqual(document["runs"][0]["periods"], 3)
        self.assertNotIn("NaN", done.stdout)
        self.assertGreater(document["runs"][1]["difference"]["withinRunInterval95Percent"][0], 0)


class Breakdown(ScriptCase):
    """--breakdown's figures beside the rate in compare, and as a stacked
    picture over time in plot; its frame-log columns checked as the others."""

    def test_compare_shows_the_parts_and_the_verdict(self):
        broken_down = os.path.join(FOLDER, "breakdown.json")
        lists = os.path.join(FOLDER, "lists.json")
        done = run(script("orbitarium-compare") + [broken_down, lists])
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        at = lines.index("where the time goes, ms per measured frame, mean (p90) "
                         "(orbitarium --breakdown);")
        summary = BASE["breakdown"]["summary"]
        parts, verdict = summary["breakdownMs"], summary["verdict"]
        cores = {"program": 0.0, "rasteriser": 0.0, "other": 0.0}
        for thread in summary["cpuUse"]["threads"]:
            group = ("program" if thread["programThread"] else
                     "rasteriser" if thread["name"].startswith("llvmpipe-") else "other")
            cores[group] += thread["cores"]
        figures = []
        for part in ("cpuBusy", "swap", "frameEnd"):
            figures += [f"{parts[part]['mean']:.3f}", f"({parts[part]['p90']:.3f})"]
        self.assertEqual(lines[at + 3].split(), ["breakdown.json"] + figures + ["-"] +
                         ["/".join(f"{cores[g]:.2f}" for g in ("program", "rasteriser", "other"))] +
                         verdict.split())
        self.assertEqual(lines[at + 4].split(), ["lists.json", "(no", "breakdown)"])
        document = json.loads(run(script("orbitarium-compare") + ["--json", broken_down,
                                                                  lists]).stdout)
        self.assertEqual(document["runs"][0]["verdict"], verdict)
        self.assertAlmostEqual(document["runs"][0]["breakdownMs"]["cpuBusy"],
                               parts["cpuBusy"]["mean"])
        self.assertAlmostEqual(document["runs"][0]["breakdownP90Ms"]["swap"], parts["swap"]["p90"])
        self.assertAlmostEqual(document["runs"][0]["threadsCores"]["rasteriser"],
                               cores["rasteriser"])
        self.assertIsNone(document["runs"][1]["breakdownMs"])

    def test_plot_stacks_the_parts_over_time(self):
        """From the frame log, or from the periods where there is none; the
        thread split beside each, and why GPU busy is missing."""
        rc = self.write("matplotlibrc", b"svg.fonttype: none\n")
        out = self.path("picture.svg")
        unlogged = dict(BASE["breakdown"], settings=dict(BASE["breakdown"]["settings"],
                                                         frameLogFile=None))
        no_log = self.write("nolog.json", json.dumps(unlogged).encode())
        for files, panels in (([os.path.join(FOLDER, "breakdown.json")], 1),
                              ([os.path.join(FOLDER, "lists.json")], 0),
                              ([os.path.join(FOLDER, "breakdown.json"), no_log], 2)):
            done = run(script("orbitarium-plot") + files + ["-o", out],
                       env=dict(os.environ, MATPLOTLIBRC=rc))
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(out, encoding="utf-8") as file:
                svg = file.read()
            self.assertEqual(svg.count("Where the time goes: "), panels, files)
            self.assertEqual(svg.count("CPU use by thread (cores)"), panels, files)
            self.assertEqual(svg.count("GPU: not measured (llvmpipe: "), panels, files)
            self.assertEqual("each period&#39;s means, no frame log" in svg or
                             "each period's means, no frame log" in svg, panels == 2, files)

    def test_gpu_busy_is_a_line_where_the_log_has_it(self):
        """llvmpipe gives no GPU times, so a GPU's are written into a copy of
        the real log."""
        with open(os.path.join(FOLDER, "breakdown.csv"), encoding="utf-8") as file:
            rows = [line.rstrip("\n").split(",") for line in file]
        for row in rows[1:]:
            row[9] = f"{float(row[2]) * 0.8:.9f}"
        log = self.write("gpu.csv", "\n".join(",".join(r) for r in rows).encode() + b"\n")
        rc = self.write("matplotlibrc", b"svg.fonttype: none\n")
        out = self.path("picture.svg")
        done = run(script("orbitarium-plot") + [log, "-o", out],
                   env=dict(os.environ, MATPLOTLIBRC=rc))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out, encoding="utf-8") as file:
            self.assertIn("GPU busy", file.read())

    def test_bad_breakdown_columns_are_one_line(self):
        header = (b"frame,start_s,interval_s,warmup,client_width,client_height,cpu_busy_s,swap_s,"
                  b"frame_end_s,gpu_busy_s,gpu_latency_s\n")
        cases = [
            ("word.csv", header + b"1,0,0.01,0,96,64,x,0.005,0,,\n", "line 2: cpu_busy_s 'x'"),
            ("short.csv", header + b"1,0,0.01,0,96,64,0.005\n", "line 2: 7 fields"),
            ("negative.csv", header + b"1,0,0.01,0,96,64,0.005,0.005,0,-1,\n",
             "gpu_busy_s '-1'"),
        ]
        for name, content, problem in cases:
            bad = self.write(name, content)
            with self.subTest(name=name):
                done = run(script("orbitarium-plot") + [bad, "-o", self.path("out.png")])
                self.assertOneLine(done, "orbitarium-plot", 2, bad, problem)


class PresentLatency(ScriptCase):
    """plot's swap-to-presentation distribution, from a frame log's
    presentation columns; figures worked out by hand."""

    # Presented and measured: 4, 2 and 10 ms (p50 4, p99 10 by rank); the
    # warm-up frame's 50 ms, a discarded frame and one never answered are
    # left out.
    ROWS = [("1", "1", "1", "0.050"), ("2", "0", "0", ""), ("3", "0", "1", "0.004"),
            ("4", "0", "", ""), ("5", "0", "1", "0.002"), ("6", "0", "1", "0.010")]

    def log(self, name, breakdown, rows=ROWS):
        header = "frame,start_s,interval_s,warmup,client_width,client_height"
        header += ",cpu_busy_s,swap_s,frame_end_s,gpu_busy_s,gpu_latency_s" if breakdown else ""
        lines = [header + ",presented,presented_s,present_latency_s,present_flags"]
        for frame, warmup, presented, latency in rows:
            start = (int(frame) - 1) * 0.01
            shown = f"{start + 0.02:.3f}" if presented == "1" else ""
            lines.append(f"{frame},{start:.3f},0.010,{warmup},,"
                         + (",0.004,0.002,0.004,," if breakdown else "")
                         + f",{presented},{shown},{latency},{'1' if shown else ''}")
        return self.write(name, ("\n".join(lines) + "\n").encode())

    def test_the_distribution_of_presented_measured_frames(self):
        rc = self.write("matplotlibrc", b"svg.fonttype: none\n")
        out = self.path("picture.svg")
        for breakdown in (False, True):
            with self.subTest(breakdown=breakdown):
                log = self.log("shown.csv", breakdown)
                done = run(script("orbitarium-plot") + [log, "-o", out],
                           env=dict(os.environ, MATPLOTLIBRC=rc))
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(out, encoding="utf-8") as file:
                    svg = file.read()
                self.assertIn("shown: 3 frames, p50 4.0, p99 10.0 ms", svg)

    def test_bad_presentation_columns_are_one_line(self):
        cases = [
            ("word.csv", ("1", "0", "yes", ""), "line 2: presented 'yes' is not 0, 1 or empty"),
            ("latency.csv", ("1", "0", "1", "x"), "line 2: present_latency_s 'x'"),
            ("missing.csv", ("1", "0", "1", ""), "line 2: present_latency_s ''"),
        ]
        for name, row, problem in cases:
            bad = self.log(name, False, [row])
            with self.subTest(name=name):
                done = run(script("orbitarium-plot") + [bad, "-o", self.path("out.png")])
                self.assertOneLine(done, "orbitarium-plot", 2, bad, problem)
        short = self.write("short.csv", b"frame,start_s,interval_s,warmup,client_width,"
                           b"client_height,presented,presented_s,present_latency_s,"
                           b"present_flags\n1,0,0.01,0,,,1\n")
        done = run(script("orbitarium-plot") + [short, "-o", self.path("out.png")])
        self.assertOneLine(done, "orbitarium-plot", 2, short, "line 2: 7 fields")


class Delivery(ScriptCase):
    """compare --delivery: a run's frames joined with an observer's by their
    numbers, on the one clock; figures worked out by hand."""

    RUN_LOG = (b"frame,start_s,interval_s,warmup,client_width,client_height,cpu_busy_s,swap_s,"
               b"frame_end_s,gpu_busy_s,gpu_latency_s\n"
               b"1,0.000,0.010,0,200,150,0.004,0.002,0.004,,\n"
               b"2,0.010,0.010,0,,,0.005,0.003,0.002,,\n"
               b"3,0.020,0.010,0,,,0.006,0.001,0.003,,\n"
               b"4,0.030,0.010,0,,,,,,,\n")
    # Swap ends at 100.006, 100.018, 100.027; frame 4 has no breakdown: its
    # interval's end, 100.040. Frame 2 came during its swap (which began at
    # 100.015): 1.5 ms before its end, not early. Frame 0 (untimed) and 9
    # are not in the run.
    OBSERVED = (b"frame,time_s,updates,bytes,rectangles\n0,99.990,1,10,1\n1,100.016,1,10,1\n"
                b"2,100.0165,1,10,1\n3,100.047,1,10,1\n4,100.052,1,10,1\n"
                b"9,100.200,1,10,1\n")

    def delivery(self, *arguments, origin=100.0, observed=OBSERVED):
        self.write("run.csv", self.RUN_LOG)

        def change(document):
            document["settings"]["frameLogFile"] = "run.csv"
            document["timingOriginSeconds"] = origin
        results = self.document("run.json", change)
        return run(script("orbitarium-compare") +
                   [f"--delivery={self.write('observed.csv', observed)}", results] +
                   list(arguments))

    def test_latency_from_swap_end_and_the_pacing_of_deliveries(self):
        done = self.delivery("--json", f"--delivery-frames={self.path('joined.csv')}")
        self.assertEqual(done.returncode, 0, done.stderr)
        found = json.loads(done.stdout)
        self.assertEqual((found["joined"], found["unmatched"], found["drawn"], found["early"]),
                         (4, 2, 4, 0))
        # Latencies 10, -1.5, 20 and 12 ms; deliveries 0.5, 30.5 and 5 ms apart.
        for name, expected in (("latencyMs", {"mean": 10.125, "p50": 10, "p90": 20, "p99": 20,
                                              "max": 20}),
                               ("pacingMs", {"mean": 12, "p50": 5, "p90": 30.5, "p99": 30.5,
                                             "max": 30.5})):
            for key, value in expected.items():
                self.assertAlmostEqual(found[name][key], value, places=6, msg=(name, key))
        self.assertAlmostEqual(found["deliveredPerSecond"], 3 / 0.036, places=6)
        self.assertIn("2 delivered frames have numbers outside the run's frame log",
                      done.stderr)
        with open(self.path("joined.csv")) as file:
            rows = list(csv.reader(file))
        self.assertEqual(rows[0], ["frame", "swap_end_s", "delivered_s", "latency_ms"])
        self.assertEqual([(row[0], row[1]) for row in rows[1:]],
                         [("1", "100.006000000"), ("2", "100.018000000"), ("3", "100.027000000"),
                          ("4", "100.040000000")])
        text = self.delivery()
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertIn("draw to delivery ms: mean 10.12, p50 10.00, p90 20.00, p99 20.00, "
                      "max 20.00", text.stdout)

    def test_frames_before_their_swap_are_warned_of(self):
        # The run's clock a second ahead of the observer's: another machine's.
        done = self.delivery(origin=101.0)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("4 frames were delivered before their swap began", done.stderr)

    def test_what_cannot_be_joined_is_one_line(self):
        for observed, origin, problem in (
                (b"frame,start_s\n1,0.1\n", 100.0, "not an orbitarium-observe frame log"),
                (b"frame,time_s\nx,100.1\n", 100.0, "line 2: no frame number"),
                (b"frame,time_s\n1,-4\n", 100.0, "line 2: time_s '-4'"),
                (b"frame,time_s\n99,100.1\n", 100.0, "none of its frames is in the run's"),
                (self.OBSERVED, None, "no timingOriginSeconds")):
            with self.subTest(problem=problem):
                self.assertOneLine(self.delivery(origin=origin, observed=observed),
                                   "orbitarium-compare", 2, problem)


def main():
    global SOURCE
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    harness.BINARY = os.path.abspath(options.binary)
    SOURCE = os.path.abspath(options.source)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
