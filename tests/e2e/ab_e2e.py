#!/usr/bin/env python3
"""orbitarium-ab as users run it, off-screen: an A/A and an A/B of real
runs (short, with bounds no loaded machine misses by chance), --until,
Ctrl-C after the current run, a command that fails in one round, and bad
arguments.

    ab_e2e.py --binary build/orbitarium --source . [unittest arguments]
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True   # keep the source tree clean

BINARY = None
SOURCE = None
QUICK = ["--warmup=0.2", "--duration=0.8"]
# Steady frames on a loaded machine: CPU-bound, one rasterizer thread.
SMALL = "orbitarium -w 128x96 -p 4000"
STEADY = "LP_NUM_THREADS=1 " + SMALL


def offscreen_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


class AbCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="orbitarium-ab-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.directory, name)

    def command(self, *arguments, output="out"):
        return [sys.executable, os.path.join(SOURCE, "scripts", "orbitarium-ab"),
                f"--orbitarium={BINARY}", "-o", self.path(output)] + list(arguments)

    def ab(self, *arguments, timeout=180):
        return subprocess.run(self.command(*arguments), capture_output=True, text=True,
                              timeout=timeout, env=offscreen_env())


class RealRuns(AbCase):
    def test_a_a_and_a_b(self):
        # C draws 15 times the polygons: far slower on any machine.
        heavier = "LP_NUM_THREADS=1 orbitarium -w 128x96 -p 62464"
        done = self.ab("--runs=3", *QUICK, "--json", STEADY, STEADY, heavier)
        self.assertEqual(done.returncode, 0, done.stderr)
        progress = [line for line in done.stderr.splitlines()
                    if line.startswith("orbitarium-ab: run ")]
        self.assertEqual(len(progress), 9, done.stderr)
        self.assertRegex(progress[0], r"^orbitarium-ab: run 1 of 9: round 1, [ABC]: "
                                      r"[0-9.]+ frames/sec; about [0-9]+ s left$")
        # Each round in its own order, every command once in each.
        rounds = [[re.search(r"round \d+, ([ABC])", line).group(1) for line in progress[i:i + 3]]
                  for i in (0, 3, 6)]
        self.assertTrue(all(sorted(r) == ["A", "B", "C"] for r in rounds), rounds)
        self.assertIn("orbitarium-ab: stopped: 3 runs of each command", done.stderr)
        document = json.loads(done.stdout)
        same, slower = (row["difference"] for row in document["runs"][1:])
        self.assertTrue(same["pairedByRound"])
        self.assertLess(abs(same["relativePercent"]), 40, same)
        self.assertLess(slower["relativePercent"], -20, slower)
        for letter in "ABC":
            self.assertEqual(sorted(os.listdir(self.path(os.path.join("out", letter)))),
                             [f"round-0{r}.{e}" for r in (1, 2, 3) for e in ("json", "log")])
        with open(self.path("out/ab.json"), encoding="utf-8") as file:
            manifest = json.load(file)
        self.assertEqual([c["command"] for c in manifest["commands"]],
                         [STEADY, STEADY, heavier])
        self.assertEqual([r["status"] for r in manifest["runs"]], ["ok"] * 9)
        # The folders compare alike with orbitarium-compare.
        again = subprocess.run([sys.executable, os.path.join(SOURCE, "scripts",
                                                             "orbitarium-compare"), "--json",
                                self.path("out/A"), self.path("out/B"), self.path("out/C")],
                               capture_output=True, text=True, timeout=60)
        self.assertEqual(json.loads(again.stdout)["runs"][2]["difference"], slower)

    def test_until_stops_at_the_width_or_the_most_runs(self):
        done = self.ab("--until=60", "--max-runs=3", *QUICK, "LP_NUM_THREADS=1 " + SMALL,
                       "LP_NUM_THREADS=2 " + SMALL)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, r"orbitarium-ab: stopped: (every interval narrower than "
                                      r"\+-60 % after [23] rounds|--max-runs=3 reached before "
                                      r"every interval was narrower than \+-60 %)")
        # The commands' own variables reached the runs, and the warning says so.
        self.assertIn("B/ differs from A/: environment LP_NUM_THREADS=2 (A/: LP_NUM_THREADS=1)",
                      done.stderr)

    def test_ctrl_c_ends_after_the_current_run_and_compares_what_was_done(self):
        child = subprocess.Popen(self.command("--runs=50", "--warmup=0.2", "--duration=1.5",
                                              SMALL, SMALL),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 env=offscreen_env())
        lines = []
        deadline = time.monotonic() + 120
        while len([line for line in lines if " run " in line]) < 2 and \
                time.monotonic() < deadline:
            ready, _, _ = select.select([child.stderr], [], [], 5)
            if ready:
                line = child.stderr.readline()
                if not line:
                    break
                lines.append(line)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
        err = "".join(lines) + err
        self.assertEqual(child.returncode, 130, err)
        runs = [line for line in err.splitlines() if line.startswith("orbitarium-ab: run ")]
        self.assertIn(f"orbitarium-ab: stopped: interrupted (Ctrl-C or SIGTERM) after "
                      f"{len(runs)} runs", err)
        self.assertLess(len(runs), 100)
        # The run under way when Ctrl-C came ended as planned, with its results.
        self.assertTrue(all("frames/sec" in line for line in runs), err)
        self.assertIn("relative difference to A/", out)
        files = sum(name.endswith(".json") for letter in "AB"
                    for name in os.listdir(self.path(os.path.join("out", letter))))
        self.assertEqual(files, len(runs))

    def test_a_command_that_fails_in_one_round(self):
        flaky = self.path("flaky")
        with open(flaky, "w") as file:
            file.write(f"#!/bin/sh\n"
                       f"count=$(cat {self.path('count')} 2>/dev/null || echo 0)\n"
                       f"echo $((count + 1)) > {self.path('count')}\n"
                       f"if [ \"$count\" = 1 ]; then echo 'broken on purpose' >&2; exit 3; fi\n"
                       f"exec {BINARY} \"$@\"\n")
        os.chmod(flaky, 0o755)
        done = self.ab("--runs=3", *QUICK, STEADY, f"LP_NUM_THREADS=1 {flaky} -w 128x96 -p 4000")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, r"orbitarium-ab: run [0-9] of 6: round 2, B: failed: "
                                      r"exit status 3: broken on purpose")
        self.assertEqual(sorted(n for n in os.listdir(self.path("out/B")) if n.endswith(".json")),
                         ["round-01.json", "round-03.json"])
        # Two runs still compare, no longer paired by round.
        self.assertRegex(done.stdout, r"\nB/ +[-+][0-9.]+ %  \[.*\]  [a-z0-9 %]+\n")


class BadArguments(AbCase):
    def test_one_line_and_status_2(self):
        cases = [
            ([SMALL], "needs two command lines or more"),
            (["--runs=2", "--until=5", SMALL, SMALL], "--runs and --until do not go together"),
            (["--runs=0", SMALL, SMALL], "'0' is not a whole number from 1 to 10000"),
            ([SMALL, SMALL + " --duration=3"], "command B: '--duration=3' is set by "
                                               "orbitarium-ab itself"),
            ([SMALL, "orbitarium 'unclosed"], "command B: orbitarium 'unclosed: No closing "
                                               "quotation"),
            ([SMALL, "LP_NUM_THREADS=1"], "command B: 'LP_NUM_THREADS=1' names no program"),
            ([SMALL, "no-such-program-here -w 1x1"], "command B: no program "
                                                      "'no-such-program-here' on PATH"),
            (["--until=-1", SMALL, SMALL], "is not a percentage above 0"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                done = self.ab(*arguments, timeout=30)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(self.path("out")))
        os.makedirs(self.path("out"))
        done = self.ab(SMALL, SMALL, timeout=30)
        self.assertEqual(done.returncode, 2)
        self.assertIn("exists; --force writes into it", done.stderr)


def main():
    global BINARY, SOURCE
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    BINARY = os.path.abspath(options.binary)
    SOURCE = os.path.abspath(options.source)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
