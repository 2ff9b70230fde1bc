#!/usr/bin/env python3
"""The scripts' statistics (scripts/orbitarium_stats.py): each function
against values worked out by hand, from printed tables or by an
independent computation here; and the comparison of groups of runs over
many synthetic groups of known spreads, whose error rates must be those
its 95 % claims.

    stats_e2e.py --source . [unittest arguments]
    stats_e2e.py --source . --table      (the error rates as docs/results.md prints them)
"""

import argparse
import math
import os
import random
import sys
import unittest

sys.dont_write_bytecode = True   # keep the source tree clean

stats = None


class WhichPeriodsCount(unittest.TestCase):
    def test_warmup_infinite_and_the_short_last_period(self):
        inf = math.inf
        # (periods as (rate, warm-up), short last left out, counted)
        cases = [
            ([(9, True), (10, False), (11, False), (4, False)], True, [10, 11]),
            ([(9, True), (10, False), (11, False), (4, False)], False, [10, 11, 4]),
            ([(10, False), (inf, False), (12, False)], False, [10, 12]),
            # The one period there is counts even when short.
            ([(9, True), (4, False)], True, [4]),
            ([(9, True)], True, []),
        ]
        for periods, short, counted in cases:
            with self.subTest(periods=periods, short=short):
                self.assertEqual(stats.counted_rates(periods, short), counted)


class NearestRank(unittest.TestCase):
    def test_the_rank_is_rounded_up(self):
        values = list(range(1, 151))          # the value of rank k is k
        # 150 * 0.99 = 148.5: rank 149, where rounding would give 148.
        for fraction, rank in [(0.99, 149), (0.5, 75), (0.999, 150), (0.0, 1), (1.0, 150),
                               (0.001, 1), (0.9, 135)]:
            with self.subTest(fraction=fraction):
                self.assertEqual(stats.nearest_rank(values, fraction), rank)
        self.assertEqual(stats.nearest_rank([7.5], 0.99), 7.5)
        # 160 * 0.99 = 158.4: rank 159, where rounding to the nearest gives 158.
        self.assertEqual(stats.nearest_rank(list(range(1, 161)), 0.99), 159)


class StudentT(unittest.TestCase):
    # Two-sided quantiles from printed tables of Student's t.
    TABLE95 = {1: 12.7062, 2: 4.3027, 3: 3.1824, 4: 2.7764, 10: 2.2281, 30: 2.0423,
               120: 1.9799, math.inf: 1.9600}
    TABLE80 = {1: 3.0777, 4: 1.5332, 30: 1.3104}

    def test_quantiles_match_the_printed_table(self):
        for table, confidence in ((self.TABLE95, 0.95), (self.TABLE80, 0.80)):
            for degrees, expected in table.items():
                with self.subTest(confidence=confidence, degrees=degrees):
                    self.assertAlmostEqual(stats.student_t_quantile(confidence, degrees),
                                           expected, delta=6e-5)
        self.assertEqual(stats.student_t_quantile(0.95, 0), math.inf)

    def test_fractional_degrees_hold_their_probability(self):
        """Welch's degrees are fractional: the density of t integrated up to
        the quantile (Simpson's rule, here) is 0.975."""
        for degrees in (1.5, 2.5, 7.3):
            t = stats.student_t_quantile(0.95, degrees)
            scale = math.exp(math.lgamma((degrees + 1) / 2) - math.lgamma(degrees / 2)) / \
                math.sqrt(degrees * math.pi)
            steps = 20000
            h = t / steps
            total = sum((1 if i in (0, steps) else 4 if i % 2 else 2) *
                        scale * (1 + (i * h) ** 2 / degrees) ** (-(degrees + 1) / 2)
                        for i in range(steps + 1)) * h / 3
            with self.subTest(degrees=degrees):
                self.assertAlmostEqual(0.5 + total, 0.975, delta=1e-7)

    def test_interval_of_a_mean(self):
        # 1..5: mean 3, s = sqrt(2.5), t(4) = 2.776445.
        half = 2.776445 * math.sqrt(2.5) / math.sqrt(5)
        low, high = stats.t_interval([1, 2, 3, 4, 5])
        self.assertAlmostEqual(low, 3 - half, places=5)
        self.assertAlmostEqual(high, 3 + half, places=5)
        self.assertIsNone(stats.t_interval([3.0]))


