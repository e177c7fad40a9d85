"""Reads the summary of a study as a strict reader does and holds it to the
study's own lines.

    check_summary.py SUMMARY [LINES]

The summary must be UTF-8 and RFC 8259 JSON (NaN and Infinity refused, and
no key twice in one object), an instance of the summary's schema,
schema/regression-summary.schema.json at the top of the repository (or,
for a summary of several ranges of seeds, schema "summary-ranges-1",
regression-summary-ranges.schema.json beside it), with
the members of every object in the order of the schema's `properties`, as
check_json.py holds a run's document to its own.

With LINES, the JSON Lines that `--runs` printed for the same study, every
member is worked out again from the lines, in any order: runs, seeds (the
ranges of the lines' seeds, each seed once), count, descent and
status as the lines give them; for each figure (the passes and the gap's
relative_excess among them), the values that are not
null, of which count, min, max and median (the middle value, or the double
nearest the exact mean of the middle two) must be exact, the mean within
one unit in the last place of the exact mean and the sd within two of the
exact sample standard deviation, all worked out in rational arithmetic; the
quantiles exactly numpy's default (numpy.quantile of the same doubles,
Debian's python3-numpy), and the mean's interval at 95 % about the exact
mean and standard deviation with check_json's quantile of scipy's t
distribution (python3-scipy), each bound within 1e-12 of |mean| + the half
width; each fit's stops, the runs whose
stop is each word; and group_below_pair, the runs whose group's squared
error is below the pair's.

Prints "agree", or says on standard error what differs and exits with 1.
"""
import json
import math
import os
import sys
from decimal import Decimal
from fractions import Fraction

import jsonschema
import numpy

from check_json import (check_against_schema, check_order, expect, refuse,
                        run, t_quantile, without_repeated_keys)

SCHEMA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          os.pardir, os.pardir, "schema")
# The layout each value of "schema" names: one range of seeds, or several.
SCHEMAS = {"summary-3": "regression-summary.schema.json",
           "summary-ranges-1": "regression-summary-ranges.schema.json"}


def ranges_of(seeds):
    """The ranges of the seeds, worked out on their own: runs of seeds by
    one in increasing order, the range from 0 up joined to the one that
    ends at 4294967295 (the seeds wrap) where they are not one range
    already, that joined range last."""
    seeds = sorted(seeds)
    ranges = []
    for s in seeds:
        if ranges and s == ranges[-1][1] + 1:
            ranges[-1][1] = s
        else:
            ranges.append([s, s])
    if len(ranges) > 1 and ranges[0][0] == 0 and ranges[-1][1] == 2**32 - 1:
        low = ranges.pop(0)
        ranges[-1][1] = low[1]
    return [{"first": a, "last": b} for a, b in ranges]


def read_json(text):
    return json.loads(text, parse_constant=refuse,
                      object_pairs_hook=without_repeated_keys)


def within(value, exact, ulps):
    return abs(Fraction(value) - exact) <= ulps * math.ulp(float(exact))


QUANTILES = ("0.025", "0.25", "0.75", "0.975")


def check_quantiles(summary, values, what):
    """The quantiles against numpy's, of the same doubles."""
    floats = [v for v in values if v is not None]
    want = [None] * len(QUANTILES)
    if floats:
        want = [float(q) for q in numpy.quantile(
            numpy.array(floats, dtype=numpy.float64),
            [float(p) for p in QUANTILES])]
    given = [summary["quantiles"][p] for p in QUANTILES]
    expect(given == want, "%s: quantiles %r, not numpy's %r"
           % (what, given, want))


def check_interval(summary, mean, variance, n, what):
    """The mean's interval against scipy's, about the exact mean and
    standard deviation."""
    sd = float((Decimal(variance.numerator) /
                Decimal(variance.denominator)).sqrt())
    margin = t_quantile(n - 1) * sd / math.sqrt(n)
    want = (float(mean) - margin, float(mean) + margin)
    given = summary["mean_confidence"]
    scale = abs(float(mean)) + (want[1] - want[0]) / 2
    expect(all(abs(g - w) <= 1e-12 * scale for g, w in zip(given, want)),
           "%s: mean_confidence %r, not scipy's %r" % (what, given,
                                                      list(want)))


