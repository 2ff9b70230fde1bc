"""The statistics of Orbitarium's scripts, in one place: which periods of a
run count, nearest-rank percentiles, Student's t, the interval of a
group's mean from its runs, the interval of a relative difference between
two groups, the bootstrap over one run's periods, the verdict with its
noise threshold, and the number of runs a difference needs.

A group is one or more runs of the same command. The runs, not the periods
inside them, are the unit: the next run of a command differs from the last
by far more than a run's periods differ among themselves, so only the
spread between runs says whether two groups differ. docs/results.md
("Comparing groups of runs") gives the method, its assumptions and its
measured error rates.

Every function takes and returns plain numbers and lists; nothing here
reads files or prints.
"""

import math
import random
from collections import namedtuple
from statistics import NormalDist

CONFIDENCE = 0.95
# Below this relative difference a change beyond the noise is reported as
# within it ("within 2 %"): smaller ones are real but rarely worth acting on.
THRESHOLD_PERCENT = 2.0
# The chance that the runs suggested for a difference of the threshold's
# size find it.
POWER = 0.8

# The bootstrap over one run's periods: at most this many resamples, and
# at most this many draws in all. Runs of more periods than MOST_UNITS are
# resampled in blocks of neighbouring periods (each block's mean one unit),
# so that two runs at the document size limit compare in seconds.
RESAMPLES = 10000
DRAW_BUDGET = 20_000_000
MOST_UNITS = 4000
SEED = 20261222


# ----------------------------------------------------------------------------
# What counts

def counted_rates(periods, short_last_left_out):
    """The periods' frames/sec that a run's spread counts: periods is a
    sequence of (frames/sec, warm-up) pairs in the run's order; warm-up
    periods and infinite rates are left out, and the short last period
    where the program left it out (it is then the last counted one)."""
    rates = [rate for rate, warmup in periods if not warmup and math.isfinite(rate)]
    if short_last_left_out and len(rates) > 1:
        rates.pop()
    return rates


def nearest_rank(sorted_values, fraction):
    """The nearest-rank percentile of values sorted ascending: the value of
    rank ceil(n * fraction), at least 1 and at most n."""
    rank = max(1, math.ceil(len(sorted_values) * fraction))
    return sorted_values[min(rank, len(sorted_values)) - 1]


# ----------------------------------------------------------------------------
# Means and spreads

def mean(values):
    # Each value divided first: the sum of huge rates cannot overflow.
    return sum(v / len(values) for v in values)


def standard_deviation(values):
    """The sample standard deviation (n - 1); None for fewer than two values."""
    if len(values) < 2:
        return None
    m = mean(values)
    # (v - m) * (v - m): an infinite square where ** would raise.
    return math.sqrt(sum((v - m) * (v - m) for v in values) / (len(values) - 1))


# ----------------------------------------------------------------------------
# Student's t

def _continued_fraction(a, b, x):
    """The continued fraction of the regularized incomplete beta function
    (modified Lentz), which converges fast for x < (a + 1) / (a + b + 2)."""
    tiny = 1e-300
    c, d = 1.0, 1.0 - (a + b) * x / (a + 1.0)
    d = 1.0 / (d if abs(d) > tiny else tiny)
    result = d
    for m in range(1, 400):
        for numerator in (m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m)),
                          -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))):
            d = 1.0 + numerator * d
            d = 1.0 / (d if abs(d) > tiny else tiny)
            c = 1.0 + numerator / c
            c = c if abs(c) > tiny else tiny
            result *= c * d
        if abs(c * d - 1.0) < 1e-15:
            break
    return result


def incomplete_beta(a, b, x):
    """The regularized incomplete beta function I_x(a, b)."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    front = math.exp(math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                     + a * math.log(x) + b * math.log1p(-x))
    if x < (a + 1.0) / (a + b + 2.0):
        return front * _continued_fraction(a, b, x) / a
    return 1.0 - front * _continued_fraction(b, a, 1.0 - x) / b


def f_upper_tail(f, degrees_1, degrees_2):
    """P(F >= f) for Fisher's F with degrees_1 and degrees_2 (> 0)."""
    if not f > 0:
        return 1.0
    return incomplete_beta(degrees_2 / 2.0, degrees_1 / 2.0,
                           degrees_2 / (degrees_2 + degrees_1 * f))


def student_t_cdf(t, degrees):
    """P(T <= t) for Student's t with degrees (> 0, may be fractional)."""
    tail = 0.5 * incomplete_beta(degrees / 2.0, 0.5, degrees / (degrees + t * t))
    return 1.0 - tail if t > 0 else tail