class GroupsOfRuns(unittest.TestCase):
    def test_figures_of_a_group(self):
        # Run means 10, 12, 14 (s = 2); within: s of [9, 11] is sqrt(2), of
        # [12, 12] is 0, of [13, 15] is sqrt(2): root mean square sqrt(4/3).
        group = stats.group_figures([[9, 11], [12, 12], [13, 15]])
        self.assertEqual(group.runs, 3)
        self.assertAlmostEqual(group.mean, 12.0)
        self.assertAlmostEqual(group.between, 2.0)
        self.assertAlmostEqual(group.within, math.sqrt(4 / 3))
        single = stats.group_figures([[5.0]])
        self.assertEqual((single.runs, single.between, single.within), (1, None, None))

    def test_relative_difference_and_its_interval(self):
        # Means 100 and 110, each of 3 runs with s = 2: Welch's degrees are
        # 4 exactly, t(4) = 2.776445 (the table). Fieller's ends r satisfy
        # (110 - r 100)^2 = t^2 (4/3 + r^2 4/3).
        a, b = [98.0, 100.0, 102.0], [108.0, 110.0, 112.0]
        found = stats.relative_difference(a, b)
        self.assertAlmostEqual(found.degrees, 4.0)
        self.assertAlmostEqual(found.relative, 0.1)
        t = 2.776445
        for end in found.interval:
            r = end + 1
            self.assertAlmostEqual((110 - r * 100) ** 2, t * t * (4 / 3 + r * r * 4 / 3),
                                   delta=1e-3)
        low, high = found.interval
        self.assertTrue(low < 0.1 < high)
        # The divisor's uncertainty widens the upper side: beyond 10 % + the
        # plain half width of the difference over 100.
        self.assertGreater(high - 0.1, 0.1 - low)
        # A divisor not clear of 0: no bounded interval.
        self.assertIsNone(stats.relative_difference([-1.0, 1.0, 0.5], b).interval)

    def test_runs_paired_by_round_lose_what_the_rounds_share(self):
        # B 1 frame/sec above A in every round, the rounds 10 apart: s_aa =
        # s_bb = s_ab = 100, so var(b - r a) = 100 (1 - r)^2 and the ends solve
        # |111 - 110 r| = t(2) * 10 / sqrt(3) * |1 - r|, t(2) = 4.302653.
        a, b = [100.0, 110.0, 120.0], [101.0, 111.0, 121.0]
        k = 4.302653 * 10 / math.sqrt(3)
        found = stats.paired_relative_difference(a, b)
        self.assertEqual(found.degrees, 2)
        self.assertAlmostEqual(found.interval[0], (111 + k) / (110 + k) - 1, places=6)
        self.assertAlmostEqual(found.interval[1], (111 - k) / (110 - k) - 1, places=6)
        # Unpaired, the rounds' spread hides the difference.
        low, high = stats.relative_difference(a, b).interval
        self.assertTrue(low < 0 < high)

    def test_runs_needed_for_the_threshold(self):
        # Spread between runs 2 % of the mean in both groups, threshold 2 %:
        # the smallest n with (t(2n-2) + 0.8416) * 0.02 * sqrt(2/n) <= 0.02:
        # n = 16 gives (2.0423 + 0.8416) * 0.3536 = 1.020, n = 17 gives
        # (2.0369 + 0.8416) * 0.3430 = 0.987.
        group = stats.Group(runs=5, mean=100.0, between=2.0, within=1.0)
        self.assertEqual(stats.runs_needed(group, group, 2.0), 17)
        self.assertEqual(stats.runs_needed(group, group, 0.0), None)
        self.assertEqual(stats.runs_needed(group._replace(between=None), group, 2.0), None)


