#!/usr/bin/env python3
"""End-to-end cases of the results options (--summary, --results, --frame-log,
--warmup, --duration) and of the plot and compare scripts, on an Xvfb of each
case's own and off-screen. Needs python3-jsonschema and python3-matplotlib.

    results_e2e.py --binary build/orbitarium --xhelper build/tests/e2e/orbitarium_xhelper \
                   --source . [unittest arguments, e.g. ResultsOffscreen]
"""

import argparse
import csv
import json
import math
import os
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
from harness import Compositor, XServer, Run, offscreen_env, run_to_end  # noqa: E402

import jsonschema  # noqa: E402

SOURCE = None
OBSERVER = None    # orbitarium-observe, where it was built
SMALL = ["-w", "208x177", "-p", "61"]      # a 200 x 150 client, 61 polygons


def schema():
    with open(os.path.join(SOURCE, "docs", "results.schema.json"), encoding="utf-8") as file:
        return json.load(file)


class ResultsCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="orbitarium-results-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.directory, name)

    def load_valid(self, path):
        """The results document at path, checked against the schema."""
        with open(path, encoding="utf-8") as file:
            document = json.load(file)
        jsonschema.validate(document, schema(), cls=jsonschema.Draft202012Validator)
        return document

    def assertAgreesWithReports(self, document, run):
        """Every period's figures are the printed report line, in order."""
        printed = [line for line in run.stdout_lines if harness.REPORT.match(line)]
        listed = [f"{p['framesPerSecond']:f} frames/sec - {p['megapixelsPerSecond']:f} Mpixels/sec"
                  for p in document["periods"]]
        self.assertEqual(listed, printed)

    def assertLogSumsToPeriods(self, document, log_path):
        with open(log_path, newline="") as file:
            rows = list(csv.DictReader(file))
        self.assertEqual([int(r["frame"]) for r in rows], list(range(1, len(rows) + 1)))
        self.assertEqual(len(rows), document["summary"]["timedFrames"])
        first = 0
        for period in document["periods"]:
            frames = rows[first:first + period["frames"]]
            self.assertEqual(len(frames), period["frames"])
            total = sum(float(r["interval_s"]) for r in frames)
            # Nine decimals a line.
            self.assertAlmostEqual(total, period["seconds"], delta=1e-9 * len(frames) + 1e-12)
            self.assertAlmostEqual(float(frames[0]["start_s"]), period["start"], delta=1e-9)
            # The time in no interval, after each of the period's frames up to the next frame.
            following = rows[first + 1:first + period["frames"] + 1]
            gaps = [float(b["start_s"]) - float(a["start_s"]) - float(a["interval_s"])
                    for a, b in zip(frames, following)]
            outside = period["outsideFramesMs"]
            self.assertAlmostEqual(outside["sum"], 1000 * sum(gaps), delta=3e-6 * len(gaps) + 1e-9)
            self.assertAlmostEqual(outside["max"], 1000 * max(gaps, default=0.0), delta=3e-6)
            self.assertEqual(sum(r["warmup"] == "1" for r in frames), period["warmupFrames"])
            first += period["frames"]
        unreported = document["summary"]["unreported"]
        self.assertEqual(len(rows) - first, unreported["frames"])
        return rows


class ResultsX11(ResultsCase):
    """In a window on Xvfb."""

    def test_results_and_frame_log_agree_with_the_report_lines(self):
        server = XServer()
        self.addCleanup(server.stop)
        results, log = self.path("run.json"), self.path("run.csv")
        run, status = run_to_end(SMALL + ["-f", "40", "-bt", "0.05", "--summary",
                                          f"--results={results}", f"--frame-log={log}"],
                                 server.env, timeout=60)
        self.assertEqual(status, 255, run.stderr_text)
        # Standard output holds the echoes and the report lines only, as without the options.
        self.assertEqual(run.stdout_lines[:2], ["Window dimensions: 208 x 177",
                                                "Number of frames to render: 40"])
        for line in run.stdout_lines[2:]:
            self.assertRegex(line, harness.REPORT)
        document = self.load_valid(results)
        self.assertAgreesWithReports(document, run)
        self.assertEqual(document["end"], {"how": "frame-limit", "exitStatus": -1})
        self.assertEqual(document["summary"]["timedFrames"], 41)
        self.assertEqual(document["settings"]["clientSize"], {"width": 200, "height": 150})
        self.assertEqual(document["settings"]["maxFrames"], 40)
        self.assertEqual(document["arguments"][-1], f"--frame-log={log}")
        self.assertTrue(document["pixelFormat"]["doubleBuffer"])
        self.assertGreater(document["pixelFormat"]["index"], 0)
        format_line = [l for l in run.stderr_lines if l.startswith("Pixel Format of window: ")]
        self.assertEqual(format_line, [f"Pixel Format of window: {document['pixelFormat']['index']}"])
        renderer = [l for l in run.stderr_lines if l.startswith("OpenGL Renderer: ")][0]
        self.assertEqual(renderer, "OpenGL Renderer: " + document["gl"]["renderer"])
        rows = self.assertLogSumsToPeriods(document, log)
        self.assertEqual((rows[0]["client_width"], rows[0]["client_height"]), ("200", "150"))
        summary = [l for l in run.stderr_lines if l.startswith("Run summary: ")]
        self.assertEqual(summary, ["Run summary: 41 timed frames in "
                                   f"{document['summary']['timedSeconds']:f} s; ended by the frame "
                                   "limit, exit status -1"])
        self.assertFalse([n for n in os.listdir(self.directory) if n.endswith(".partial")])

    def test_escape_and_sigterm_still_write_the_file_and_sigkill_leaves_none(self):
        for end in ["Escape", "SIGTERM", "SIGKILL"]:
            with self.subTest(end):
                server = XServer()
                results = self.path(f"{end}.json")
                try:
                    run = Run(SMALL + ["-bt", "0.1", f"--results={results}"], server.env)
                    try:
                        run.wait_started()
                        window = server.find_window()[0]
                        run.wait_for_reports(2)
                        if end == "Escape":
                            server.key(window, "Escape")
                        else:
                            run.signal(getattr(signal, end))
                        status = run.finish()
                    finally:
                        run.kill()
                finally:
                    server.stop()
                if end == "SIGKILL":
                    self.assertEqual(status, -signal.SIGKILL)
                    self.assertEqual(os.listdir(self.directory).count(f"{end}.json"), 0)
                    self.assertFalse([n for n in os.listdir(self.directory)
                                      if n.endswith(".partial")])
                    continue
                self.assertEqual(status, 0, run.stderr_text)
                document = self.load_valid(results)
                self.assertEqual(document["end"], {"how": "quit", "exitStatus": 0})
                self.assertAgreesWithReports(document, run)
                self.assertGreaterEqual(len(document["periods"]), 2)


