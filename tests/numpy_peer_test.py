"""The numpy peer that the benchmark sets beside the program
(bench/numpy_peer.py), held to the job it stands for: its cloud has the
program's shape, its split is a permutation into thirds, and its seven
lines are those of the points each fit names, against the closed forms in
exact rational arithmetic and against numpy.polyfit.

    numpy_peer_test.py [unittest's arguments]
"""
import io
import math
import os
import sys
import unittest
from contextlib import redirect_stderr, redirect_stdout
from fractions import Fraction

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                os.pardir, "bench"))
import numpy_peer  # noqa: E402

# Figures in double against exact ones: a few hundred units in the last
# place, far below any mistake in a formula. The intercept, mean(y) - slope
# mean(x), is held to that share of the terms it is the difference of.
TOLERANCE = 1e-13


def exact_line(x, y):
    """The six figures of the least-squares line of (x, y) from the closed
    forms in rationals, each rounded once (the standard errors through one
    square root): (slope, intercept, squared error, slope's standard error,
    intercept's, R^2), and the size of the terms the intercept is the
    difference of, |mean(y)| + |slope mean(x)|."""
    xs = [Fraction(v) for v in x]
    ys = [Fraction(v) for v in y]
    n = len(xs)
    mx = sum(xs) / n
    my = sum(ys) / n
    sxx = sum((v - mx) ** 2 for v in xs)
    sxy = sum((u - mx) * (v - my) for u, v in zip(xs, ys))
    syy = sum((v - my) ** 2 for v in ys)
    slope = sxy / sxx
    intercept = my - slope * mx
    sse = syy - sxy * sxy / sxx
    s2 = sse / (n - 2)
    intercept_s2 = s2 * (Fraction(1, n) + mx * mx / sxx)
    return (float(slope), float(intercept), float(sse), math.sqrt(s2 / sxx),
            math.sqrt(intercept_s2), float(1 - sse / syy)), float(
                abs(my) + abs(slope * mx))