class Bootstrap(unittest.TestCase):
    def test_interval_on_the_fixed_seed(self):
        """The percentile interval worked out here from the same generator
        and draws: the 250th and 9750th of 10 000 sorted differences."""
        a, b = [10.0, 11.0, 9.0, 10.5, 9.5], [11.0, 12.0, 11.5, 10.0]
        generator = random.Random(stats.SEED)
        differences = []
        for _ in range(10000):
            draw_a = [a[int(generator.random() * len(a))] for _ in a]
            draw_b = [b[int(generator.random() * len(b))] for _ in b]
            differences.append(sum(draw_b) / len(b) / (sum(draw_a) / len(a)) - 1)
        differences.sort()
        found = stats.bootstrap_relative(a, b)
        self.assertEqual((found.resamples, found.block), (10000, 1))
        self.assertAlmostEqual(found.interval[0], differences[249], places=12)
        self.assertAlmostEqual(found.interval[1], differences[9749], places=12)

    def test_runs_at_the_size_limit_are_thinned_into_blocks(self):
        generator = random.Random(5)
        a = [generator.gauss(100, 5) for _ in range(300000)]
        b = [generator.gauss(101, 5) for _ in range(300000)]
        found = stats.bootstrap_relative(a, b)
        self.assertEqual(found.block, 75)       # ceil(300000 / 4000)
        self.assertEqual(found.resamples, stats.DRAW_BUDGET // 8000)
        # Still an interval about the 1 % difference, well clear of 0.
        self.assertTrue(0.0 < found.interval[0] < 0.01 < found.interval[1] < 0.02, found)


class Verdict(unittest.TestCase):
    def test_the_boundaries(self):
        # (relative, interval, threshold %, verdict)
        cases = [
            (0.03, (0.0, 0.06), 2, "within-noise"),       # touching 0 is within the noise
            (-0.03, (-0.06, 0.0), 2, "within-noise"),
            (0.03, (-0.01, 0.07), 2, "within-noise"),
            (0.03, (1e-9, 0.06), 2, "faster"),
            (-0.03, (-0.06, -1e-9), 2, "slower"),
            (0.02, (0.01, 0.03), 2, "faster"),             # at the threshold: reported
            (-0.0199, (-0.03, -0.01), 2, "within-threshold"),
            (-0.0199, (-0.03, -0.01), 0, "slower"),
        ]
        for relative, interval, threshold, expected in cases:
            with self.subTest(relative=relative, interval=interval, threshold=threshold):
                self.assertEqual(stats.verdict(relative, interval, threshold), expected)


# ----------------------------------------------------------------------------
# Error rates over synthetic groups

RUNS = 8
PERIODS = 10
MEAN = 100.0
BETWEEN = 3.0     # the spread of run means around the group's mean, frames/sec
WITHIN = 6.0      # the spread of periods around their run's mean


def shape_offsets(shape, generator, rounds):
    """Each round's shift of both commands' run means (the machine's state in
    that round), and of each run: two levels; a drift over the rounds; a
    machine that is in one of two states, 3 spreads apart."""
    if shape == "two levels":
        return [0.0] * rounds, lambda: generator.gauss(0, BETWEEN)
    if shape == "drift":
        # 4 spreads from the first round to the last, beside the runs' own.
        return ([4 * BETWEEN * r / (rounds - 1) for r in range(rounds)],
                lambda: generator.gauss(0, BETWEEN))
    if shape == "bimodal":
        return [0.0] * rounds, lambda: generator.choice((-1.5, 1.5)) * BETWEEN \
            + generator.gauss(0, BETWEEN / 3)
    raise ValueError(shape)


def synthetic_pair(shape, true_relative, generator):
    """Two groups of RUNS interleaved runs (each round runs both commands),
    B's true mean (1 + true_relative) times A's; each run its counted rates."""
    rounds, run_offset = shape_offsets(shape, generator, RUNS)
    groups = ([], [])
    for shift in rounds:
        for index, scale in enumerate((1.0, 1.0 + true_relative)):
            run_mean = MEAN * scale + shift + run_offset()
            groups[index].append([generator.gauss(run_mean, WITHIN) for _ in range(PERIODS)])
    return groups


def true_spread(shape):
    """The spread between runs the shape gives (for a difference of N spreads)."""
    return BETWEEN if shape != "bimodal" else math.sqrt((1.5 * BETWEEN) ** 2 +
                                                        (BETWEEN / 3) ** 2)


def error_rates(shape, paired, trials, seed):
    """Over trials: the share of identical groups called different, of
    intervals holding a true difference of 1 spread, and of true differences
    of 3 spreads found; with the runs paired by round or not."""
    generator = random.Random(seed)
    difference_of = paired_difference if paired else unpaired_difference

    def judged(a, b):
        found = difference_of(a, b)
        # Threshold 0: the noise test alone, whose error rate the 95 % claims.
        return stats.verdict(found.relative, found.interval, 0.0)
    false_calls = held = found = 0
    three = 3 * true_spread(shape) / MEAN
    one = true_spread(shape) / MEAN
    for _ in range(trials):
        a, b = synthetic_pair(shape, 0.0, generator)
        false_calls += judged(a, b) in ("faster", "slower")
        a, b = synthetic_pair(shape, one, generator)
        low, high = difference_of(a, b).interval
        held += low <= one <= high
        a, b = synthetic_pair(shape, three, generator)
        found += judged(a, b) == "faster"
    return false_calls / trials, held / trials, found / trials


def unpaired_difference(a, b):
    """The comparison as orbitarium-compare makes it of two folders of runs:
    run means, then the relative difference from their spread."""
    return stats.relative_difference([stats.mean(r) for r in a], [stats.mean(r) for r in b])


def paired_difference(a, b):
    """The same of orbitarium-ab's rounds: run i of each group paired."""
    return stats.paired_relative_difference([stats.mean(r) for r in a],
                                            [stats.mean(r) for r in b])


SHAPES = ("two levels", "drift", "bimodal")
CASES = [(shape, paired) for paired in (False, True) for shape in SHAPES]


class ErrorRates(unittest.TestCase):
    TRIALS = 1500

    def test_identical_groups_intervals_and_real_differences(self):
        for index, (shape, paired) in enumerate(CASES):
            false_calls, held, found = error_rates(shape, paired, self.TRIALS, 1000 + index)
            with self.subTest(shape=shape, paired=paired):
                # Seeded, so the figures repeat; the bounds are what 95 % means,
                # less the simulation's own sampling error (0.6 % at 1500 trials).
                self.assertLessEqual(false_calls, 0.05 + 0.012, (shape, false_calls))
                self.assertGreaterEqual(found, 0.80, (shape, found))
                if shape == "drift" and not paired:
                    # Drift counted as spread between runs: wider, never narrower.
                    self.assertGreaterEqual(held, 0.95, (shape, held))
                else:
                    self.assertTrue(0.93 <= held <= 0.97, (shape, held))


def print_table():
    trials = 10000
    print("| runs | shape | identical groups called different | intervals holding the true "
          "difference | difference of 3 spreads found |")
    print("|---|---|---|---|---|")
    for index, (shape, paired) in enumerate(CASES):
        false_calls, held, found = error_rates(shape, paired, trials, 5000 + index)
        print(f"| {'paired by round' if paired else 'unpaired'} | {shape} | "
              f"{false_calls * 100:.1f} % | {held * 100:.1f} % | {found * 100:.1f} % |")
    print(f"\n{trials} trials of each; {RUNS} runs per group of {PERIODS} periods, spread "
          f"between runs {BETWEEN / MEAN * 100:g} % of the mean, within runs "
          f"{WITHIN / MEAN * 100:g} %.")


def main():
    global stats
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--source", required=True)
    parser.add_argument("--table", action="store_true")
    options, rest = parser.parse_known_args()
    sys.path.insert(0, os.path.join(os.path.abspath(options.source), "scripts"))
    import orbitarium_stats
    stats = orbitarium_stats
    if options.table:
        print_table()
        return
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