class ResultsOffscreen(ResultsCase):
    """Without DISPLAY, and the scripts on the files written."""

    def test_warmup_and_duration(self):
        results, log = self.path("warm.json"), self.path("warm.csv")
        # Through a symbolic link, which stays a link to the file written.
        link = self.path("latest.json")
        os.symlink("warm.json", link)
        run, status = run_to_end(["-fs", "-w", "64x64", "-p", "61", "-bt", "0.1", "--warmup=0.25",
                                  "--duration=0.8", "--summary", f"--results={link}",
                                  f"--frame-log={log}"], offscreen_env(), timeout=60)
        self.assertEqual(status, 0, run.stderr_text)
        self.assertTrue(os.path.islink(link))
        document = self.load_valid(results)
        self.assertAgreesWithReports(document, run)
        self.assertEqual(document["end"], {"how": "duration", "exitStatus": 0})
        summary = document["summary"]
        self.assertGreaterEqual(summary["timedSeconds"], 0.8)
        self.assertAlmostEqual(sum(p["seconds"] for p in document["periods"]),
                               summary["timedSeconds"], delta=1e-9)
        self.assertEqual(summary["unreported"]["frames"], 0, "the last frame made the last report")
        self.assertGreater(summary["warmupFrames"], 0)
        self.assertGreaterEqual(summary["warmupSeconds"], 0.25)
        self.assertEqual(summary["frames"], summary["timedFrames"] - summary["warmupFrames"])
        self.assertTrue(document["periods"][0]["warmup"])
        self.assertFalse(document["periods"][-1]["warmup"])
        rows = self.assertLogSumsToPeriods(document, log)
        measured = [float(r["interval_s"]) for r in rows if r["warmup"] == "0"]
        self.assertAlmostEqual(sum(measured), summary["seconds"], delta=1e-9 * len(rows))
        self.assertAlmostEqual(summary["frameTimeMs"]["max"], max(measured) * 1000, delta=1e-6)
        self.assertAlmostEqual(summary["frameTimeMs"]["min"], min(measured) * 1000, delta=1e-6)
        ordered = sorted(measured)
        p50 = ordered[math.ceil(len(ordered) * 0.5) - 1] * 1000
        self.assertAlmostEqual(summary["frameTimeMs"]["p50"], p50, delta=p50 * 0.001)
        low = summary["onePercentLow"]
        self.assertLessEqual(low["slowestMean"], low["fromPercentile"] * 1.000001)
        spread = summary["periodFramesPerSecond"]
        self.assertEqual(spread["warmupPeriodsLeftOut"],
                         sum(p["warmup"] for p in document["periods"]))
        lines = run.stderr_lines
        self.assertIn(f"  warm-up left out: {summary['warmupFrames']} frames in "
                      f"{summary['warmupSeconds']:f} s", lines)

    def test_any_bytes_of_arguments_and_environment_give_valid_json(self):
        # Quotes, a backslash, controls, a byte that is not UTF-8 and one that is.
        odd = os.fsdecode(b'odd"\\\x01\x7f\xff\xe2\x82\xac')
        env = dict(offscreen_env(), vblank_mode='0"\t', LP_NUM_THREADS="1")
        results = self.path("odd.json")
        run, status = run_to_end(["-fs", "-w", "64x64", "-p", "61", "-f", "2", odd,
                                  f"--results={results}"], env)
        self.assertEqual(status, 255, run.stderr_text)
        document = self.load_valid(results)
        self.assertEqual(document["arguments"][-2], 'odd"\\\x01\x7f\u00ff\u20ac')
        self.assertEqual(document["host"]["environment"],
                         {"vblank_mode": '0"\t', "LP_NUM_THREADS": "1"})

    def test_bad_files_end_before_the_window_with_status_2(self):
        directory_path = self.path("a-directory")
        os.mkdir(directory_path)
        missing = self.path("missing/run.json")
        cases = [
            ([f"--results={missing}"],
             f"orbitarium: cannot write the results to '{missing}': No such file or directory"),
            ([f"--results={directory_path}"],
             f"orbitarium: cannot write the results to '{directory_path}': Is a directory"),
            ([f"--frame-log={missing}"],
             f"orbitarium: cannot write the frame log to '{missing}': No such file or directory"),
            # The user's own control characters reach the terminal escaped.
            ([f"--results={self.directory}/\x1b]0;owned\x07/run.json"],
             f"orbitarium: cannot write the results to '{self.directory}/\\x1b]0;owned\\x07/"
             "run.json': No such file or directory"),
            ([f"--results={self.path('same')}", f"--frame-log={self.path('same')}"],
             f"orbitarium: --results and --frame-log name the same file '{self.path('same')}'"),
            ([f"--results={self.path('same')}", f"--frame-log={self.directory}/./same"],
             f"orbitarium: --results and --frame-log name the same file '{self.path('same')}'"),
            (["--duration=0"], "orbitarium: --duration needs a number of seconds above 0, not '0'"),
            (["--warmup=-1"], "orbitarium: --warmup needs a number of seconds, 0 or more, not '-1'"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                run, status = run_to_end(["-w", "64x64", "-f", "2"] + args, offscreen_env())
                self.assertEqual(status, 2)
                self.assertEqual(run.stderr_lines, [message])
                self.assertEqual(run.stdout_lines, ["Window dimensions: 64 x 64",
                                                    "Number of frames to render: 2"])
        self.assertEqual(sorted(os.listdir(self.directory)), ["a-directory"],
                         "nothing created by a refused run")
        # An existing file named through a link: refused before the log empties it.
        kept = self.path("kept.json")
        with open(kept, "w") as f:
            f.write("earlier results\n")
        os.symlink("kept.json", self.path("link.json"))
        run, status = run_to_end(["-w", "64x64", "-f", "2", f"--results={self.path('link.json')}",
                                  f"--frame-log={kept}"], offscreen_env())
        self.assertEqual(status, 2)
        self.assertEqual(run.stderr_lines, ["orbitarium: --results and --frame-log name the same "
                                            f"file '{self.path('link.json')}'"])
        with open(kept) as f:
            self.assertEqual(f.read(), "earlier results\n")

    def test_planted_links_and_names_beside_the_target_destroy_nothing(self):
        # Another user's links at the names a temporary file once had, and a
        # log named as the results' temporary file: every file ends as it
        # was or as this run wrote it, and nothing else is left.
        victim = self.path("victim")
        with open(victim, "w") as f:
            f.write("PRECIOUS\n")
        for name in ["r.json.partial", "r.json.tmp", "r.csv.partial"]:
            os.symlink("victim", self.path(name))
        results, log = self.path("r.json"), self.path("r.csv")
        run, status = run_to_end(["-w", "64x64", "-p", "61", "-f", "3", f"--results={results}",
                                  f"--frame-log={log}"], offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        with open(victim) as f:
            self.assertEqual(f.read(), "PRECIOUS\n")
        self.load_valid(results)
        self.assertEqual(sorted(os.listdir(self.directory)),
                         ["r.csv", "r.csv.partial", "r.json", "r.json.partial", "r.json.tmp",
                          "victim"])
        for name in ["r.json.partial", "r.json.tmp", "r.csv.partial"]:
            self.assertEqual(os.readlink(self.path(name)), "victim")
        if os.geteuid() == 0:
            # In a folder like /tmp, a link that another user left at the
            # results' own name is not followed.
            shared = self.path("shared")
            os.mkdir(shared)
            os.chmod(shared, 0o1777)
            os.symlink(victim, os.path.join(shared, "r.json"))
            os.lchown(os.path.join(shared, "r.json"), 65534, 65534)
            run, status = run_to_end(["-w", "64x64", "-f", "2",
                                      f"--results={shared}/r.json"], offscreen_env())
            self.assertEqual(status, 2)
            self.assertEqual(run.stderr_lines, [f"orbitarium: cannot write the results to "
                                                f"'{shared}/r.json': a symbolic link of another "
                                                "user in a shared folder"])
            shutil.rmtree(shared)
        if OBSERVER:
            # The observer without a display still writes its document.
            env = dict(offscreen_env())
            done = subprocess.run([OBSERVER, "--x11", "--duration=1", f"--results={results}"],
                                  env=env, capture_output=True, text=True, timeout=20)
            self.assertEqual(done.returncode, 1, done.stderr)
            with open(victim) as f:
                self.assertEqual(f.read(), "PRECIOUS\n")
            with open(results) as f:
                self.assertEqual(json.load(f)["schema"], "orbitarium-observe-results")
            self.assertEqual(len(os.listdir(self.directory)), 6)

        results, log = self.path("a.json"), self.path("a.json.partial")
        run, status = run_to_end(["-w", "64x64", "-p", "61", "--duration=0.3", "-bt", "0.1",
                                  f"--results={results}", f"--frame-log={log}"], offscreen_env())
        self.assertEqual(status, 0, run.stderr_text)
        self.assertLogSumsToPeriods(self.load_valid(results), log)

        # A chain of links to a file not made yet: the file is made where
        # the last link points, and every link stays.
        os.symlink("chain-2.json", self.path("chain-1.json"))
        os.symlink("made.json", self.path("chain-2.json"))
        run, status = run_to_end(["-w", "64x64", "-p", "61", "-f", "2",
                                  f"--results={self.path('chain-1.json')}"], offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        self.assertEqual((os.readlink(self.path("chain-1.json")),
                          os.readlink(self.path("chain-2.json"))), ("chain-2.json", "made.json"))
        self.load_valid(self.path("made.json"))

    def test_a_run_that_fails_leaves_the_old_files_as_they_were(self):
        results, log = self.path("old.json"), self.path("old.csv")
        for path in (results, log):
            with open(path, "w") as f:
                f.write("an earlier run\n")
        env = dict(offscreen_env(), DISPLAY=":399")
        run, status = run_to_end(["-w", "64x64", "--window-system=x11", f"--results={results}",
                                  f"--frame-log={log}"], env)
        self.assertEqual(status, 255)
        self.assertIn("WIN32 ERROR in line 446:", run.stderr_lines)
        for path in (results, log):
            with open(path) as f:
                self.assertEqual(f.read(), "an earlier run\n")
        self.assertEqual(sorted(os.listdir(self.directory)), ["old.csv", "old.json"])

    def test_pipes_devices_and_standard_streams_follow_one_rule(self):
        # A pipe with a reader and a character device are written in place;
        # a pipe that no process reads is refused at once, as is a file that
        # is the program's own standard output or error: both programs alike.
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        programs = [("orbitarium", harness.BINARY, ["-w", "64x64", "-p", "61", "-f", "2"])]
        if OBSERVER:
            programs.append(("orbitarium-observe", OBSERVER, ["--x11", "--duration=1"]))
        for name, binary, base in programs:
            options = ["--results"] + (["--frame-log"] if name == "orbitarium" else [])
            for option in options:
                what = "results" if option == "--results" else "frame log"
                with self.subTest(name=name, option=option, target="FIFO without reader"):
                    done = subprocess.run([binary] + base + [f"{option}={fifo}"],
                                          env=offscreen_env(), capture_output=True, text=True,
                                          timeout=10)
                    self.assertEqual(done.returncode, 2)
                    self.assertIn(f"{name}: cannot write the {what} to '{fifo}': "
                                  "no process reads from this pipe", done.stderr)
                for stream, target in [("output", "/dev/stdout"), ("error", "/dev/stderr")]:
                    with self.subTest(name=name, option=option, target=target):
                        # The named stream goes to a file; the other one is read.
                        out_path = self.path(f"{name}-{stream}.out")
                        with open(out_path, "w") as out:
                            streams = ({"stdout": out, "stderr": subprocess.PIPE}
                                       if stream == "output" else
                                       {"stdout": subprocess.DEVNULL, "stderr": out})
                            done = subprocess.run([binary] + base + [f"{option}={target}"],
                                                  env=offscreen_env(), timeout=10, **streams)
                        self.assertEqual(done.returncode, 2)
                        with open(out_path, "rb") as f:
                            errors = (done.stderr or b"") + f.read()
                        self.assertIn(f"{name}: cannot write the {what} to '{target}': it is "
                                      f"this program's standard {stream}\n".encode(), errors)
        # The benchmark's files through a FIFO that a process reads, and to
        # /dev/null: the reader gets the whole document and the whole log.
        for option in ["--results", "--frame-log"]:
            with self.subTest(option=option, target="FIFO with a reader"):
                # cat counts as the FIFO's reader once it waits in open();
                # it ends at the first close of a writer, so the program
                # must open the FIFO once only.
                reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
                try:
                    for _ in range(500):
                        with open(f"/proc/{reader.pid}/syscall") as file:
                            if file.read().split()[0] in ("2", "257"):   # open, openat
                                break
                        time.sleep(0.01)
                    run, status = run_to_end(["-w", "64x64", "-p", "61", "-f", "2",
                                              f"{option}={fifo}"], offscreen_env())
                    data = reader.communicate(timeout=10)[0]
                finally:
                    reader.kill()
                    reader.wait()
                self.assertEqual(status, 255, run.stderr_text)
                text = data.decode()
                if option == "--results":
                    jsonschema.validate(json.loads(text), schema(),
                                        cls=jsonschema.Draft202012Validator)
                else:
                    lines = text.splitlines()
                    self.assertEqual(lines[0], "frame,start_s,interval_s,warmup,"
                                               "client_width,client_height")
                    self.assertEqual([l.split(",")[0] for l in lines[1:]],
                                     [str(n) for n in range(1, len(lines))])
        run, status = run_to_end(["-w", "64x64", "-p", "61", "-f", "2", "--results=/dev/null",
                                  "--frame-log=/dev/null"], offscreen_env())
        self.assertEqual(status, 255, run.stderr_text)
        self.assertEqual(run.stderr_lines[-1][:16], "OpenGL Renderer:")

    def test_an_endless_report_interval_gives_a_valid_file(self):
        # -bt inf and -bt 1e400 report no period: reportInterval is null.
        for value in ["inf", "1e400"]:
            with self.subTest(value):
                results = self.path(f"bt-{value}.json")
                run, status = run_to_end(["-w", "64x64", "-p", "61", "-f", "3", "-bt", value,
                                          f"--results={results}"], offscreen_env())
                self.assertEqual(status, 255, run.stderr_text)
                document = self.load_valid(results)
                self.assertIsNone(document["settings"]["reportInterval"])
                # One period, at the frame limit, with every frame.
                self.assertEqual([p["frames"] for p in document["periods"]],
                                 [document["summary"]["timedFrames"]])

    def test_mangohud_format_reads_as_mangohud_writes_it(self):
        # One reader for a log that mangohud 0.6.8 wrote (on this program,
        # under Xvfb) and for ours: the same header lines, the same columns,
        # each column of the same type; and ours agrees with the results.
        def read_mangohud(path):
            with open(path, newline="") as file:
                lines = list(csv.reader(file))
            system_names, system, columns, rows = lines[0], lines[1], lines[2], lines[3:]
            self.assertEqual(len(system), len(system_names))
            self.assertTrue(rows)
            kinds = {}
            for row in rows:
                self.assertEqual(len(row), len(columns))
                for name, text in zip(columns, row):
                    kind = "int" if text.isdigit() else "float"
                    float(text)   # every column is a number
                    if kinds.get(name) != "float":
                        kinds[name] = kind
            return system_names, dict(zip(system_names, system)), columns, kinds, rows

        real = read_mangohud(os.path.join(SOURCE, "tests", "e2e", "fixtures",
                                          "mangohud-0.6.8.csv"))
        log, results = self.path("mango.csv"), self.path("mango.json")
        run, status = run_to_end(["-w", "64x64", "-p", "61", "--duration=0.5", "-bt", "0.1",
                                  f"--frame-log={log}", "--frame-log-format=mangohud",
                                  f"--results={results}"], offscreen_env())
        self.assertEqual(status, 0, run.stderr_text)
        ours = read_mangohud(log)
        self.assertEqual(ours[0], real[0])
        self.assertEqual(ours[2], real[2])
        self.assertEqual(ours[3]["fps"], "float")
        for name in ["frametime", "elapsed"]:
            self.assertEqual(ours[3][name], real[3][name], name)
        document = self.load_valid(results)
        self.assertEqual(document["settings"]["frameLogFormat"], "mangohud")
        system = ours[1]
        self.assertEqual(system["gpu"], document["gl"]["renderer"].replace(",", " "))
        self.assertIn(system["kernel"], document["host"]["kernel"])
        self.assertTrue(system["ram"].isdigit(), system)
        rows = ours[4]
        self.assertEqual(len(rows), document["summary"]["timedFrames"])
        frame_times = [int(r[1]) for r in rows]
        self.assertAlmostEqual(sum(frame_times) / 1e6, document["summary"]["timedSeconds"],
                               delta=1e-6 * len(rows))
        elapsed = [int(r[-1]) for r in rows]
        self.assertEqual(elapsed, sorted(elapsed))
        for row in rows:
            self.assertAlmostEqual(float(row[0]) * int(row[1]) / 1e6, 1.0, delta=0.01)
            self.assertEqual(row[2:-1], ["0"] * 9)
        # The plot reads both logs: ours through the results that name it.
        plot = [sys.executable, os.path.join(SOURCE, "scripts", "orbitarium-plot")]
        picture = self.path("mango.png")
        done = subprocess.run(plot + [results, os.path.join(SOURCE, "tests", "e2e", "fixtures",
                                                            "mangohud-0.6.8.csv"),
                                      "-o", picture], capture_output=True, text=True, timeout=120)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertGreater(os.path.getsize(picture), 10000)

    def test_files_that_cannot_be_written_at_the_end_fail_the_run(self):
        # A frame log on a full device, and a results folder removed during
        # the run: the run that would end with 0 ends with -1, and the summary
        # shows that status.
        folder = self.path("gone")
        os.mkdir(folder)
        cases = [
            (["--frame-log=/dev/full"], None,
             "orbitarium: cannot write the frame log to '/dev/full': " + os.strerror(28)),
            ([f"--results={folder}/run.json"], folder,
             f"orbitarium: cannot write the results to '{folder}/run.json': " + os.strerror(2)),
        ]
        for args, removed, message in cases:
            with self.subTest(args=args):
                run = Run(["-w", "64x64", "-p", "61", "-bt", "0.1", "--summary"] + args,
                          offscreen_env())
                try:
                    run.wait_started()
                    run.wait_for_reports(2)
                    if removed:
                        os.rmdir(removed)
                    run.signal(signal.SIGTERM)
                    status = run.finish()
                finally:
                    run.kill()
                self.assertEqual(status, 255, run.stderr_text)
                self.assertIn(message, run.stderr_lines)
                summary = [l for l in run.stderr_lines if l.startswith("Run summary: ")]
                self.assertEqual(len(summary), 1, run.stderr_text)
                self.assertTrue(summary[0].endswith("ended by a quit (key, close box or signal), "
                                                    "exit status -1"), summary)

    def test_plot_and_compare_on_written_files(self):
        runs = []
        for name, extra in [("lists", []), ("immediate", ["-m"])]:
            results, log = self.path(f"{name}.json"), self.path(f"{name}.csv")
            run, status = run_to_end(["-fs", "-w", "96x64", "-p", "1000", "-bt", "0.1",
                                      "--duration=0.6", f"--results={results}",
                                      f"--frame-log={log}"] + extra, offscreen_env(), timeout=60)
            self.assertEqual(status, 0, run.stderr_text)
            runs.append((results, log))
        scripts = os.path.join(SOURCE, "scripts")
        for picture in ["runs.png", "runs.svg"]:
            command = [sys.executable, os.path.join(scripts, "orbitarium-plot")]
            command += [p for pair in runs for p in pair] + ["-o", self.path(picture)]
            done = subprocess.run(command, capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(self.path(picture), "rb") as file:
                head = file.read(4096)
            if picture.endswith(".png"):
                self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            else:
                self.assertIn(b"<svg", head)
        if os.environ.get("RESULTS_E2E_KEEP"):
            shutil.copy(self.path("runs.png"), os.environ["RESULTS_E2E_KEEP"])

        compare = [sys.executable, os.path.join(scripts, "orbitarium-compare")]
        done = subprocess.run(compare + [runs[0][0], runs[1][0]], capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0].split()[:5], ["group", "runs", "periods", "mean", "frames/sec"])
        with open(runs[0][0], encoding="utf-8") as file:
            document = json.load(file)
        spread = document["summary"]["periodFramesPerSecond"]
        # A group of one run: the program's own count and mean of the periods.
        self.assertEqual(lines[1].split()[:4], ["lists.json", "1", str(spread["periods"]),
                                                f"{spread['mean']:.3f}"])
        verdict = lines[-1]
        self.assertTrue(verdict.startswith("immediate.json"), lines)
        self.assertIn("(cannot tell: one run per group", verdict)
        # A frame log or a document without periods is refused with status 2.
        for bad in [runs[0][1], self.path("missing.json")]:
            done = subprocess.run(compare + [runs[0][0], bad], capture_output=True, text=True)
            self.assertEqual(done.returncode, 2)
            self.assertTrue(done.stderr.startswith("orbitarium-compare: "), done.stderr)

    def test_count_pixels_counts_what_the_scene_draws(self):
        drawn = {}
        for polygons, client, extra in [("61", "200x150", []), ("976", "200x150", []),
                                        ("976", "400x300", []),
                                        ("4000000", "100x75", [])]:
            results = self.path(f"p{polygons}-{client}{''.join(extra)}.json")
            run, status = run_to_end(["--client-size=" + client, "-p", polygons, "-f", "3",
                                      "--count-pixels", f"--results={results}", *extra],
                                     offscreen_env(), timeout=90)
            self.assertEqual(status, 255, run.stderr_text)
            document = self.load_valid(results)
            self.assertTrue(document["settings"]["countPixels"])
            drawn[(polygons, client, tuple(extra))] = document["pixelsDrawn"]
            if polygons == "4000000":
                # GLU draws 239 slices and stacks at most.
                self.assertEqual(document["settings"]["polygons"], 3997696)
                self.assertEqual(document["settings"]["polygonsDrawn"], 3484381)
                self.assertIn("Polygons drawn: 3484381 (GLU draws at most 239 slices and stacks)",
                              run.stderr_lines)
            else:
                self.assertFalse(any(l.startswith("Polygons drawn") for l in run.stderr_lines))
        # One slice and one stack draw nothing; four cover part of the window.
        self.assertEqual(drawn[("61", "200x150", ())], 0, drawn)
        small = drawn[("976", "200x150", ())]
        self.assertTrue(0.2 * 200 * 150 < small < 2 * 200 * 150, drawn)
        self.assertAlmostEqual(drawn[("976", "400x300", ())] / small, 4, delta=0.4)
        self.assertGreater(drawn[("4000000", "100x75", ())], 0)
        # Without the option nothing is counted.
        results = self.path("plain.json")
        run, status = run_to_end(SMALL + ["-f", "3", f"--results={results}"], offscreen_env(),
                                 timeout=90)
        self.assertIsNone(self.load_valid(results)["pixelsDrawn"], run.stderr_text)


class ResultsBreakdown(ResultsCase):
    """--breakdown on real Mesa (llvmpipe): off-screen, on Xvfb and on a
    headless sway."""

    def run_breakdown(self, env, extra=(), name="run", size=SMALL, frames="40"):
        """A run with --breakdown, its results document (schema-checked), its
        frame log rows and its standard error."""
        results, log = self.path(name + ".json"), self.path(name + ".csv")
        run, status = run_to_end(list(size) + ["-f", frames, "-bt", "0.2", "--breakdown",
                                               "--summary", f"--results={results}",
                                               f"--frame-log={log}", *extra], env, timeout=90)
        self.assertEqual(status, 255, run.stderr_text)
        document = self.load_valid(results)
        with open(log, newline="") as file:
            rows = list(csv.DictReader(file))
        return document, rows, run

    def assertPartsSumToIntervals(self, rows):
        """CPU busy + swap + frame end is each frame's interval (nine decimals a field)."""
        for row in rows:
            parts = float(row["cpu_busy_s"]) + float(row["swap_s"]) + float(row["frame_end_s"])
            self.assertAlmostEqual(parts, float(row["interval_s"]), delta=2e-9, msg=row)

    def assertLlvmpipeNotMeasured(self, document, rows):
        """llvmpipe has the extension, but no query is issued: GPU busy is
        recorded as not measured, with the reason."""
        gpu = document["summary"]["gpu"]
        self.assertEqual(gpu["timerQueries"], "GL_ARB_timer_query")
        self.assertFalse(gpu["measured"])
        self.assertTrue(gpu["notMeasuredReason"].startswith("llvmpipe: "), gpu)
        self.assertEqual([gpu[k] for k in ("framesTimed", "resultsRead", "firstDropped")],
                         [0, 0, 0], gpu)
        self.assertIsNone(gpu["queryCallsMsPerFrame"])
        self.assertIsNone(document["summary"]["breakdownMs"]["gpuBusy"])
        self.assertTrue(all(r["gpu_busy_s"] == "" and r["gpu_latency_s"] == "" for r in rows))

    def test_offscreen_parts_threads_and_gpu_not_measured(self):
        document, rows, run = self.run_breakdown(offscreen_env())
        self.assertEqual(len(rows), 41)
        self.assertPartsSumToIntervals(rows)
        self.assertLlvmpipeNotMeasured(document, rows)
        summary = document["summary"]
        parts = summary["breakdownMs"]
        self.assertEqual(parts["cpuBusy"]["frames"], 41)
        mean = sum(parts[p]["mean"] for p in ("cpuBusy", "swap", "frameEnd"))
        self.assertAlmostEqual(mean, 1000 * summary["seconds"] / 41, delta=1e-6)
        # The thread split sums to the process's CPU time.
        cpu = summary["cpuUse"]
        threads = sum(t["cpuSeconds"] for t in cpu["threads"])
        process = cpu["cores"]["process"] * cpu["wallSeconds"]
        self.assertAlmostEqual(threads, process, delta=0.05 + 0.1 * process)
        self.assertEqual(sum(t["programThread"] for t in cpu["threads"]), 1)
        # At 61 polygons nothing is drawn: the present path (glFinish and the
        # pbuffer's swap) may hold most of the frame, so swap-bound is sound too.
        self.assertIn(summary["verdict"], ["rasteriser-bound", "CPU-bound", "mixed",
                                           "machine busy", "swap-bound"])
        for period in document["periods"]:
            self.assertEqual(period["breakdownMs"]["cpuBusy"]["frames"], period["frames"])
            self.assertIsNotNone(period["cpuUseCores"])
        lines = run.stderr_lines
        self.assertTrue(any(l.startswith("  GPU busy: not measured: llvmpipe: ")
                            for l in lines), lines)
        self.assertTrue(any(l.startswith(f"  verdict: {summary['verdict']} (") for l in lines),
                        lines)
        self.assertEqual(document["machine"]["allowedCores"], len(os.sched_getaffinity(0)))

    def test_rasteriser_threads_follow_lp_num_threads_and_the_window_area(self):
        shares = {}
        # 2000 polygons: at 61 the spheres are degenerate and nothing is rasterised,
        # so the two sizes would differ only by the clear.
        for threads, size in [("0", "640x480"), ("2", "48x47"), ("2", "640x480")]:
            env = dict(offscreen_env(), LP_NUM_THREADS=threads)
            document, rows, _ = self.run_breakdown(env, name=f"lp{threads}-{size}",
                                                   size=["-w", size, "-p", "2000"], frames="60")
            self.assertEqual(document["host"]["environment"]["LP_NUM_THREADS"], threads)
            cpu = document["summary"]["cpuUse"]
            names = sorted(t["name"] for t in cpu["threads"] if t["name"].startswith("llvmpipe-"))
            self.assertEqual(names, [f"llvmpipe-{i}" for i in range(int(threads))])
            rasteriser = sum(t["cpuSeconds"] for t in cpu["threads"]
                             if t["name"].startswith("llvmpipe-"))
            shares[(threads, size)] = rasteriser / sum(t["cpuSeconds"] for t in cpu["threads"])
        self.assertEqual(shares[("0", "640x480")], 0)
        self.assertGreater(shares[("2", "640x480")], shares[("2", "48x47")], shares)

    def test_frame_end_finish_is_timed_as_frame_end(self):
        medians = {}
        for end in ["swap", "finish"]:
            document, rows, _ = self.run_breakdown(offscreen_env(), [f"--frame-end={end}"], end)
            self.assertPartsSumToIntervals(rows)
            # The median: one frame preempted between two readings would
            # outweigh glFinish's own time in a mean.
            medians[end] = document["summary"]["breakdownMs"]["frameEnd"]["p50"]
        self.assertGreater(medians["finish"], medians["swap"], medians)

    def test_one_allowed_core_and_a_busy_loop_beside_the_run(self):
        core = sorted(os.sched_getaffinity(0))[0]
        loop = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                preexec_fn=lambda: os.sched_setaffinity(0, {core}))
        self.addCleanup(loop.wait)
        self.addCleanup(loop.kill)
        results = self.path("busy.json")
        # As taskset -c does: the run inherits an affinity of one core.
        allowed = os.sched_getaffinity(0)
        os.sched_setaffinity(0, {core})
        try:
            run = Run(SMALL + ["--duration=1.5", "-bt", "0.25", "--summary",
                               f"--results={results}"], dict(offscreen_env(), mesa_glthread="false"))
        finally:
            os.sched_setaffinity(0, allowed)
        status = run.finish(90)
        self.assertEqual(status, 0, run.stderr_text)
        document = self.load_valid(results)
        machine = document["machine"]
        self.assertEqual((machine["allowedCores"], machine["allowedCpus"]), (1, str(core)))
        self.assertEqual(machine["coresCounted"], 1)
        self.assertGreater(machine["otherProcessesCores"], 0.25, machine)
        # What moves results beside the load, read again here from the kernel.
        def kernel_text(path):
            try:
                with open(path, encoding="ascii") as file:
                    return file.read().strip() or None
            except OSError:
                return None
        self.assertEqual(machine["clocksource"], kernel_text(
            "/sys/devices/system/clocksource/clocksource0/current_clocksource"))
        self.assertEqual(machine["isolatedCpus"], kernel_text("/sys/devices/system/cpu/isolated"))
        randomising = kernel_text("/proc/sys/kernel/randomize_va_space")
        self.assertEqual(machine["addressRandomisation"], randomising and int(randomising))
        with open("/proc/uptime", encoding="ascii") as file:
            self.assertLess(machine["uptimeSeconds"], float(file.read().split()[0]))
        self.assertGreaterEqual(machine["runnableThreadsStart"], 1)  # the run itself
        self.assertGreater(machine["peakResidentKiB"], 1000)
        self.assertEqual(document["host"]["environment"]["mesa_glthread"], "false")
        self.assertIn("other-processes", document["summary"]["reliability"]["reasons"])
        warning = [l for l in run.stderr_lines if l.startswith("  warning: ")]
        self.assertEqual(len(warning), 1, run.stderr_text)
        self.assertRegex(warning[0], r"other processes [0-9.]+ of 1 cores \(above 25 %\)")

    def test_zink_over_lavapipe_times_the_drawing(self):
        runtime = tempfile.mkdtemp(prefix="orbitarium-zink-")
        self.addCleanup(shutil.rmtree, runtime, ignore_errors=True)
        env = dict(offscreen_env(), GALLIUM_DRIVER="zink", LIBGL_ALWAYS_SOFTWARE="1",
                   XDG_RUNTIME_DIR=runtime)
        busy = {}
        for polygons in ["61", "20000"]:
            results = self.path(f"zink-{polygons}.json")
            # A frame limit, not a duration: a loaded machine must still give
            # several frames of the one in 16 that are timed.
            run = Run(["-fs", "-w", "160x120", "-p", polygons, "-f", "48", "-bt", "0.25",
                       "--breakdown", f"--results={results}"], env)
            if run.finish(90) != 255 or not os.path.exists(results):
                self.skipTest("no zink over lavapipe here (mesa-vulkan-drivers)")
            document = self.load_valid(results)
            if not document["gl"]["renderer"].startswith("zink"):
                self.skipTest(f"renderer {document['gl']['renderer']!r}, not zink")
            gpu = document["summary"]["gpu"]
            self.assertTrue(gpu["measured"], gpu)
            self.assertGreater(gpu["resultsRead"], 0, gpu)
            self.assertGreaterEqual(gpu["queryCallsMsPerFrame"], 0)
            # A query in every frame is costly there: one in 16 is timed, and
            # what a query adds to its frame is measured against the others.
            self.assertEqual(gpu["framesTimedOneIn"], 16)
            self.assertIsNotNone(gpu["queriedFrameExtraMs"])
            busy[polygons] = document["summary"]["breakdownMs"]["gpuBusy"]["mean"]
        self.assertGreater(busy["20000"], 3 * busy["61"], busy)

    def test_x11_and_wayland(self):
        server = XServer()
        self.addCleanup(server.stop)
        document, rows, _ = self.run_breakdown(server.env, name="x11")
        self.assertEqual(document["windowSystem"]["name"], "x11")
        self.assertPartsSumToIntervals(rows)
        self.assertLlvmpipeNotMeasured(document, rows)
        compositor = Compositor("sway", floating=True)
        self.addCleanup(compositor.stop)
        document, rows, _ = self.run_breakdown(compositor.env, name="wayland")
        self.assertEqual(document["windowSystem"]["name"], "wayland")
        self.assertPartsSumToIntervals(rows)
        self.assertLlvmpipeNotMeasured(document, rows)


# What a verdict claims, as an experiment shows it: the share of the frame
# time that halving the pixels, halving the polygons, removing the vertical
# blank's pacing or removing a busy neighbour saves. A verdict is wrong when
# the experiment of its own part saves too little, or that of another part
# saves what only that part's bound would.
def verdict_contradiction(verdict, saved, software_drawing=False):
    pixels, polygons = saved.get("pixels", 0.0), saved.get("polygons", 0.0)
    if verdict == "rasteriser-bound":
        if software_drawing:
            return None if max(pixels, polygons) >= 0.15 else "neither halving saves 15 %"
        return None if pixels >= 0.15 else "halving the pixels saves under 15 %"
    if verdict == "CPU-bound":
        return "halving the pixels saves 25 % or more" if pixels >= 0.25 else None
    if verdict == "swap-bound":
        if "pacing" in saved and saved["pacing"] < 0.4:
            return "removing the pacing saves under 40 %"
        return "the drawing's size moves the frame" if max(pixels, polygons) >= 0.25 else None
    if verdict == "machine busy":
        # Lenient: other tests on the same core may crowd the runs without it too.
        if "neighbour" in saved and saved["neighbour"] < 0.1:
            return "removing the neighbour saves under 10 %"
        return None
    if verdict == "mixed":
        one_bound = max(pixels, polygons) >= 0.3 and min(pixels, polygons) < 0.05
        return "one halving alone saves the frame" if one_bound else None
    return f"unexpected verdict {verdict!r}"


class ResultsVerdict(ResultsCase):
    """The verdict against the experiment that defines it, on real Mesa: each
    case's base run and the runs that change one part alternate, and the
    base runs' verdicts must name the bound the medians show."""

    def measure(self, env, args, name, affinity=None):
        results = self.path(name + ".json")
        allowed = os.sched_getaffinity(0)
        if affinity:
            os.sched_setaffinity(0, affinity)  # inherited, as with taskset -c
        try:
            run = Run(args + ["--duration=0.6", "-bt", "0.2", "--breakdown",
                              f"--results={results}"], env)
        finally:
            os.sched_setaffinity(0, allowed)
        self.assertEqual(run.finish(120), 0, run.stderr_text)
        summary = self.load_valid(results)["summary"]
        # The mean frame time: a neighbour's time slices stretch a few
        # frames, not the median one.
        return 1000.0 / summary["framesPerSecond"], summary

    def experiment(self, env, base, changes, rounds=3, affinity=None):
        """Medians of the base and of each change, interleaved; the base runs'
        summaries."""
        times = {"base": []}
        times.update({name: [] for name in changes})
        summaries = []
        for round_ in range(rounds):
            for name, args in [("base", base)] + list(changes.items()):
                milliseconds, summary = self.measure(env, args, f"{name}{round_}", affinity)
                times[name].append(milliseconds)
                if name == "base":
                    summaries.append(summary)
        medians = {name: sorted(values)[len(values) // 2] for name, values in times.items()}
        saved = {name: 1.0 - medians[name] / medians["base"] for name in changes}
        return saved, summaries

    def assertVerdictsFollow(self, summaries, saved, expected, software_drawing=False):
        for summary in summaries:
            verdict = summary["verdict"]
            reasons = summary["reliability"]["reasons"]
            context = (verdict, saved, summary["verdictEvidence"], reasons)
            # A loaded machine may make any run's verdict "machine busy", but
            # only where its own figures show the others' load.
            if verdict == "machine busy" and "machine busy" not in expected:
                self.assertTrue({"other-processes", "steal"} & set(reasons), context)
                continue
            self.assertIn(verdict, expected, context)
            self.assertIsNone(verdict_contradiction(verdict, saved, software_drawing), context)

    def halvings(self, width, height, polygons, popup=True):
        window = ["-fs"] if popup else []
        def size(w, h):
            return window + ["-w", f"{w}x{h}"]
        base = size(width, height) + ["-p", str(polygons)]
        half_pixels = size(round(width / math.sqrt(2)), round(height / math.sqrt(2)))
        return base, {"pixels": half_pixels + ["-p", str(polygons)],
                      "polygons": size(width, height) + ["-p", str(polygons // 2)]}

    def test_fill_and_geometry_on_one_rasteriser_thread(self):
        env = dict(offscreen_env(), LP_NUM_THREADS="1")
        for what, (width, height, polygons), expected in [
                # At 61 polygons the spheres cover no pixel: the frame is its clear.
                ("fill: a large window, nothing drawn", (1920, 1080, 61), {"rasteriser-bound"}),
                ("geometry: a small window, 250 000 polygons", (64, 64, 250000), {"CPU-bound"}),
                ("balanced: both matter", (640, 480, 20000),
                 {"mixed", "rasteriser-bound", "CPU-bound"})]:
            with self.subTest(what):
                base, changes = self.halvings(width, height, polygons)
                saved, summaries = self.experiment(env, base, changes)
                self.assertVerdictsFollow(summaries, saved, expected)

    def test_softpipe_draws_in_its_queries(self):
        env = dict(offscreen_env(), GALLIUM_DRIVER="softpipe")
        base, changes = self.halvings(320, 240, 2000)
        saved, summaries = self.experiment(env, base, changes)
        for summary in summaries:
            self.assertTrue(summary["gpu"]["measured"], summary["gpu"])
            self.assertTrue(summary["verdictEvidence"]["softwareRenderer"])
        self.assertVerdictsFollow(summaries, saved, {"rasteriser-bound"}, software_drawing=True)

    def test_paced_by_the_compositor(self):
        compositor = Compositor("sway", floating=True)
        self.addCleanup(compositor.stop)
        env = dict(compositor.env, LP_NUM_THREADS="1")
        base = SMALL + ["--swap-interval=1"]
        saved, summaries = self.experiment(env, base, {"pacing": SMALL + ["--swap-interval=0"]},
                                           rounds=2)
        for summary in summaries:
            self.assertTrue(summary["verdictEvidence"]["swapMayWait"])
        self.assertVerdictsFollow(summaries, saved, {"swap-bound"})

    def test_a_busy_neighbour_on_the_one_allowed_core(self):
        core = sorted(os.sched_getaffinity(0))[-1]
        env = dict(offscreen_env(), LP_NUM_THREADS="0")
        base = ["-fs", "-w", "64x64", "-p", "61"]
        loop = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                preexec_fn=lambda: os.sched_setaffinity(0, {core}))
        self.addCleanup(loop.wait)
        self.addCleanup(loop.kill)
        crowded, summaries = [], []
        alone, crowded_alone = [], False
        for round_ in range(3):
            os.kill(loop.pid, signal.SIGCONT)
            milliseconds, summary = self.measure(env, base, f"busy{round_}", {core})
            crowded.append(milliseconds)
            summaries.append(summary)
            os.kill(loop.pid, signal.SIGSTOP)
            milliseconds, summary = self.measure(env, base, f"alone{round_}", {core})
            alone.append(milliseconds)
            crowded_alone |= "other-processes" in summary["reliability"]["reasons"]
        # Where other tests crowd the core even without the neighbour, what
        # removing it saves is not measured here; the verdict must still hold.
        saved = {} if crowded_alone else {
            "neighbour": 1.0 - sorted(alone)[1] / sorted(crowded)[1]}
        self.assertVerdictsFollow(summaries, saved, {"machine busy"})


class ResultsValidation(ResultsCase):
    """--validate on each renderer and window system: the line, the record, the status."""

    def test_the_picture_passes_in_a_window_and_off_screen_on_llvmpipe_and_softpipe(self):
        server = XServer()
        self.addCleanup(server.stop)
        compositor = Compositor("sway", floating=True)
        self.addCleanup(compositor.stop)
        softpipe = dict(offscreen_env(), GALLIUM_DRIVER="softpipe")
        places = [("off-screen", offscreen_env(), "llvmpipe"), ("softpipe", softpipe, "softpipe"),
                  ("x11", server.env, "llvmpipe"), ("wayland", compositor.env, "llvmpipe")]
        for name, env, renderer in places:
            with self.subTest(name):
                results = self.path(f"{name}.json")
                # A 400 x 300 client; the default 32 x 32 spheres.
                run, status = run_to_end(["-w", "408x327", "-f", "3", "-bt", "0.05", "--validate",
                                          f"--results={results}"], env, timeout=90)
                # A run that passed ends as it would without the check.
                self.assertEqual(status, 255, run.stderr_text)
                self.assertEqual([l for l in run.stderr_lines if l.startswith("Validation")],
                                 ["Validation: passed"])
                document = self.load_valid(results)
                self.assertIn(renderer, document["gl"]["renderer"])
                self.assertTrue(document["settings"]["validate"])
                validation = document["validation"]
                self.assertEqual((validation["passed"], validation["reason"],
                                  validation["failedChecks"]), (True, None, 0))
                self.assertGreater(validation["sphereCentres"], 50)
                self.assertGreater(validation["backgroundPixels"], 20)
                self.assertGreater(validation["textCells"], 15)
        results = self.path("unchecked.json")
        run, status = run_to_end(SMALL + ["-f", "1", f"--results={results}"], offscreen_env(),
                                 timeout=60)
        self.assertEqual(status, 255, run.stderr_text)
        self.assertIsNone(self.load_valid(results)["validation"])
        self.assertFalse([l for l in run.stderr_lines if l.startswith("Validation")])


class ResultsPresentation(ResultsCase):
    """--presentation: the compositor's feedback under headless Weston and sway, and why
    there is none on Xvfb and off-screen."""

    def run_presentation(self, env, interval, name):
        results = self.path(f"{name}-{interval}.json")
        log = self.path(f"{name}-{interval}.csv")
        run, status = run_to_end(["-w", "208x177", "-p", "2000", "--duration=1.5", "-bt", "0.5",
                                  f"--swap-interval={interval}", "--presentation", "--summary",
                                  f"--results={results}", f"--frame-log={log}"], env, timeout=90)
        self.assertEqual(status, 0, run.stderr_text)
        document = self.load_valid(results)
        self.assertTrue(document["settings"]["presentation"])
        return document["presentation"], document, run

    def test_weston_presents_at_its_pace_and_discards_what_is_drawn_faster(self):
        compositor = Compositor("weston")
        self.addCleanup(compositor.stop)
        synced, _, _ = self.run_presentation(compositor.env, 1, "weston")
        unsynced, document, run = self.run_presentation(compositor.env, 0, "weston")
        for interval, presentation in [(1, synced), (0, unsynced)]:
            with self.subTest(interval=interval):
                self.assertEqual(presentation["support"], "available")
                self.assertIn(presentation["clock"], ["CLOCK_MONOTONIC", "CLOCK_MONOTONIC_RAW"])
                # Related once and checked at each report: apart by well under a ms.
                self.assertLess(presentation["clockDriftSeconds"], 0.001)
                figures = presentation["run"]
                self.assertEqual(presentation["asked"], figures["presented"] + figures["discarded"]
                                 + presentation["missing"])
                self.assertLessEqual(presentation["missing"], 5, "a few answers still to come")
                # Presented at the compositor's repaint pace: the intervals between
                # presentations agree with the presented rate, and none is faster than
                # the refresh.
                pace = figures["intervalMs"]["mean"]
                self.assertAlmostEqual(1000 / pace, figures["presentedPerSecond"],
                                       delta=figures["presentedPerSecond"] * 0.15)
                self.assertGreaterEqual(pace, figures["refreshMs"] * 0.9)
                # Our clock and the compositor's related: every presentation comes after
                # its swap, and within a few of its repaints.
                latency = figures["latencyMs"]
                self.assertGreater(latency["p50"], 0)
                self.assertLess(latency["p50"], 4 * pace)
        # Waiting for each frame, every drawn frame is shown.
        self.assertEqual(synced["run"]["discarded"], 0)
        self.assertGreater(synced["run"]["presentedPerSecond"],
                           0.85 * synced["run"]["drawnPerSecond"])
        # Drawing faster than the display: the rest are discarded, the presented rate
        # stays at the repaint pace, and a frame is shown within one repaint.
        figures = unsynced["run"]
        self.assertGreater(figures["drawnPerSecond"], 3 * figures["presentedPerSecond"])
        self.assertGreater(figures["discarded"], figures["presented"])
        self.assertLessEqual(figures["latencyMs"]["p50"], figures["intervalMs"]["mean"] * 1.2)
        self.assertTrue(unsynced["verdict"].startswith("display-bound: "), unsynced["verdict"])
        # The frame log marks each frame as its answer said, beside its draw.
        with open(self.path("weston-0.csv"), newline="") as file:
            rows = list(csv.DictReader(file))
        shown = [r for r in rows if r["presented"] == "1"]
        self.assertEqual(len(shown), figures["presented"])
        self.assertEqual(sum(r["presented"] == "0" for r in rows), figures["discarded"])
        for row in shown:
            self.assertGreater(float(row["presented_s"]), float(row["start_s"]))
            self.assertGreaterEqual(float(row["present_latency_s"]), 0)
        self.assertIn(f"  display: {unsynced['verdict']}", run.stderr_lines)
        periods = [p["presentation"] for p in document["periods"]]
        self.assertTrue(all(p is not None for p in periods))
        self.assertLessEqual(sum(p["presented"] for p in periods), figures["presented"])
        # The plot's presented-vs-drawn panel draws from both documents, and a bad
        # figure in one is refused with one line.
        plot = [sys.executable, os.path.join(SOURCE, "scripts", "orbitarium-plot")]
        documents = [self.path("weston-1.json"), self.path("weston-0.json")]
        done = subprocess.run(plot + documents + ["-o", self.path("shown.png")],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        compare = [sys.executable, os.path.join(SOURCE, "scripts", "orbitarium-compare")]
        done = subprocess.run(compare + documents, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        table = lines[lines.index("what the display showed (orbitarium --presentation); latency "
                                  "from the swap, ms:") + 2:]
        self.assertEqual([line.split()[0] for line in table], ["weston-1.json", "weston-0.json"])
        self.assertEqual(int(table[1].split()[3]), figures["discarded"])
        self.assertIn("display-bound:", table[1])
        # --json: the same figures per run, as the results hold them.
        done = subprocess.run(compare + documents + ["--json"], capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        groups = json.loads(done.stdout)["runs"]
        for group, shown in zip(groups, [synced, unsynced]):
            expected = {key: shown["run"][key] for key in
                        ("drawnPerSecond", "presentedPerSecond", "discarded")}
            expected["latencyMs"] = {key: shown["run"]["latencyMs"][key]
                                     for key in ("p50", "p90", "p99", "max")}
            expected["verdict"] = shown["verdict"]
            self.assertEqual(group["runFiles"][0]["presentation"], expected)
            self.assertEqual(group["presentation"], expected)
        document["periods"][0]["presentation"]["presentedPerSecond"] = "fast"
        with open(self.path("bad.json"), "w", encoding="utf-8") as file:
            json.dump(document, file)
        done = subprocess.run(plot + [self.path("bad.json"), "-o", self.path("bad.png")],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("periods[0].presentation.presentedPerSecond", done.stderr)
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)

    def test_sway_answers_are_counted_as_they_come(self):
        compositor = Compositor("sway", floating=True)
        self.addCleanup(compositor.stop)
        for interval in [1, 0]:
            with self.subTest(interval=interval):
                presentation, _, run = self.run_presentation(compositor.env, interval, "sway")
                self.assertEqual(presentation["support"], "available")
                figures = presentation["run"]
                self.assertEqual(presentation["asked"], figures["presented"] + figures["discarded"]
                                 + presentation["missing"])
                self.assertTrue([l for l in run.stderr_lines
                                 if l.startswith("  presentation: ") and "never answered" in l])

    def test_x11_has_none_and_off_screen_needs_none(self):
        server = XServer()
        self.addCleanup(server.stop)
        for env, support, reason in [(server.env, "not-available", "XPutImage"),
                                     (offscreen_env(), "not-applicable", "off-screen")]:
            with self.subTest(support):
                presentation, document, run = self.run_presentation(env, 0, support)
                self.assertEqual(presentation["support"], support)
                self.assertIn(reason, presentation["reason"])
                self.assertEqual((presentation["asked"], presentation["run"]["presented"]),
                                 (document["summary"]["timedFrames"], 0))
                self.assertIsNone(presentation["verdict"])
                self.assertTrue(all(p["presentation"] is None for p in document["periods"]))
                words = "not available" if support == "not-available" else "not applicable"
                self.assertIn(f"  presentation: {words}: {presentation['reason']}",
                              run.stderr_lines)


def main():
    global SOURCE, OBSERVER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--xhelper", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--observer")
    options, rest = parser.parse_known_args()
    harness.BINARY = os.path.abspath(options.binary)
    harness.XHELPER = os.path.abspath(options.xhelper)
    SOURCE = os.path.abspath(options.source)
    OBSERVER = options.observer and os.path.abspath(options.observer)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