def student_t_quantile(confidence, degrees):
    """The two-sided quantile: the t with P(|T| <= t) = confidence, for
    degrees of freedom above 0 (fractional ones too, as Welch's give);
    infinite for none."""
    if not degrees > 0:
        return math.inf
    if math.isinf(degrees):
        return NormalDist().inv_cdf(0.5 + confidence / 2.0)
    target = 0.5 + confidence / 2.0
    low, high = 0.0, 1.0
    while student_t_cdf(high, degrees) < target:
        low, high = high, high * 2.0
        if high > 1e300:
            return math.inf
    for _ in range(200):
        middle = 0.5 * (low + high)
        if student_t_cdf(middle, degrees) < target:
            low = middle
        else:
            high = middle
        if high - low <= 1e-13 * high:
            break
    return 0.5 * (low + high)


def t_interval(values, confidence=CONFIDENCE):
    """The confidence interval of the mean of values that vary
    independently around it: mean +- t * s / sqrt(n); None for fewer than two."""
    if len(values) < 2:
        return None
    m = mean(values)
    half = student_t_quantile(confidence, len(values) - 1) * standard_deviation(values) / \
        math.sqrt(len(values))
    return m - half, m + half


# ----------------------------------------------------------------------------
# Groups of runs

Group = namedtuple("Group", "runs mean between within")
Group.__doc__ = """A group's figures from its runs' counted rates: the
number of runs, the mean of the run means (each run weighs alike), the
spread between runs (the sample standard deviation of the run means, None
with one run) and the spread within runs (the root mean square of each
run's own standard deviation over its periods, None where no run has two)."""


def group_figures(runs_rates):
    """The Group of a list of runs, each the list of its counted rates."""
    means = [mean(rates) for rates in runs_rates]
    inside = [standard_deviation(rates) for rates in runs_rates if len(rates) >= 2]
    within = math.sqrt(mean([s * s for s in inside])) if inside else None
    return Group(len(means), mean(means), standard_deviation(means), within)


def welch_degrees(variance_a, n_a, variance_b, n_b):
    """The Welch-Satterthwaite degrees of freedom of the difference of two
    means with these sample variances and counts."""
    a, b = variance_a / n_a, variance_b / n_b
    if a + b == 0:
        return math.inf
    return (a + b) ** 2 / (a * a / (n_a - 1) + b * b / (n_b - 1))


Difference = namedtuple("Difference", "relative interval degrees")
Difference.__doc__ = """(B - A) / A of two groups' means, its confidence
interval (None where it is unbounded: A's mean is not clear of 0) and the
degrees of freedom of the t quantile used."""


def relative_difference(means_a, means_b, confidence=CONFIDENCE):
    """The relative difference of group B's mean to group A's, from each
    group's run means (two or more each): Welch's t for the difference of
    the means, turned into an interval of the ratio by Fieller's theorem,
    so that the uncertainty of A's mean, the divisor, is counted too."""
    n_a, n_b = len(means_a), len(means_b)
    if n_a < 2 or n_b < 2:
        raise ValueError("each group needs two runs")
    m_a, m_b = mean(means_a), mean(means_b)
    v_a, v_b = standard_deviation(means_a) ** 2, standard_deviation(means_b) ** 2
    degrees = welch_degrees(v_a, n_a, v_b, n_b)
    relative = relative_of(m_a, m_b)
    t = student_t_quantile(confidence, degrees)
    interval = ratio_interval(m_a, v_a / n_a, m_b, v_b / n_b, t)
    if interval is not None:
        interval = (interval[0] - 1.0, interval[1] - 1.0)
    return Difference(relative, interval, degrees)


def paired_relative_difference(means_a, means_b, confidence=CONFIDENCE):
    """The relative difference of B's mean to A's from runs paired by round
    (run i of each group ran in the same round, as orbitarium-ab runs them):
    Fieller's interval for paired estimates, the ratios r with
    (m_b - r m_a)^2 <= t^2 var(b - r a) / n, t of n - 1 degrees. What the
    rounds share (drift, a slow spell) falls out of b - r a."""
    n = len(means_a)
    if n != len(means_b) or n < 2:
        raise ValueError("paired groups need two runs each, as many in each")
    m_a, m_b = mean(means_a), mean(means_b)
    s_aa = sum((a - m_a) ** 2 for a in means_a) / (n - 1)
    s_bb = sum((b - m_b) ** 2 for b in means_b) / (n - 1)
    s_ab = sum((a - m_a) * (b - m_b) for a, b in zip(means_a, means_b)) / (n - 1)
    t = student_t_quantile(confidence, n - 1)
    g = t * t / n
    # (m_a^2 - g s_aa) r^2 - 2 (m_a m_b - g s_ab) r + (m_b^2 - g s_bb) <= 0
    quadratic = m_a * m_a - g * s_aa
    interval = None
    if quadratic > 0:
        half_linear = m_a * m_b - g * s_ab
        constant = m_b * m_b - g * s_bb
        root = math.sqrt(max(0.0, half_linear * half_linear - quadratic * constant))
        interval = ((half_linear - root) / quadratic - 1.0, (half_linear + root) / quadratic - 1.0)
    return Difference(relative_of(m_a, m_b), interval, n - 1)


