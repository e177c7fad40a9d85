#!/usr/bin/python3
"""The run's job as a user would write it in numpy, to measure the program
against: a generated cloud, a uniform split into three groups, and the
seven least-squares lines.

    numpy_peer.py [--runs=R] [--seed=S] N

For each of R runs (1 by default), run r seeded S + r (S the clock's second
by default), one generator (numpy.random.default_rng) draws:
- the cloud of N points, N lowered to a multiple of 3: x_i = floor(i / 3)
  and y_i = x_i + k_i / 10, k_i uniform on 0..10;
- the split: a shuffled array of group labels, a permutation of N/3 zeros,
  N/3 ones and N/3 twos; point i belongs to group labels[i];
then the seven least-squares lines y = a x + b: the whole cloud, the pairs
of groups 0-1, 0-2 and 1-2, and the groups G0, G1 and G2, each with its
slope a, intercept b, squared error (the sum of the squared residuals), the
standard errors of a and b and R^2.

It prints the last run's seven lines, one a fit, and the sum of every
figure of every run, so that no run's work is left unread. It never times
itself: whoever measures it times the whole process, start-up and import
included, as a user waits for it. numpy's own threads are whatever its
BLAS is given (OPENBLAS_NUM_THREADS, OMP_NUM_THREADS, MKL_NUM_THREADS);
nothing here starts a thread.
"""
import argparse
import math
import sys
import time

import numpy as np

GROUPS = 3

# The seven fits: each one's name and the groups it is fitted on (None: the
# whole cloud, in cloud order).
FITS = (
    ("whole", None),
    ("0-1", (0, 1)),
    ("0-2", (0, 2)),
    ("1-2", (1, 2)),
    ("G0", (0,)),
    ("G1", (1,)),
    ("G2", (2,)),
)

FIGURES = ("slope", "intercept", "squared_error", "slope_se",
           "intercept_se", "r2")


def cloud(n, rng):
    """The abscissas and ordinates of n points, n lowered to a multiple of
    GROUPS: x_i = floor(i / 3), y_i = x_i + k_i / 10 with k_i drawn
    uniformly from 0..10."""
    n -= n % GROUPS
    x = np.repeat(np.arange(n // 3, dtype=np.float64), 3)
    y = rng.integers(0, 11, size=n, dtype=np.uint8) / 10.0
    y += x
    return x, y


def split(n, rng):
    """The group of each of n points (n a multiple of GROUPS): a uniformly
    shuffled array holding n / GROUPS of each label."""
    labels = np.repeat(np.arange(GROUPS, dtype=np.uint8), n // GROUPS)
    return rng.permutation(labels)


def fit(x, y, scratch=None):
    """The least-squares line of the points (x, y), from their offsets from
    the means, the squared error from the residuals themselves (not from
    the sums, which cancel), sigma^2 = squared error / (n - 2):
    (slope, intercept, squared error, sqrt(sigma^2 / Sxx),
    sqrt(sigma^2 (1/n + mean(x)^2 / Sxx)), 1 - squared error / Syy).
    NaN for what the points do not determine: every figure with fewer than
    two distinct abscissas, the standard errors under three points, R^2
    where every ordinate is the same. The offsets are worked in `scratch`,
    two arrays of at least x.size values, where given (so that a run's
    fits share their memory), or in arrays of their own."""
    nan = float("nan")
    n = x.size
    if n == 0:
        return (nan,) * 6
    mx = float(x.mean())
    my = float(y.mean())
    # Two arrays of offsets, worked in place: the residual of point i is
    # dy_i - slope dx_i.
    if scratch is None:
        dx = x - mx
        dy = y - my
    else:
        dx = np.subtract(x, mx, out=scratch[0][:n])
        dy = np.subtract(y, my, out=scratch[1][:n])
    sxx = float(dx @ dx)
    if sxx == 0.0:
        return (nan,) * 6
    syy = float(dy @ dy)
    slope = float(dx @ dy) / sxx
    intercept = my - slope * mx
    dx *= slope
    dy -= dx
    sse = float(dy @ dy)
    if n > 2:
        s2 = sse / (n - 2)
        slope_se = math.sqrt(s2 / sxx)
        intercept_se = math.sqrt(s2 * (1.0 / n + mx**2 / sxx))
    else:
        slope_se = intercept_se = nan
    r2 = 1.0 - sse / syy if syy > 0.0 else nan
    return slope, intercept, sse, slope_se, intercept_se, r2


def run(n, seed):
    """One run of n points from `seed`: {fit name: its six figures}."""
    rng = np.random.default_rng(seed)
    x, y = cloud(n, rng)
    labels = split(x.size, rng)
    # The points sorted by group, stably (a radix sort of the small
    # labels), so that each group is a slice in cloud order, and so are the
    # pairs 0-1 and 1-2; the pair 0-2 is its two groups side by side.
    order = np.argsort(labels, kind="stable")
    xs = x[order]
    ys = y[order]
    third = x.size // GROUPS

    def part(g):
        return slice(g * third, (g + 1) * third)

    scratch = (np.empty_like(x), np.empty_like(y))
    lines = {}
    for name, groups in FITS:
        if groups is None:
            lines[name] = fit(x, y, scratch)
        elif len(groups) == 1 or groups[1] == groups[0] + 1:
            s = slice(groups[0] * third, (groups[-1] + 1) * third)
            lines[name] = fit(xs[s], ys[s], scratch)
        else:
            lines[name] = fit(
                np.concatenate([xs[part(g)] for g in groups]),
                np.concatenate([ys[part(g)] for g in groups]), scratch)
    return lines


def arguments(argv):
    parser = argparse.ArgumentParser(
        prog="numpy_peer.py",
        description="The run's job in numpy: a cloud, a split into thirds "
        "and seven least-squares lines.")
    parser.add_argument("--runs", type=int, default=1, metavar="R",
                        help="runs in this process (default 1)")
    parser.add_argument("--seed", type=int, default=None, metavar="S",
                        help="the first run's seed (default: the clock)")
    parser.add_argument("points", type=int, metavar="N",
                        help="points of each cloud, lowered to a multiple "
                        "of 3")
    args = parser.parse_args(argv)
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.points < GROUPS:
        parser.error(f"N must be at least {GROUPS}")
    if args.seed is None:
        args.seed = int(time.time())
    if args.seed < 0:
        parser.error("--seed must not be negative")
    return args


def main(argv):
    args = arguments(argv)
    total = 0.0
    lines = {}
    for r in range(args.runs):
        lines = run(args.points, args.seed + r)
        total += sum(v for figures in lines.values() for v in figures
                     if not math.isnan(v))
    print("fit " + " ".join(FIGURES))
    for name, figures in lines.items():
        print(name + " " + " ".join(repr(v) for v in figures))
    print(f"sum over {args.runs} runs: {total!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
