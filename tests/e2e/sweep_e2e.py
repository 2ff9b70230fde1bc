#!/usr/bin/env python3
"""orbitarium-sweep: its fit against synthetic points of known cost, a small
real sweep off-screen checked against the sweep and results schemas, a
failing grid point, Ctrl-C, bad arguments, and the comparison of two sweeps.
Needs python3-numpy, python3-jsonschema and python3-matplotlib.

    sweep_e2e.py --binary build/orbitarium --source . [unittest arguments]
"""

import argparse
import csv
import json
import math
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import types
import unittest

sys.dont_write_bytecode = True   # keep the source tree clean

import jsonschema  # noqa: E402

BINARY = SOURCE = None   # set by main()
sweep = None             # the script, loaded as a module by main()


def offscreen_env():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def load_script():
    path = os.path.join(SOURCE, "scripts", "orbitarium-sweep")
    # The script has no .py suffix: its source is run in a module of its own.
    module = types.ModuleType("orbitarium_sweep")
    module.__file__ = path
    with open(path, encoding="utf-8") as file:
        exec(compile(file.read(), path, "exec"), module.__dict__)
    return module


def schema(name):
    with open(os.path.join(SOURCE, "docs", name), encoding="utf-8") as file:
        return json.load(file)


def validate(document, name):
    jsonschema.validate(document, schema(name), cls=jsonschema.Draft202012Validator)


def synthetic(a, b, c, noise, seed, sizes=(256, 512, 768, 1024, 1400),
              polygons=(61, 976, 8784, 62464, 249856)):
    """Points of the model with costs a (ms), b (ms per Mpixel), c (ms per
    Mpolygon) and Gaussian noise of the given share of each time, whose spread
    is that noise: (pixels, polygons, times, spreads)."""
    generator = random.Random(seed)
    pixels, counts, times, spreads = [], [], [], []
    for width in sizes:
        for count in polygons:
            p = width * width * 3 // 4
            exact = a + b * p / 1e6 + c * count / 1e6
            pixels.append(p)
            counts.append(count)
            times.append(exact * (1 + generator.gauss(0, noise)))
            spreads.append(exact * noise)
    return pixels, counts, times, spreads