def ratio_interval(m_a, variance_a, m_b, variance_b, t):
    """Fieller's interval of m_b / m_a for independent estimates with these
    variances of the estimates: the ratios r with
    (m_b - r m_a)^2 <= t^2 (variance_b + r^2 variance_a). None where it is
    unbounded (m_a not clear of 0 at this t)."""
    quadratic = m_a * m_a - t * t * variance_a
    if not quadratic > 0:
        return None
    linear = -2.0 * m_a * m_b
    constant = m_b * m_b - t * t * variance_b
    root = math.sqrt(max(0.0, linear * linear - 4.0 * quadratic * constant))
    return (-linear - root) / (2.0 * quadratic), (-linear + root) / (2.0 * quadratic)


def relative_of(mean_a, mean_b):
    """(B - A) / A; with A = 0, no difference when B is 0 too, else infinite."""
    if mean_a == 0:
        return 0.0 if mean_b == 0 else math.inf
    return (mean_b - mean_a) / mean_a


def runs_needed(group_a, group_b, threshold_percent, confidence=CONFIDENCE, power=POWER,
                most=10000):
    """Runs per group that would find a relative difference of
    threshold_percent with chance power, from the groups' spreads between
    runs (pooled, relative to A's mean): the smallest n with
    (t(2n - 2) + z(power)) * c * sqrt(2 / n) <= threshold, c the pooled
    coefficient of variation. None without spreads or without a threshold."""
    if group_a.between is None or group_b.between is None or not threshold_percent > 0 \
            or group_a.mean == 0:
        return None
    pooled = math.sqrt(((group_a.runs - 1) * group_a.between ** 2 +
                        (group_b.runs - 1) * group_b.between ** 2) /
                       (group_a.runs + group_b.runs - 2))
    variation = pooled / abs(group_a.mean)
    threshold = threshold_percent / 100.0
    z = NormalDist().inv_cdf(power)
    for n in range(2, most + 1):
        if (student_t_quantile(confidence, 2 * n - 2) + z) * variation * math.sqrt(2.0 / n) \
                <= threshold:
            return n
    return None


# ----------------------------------------------------------------------------
# One run's periods: the bootstrap

Bootstrap = namedtuple("Bootstrap", "interval resamples block")
Bootstrap.__doc__ = """The bootstrap interval of (mean B - mean A) / mean A
over two runs' periods, the resamples drawn and the periods per resampled
unit (1 unless the runs were thinned into blocks)."""


def blocks(values, size):
    """The means of consecutive blocks of size values (the last may be shorter)."""
    return [mean(values[i:i + size]) for i in range(0, len(values), size)]


def bootstrap_relative(a, b, confidence=CONFIDENCE, seed=SEED):
    """The percentile bootstrap interval of (mean B* - mean A*) / mean A*
    over resamples of each run's periods with replacement, from a generator
    of its own seed so that the interval repeats. Runs of more than
    MOST_UNITS periods are resampled in blocks of neighbouring periods; the
    number of resamples is what DRAW_BUDGET allows, at most RESAMPLES."""
    block = max(1, math.ceil(max(len(a), len(b)) / MOST_UNITS))
    units_a, units_b = (blocks(a, block), blocks(b, block)) if block > 1 else (a, b)
    resamples = max(1, min(RESAMPLES, DRAW_BUDGET // (len(units_a) + len(units_b))))
    generator = random.Random(seed)
    differences = sorted(
        relative_of(mean(generator.choices(units_a, k=len(units_a))),
                    mean(generator.choices(units_b, k=len(units_b))))
        for _ in range(resamples))
    tail = (1.0 - confidence) / 2.0
    low = differences[min(resamples - 1, int(tail * resamples))]
    high = differences[max(0, math.ceil((1.0 - tail) * resamples) - 1)]
    return Bootstrap((low, high), resamples, block)


# ----------------------------------------------------------------------------
# The verdict

def verdict(relative, interval, threshold_percent=THRESHOLD_PERCENT):
    """What a difference with this confidence interval says: "within-noise"
    when the interval holds 0 (touching it counts), "within-threshold"
    when it is beyond the noise but smaller than threshold_percent, else
    "faster" or "slower" (B against A, for rates where higher is better)."""
    low, high = interval
    if low <= 0.0 <= high:
        return "within-noise"
    if abs(relative) * 100.0 < threshold_percent:
        return "within-threshold"
    return "faster" if relative > 0 else "slower"