class NumpyPeer(unittest.TestCase):
    def assert_figures(self, exact, actual, what):
        expected, terms = exact
        for name, e, a in zip(numpy_peer.FIGURES, expected, actual):
            spread = TOLERANCE * terms if name == "intercept" else 0.0
            self.assertTrue(
                math.isclose(e, a, rel_tol=TOLERANCE, abs_tol=spread),
                f"{what}, {name}: expected {e!r}, got {a!r}")

    def test_its_cloud_has_the_programs_shape(self):
        # The count lowered to a multiple of 3, x_i = floor(i / 3), and
        # y_i - x_i a tenth from 0 to 1, every one of them drawn.
        for n, kept in ((3, 3), (31, 30), (32, 30), (3001, 3000)):
            x, y = numpy_peer.cloud(n, np.random.default_rng(5))
            self.assertEqual(kept, x.size, n)
            self.assertEqual(kept, y.size, n)
            self.assertTrue(np.array_equal(np.arange(kept) // 3, x), n)
            tenths = np.rint((y - x) * 10)
            self.assertTrue(np.array_equal(x + tenths / 10.0, y), n)
            self.assertTrue(np.all((tenths >= 0) & (tenths <= 10)), n)
        self.assertEqual(set(range(11)), set(tenths.astype(int)))

    def test_its_split_is_a_permutation_into_thirds(self):
        for n in (3, 30, 3000):
            orders = set()
            for seed in (1, 2, 3):
                labels = numpy_peer.split(n, np.random.default_rng(seed))
                self.assertEqual(n, labels.size)
                self.assertEqual([n // 3] * 3,
                                 np.bincount(labels, minlength=3).tolist())
                orders.add(labels.tobytes())
            if n > 3:
                # Shuffled: neither in label order nor the same each seed.
                self.assertNotIn(np.repeat(np.arange(3, dtype=np.uint8),
                                           n // 3).tobytes(), orders)
                self.assertEqual(3, len(orders), n)

    def test_its_fit_is_the_closed_forms_and_polyfit(self):
        # {points, whether polyfit is compared}: the peer's cloud, a
        # hand-made one, three points far from the origin, where polyfit's
        # Vandermonde matrix is too ill-conditioned to compare with (its
        # slope's standard error is off by 2e-4 there) but the peer's
        # offsets from the means are not, and a cloud whose squared error
        # is a millionth of its spread in y, which the sums would lose.
        x30, y30 = numpy_peer.cloud(30, np.random.default_rng(11))
        x3000, y3000 = numpy_peer.cloud(3000, np.random.default_rng(12))
        cases = (
            (x30, y30, True),
            (x3000, y3000, False),
            (np.array([0.0, 1.0, 2.0, 4.0]), np.array([1.0, 0.5, 3.0, 2.25]),
             True),
            (np.array([1e6, 1e6 + 1, 1e6 + 2]),
             np.array([2e6, 2e6 + 0.1, 2e6 + 2.3]), False),
        )
        for x, y, with_polyfit in cases:
            got = numpy_peer.fit(x, y)
            self.assert_figures(exact_line(x, y), got, f"{x.size} points")
            if not with_polyfit:
                continue
            (c, residuals, _, _, _) = np.polyfit(x, y, 1, full=True)
            cov = np.polyfit(x, y, 1, cov=True)[1]
            by_polyfit = (c[0], c[1], residuals[0], math.sqrt(cov[0, 0]),
                          math.sqrt(cov[1, 1]),
                          1 - residuals[0] / np.sum((y - y.mean()) ** 2))
            for name, e, a in zip(numpy_peer.FIGURES, by_polyfit, got):
                self.assertTrue(math.isclose(e, a, rel_tol=1e-10),
                                f"polyfit's {name}: {e!r}, the peer's {a!r}")

    def test_what_the_points_do_not_determine_is_nan(self):
        # {points: which of the six figures are determined}
        cases = (
            (([], []), [False] * 6),
            (([2.0, 2.0, 2.0], [1.0, 2.0, 3.0]), [False] * 6),
            (([0.0, 1.0], [0.0, 3.0]), [True, True, True, False, False, True]),
            (([0.0, 1.0, 2.0], [5.0, 5.0, 5.0]), [True] * 5 + [False]),
        )
        for (x, y), determined in cases:
            got = numpy_peer.fit(np.array(x), np.array(y))
            self.assertEqual(determined, [not math.isnan(v) for v in got],
                             (x, y))

    def test_its_seven_lines_are_those_of_the_groups_points(self):
        # The points of each fit picked from the run's own draws by their
        # labels, in cloud order, apart from the peer's sort.
        n, seed = 30, 9
        rng = np.random.default_rng(seed)
        x, y = numpy_peer.cloud(n, rng)
        labels = numpy_peer.split(n, rng)
        lines = numpy_peer.run(n, seed)
        self.assertEqual([name for name, _ in numpy_peer.FITS], list(lines))
        for name, groups in numpy_peer.FITS:
            keep = (np.ones(n, dtype=bool) if groups is None
                    else np.isin(labels, groups))
            self.assert_figures(exact_line(x[keep], y[keep]), lines[name],
                                name)

    def test_its_runs_go_on_from_the_seed_and_words_are_checked(self):
        def main(words):
            out, err = io.StringIO(), io.StringIO()
            with redirect_stdout(out), redirect_stderr(err):
                try:
                    status = numpy_peer.main(words)
                except SystemExit as end:
                    status = end.code
            return status, out.getvalue(), err.getvalue()

        # The last of two runs from seed 5 is the run of seed 6.
        status, two, _ = main(["--runs=2", "--seed=5", "300"])
        self.assertEqual(0, status)
        lines = numpy_peer.run(300, 6)
        for name, figures in lines.items():
            self.assertIn(name + " " + " ".join(repr(v) for v in figures),
                          two.splitlines())
        # Every figure of both runs in the closing sum.
        total = 0.0
        for s in (5, 6):
            total += sum(v for figures in numpy_peer.run(300, s).values()
                         for v in figures)
        self.assertEqual(f"sum over 2 runs: {total!r}", two.splitlines()[-1])
        for words in (["--runs=0", "30"], ["2"], ["--seed=-1", "30"], ["x"],
                      []):
            status, out, err = main(words)
            self.assertEqual((2, ""), (status, out), words)
            self.assertIn("numpy_peer.py: error:", err, words)


if __name__ == "__main__":
    unittest.main()