class Fit(unittest.TestCase):
    A, B, C = 0.35, 1.6, 14.0    # ms, ms per Mpixel, ms per Mpolygon

    def test_exact_points_give_the_costs_and_rates(self):
        pixels, counts, times, spreads = synthetic(self.A, self.B, self.C, 0.0, 1)
        (fit, fitted), reason = sweep.fit_plane(pixels, counts, times, [0.01] * len(times))
        self.assertIsNone(reason)
        self.assertAlmostEqual(fit["fixedCostMs"]["value"], self.A, places=9)
        self.assertAlmostEqual(fit["msPerMegapixel"]["value"], self.B, places=9)
        self.assertAlmostEqual(fit["msPerMegapolygon"]["value"], self.C, places=9)
        self.assertAlmostEqual(fit["fillRateMegapixelsPerSecond"]["value"], 1000 / self.B)
        self.assertAlmostEqual(fit["geometryRateMegapolygonsPerSecond"]["value"], 1000 / self.C)
        self.assertAlmostEqual(fit["rSquared"], 1.0, places=12)
        self.assertEqual(fit["degreesOfFreedom"], 22)

    def test_intervals_hold_the_true_costs_about_95_times_in_100(self):
        """With noise of 2 % and each point's spread known, every interval
        holds the true value in close to 95 % of 200 sweeps, and the rates'
        intervals are the costs' inverted."""
        held = {"fixedCostMs": 0, "msPerMegapixel": 0, "msPerMegapolygon": 0}
        truth = {"fixedCostMs": self.A, "msPerMegapixel": self.B, "msPerMegapolygon": self.C}
        trials = 200
        for seed in range(trials):
            (fit, _), _ = sweep.fit_plane(*synthetic(self.A, self.B, self.C, 0.02, seed))
            for key in held:
                low, high = fit[key]["confidence95"]
                held[key] += low <= truth[key] <= high
            self.assertGreater(fit["rSquared"], 0.99)
            cost = fit["msPerMegapixel"]["confidence95"]
            rate = fit["fillRateMegapixelsPerSecond"]["confidence95"]
            self.assertAlmostEqual(rate[0], 1000 / cost[1])
            self.assertAlmostEqual(rate[1], 1000 / cost[0])
        for key, count in held.items():
            self.assertGreaterEqual(count / trials, 0.89, key)
            self.assertLessEqual(count / trials, 0.99, key)

    def test_a_point_off_the_plane_is_named_and_the_rest_still_fit(self):
        pixels, counts, times, spreads = synthetic(self.A, self.B, self.C, 0.01, 7)
        worst = len(times) - 1                  # the largest window, the most polygons
        times[worst] *= 1.6
        grid = [((w, w * 3 // 4), n) for w in (256, 512, 768, 1024, 1400)
                for n in (61, 976, 8784, 62464, 249856)]
        runs = [{"size": {"width": s[0], "height": s[1]}, "requestedPolygons": n, "polygons": n,
                 "status": "ok", "frameTimeMs": t, "spreadMs": e, "reason": None,
                 "swapMayWait": False}
                for (s, n), t, e in zip(grid, times, spreads)]
        points = sweep.gather_points(grid, runs)
        (fit, fitted), _ = sweep.fit_plane([p["pixels"] for p in points],
                                           [p["polygons"] for p in points],
                                           [p["frameTimeMs"] for p in points],
                                           [p["spreadMs"] for p in points])
        sweep.judge_points(points, fitted, fit, [])
        self.assertEqual(fit["worstPoint"]["size"], {"width": 1400, "height": 1050})
        self.assertGreater(fit["worstPoint"]["residualShare"], 0.2)
        named = [(b["size"]["width"], b["polygons"]) for b in fit["badlyFitted"]]
        self.assertIn((1400, 249856), named)
        self.assertIn("fill and geometry added up", fit["badlyFitted"][named.index(
            (1400, 249856))]["note"])

    def test_a_badly_fitted_point_names_the_part_of_its_frames_that_grew(self):
        """Every point's frames split 60 / 40 between CPU busy and swap, as
        --breakdown records them; at one point one part grew by 60 % of the
        frame: the note names that part, by how much it lies above its own
        plane, and what the run is bound by. Where one part grew by more than
        the frame did (another fell), no part is named."""
        grid = [((w, w * 3 // 4), n) for w in (256, 512, 768, 1024, 1400)
                for n in (61, 976, 8784, 62464, 249856)]
        pixels, counts, times, spreads = synthetic(self.A, self.B, self.C, 0.0, 1)
        bad = 12                                # 768x576, 8784 polygons
        # (part named, growth of each part as a share of the frame or None
        # for up to 60 frames/sec, bound, the runs' verdict, vsync)
        cases = [("swap", {"swap": 0.6}, "swap-bound", "swap-bound", False),
                 ("cpuBusy", {"cpuBusy": 0.6}, "CPU-bound", "CPU-bound", False),
                 ("swap", {"swap": None}, "vsync-bound", "swap-bound", True),
                 (None, {"cpuBusy": 0.9, "swap": -0.3}, None, "CPU-bound", False)]
        for part, growth, bound, verdict, vsync in cases:
            with self.subTest(part=part, growth=growth):
                runs = []
                for index, ((size, n), t, e) in enumerate(zip(grid, times, spreads)):
                    parts = {"cpuBusy": 0.6 * t, "swap": 0.4 * t, "frameEnd": 0.0}
                    if index == bad:
                        # With vsync, the swap holds the frame to 60 frames/sec.
                        grown = {key: 1000 / 60 - t if share is None else share * t
                                 for key, share in growth.items()}
                        for key, ms in grown.items():
                            parts[key] += ms
                        t += sum(grown.values())
                    runs.append({"size": {"width": size[0], "height": size[1]},
                                 "requestedPolygons": n, "polygons": n, "status": "ok",
                                 "frameTimeMs": t, "spreadMs": 0.01 * t, "reason": None,
                                 "swapMayWait": vsync, "breakdownMs": parts,
                                 "verdict": verdict if index == bad else "mixed"})
                points = sweep.gather_points(grid, runs)
                (fit, fitted), _ = sweep.fit_plane([p["pixels"] for p in points],
                                                   [p["polygons"] for p in points],
                                                   [p["frameTimeMs"] for p in points],
                                                   [p["spreadMs"] for p in points])
                sweep.judge_points(points, fitted, fit, [])
                point = points[bad]
                self.assertTrue(point["badlyFitted"])
                self.assertEqual(point["grownPart"], part)
                excesses = point["partsAgainstFitMs"]
                self.assertAlmostEqual(sum(x["excessMs"] for x in excesses.values()),
                                       point["residualMs"], places=9)
                self.assertEqual([b["note"] for b in fit["badlyFitted"]
                                  if b["size"]["width"] == 768], [point["note"]])
                for other in points:
                    if other is not point:
                        self.assertIsNone(other["grownPart"])
                if part is None:
                    self.assertGreater(excesses["cpuBusy"]["excessMs"], point["residualMs"])
                    self.assertNotRegex(point["note"], r"^(CPU busy|swap|frame end) ")
                    continue
                # The named part's excess is the residual: the other part
                # lies on its plane.
                self.assertAlmostEqual(excesses[part]["excessMs"], point["residualMs"],
                                       places=6)
                label = "CPU busy" if part == "cpuBusy" else "swap"
                self.assertRegex(point["note"], rf"^{label} [0-9.]+ ms above its part's "
                                                rf"plane, of [0-9.]+ ms over the fit: "
                                                rf"{bound}.*; the runs' verdict: {verdict}$")

    def replicated(self, cost, noise, seed, rounds=3):
        """Runs of every point of the default-like grid, rounds of each, frame
        times cost(pixels, polygons) with Gaussian noise of the given share:
        the fit through the points, with its lack-of-fit test."""
        generator = random.Random(seed)
        grid = [((w, w * 3 // 4), n) for w in (256, 512, 768, 1024, 1400)
                for n in (976, 8784, 62464, 146461, 249856)]
        runs = []
        for round_index in range(1, rounds + 1):
            for size, n in grid:
                t = cost(size[0] * size[1], n) * (1 + generator.gauss(0, noise))
                runs.append({"size": {"width": size[0], "height": size[1]},
                             "requestedPolygons": n, "polygons": n, "status": "ok",
                             "frameTimeMs": t, "spreadMs": None, "reason": None,
                             "swapMayWait": False, "round": round_index, "variant": None})
        points = sweep.gather_points(grid, runs)
        (fit, fitted), _ = sweep.fit_plane([p["pixels"] for p in points],
                                           [p["polygons"] for p in points],
                                           [p["frameTimeMs"] for p in points],
                                           [p["spreadMs"] for p in points])
        fit["lackOfFit"] = sweep.lack_of_fit(points, fitted, runs)
        return fit

    def test_lack_of_fit_tells_a_plane_from_a_step(self):
        def plane(pixels, polygons):
            return self.A + self.B * pixels / 1e6 + self.C * polygons / 1e6

        def step(pixels, polygons):
            # Polygons cost a third as much beyond 80 000, as on llvmpipe.
            return plane(pixels, polygons) - (self.C * 2 / 3 * (polygons - 80000) / 1e6
                                              if polygons > 80000 else 0)

        cases = [("plane", plane, True), ("step", step, False),
                 ("noise only", lambda pixels, polygons: 5.0, True)]
        for name, cost, describes in cases:
            with self.subTest(name=name):
                test = self.replicated(cost, 0.02, 5)["lackOfFit"]
                self.assertEqual(test["planeDescribes"], describes, test)
                self.assertEqual(test["degrees"], [22, 50])
        # Where the plane holds, it is doubted about as often as the level says.
        doubted = sum(not self.replicated(plane, 0.02, seed)["lackOfFit"]["planeDescribes"]
                      for seed in range(300))
        self.assertLessEqual(doubted, 12)   # level 0.01: 3 expected
        self.assertIsNone(self.replicated(plane, 0.02, 1, rounds=1)["lackOfFit"])

    def test_curves_name_a_knee_where_the_added_cost_changes_and_not_elsewhere(self):
        """Along each axis the rate rises wherever a fixed cost per frame is
        spread over more work; a knee is only where what is added costs
        differently: polygons a third as dear beyond 80 000, as on llvmpipe."""
        def plane(pixels, polygons):
            return self.A + self.B * pixels / 1e6 + self.C * polygons / 1e6

        def step(pixels, polygons):
            return plane(pixels, polygons) - (self.C * 2 / 3 * (polygons - 80000) / 1e6
                                              if polygons > 80000 else 0)

        # The step at 80 000 falls inside the segment 62 464 .. 146 461, whose
        # cost lies between the two: a knee at either end of it.
        for name, cost, knees in (("plane", plane, []), ("step", step, [62464, 146461])):
            with self.subTest(name=name):
                generator = random.Random(3)
                grid = [((w, w * 3 // 4), n) for w in (256, 512, 1024)
                        for n in (976, 8784, 62464, 146461, 249856)]
                runs = [{"size": {"width": s[0], "height": s[1]}, "requestedPolygons": n,
                         "polygons": n, "status": "ok", "spreadMs": None, "reason": None,
                         "swapMayWait": False, "round": r, "variant": None,
                         "frameTimeMs": cost(s[0] * s[1], n) * (1 + generator.gauss(0, 0.01))}
                        for r in range(1, 5) for s, n in grid]
                points = sweep.gather_points(grid, runs)
                curves = sweep.grid_curves([p for p in points if p["inFit"]], runs)
                self.assertEqual(curves["fill"]["polygons"], 976)
                self.assertEqual(curves["geometry"]["size"], {"width": 256, "height": 192})
                rates = [e["rate"] for e in curves["geometry"]["points"]]
                self.assertEqual(rates, sorted(rates))    # rising in both cases
                self.assertEqual([k["at"] for k in curves["geometry"]["steps"]], knees)
                self.assertEqual(curves["fill"]["steps"], [])
                # The added cost is the model's, within its interval.
                first = curves["geometry"]["segments"][0]
                low, high = first["msPerMillion95"]
                self.assertTrue(low <= self.C <= high, first)

    def test_prediction_intervals_hold_new_points_off_the_grid_95_times_in_100(self):
        def plane(pixels, polygons):
            return self.A + self.B * pixels / 1e6 + self.C * polygons / 1e6

        generator = random.Random(11)
        off_grid = [(640 * 480, 20000), (300 * 225, 120000), (1200 * 900, 3000)]
        held = total = 0
        for seed in range(200):
            fit = self.replicated(plane, 0.02, 1000 + seed)
            for pixels, polygons in off_grid:
                value, (low, high) = sweep.predict(fit, pixels, polygons)
                self.assertAlmostEqual(value, plane(pixels, polygons),
                                       delta=0.05 * plane(pixels, polygons))
                measured = plane(pixels, polygons) * (1 + generator.gauss(0, 0.02))
                held += low <= measured <= high
                total += 1
        self.assertTrue(0.91 <= held / total <= 0.99, held / total)

    def test_around_names_the_halving_that_saves_clearly_more(self):
        """Four rounds of frame times (ms) at the point and at its halvings,
        each round shifted alike by drift: the verdict follows the paired
        savings, not the drift."""
        drift = [0.0, 3.0, -2.0, 5.0]
        cases = [("fill", 20.0, 12.0, 18.0), ("geometry", 20.0, 18.5, 11.0),
                 ("both", 20.0, 15.0, 15.0), ("fixed", 20.0, 20.0, 20.0),
                 ("step", 20.0, 15.0, 26.0)]
        variants = sweep.around_variants(((640, 480), 40000), [])
        for verdict, base, half_pixels, half_polygons in cases:
            with self.subTest(verdict=verdict):
                runs = []
                for index, shift in enumerate(drift, 1):
                    noise = 0.1 * ((index * 7) % 3 - 1)
                    for name, mean in (("base", base), ("half-pixels", half_pixels),
                                       ("half-polygons", half_polygons)):
                        runs.append({"status": "ok", "variant": name, "round": index,
                                     "frameTimeMs": mean + shift + noise * (name != "base"),
                                     "pixelsDrawn": None, "verdict": None})
                result = sweep.around_result(runs, variants)
                self.assertEqual(result["verdict"], verdict, result["text"])
                saved = result["changes"]["half-pixels"]["savedMs"]
                self.assertAlmostEqual(saved, base - half_pixels, delta=0.1)

    def test_points_whose_runs_were_flagged_unreliable_stay_out_of_the_fit(self):
        """A point at least half of whose good runs orbitarium flagged
        unreliable is named with the reasons and left out of the fit, unless
        the sweep is told to keep it; a single flagged run of three is not."""
        grid = [((w, w * 3 // 4), n) for w in (256, 512, 768) for n in (976, 8784)]
        # (flags of the three runs at 512x384, 8784 polygons, kept, unreliable)
        cases = [((["steal"], ["other-processes"], []), False, True),
                 ((["steal"], ["steal"], ["steal"]), True, True),
                 ((["period-spread"], [], []), False, False)]
        for flags, keep, unreliable in cases:
            with self.subTest(flags=flags, keep=keep):
                runs = []
                for round_index in range(3):
                    for size, n in grid:
                        t = self.A + self.B * size[0] * size[1] / 1e6 + self.C * n / 1e6
                        flagged = flags[round_index] if (size[0], n) == (512, 8784) else []
                        runs.append({"size": {"width": size[0], "height": size[1]},
                                     "requestedPolygons": n, "polygons": n, "status": "ok",
                                     "frameTimeMs": t * (1 + 0.01 * (round_index - 1)),
                                     "spreadMs": 0.01 * t, "reason": None,
                                     "unreliableReasons": flagged})
                points = sweep.gather_points(grid, runs, keep)
                point = points[3]
                self.assertEqual(point["unreliable"], unreliable)
                self.assertEqual(point["inFit"], keep or not unreliable)
                self.assertEqual(point["unreliableReasons"], sorted({w for f in flags for w in f}))
                self.assertTrue(all(p["inFit"] and not p["unreliable"]
                                    for p in points if p is not point))
                # Three runs 1 % apart: t(2) 4.303 * 1 % / sqrt(3).
                self.assertAlmostEqual((point["interval95Ms"][1] - point["interval95Ms"][0])
                                       / 2 / point["frameTimeMs"], 0.04303 / math.sqrt(3),
                                       places=4)
                document = {"until": None, "settings": {"keepUnreliable": keep},
                            "points": points}
                notes = sweep.sweep_notes(document)
                if unreliable:
                    self.assertEqual(len(notes), 1)
                    self.assertIn("512x384, 8784 polygons (" + str(point["unreliableRuns"])
                                  + " of 3 runs: " + ", ".join(point["unreliableReasons"]),
                                  notes[0])
                    self.assertIn("kept in the fit" if keep else "left out of the fit", notes[0])
                else:
                    self.assertEqual(notes, [])

    def test_points_that_cannot_determine_a_plane(self):
        cases = [
            ("one size", [1000, 1000, 1000], [61, 976, 8784]),
            ("one polygon count", [1000, 2000, 3000], [61, 61, 61]),
            ("two points", [1000, 2000], [61, 976]),
        ]
        for name, pixels, counts in cases:
            with self.subTest(name):
                result, reason = sweep.fit_plane(pixels, counts, [1.0] * len(pixels),
                                                 [0.01] * len(pixels))
                self.assertIsNone(result)
                self.assertIn("too few points", reason)
        # As many points as unknowns: the plane, but no interval.
        (fit, _), _ = sweep.fit_plane([1000, 2000, 1000], [61, 61, 976], [1.0, 2.0, 3.0],
                                      [0.01] * 3)
        self.assertIsNone(fit["fixedCostMs"]["confidence95"])
        self.assertIsNone(fit["fillRateMegapixelsPerSecond"]["confidence95"])


class Grid(unittest.TestCase):
    def test_default_sizes_reach_the_screen_in_geometric_steps(self):
        cases = [((1920, 1080), (8, 27), [(256, 192), (392, 294), (600, 450), (912, 684),
                                          (1400, 1050)]),
                 ((1024, 768), (8, 27), [(256, 192), (360, 270), (504, 378), (704, 528),
                                         (984, 738)])]
        for screen, frame, sizes in cases:
            with self.subTest(screen=screen):
                found = sweep.default_sizes(screen, frame)
                self.assertEqual(found, sizes)
                self.assertTrue(all(w + frame[0] <= screen[0] and h + frame[1] <= screen[1]
                                    for w, h in found))

    def test_every_round_visits_every_point_once_in_an_order_of_its_own(self):
        grid = [((w, w), n) for w in (100, 200, 300) for n in (61, 976, 8784)]
        order = sweep.plan(grid, 3, 5)
        rounds = [[cell for cell, r in order if r == k] for k in (1, 2, 3)]
        for cells in rounds:
            self.assertEqual(sorted(cells), sorted(grid))
        self.assertEqual(len({tuple(cells) for cells in rounds}), 3)
        self.assertEqual(sweep.plan(grid, 3, 5), order)

    def test_options_after_the_double_dash_that_the_sweep_sets_itself(self):
        cases = [(["-m", "-l", "--frame-end=finish", "-s"], None),
                 (["-bt", "-w"], None),              # -w is the report period's value
                 (["-W", "10x10"], "-W"), (["-pol", "5"], "-pol"), (["-f", "9"], "-f"),
                 (["-fs"], "-fs"), (["-i"], "-i"), (["-?"], "-?"), (["--warmup=1"], "--warmup=1"),
                 (["--frame-log=x.csv"], "--frame-log=x.csv"), (["--version"], "--version")]
        for arguments, refused in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(sweep.forbidden_pass_through(arguments), refused)


class SweepCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="orbitarium-sweep-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)

    def path(self, *names):
        return os.path.join(self.directory, *names)

    def command(self, *arguments):
        return [sys.executable, os.path.join(SOURCE, "scripts", "orbitarium-sweep"),
                f"--orbitarium={BINARY}"] + list(arguments)

    def run_sweep(self, *arguments, timeout=120):
        return subprocess.run(self.command(*arguments), capture_output=True, text=True,
                              timeout=timeout, env=offscreen_env(), cwd=self.directory)

    def load(self, folder):
        with open(os.path.join(folder, "sweep.json"), encoding="utf-8") as file:
            document = json.load(file)
        validate(document, "sweep.schema.json")
        return document

    def assertRunsAgreeWithTheirResults(self, folder, document):
        """Every run that has a results file names it, and its figures are
        that file's."""
        for run in document["runs"]:
            if run["file"] is None:
                self.assertEqual(run["status"], "failed", run)
                continue
            with open(os.path.join(folder, run["file"]), encoding="utf-8") as file:
                results = json.load(file)
            validate(results, "results.schema.json")
            self.assertEqual(run["framesPerSecond"], results["summary"]["framesPerSecond"])
            self.assertEqual(run["clientSize"], results["settings"]["clientSize"])
            self.assertEqual(run["polygons"], results["settings"]["polygonsDrawn"])
            self.assertEqual(run["pixelsDrawn"], results["pixelsDrawn"])
            reliability = results["summary"]["reliability"]
            self.assertEqual(run["unreliableReasons"],
                             sorted(reliability["reasons"]) if reliability["unreliable"] else [])
            if run["status"] == "ok":
                self.assertEqual(results["end"]["how"], "duration")
                self.assertEqual(run["clientSize"], run["size"])
                # Every run has --breakdown unless the sweep is told otherwise.
                self.assertIs(results["settings"]["breakdown"],
                              document["settings"]["breakdown"])
                if document["settings"]["breakdown"]:
                    parts = results["summary"]["breakdownMs"]
                    self.assertEqual(run["breakdownMs"],
                                     {key: parts[key]["mean"]
                                      for key in ("cpuBusy", "swap", "frameEnd")})
                    self.assertEqual(run["verdict"], results["summary"]["verdict"])


class RealSweep(SweepCase):
    def test_two_by_two_off_screen_and_a_size_beyond_the_screen(self):
        """2 x 2 measured points that draw, a row of flat spheres that draws
        nothing, and one size the off-screen screen (1920 x 1080) cannot hold:
        its points are failed with the reason, the row that draws nothing is
        named and left out, the others are fitted on the pixels they drew,
        and the files agree with each other."""
        out = self.path("sweep")
        done = self.run_sweep("--sizes=160x120,320x240,2400x1800", "--polygons=61,976,8784",
                              "--point-duration=0.25", "--warmup=0.1", "--repeat=1",
                              # Runs this short on a shared machine may be
                              # flagged; every point that draws is fitted.
                              "--keep-unreliable", "-o", out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("orbitarium-sweep: 61 polygons: spheres of 1 slice(s) and stack(s) are "
                      "flat and draw little or nothing", done.stderr)
        document = self.load(out)
        self.assertTrue(document["complete"])
        self.assertEqual(len(document["runs"]), 9)
        self.assertRunsAgreeWithTheirResults(out, document)
        states = {(p["size"]["width"], p["polygons"]): p["status"] for p in document["points"]}
        self.assertEqual(states, {(160, 61): "ok", (160, 976): "ok", (160, 8784): "ok",
                                  (320, 61): "ok", (320, 976): "ok", (320, 8784): "ok",
                                  (2400, 61): "failed", (2400, 976): "failed",
                                  (2400, 8784): "failed"})
        for point in document["points"]:
            if point["status"] != "ok":
                continue
            # Every point that draws counts what it drew, below its client area's
            # worth of overdraw; flat spheres draw nothing and stay out of the fit.
            self.assertEqual(point["pixels"], point["pixelsDrawn"])
            if point["polygons"] == 61:
                self.assertEqual((point["pixelsDrawn"], point["inFit"]), (0, False))
            else:
                self.assertTrue(0 < point["pixelsDrawn"] < 3 * point["clientPixels"], point)
                self.assertTrue(point["inFit"])
        self.assertEqual(document["fit"]["pixels"], "drawn")
        self.assertEqual(sorted((p["size"]["width"], p["polygons"])
                                for p in document["fit"]["drawnNothing"]), [(160, 61), (320, 61)])
        for point in document["points"]:
            if point["status"] == "failed":
                self.assertRegex(point["reasons"][0], r"^the client area was [0-9]+x[0-9]+, "
                                                      r"not the 2400x1800 asked for")
        fit = document["fit"]
        self.assertEqual(fit["points"], 4)
        self.assertGreater(fit["fillRateMegapixelsPerSecond"]["value"] or 1, 0)
        self.assertEqual(fit["defaultScene"]["polygons"], 62464)

        # The report: the three figures with their intervals, the failures.
        report = done.stdout
        for text in ("fixed cost a:", "fill rate 1/b:", "geometry rate 1/c:", "R² ",
                     "(pixels drawn, counted in each point's first frame)",
                     "default scene (1240x900, 62464 polygons)",
                     "left out: 160x120, 61 polygons draws no pixel",
                     "failed: 2400x1800, 61 polygons: the client area was"):
            self.assertIn(text, report)
        # The curves come first, as the main result; the plane after them.
        headings = [line for line in report.splitlines()
                    if line.startswith(("Main result:", "Fill curve", "Geometry curve",
                                        "Summary over", "Fit over"))]
        self.assertEqual([h.split()[0] for h in headings],
                         ["Main", "Fill", "Geometry", "Summary", "Fit"], report)
        progress = [line for line in done.stderr.splitlines() if " point " in line]
        self.assertEqual(len(progress), 9, done.stderr)
        self.assertRegex(progress[0], r"^orbitarium-sweep: point 1 of 9: [0-9]+x[0-9]+, [0-9]+ "
                                      r"polygons: .+; about .+ left$")

        with open(os.path.join(out, "points.csv"), newline="") as file:
            rows = list(csv.DictReader(file))
        self.assertEqual(len(rows), len(document["points"]))
        for row, point in zip(rows, document["points"]):
            self.assertEqual((int(row["width"]), int(row["polygons"]), row["status"]),
                             (point["size"]["width"], point["polygons"], point["status"]))
            if point["frameTimeMs"] is not None:
                self.assertAlmostEqual(float(row["frame_time_ms"]), point["frameTimeMs"], 5)
                self.assertAlmostEqual(float(row["swap_ms"]), point["breakdownMs"]["swap"], 5)
                self.assertEqual(row["verdict"], "; ".join(point["verdicts"]))
        for name in ("curves.png", "frame-time-vs-pixels.png", "frame-time-vs-polygons.png",
                     "fit-planes.png", "residuals.png"):
            with open(os.path.join(out, name), "rb") as file:
                self.assertEqual(file.read(8), b"\x89PNG\r\n\x1a\n", name)
        if os.environ.get("SWEEP_E2E_KEEP"):
            shutil.copytree(out, os.environ["SWEEP_E2E_KEEP"], dirs_exist_ok=True)

        # A point inside the grid, predicted from the plane with its interval.
        predicted = self.run_sweep("--predict", "240x180,4000", os.path.join(out, "sweep.json"))
        self.assertEqual(predicted.returncode, 0, predicted.stderr)
        self.assertRegex(predicted.stdout, r"^240x180, 3904 polygons: [0-9.]+ ms a frame, 95 % "
                                           r"-?[0-9.]+ \.\. [0-9.]+ for one run")

        # The folder is not written again without --force.
        before = os.path.getmtime(os.path.join(out, "sweep.json"))
        again = self.run_sweep("--sizes=160x120,320x240", "--polygons=61,976", "-o", out)
        self.assertEqual(again.returncode, 2)
        self.assertEqual(again.stderr, f"orbitarium-sweep: '{out}' exists; --force writes into "
                                       f"it, replacing the sweep there\n")
        self.assertEqual(os.path.getmtime(os.path.join(out, "sweep.json")), before)

    def test_ctrl_c_ends_the_current_point_and_writes_the_points_done(self):
        """A Ctrl-C from a terminal (SIGINT to the whole process group) while
        the second run is drawing: that run ends through orbitarium's own quit
        (its results file is written), and the document holds the runs so far."""
        out = self.path("sweep")
        # --force replaces an earlier sweep's files and nothing else.
        os.makedirs(os.path.join(out, "runs"))
        for name in ("sweep.json", "residuals.png", "keep.txt", "runs/9x9-p61-r1.json",
                     "runs/notes.json"):
            with open(os.path.join(out, name), "w") as file:
                file.write("old")
        sweeper = subprocess.Popen(self.command("--sizes=160x120,320x240", "--polygons=976,8784",
                                                "--keep-unreliable",
                                                "--point-duration=1.5", "--warmup=0",
                                                "--repeat=1", "--no-pictures", "--force",
                                                "--no-breakdown", "-o", out,
                                                "--", "-bt", "0.05"),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=offscreen_env(), start_new_session=True)
        try:
            runs = os.path.join(out, "runs")
            deadline = time.monotonic() + 60
            while len([name for name in (os.listdir(runs) if os.path.isdir(runs) else [])
                       if name.endswith(".log")]) < 2:
                self.assertLess(time.monotonic(), deadline, "no second run started")
                time.sleep(0.02)
            # The document of the first run is there before the second starts.
            so_far = self.load(out)
            self.assertEqual([r["status"] for r in so_far["runs"]], ["ok"])
            self.assertFalse(so_far["complete"])
            time.sleep(0.5)
            os.killpg(sweeper.pid, signal.SIGINT)
            stdout, stderr = sweeper.communicate(timeout=60)
        finally:
            if sweeper.poll() is None:
                sweeper.kill()
                sweeper.communicate()
        self.assertEqual(sweeper.returncode, 130, stderr)
        document = self.load(out)
        self.assertTrue(document["interrupted"])
        self.assertFalse(document["complete"])
        self.assertEqual([r["status"] for r in document["runs"]], ["ok", "interrupted"])
        self.assertRunsAgreeWithTheirResults(out, document)
        self.assertIsNone(document["runs"][0]["breakdownMs"])
        with open(os.path.join(out, document["runs"][1]["file"]), encoding="utf-8") as file:
            self.assertEqual(json.load(file)["end"]["how"], "quit")
        self.assertEqual([p["status"] for p in document["points"]].count("ok"), 1)
        self.assertIn("orbitarium-sweep: interrupted in run 2 of 4; the document holds the runs "
                      "done", stderr)
        self.assertIn("No fit: too few points", stdout)
        for name, kept in (("keep.txt", True), ("runs/notes.json", True),
                           ("residuals.png", False), ("runs/9x9-p61-r1.json", False)):
            self.assertEqual(os.path.exists(os.path.join(out, name)), kept, name)

    def test_a_program_that_cannot_open_its_window_stops_the_sweep_at_once(self):
        env = offscreen_env()
        env["XDG_RUNTIME_DIR"] = self.directory     # no compositor there
        done = subprocess.run(self.command("--sizes=160x120,320x240", "-o", self.path("s"),
                                           "--", "--window-system=wayland"),
                              capture_output=True, text=True, timeout=120, env=env)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stderr, r"^orbitarium-sweep: orbitarium did not open its window "
                                      r"\(exit status 255: .+\)\n$")

    def test_around_tells_a_fill_bound_point_from_a_geometry_bound_one(self):
        """Halving the pixels or the polygons, interleaved round by round, on
        real llvmpipe: one rasteriser thread in a large window of few polygons
        is held back by its pixels; a small window of many polygons (below the
        step llvmpipe takes near 80 000) by its polygons. Lenient: the right
        halving saves clearly and more than the other."""
        cases = [("fill", "1400x1050,2196", "1", "half-pixels", "half-polygons"),
                 ("geometry", "256x192,40000", "0", "half-polygons", "half-pixels")]
        for bound, point, threads, larger, smaller in cases:
            with self.subTest(bound=bound):
                out = self.path(bound)
                done = subprocess.run(
                    self.command(f"--around={point}", "--repeat=3", "--point-duration=0.4",
                                 "--warmup=0.2", "--no-pictures", "-o", out),
                    capture_output=True, text=True, timeout=200,
                    env=dict(offscreen_env(), LP_NUM_THREADS=threads))
                self.assertEqual(done.returncode, 0, done.stderr)
                document = self.load(out)
                around = document["around"]
                self.assertIsNone(document["fit"])
                self.assertEqual(sorted(around["changes"]), ["half-pixels", "half-polygons"])
                self.assertEqual(len(document["runs"]), 9)
                self.assertEqual({r["variant"] for r in document["runs"]},
                                 {"base", "half-pixels", "half-polygons"})
                for change in around["changes"].values():
                    self.assertEqual(change["rounds"], 3)
                    low, high = change["savedMs95"]
                    self.assertTrue(low <= change["savedMs"] <= high, change)
                    self.assertTrue(0 < change["pixelsDrawn"] < 1.2 * around["pixelsDrawn"])
                main, other = around["changes"][larger], around["changes"][smaller]
                self.assertGreater(main["savedMs95"][0], 0, around["text"])
                self.assertGreater(main["savedMs"], other["savedMs"], around["text"])
                self.assertIn(around["verdict"], (bound, "both"), around["text"])
                self.assertIn(f"  verdict: {around['text']}", done.stdout)

    def wrapper(self, name, body):
        """A program in place of orbitarium: a shell script that runs the real
        one (REAL) as body says."""
        path = self.path(name)
        with open(path, "w") as file:
            file.write(f"#!/bin/sh\nREAL='{BINARY}'\n{body}\n")
        os.chmod(path, 0o755)
        return path

    def test_runs_that_fail_read_as_reasons_and_fail_the_sweep(self):
        """The probe passes, every point's run then fails: each reason says how
        it ended, and a sweep of failed runs ends with status 1."""
        cases = [
            ("killed", 'case "$*" in *--count-pixels*) kill -9 $$;; esac\nexec "$REAL" "$@"',
             "killed by signal 9 (SIGKILL), no results"),
            ("beyond", 'exec "$REAL" "$@"', "the client area was"),
        ]
        for name, body, reason in cases:
            with self.subTest(name=name):
                out = self.path(name)
                sizes = "--sizes=2400x1800" if name == "beyond" else "--sizes=160x120"
                done = self.run_sweep(sizes, "--polygons=976", "--point-duration=0.2",
                                      "--warmup=0", "--repeat=1", "--no-pictures", "-o", out,
                                      f"--orbitarium={self.wrapper(name + '.sh', body)}")
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(done.stderr.endswith("orbitarium-sweep: every run failed\n"),
                                done.stderr)
                document = self.load(out)
                self.assertEqual([r["status"] for r in document["runs"]], ["failed"])
                self.assertIn(reason, document["runs"][0]["reason"])

    def test_a_sweep_that_cannot_start_leaves_no_folder_and_refuses_bad_folders(self):
        out = self.path("never")
        for attempt in range(2):
            done = self.run_sweep("--sizes=160x120", "-o", out, "--orbitarium=/bin/false")
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertRegex(done.stderr, r"did not open its window \(exit status 1\)")
            self.assertFalse(os.path.exists(out), attempt)
        done = self.run_sweep("--sizes=160x120", "-o", "")
        self.assertEqual((done.returncode, done.stderr),
                         (2, "orbitarium-sweep: -o '' names no folder (-o . is the current "
                             "one)\n"))
        self.assertFalse(os.path.exists(self.path("runs")))
        # --force never reaches through a link in the folder.
        elsewhere = self.path("elsewhere")
        os.makedirs(elsewhere)
        keep = os.path.join(elsewhere, "160x120-p976-r1.json")
        with open(keep, "w") as file:
            file.write("not the sweep's")
        os.makedirs(self.path("linked"))
        os.symlink(elsewhere, self.path("linked", "runs"))
        done = self.run_sweep("--sizes=160x120", "--force", "-o", self.path("linked"))
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("runs' is not a folder of the sweep's own (a link or a file)", done.stderr)
        self.assertTrue(os.path.exists(keep))

    def test_a_full_disk_is_named_as_such(self):
        disk = self.path("disk")
        os.makedirs(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here (not root?)")
        self.addCleanup(subprocess.run, ["umount", "-l", disk])
        # All but nothing left.
        subprocess.run(["dd", "if=/dev/zero", f"of={disk}/filler", "bs=4k"],
                       capture_output=True)
        done = self.run_sweep("--sizes=160x120", "--polygons=976", "-o",
                              os.path.join(disk, "sweep"))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertRegex(done.stderr, r"^orbitarium-sweep: (cannot create .*: No space left on "
                                      r"device|no space left writing '.+')\n$")
        self.assertNotIn("did not open", done.stderr)

    def test_a_second_ctrl_c_ends_the_sweep_at_once(self):
        """A run that takes no notice of the Ctrl-C passed on to it: the second
        Ctrl-C kills it and the sweep ends, writing what it has."""
        deaf = self.wrapper("deaf.sh", 'case "$*" in *--count-pixels*) trap "" INT;; esac\n'
                                       '"$REAL" "$@"')
        out = self.path("sweep")
        sweeper = subprocess.Popen(self.command("--sizes=160x120", "--polygons=976",
                                                "--point-duration=60", "--warmup=0",
                                                "--repeat=1", "--no-pictures", "-o", out,
                                                f"--orbitarium={deaf}"),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=offscreen_env(), start_new_session=True)
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(out, "runs", "160x120-p976-r1.log")):
                self.assertLess(time.monotonic(), deadline, "no run started")
                time.sleep(0.02)
            time.sleep(0.5)
            sweeper.send_signal(signal.SIGINT)
            time.sleep(1.0)
            self.assertIsNone(sweeper.poll(), "the deaf run ended on the first Ctrl-C")
            sweeper.send_signal(signal.SIGINT)
            stdout, stderr = sweeper.communicate(timeout=30)
        finally:
            if sweeper.poll() is None:
                sweeper.kill()
                sweeper.communicate()
        self.assertEqual(sweeper.returncode, 130, stderr)
        self.assertEqual([r["status"] for r in self.load(out)["runs"]], ["interrupted"])

    def test_until_repeats_the_points_short_of_the_target_within_the_budget(self):
        """--until=100 is met after the two rounds of --repeat or a few more
        (two runs within 15 % of each other meet it); a target no run can
        meet repeats every point until the budget is spent, and names each
        point with its interval."""
        for percent, budget in (("100", "30"), ("0.01", "3")):
            with self.subTest(until=percent):
                folder = self.path("sweep-" + percent)
                done = self.run_sweep("--sizes=256x192", "--polygons=976,8784",
                                      "--point-duration=0.4", "--warmup=0", "--no-pictures",
                                      f"--until={percent}", "-o", folder,
                                      f"--max-time={budget}")
                self.assertEqual(done.returncode, 0, done.stderr)
                document = self.load(folder)
                until = document["until"]
                rounds = {r["round"] for r in document["runs"]}
                self.assertEqual(until["rounds"], max(rounds))
                self.assertEqual(document["plannedRuns"], len(document["runs"]))
                if percent == "100":
                    self.assertEqual(until["notReached"], [])
                    self.assertTrue({1, 2} <= rounds, rounds)
                    self.assertRegex(done.stderr, r"every point's 95 % interval within \+-100 % "
                                                  r"after \d+ rounds")
                    continue
                self.assertGreater(until["rounds"], 2)
                self.assertEqual(sorted(p["polygons"] for p in until["notReached"]),
                                 [976, 8784])
                for point in document["points"]:
                    low, high = point["interval95Ms"]
                    self.assertLess(low, point["frameTimeMs"])
                    self.assertGreater(high, point["frameTimeMs"])
                # Runs are started until the budget is spent, never long after it.
                self.assertLess(document["wallSeconds"], 3 + 10)
                self.assertRegex(done.stderr, r"--until=0.01: 2 point\(s\) not within \+-0.01 % "
                                              r"after \d+ rounds: 256x192, (976|8784) polygons "
                                              r"\(\+-[0-9.e+-]+ %\)")

    def test_bad_arguments_get_one_line_and_status_2(self):
        cases = [
            (["--sizes=640"], "argument --sizes: '640' is not WIDTHxHEIGHT"),
            (["--polygons=61,100"], "100 and 61 give the same scene (61 polygons)"),
            (["--repeat=0"], "argument --repeat: not a whole number from 1 to 1000"),
            (["--around=640x480,549"], "halving must still draw: a client area of 2x2 and 976 "
                                       "polygons at the least"),
            (["--around=640x480"], "argument --around: '' is not a whole number above 0"),
            (["--point-duration=nan"], "argument --point-duration: not a number of seconds"),
            (["--", "-w", "100x100"], "'-w' after -- is set by the sweep itself"),
            (["--", "-bt", "1", "--results=x.json"], "'--results=x.json' after -- is set by"),
            (["--", "-F", "10"], "'-F' after -- is set by the sweep itself"),
            (["--orbitarium=/nonexistent"], "--orbitarium: '/nonexistent' is not an executable"),
            (["--compare", "a.json"], "argument --compare: expected 2 arguments"),
            (["--until=0"], "argument --until: not a percentage above 0, at most 100"),
            (["--max-time=60"], "--max-time is the budget of --until, which is not given"),
            (["--until=5", "--around=640x480,20000"], "--until repeats the grid's points"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                done = subprocess.run(
                    [sys.executable, os.path.join(SOURCE, "scripts", "orbitarium-sweep"),
                     "-o", self.path("never")] + arguments,
                    capture_output=True, text=True, timeout=60, env=offscreen_env())
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("orbitarium-sweep: "), done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(self.path("never")))


class Compare(SweepCase):
    def sweep_document(self, name, scale_fill=1.0, seed=3, rounds=3):
        """A sweep document of synthetic runs in rounds (fill cost scaled),
        each round's points with noise of their own, and the fit of the
        points' means; written as NAME/sweep.json."""
        runs, by_point = [], {}
        for round_index in range(1, rounds + 1):
            pixels, counts, times, spreads = synthetic(0.35, 1.6 * scale_fill, 14.0, 0.02,
                                                       seed * 100 + round_index)
            for p, count, time_ms, spread in zip(pixels, counts, times, spreads):
                width = round(math.sqrt(p * 4 / 3))
                runs.append({"round": round_index, "status": "ok",
                             "size": {"width": width, "height": width * 3 // 4},
                             "polygons": count, "frameTimeMs": time_ms, "spreadMs": spread})
                by_point.setdefault((p, count), []).append((time_ms, spread))
        points = sorted(by_point)
        (fit, _), _ = sweep.fit_plane([p for p, _ in points], [c for _, c in points],
                                      [sum(t for t, _ in by_point[k]) / rounds for k in points],
                                      [by_point[k][0][1] / math.sqrt(rounds) for k in points])
        document = {"schema": "orbitarium-sweep", "schemaVersion": 2, "fit": fit, "runs": runs}
        folder = self.path(name)
        os.makedirs(folder)
        with open(os.path.join(folder, "sweep.json"), "w", encoding="utf-8") as file:
            json.dump(document, file)
        return os.path.join(folder, "sweep.json")

    def compare(self, a, b):
        done = subprocess.run([sys.executable, os.path.join(SOURCE, "scripts",
                                                            "orbitarium-sweep"),
                               "--compare", a, b], capture_output=True, text=True, timeout=60)
        return done

    def verdicts(self, done):
        self.assertEqual(done.returncode, 0, done.stderr)
        return [line.strip() for line in done.stdout.splitlines()
                if line.startswith(("  B - A", "  B / A"))]

    def test_a_faster_fill_is_higher_beyond_the_noise_and_the_rest_within_it(self):
        a = self.sweep_document("a")
        b = self.sweep_document("b", scale_fill=0.5, seed=4)
        done = self.compare(a, b)
        self.assertIn("B against A from the spread between the sweeps' rounds, each fitted "
                      "alone (A: 3 rounds, B: 3):", done.stdout)
        verdicts = self.verdicts(done)
        self.assertEqual(len(verdicts), 3, done.stdout)
        self.assertTrue(verdicts[0].endswith("within the noise"), verdicts)
        self.assertRegex(verdicts[1], r"^B / A - 1: \+(9[0-9]|1[01][0-9])\.[0-9]{2} % .* B higher "
                                      r"beyond the noise$")
        self.assertTrue(verdicts[2].endswith("within the noise"), verdicts)
        # orbitarium-compare hands sweep documents to the sweep's comparison,
        # and refuses what only applies to results files in its own name.
        compare = [sys.executable, os.path.join(SOURCE, "scripts", "orbitarium-compare")]
        dispatched = subprocess.run(compare + [a, b], capture_output=True, text=True, timeout=60)
        self.assertEqual((dispatched.returncode, dispatched.stdout), (0, done.stdout),
                         dispatched.stderr)
        for option in ("--json", "--fail-if-slower=5", "--threshold=1"):
            refused = subprocess.run(compare + [option, a, b], capture_output=True, text=True,
                                     timeout=60)
            self.assertEqual(refused.returncode, 2)
            self.assertEqual(refused.stderr, f"orbitarium-compare: {option.split('=')[0]} "
                                             f"applies to results files, not to sweep documents "
                                             f"(two sweeps compare by their fits alone)\n")

    def test_identical_sweeps_are_within_the_noise_on_every_figure(self):
        # Each pair the same sweep with noise of its own in every round.
        for seed in range(5, 10):
            a = self.sweep_document(f"a{seed}", seed=seed)
            b = self.sweep_document(f"b{seed}", seed=seed + 50)
            verdicts = self.verdicts(self.compare(a, b))
            with self.subTest(seed=seed):
                self.assertEqual(len(verdicts), 3)
                self.assertTrue(all(v.endswith("within the noise") for v in verdicts), verdicts)

    def test_one_round_cannot_tell(self):
        a = self.sweep_document("a")
        one = self.sweep_document("one", rounds=1)
        verdicts = self.verdicts(self.compare(a, one))
        self.assertEqual(verdicts, ["B - A: cannot tell (a sweep with fewer than two fitted "
                                    "rounds: the spread between rounds is not known "
                                    "(--repeat=2 or more))"] * 3)

    def test_documents_that_are_not_sweeps(self):
        a = self.sweep_document("a")
        results = self.path("results.json")
        with open(results, "w") as file:
            json.dump({"schema": "orbitarium-results", "periods": []}, file)
        no_fit = self.path("nofit.json")
        with open(no_fit, "w") as file:
            json.dump({"schema": "orbitarium-sweep", "schemaVersion": 1, "fit": None}, file)

        def altered(name, part, key, value):
            with open(a, encoding="utf-8") as file:
                document = json.load(file)
            if part is None:
                document["fit"][key] = value
            else:
                document["fit"][part][key] = value
            with open(self.path(name), "w") as file:
                json.dump(document, file)
            return self.path(name)
        fifo = self.path("fifo.json")
        os.mkfifo(fifo)
        for other, message in [
                (results, "not an orbitarium-sweep document"),
                (no_fit, "the sweep has no fit"),
                (altered("wrong.json", "msPerMegapixel", "standardError", "1.0"),
                 "the fit's msPerMegapixel is missing or not numbers"),
                # Finite, but their squares are not.
                (altered("huge-error.json", "msPerMegapolygon", "standardError", 1e200),
                 "the fit's msPerMegapolygon is missing or not numbers of at most 1e+12"),
                (altered("huge-cost.json", "fixedCostMs", "value", -1.7e308),
                 "the fit's fixedCostMs is missing or not numbers of at most 1e+12"),
                (altered("huge-dof.json", None, "degreesOfFreedom", 10 ** 400),
                 "the fit's degreesOfFreedom is missing or wrong (a whole number from 0 to"),
                (fifo, "not a regular file"),
                (self.path("missing.json"), "No such file or directory")]:
            with self.subTest(other=os.path.basename(other)):
                for first, second in ((a, other), (other, a)):
                    done = self.compare(first, second)
                    self.assertEqual(done.returncode, 2)
                    self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith("orbitarium-sweep: "), done.stderr)
                    self.assertIn(message, done.stderr)
        # A huge rate is only shown: it compares.
        done = self.compare(a, altered("fast.json", "fillRateMegapixelsPerSecond", "value",
                                       1.7e308))
        self.assertEqual(done.returncode, 0, done.stderr)


def main():
    global BINARY, SOURCE, sweep
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--source", required=True)
    options, rest = parser.parse_known_args()
    BINARY = os.path.abspath(options.binary)
    SOURCE = os.path.abspath(options.source)
    sweep = load_script()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