def check_figure(summary, values, what):
    """One figure's summary against its values over the runs (None where a
    run's document holds null)."""
    finite = sorted(Fraction(v) for v in values if v is not None)
    n = len(finite)
    expect(summary["count"] == n, "%s: count %r, not %d"
           % (what, summary["count"], n))
    check_quantiles(summary, values, what)
    if n == 0:
        for key in ("mean", "sd", "min", "median", "max", "mean_confidence"):
            expect(summary[key] is None, "%s: %s without a value" % (what, key))
        return
    expect(summary["min"] == float(finite[0]), "%s: min" % what)
    expect(summary["max"] == float(finite[-1]), "%s: max" % what)
    middle = finite[n // 2] if n % 2 else (finite[n // 2 - 1] +
                                           finite[n // 2]) / 2
    expect(summary["median"] == float(middle), "%s: median %r, not %r"
           % (what, summary["median"], float(middle)))
    mean = sum(finite) / n
    expect(within(summary["mean"], mean, 1), "%s: mean %r, not %r"
           % (what, summary["mean"], float(mean)))
    if n < 2:
        expect(summary["sd"] is None, "%s: sd of one value" % what)
        expect(summary["mean_confidence"] is None,
               "%s: mean_confidence of one value" % what)
        return
    variance = sum((v - mean) ** 2 for v in finite) / (n - 1)
    sd = Fraction(summary["sd"])
    margin = 2 * Fraction(math.ulp(summary["sd"]))
    if not max(sd - margin, 0) ** 2 <= variance <= (sd + margin) ** 2:
        # The root in decimal, whose exponents go far past the doubles': the
        # variance of values near the largest double is beyond them.
        root = (Decimal(variance.numerator) /
                Decimal(variance.denominator)).sqrt()
        expect(False, "%s: sd %r, not %r" % (what, summary["sd"], root))
    check_interval(summary, mean, variance, n, what)


def check_against_lines(summary, runs):
    expect(summary["runs"] == len(runs), "runs %r for %d lines"
           % (summary["runs"], len(runs)))
    seeds = [run["seed"] for run in runs]
    expect(len(set(seeds)) == len(seeds), "a seed twice among the lines")
    ranges = ranges_of(seeds)
    if summary["schema"] == "summary-3":
        expect([summary["seeds"]] == ranges, "seeds %r, not the runs' %r"
               % (summary["seeds"], ranges))
    else:
        expect(summary["seeds"] == ranges, "seeds %r, not the runs' %r"
               % (summary["seeds"], ranges))
    for key in ("count", "descent"):
        expect(all(run[key] == summary[key] for run in runs),
               "%s %r, not the runs'" % (key, summary[key]))
    expect(summary["status"] == max(run["status"] for run in runs),
           "status %r" % summary["status"])
    for key, fit in summary["fits"].items():
        for name in ("slope", "intercept", "squared_error"):
            check_figure(fit[name], [run["fits"][key][name] for run in runs],
                         "%s %s" % (key, name))
        for name in ("slope", "intercept"):
            check_figure(fit["least_squares"][name],
                         [run["fits"][key]["least_squares"][name]
                          for run in runs],
                         "%s least_squares %s" % (key, name))
        check_figure(fit["passes"], [run["fits"][key]["passes"]
                                     for run in runs], "%s passes" % key)
        stops = {word: sum(run["fits"][key]["stop"] == word for run in runs)
                 for word in fit["stops"]}
        expect(fit["stops"] == stops, "%s stops %r, not the runs' %r"
               % (key, fit["stops"], stops))
        check_figure(fit["relative_excess"],
                     [(run["fits"][key]["gap"] or {}).get("relative_excess")
                      for run in runs], "%s relative_excess" % key)
    for i, c in enumerate(summary["comparisons"]):
        what = "comparison %s against %s" % (c["group"], c["pair"])
        expect(all((run["comparisons"][i]["group"],
                    run["comparisons"][i]["pair"]) == (c["group"], c["pair"])
                   for run in runs), what + ": not the runs' order")
        for name in ("slope", "intercept", "squared_error"):
            check_figure(c[name], [run["comparisons"][i][name]
                                   for run in runs], what + " " + name)
        below = 0
        for run in runs:
            group = run["fits"][c["group"]]["squared_error"]
            pair = run["fits"][c["pair"]]["squared_error"]
            below += group is not None and pair is not None and group < pair
        expect(c["group_below_pair"] == below, what + ": group_below_pair "
               "%r, not %d" % (c["group_below_pair"], below))


def main():
    with open(sys.argv[1], "rb") as f:
        summary = read_json(f.read().decode("utf-8"))
    name = SCHEMAS.get(summary.get("schema") if isinstance(summary, dict)
                       else None, SCHEMAS["summary-3"])
    with open(os.path.join(SCHEMA_DIR, name), "rb") as f:
        schema = json.loads(f.read().decode("utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    check_against_schema(summary, schema)
    check_order(summary, schema)
    if len(sys.argv) > 2:
        with open(sys.argv[2], "rb") as f:
            runs = [read_json(line) for line in
                    f.read().decode("utf-8").splitlines()]
        check_against_lines(summary, runs)
    print("agree")


if __name__ == "__main__":
    run(main, "check_summary")
