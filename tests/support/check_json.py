"""Reads the JSON document of a run as a strict reader does and says what it
holds, for the tests to compare with the report and the files.

    check_json.py DOCUMENT [DIRECTORY]

The document must be UTF-8 and RFC 8259 JSON (NaN and Infinity refused, and
no key twice in one object), and an instance of the version-4 schema,
schema/regression.schema.json at the top of the repository, which the script
finds from its own place (two directories up from tests/support). The schema
is read with Debian's python3-jsonschema as draft 2020-12, with no format
checking. Beyond what the schema can say, the script checks:

- the members of every object stand in the order the schema's `properties`
  lists them (those it does not require may be absent);
- the group sizes: each group a third of the points, each pair two thirds;
- each fit names its momentum exactly where the descent names the accurate
  descent's settings, and one given to every fit is each fit's, the fixed
  step's 0;
- each fit of a descent given one learning rate used that rate; no fit ran
  more passes than max_passes, and one stopped by it ran exactly that many;
- each fit's gap says the slope and the intercept minus the least-squares
  ones, within an ulp of the least-squares figure (which is itself rounded);
- beside each least-squares line, the t statistic of the slope and of the
  intercept is the figure over its standard error, and the p-value and the
  95 % interval are scipy's (Debian's python3-scipy) from the same t, the
  same standard error and n - 2 degrees of freedom, within 1e-12 of the
  p-value (two p-values below 1e-300 may differ: 0 stands for one there)
  and 1e-12 of |figure| + the interval's half width for each bound. The
  interval's quantile is the root of scipy's tail t.sf(q) = 0.025: its
  t.ppf moved by one Newton step on t.sf, since t.ppf itself is off by up
  to 4e-11 for some degrees of freedom (2 and 9 among them), where t.sf is
  within an ulp or two;
- each comparison is the group's slope and intercept minus the pair's, and
  the absolute difference of their squared errors in single precision;
- written holds the ten names, or the ten and groupes.vec, and lost none,
  or written none and lost some (a set is written whole or not at all), and
  a run that lost a file has status 1.

Otherwise it says why on standard error and exits with 1.

It prints the 19 lines of the report as the document's figures give them,
each rounded as the report rounds it ("null" where a figure is null). With a
DIRECTORY holding the run's files, it adds one line saying whether the whole
cloud's least_squares is that of the cloud's points in the files, worked out
in rational arithmetic: within one unit in the last place for the slope and
the intercept, and 1e-12 relative for the other four members. Where the
document says groupes.vec was written, one line more says the same of each
group's least_squares and the points that groupes.vec puts in that group.
"""
import json
import math
import os
import struct
import sys
from fractions import Fraction

import jsonschema

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           os.pardir, os.pardir, "schema",
                           "regression.schema.json")

TEN_FILES = ["points_X.vec", "points_Y.vec",
             "droite_nuage_complet_A.vec", "droite_nuage_complet_B.vec",
             "droite_nuage_0_1_A.vec", "droite_nuage_0_1_B.vec",
             "droite_nuage_0_2_A.vec", "droite_nuage_0_2_B.vec",
             "droite_nuage_1_2_A.vec", "droite_nuage_1_2_B.vec"]
GROUPS_FILE = "groupes.vec"


def refuse(constant):
    raise ValueError("not JSON: " + constant)


def without_repeated_keys(pairs):
    keys = [key for key, _ in pairs]
    for key in keys:
        if keys.count(key) > 1:
            raise ValueError("not JSON for a strict reader: the key %r twice"
                             % key)
    return dict(pairs)


def single(x):
    """The float nearest to x, as the report holds the group errors (an
    infinity where x is beyond the floats, as C's conversion gives)."""
    try:
        return struct.unpack("f", struct.pack("f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def figure(x, rounding=lambda v: v):
    return "null" if x is None else "%f" % rounding(x)


def expect(condition, what):
    if not condition:
        raise ValueError(what)


def resolve(schema, reference):
    """The part of the schema that a local reference ("#/$defs/fit") names."""
    target = schema
    for step in reference.lstrip("#/").split("/"):
        target = target[step]
    return target


def described(schema, path):
    """The description nearest the end of a path into the schema (a path
    that goes through a reference may name the reference or skip it)."""
    description, subschema = None, schema
    for step in path:
        if step == "$ref" or (isinstance(subschema, dict) and
                              step not in subschema and "$ref" in subschema):
            subschema = resolve(schema, subschema["$ref"])
        if step != "$ref":
            subschema = subschema[step]
        if isinstance(subschema, dict):
            description = subschema.get("description", description)
    return description


def check_against_schema(doc, schema):
    """Refuses a document that is not an instance of the schema, naming the
    member that breaks it and the rule it breaks: the validator's own words,
    or for a rule that ties members together (which would quote the whole
    object) its description in the schema. A wrong or missing version of
    the layout comes first, since a document of another layout breaks
    everything else too; then the deepest member."""
    validator = jsonschema.Draft202012Validator(schema, format_checker=None)
    errors = list(validator.iter_errors(doc))

    def rank(error):
        path = list(error.absolute_path)
        about_layout = path[:1] == ["schema"] or (
            not path and error.validator == "required" and
            error.message.startswith("'schema'"))
        return (about_layout, len(path))

    if errors:
        error = max(errors, key=rank)
        message = error.message
        if error.validator in ("not", "anyOf", "oneOf"):
            message = described(schema, error.absolute_schema_path) or message
        where = "/".join(str(step) for step in error.absolute_path)
        raise ValueError("does not match the schema at /%s: %s"
                         % (where, message))


def check_order(doc, schema):
    """Each object's members in the order of its schema's properties."""
    def walk(value, subschema, where):
        while "$ref" in subschema:
            subschema = resolve(schema, subschema["$ref"])
        if isinstance(value, dict) and "properties" not in subschema:
            # A member that may be null or an object: the object's layout.
            subschema = next((s for s in subschema.get("oneOf", [])
                              if "properties" in s), subschema)
        if isinstance(value, dict) and "properties" in subschema:
            order = [key for key in subschema["properties"] if key in value]
            expect(list(value) == order, "order: %s holds %s, not %s"
                   % (where or "the document", list(value), order))
            for key, member in value.items():
                walk(member, subschema["properties"][key], where + "/" + key)
        elif isinstance(value, list):
            items = subschema.get("prefixItems", [])
            for i, member in enumerate(value):
                walk(member, items[i] if i < len(items)
                     else subschema.get("items", {}), "%s/%d" % (where, i))

    walk(doc, schema, "")


def difference(a, b):
    """a - b as the document holds it: null where either is, or where the
    difference is not finite."""
    if a is None or b is None:
        return None
    d = a - b
    return d if math.isfinite(d) else None


P_FLOOR = 1e-300
TOLERANCE = 1e-12


def t_quantile(df, tail=0.025):
    """The q that leaves `tail` above it under Student's t distribution with
    df degrees of freedom, as the root of scipy's own tail."""
    from scipy import stats  # only where there is something to hold
    q = stats.t.isf(tail, df)
    return q + (stats.t.sf(q, df) - tail) / stats.t.pdf(q, df)


def check_inference(key, fit):
    """The t statistics, p-values and intervals of a fit's least-squares
    line against scipy's t distribution."""
    exact = fit["least_squares"]
    for name in ("slope", "intercept"):
        stderr, t = exact[name + "_stderr"], exact[name + "_t"]
        p, interval = exact[name + "_p"], exact[name + "_confidence"]
        what = "%s: least_squares %s" % (key, name)
        if stderr is None or stderr == 0:
            # The schema holds these null.
            continue
        from scipy import stats  # only where there is something to hold
        df = fit["points"] - 2
        expect(t == exact[name] / stderr, "%s_t %r, not %r / %r"
               % (what, t, exact[name], stderr))
        want = 2 * stats.t.sf(abs(t), df)
        expect(abs(p - want) <= TOLERANCE * want or
               max(p, want) < P_FLOOR, "%s_p %r, not scipy's %r"
               % (what, p, want))
        margin = t_quantile(df) * stderr
        for bound, sign in zip(interval, (-1, 1)):
            want = exact[name] + sign * margin
            expect(abs(bound - want) <= TOLERANCE * (abs(exact[name]) +
                                                     margin),
                   "%s_confidence %r, not scipy's %r" % (what, interval,
                                                         want))


def check_figures(doc):
    fits, used = doc["fits"], doc["count"]["used"]
    sizes = {"whole": used, "0-1": 2 * used // 3, "0-2": 2 * used // 3,
             "1-2": 2 * used // 3, "G0": used // 3, "G1": used // 3,
             "G2": used // 3}
    descent = doc["descent"]
    for key, fit in fits.items():
        expect(fit["points"] == sizes[key],
               "%s: %d points of %d" % (key, fit["points"], used))
        if descent["learning_rate"] != "auto":
            expect(fit["learning_rate"] == descent["learning_rate"],
                   "%s: learning rate %r, not the descent's %r"
                   % (key, fit["learning_rate"], descent["learning_rate"]))
        expect(("momentum" in fit) == ("method" in descent),
               "%s: %s momentum where the descent %s the accurate settings"
               % (key, "a" if "momentum" in fit else "no",
                  "names" if "method" in descent else "does not name"))
        if "momentum" in fit and descent["momentum"] != "auto":
            expected = 0 if descent["method"] == "fixed" else \
                descent["momentum"]
            expect(fit["momentum"] == expected, "%s: momentum %r, not %r"
                   % (key, fit["momentum"], expected))
        check_inference(key, fit)
        gap, exact = fit["gap"], fit["least_squares"]
        for name in ("slope", "intercept") if gap is not None else ():
            mine, best = fit[name], exact[name]
            if mine is None or best is None or fit["stop"] == "not_finite":
                # Only a diverged descent leaves a figure null; its gap
                # says nothing more.
                expect(fit["stop"] == "not_finite" or mine is not None,
                       "%s: a %s of null stopped on %s" % (key, name,
                                                           fit["stop"]))
                continue
            expected = Fraction(mine) - Fraction(best)
            expect(abs(Fraction(gap[name + "_error"]) - expected)
                   <= Fraction(math.ulp(best)),
                   "%s: gap %s_error %r, not %s - %s" % (
                       key, name, gap[name + "_error"], mine, best))
        limit = descent["max_passes"]
        if fit["stop"] == "max_passes":
            expect(fit["passes"] == limit, "%s: stopped by max_passes %r "
                   "after %d passes" % (key, limit, fit["passes"]))
        else:
            expect(fit["passes"] <= limit, "%s: %d passes beyond max_passes"
                   % (key, fit["passes"]))
    for c in doc["comparisons"]:
        group, pair = fits[c["group"]], fits[c["pair"]]
        what = "comparison %s against %s: " % (c["group"], c["pair"])
        for name in ("slope", "intercept"):
            expected = difference(group[name], pair[name])
            expect(c[name] == expected, what + "%s %r, not %r"
                   % (name, c[name], expected))
        errors = [fit["squared_error"] for fit in (group, pair)]
        expected = None
        if None not in errors:
            d = abs(single(single(errors[0]) - single(errors[1])))
            expected = d if math.isfinite(d) else None
        expect(c["squared_error"] == expected, what + "squared_error %r, "
               "not %r" % (c["squared_error"], expected))
    files = doc["files"]
    if files is not None:
        written, lost = files["written"], files["lost"]
        ten = [name for name in written if name != GROUPS_FILE]
        expect(not written or sorted(ten) == sorted(TEN_FILES),
               "files: written %d of the ten names" % len(ten))
        expect(bool(written) != bool(lost),
               "files: written %s and lost %s" % (written, lost))
        expect(not files["lost"] or doc["status"] == 1,
               "files: lost %s with status %d" % (files["lost"],
                                                  doc["status"]))


def report(doc):
    fits, comparisons = doc["fits"], doc["comparisons"]

    def line(label, key, rounding):
        fit = fits[key]
        return "%s%s; %s       Erreur quadratique: %s" % (
            label, figure(fit["slope"]), figure(fit["intercept"]),
            figure(fit["squared_error"], rounding))

    lines = ["----- Calcul des gradients -----",
             line("Gradient nuage complet: ", "whole", lambda v: v)]
    for key in ("0-1", "0-2", "1-2"):
        lines.append(line("Gradient groupe %s:    " % key, key, single))
    lines.append("")
    for key in ("G0", "G1", "G2"):
        lines.append(line("Gradient groupe %s: " % key, key, single))
    lines += ["", "----- Calcul des diff\u00e9rence gradients en fonction "
              "des groupes -----"]
    for c in comparisons:
        lines.append("Diff\u00e9rence gradient %s ET groupe %s: %s; %s " % (
            c["group"], c["pair"], figure(c["slope"]), figure(c["intercept"])))
    lines += ["", "----- Calcul des diff\u00e9rence des erreurs quadratique -----"]
    for c in comparisons:
        lines.append("Diff\u00e9rence erreurs quadratique %s ET groupe %s: %s " % (
            c["group"], c["pair"], figure(c["squared_error"])))
    return lines


def read_vec(path):
    with open(path, "rb") as f:
        data = f.read()
    order = "<" if data[0] == 1 else ">"
    (n,) = struct.unpack(order + "I", data[2:6])
    return struct.unpack(order + "%dd" % n, data[6:])


def exact_least_squares(xs, ys):
    """The least-squares line of the points and its figures, in rational
    arithmetic but for the square roots: None where the abscissas hold fewer
    than two distinct values."""
    xs, ys = [Fraction(x) for x in xs], [Fraction(y) for y in ys]
    n = len(xs)
    if len(set(xs)) < 2:
        return None
    mean_x, mean_y = sum(xs) / n, sum(ys) / n
    sxx = sum((x - mean_x) ** 2 for x in xs)
    syy = sum((y - mean_y) ** 2 for y in ys)
    sxy = sum((x - mean_x) * (y - mean_y) for x, y in zip(xs, ys))
    slope = sxy / sxx
    intercept = mean_y - slope * mean_x
    error = sum((y - slope * x - intercept) ** 2 for x, y in zip(xs, ys))
    figures = {"slope": slope, "intercept": intercept, "squared_error": error,
               "slope_stderr": None, "intercept_stderr": None,
               "r_squared": None if syy == 0 else 1 - error / syy}
    if n > 2:
        variance = error / (n - 2)
        figures["slope_stderr"] = math.sqrt(variance / sxx)
        figures["intercept_stderr"] = math.sqrt(
            variance * (Fraction(1, n) + mean_x ** 2 / sxx))
    return figures


def least_squares_from_files(doc, directory):
    """What differs between the whole fit's least_squares and the exact
    figures of the points in the files: an empty list where nothing does."""
    xs = read_vec(directory + "/points_X.vec")
    ys = read_vec(directory + "/points_Y.vec")
    return least_squares_differ(doc["fits"]["whole"], xs, ys)


def groups_from_files(doc, directory):
    """The same for each group's least_squares, of the points that
    groupes.vec puts in that group."""
    xs = read_vec(directory + "/points_X.vec")
    ys = read_vec(directory + "/points_Y.vec")
    groups = read_vec(directory + "/" + GROUPS_FILE)
    differ = []
    if len(groups) != len(xs) or not set(groups) <= {0.0, 1.0, 2.0}:
        return ["groupes.vec holds %d values %s for %d points"
                % (len(groups), sorted(set(groups)), len(xs))]
    for g in range(3):
        mine = [i for i, k in enumerate(groups) if k == g]
        differ += ["G%d: %s" % (g, d) for d in least_squares_differ(
            doc["fits"]["G%d" % g], [xs[i] for i in mine],
            [ys[i] for i in mine])]
    return differ


def least_squares_differ(fit, xs, ys):
    """What differs between a fit's least_squares and the exact figures of
    the points xs, ys."""
    given = fit["least_squares"]
    exact = exact_least_squares(xs, ys)
    differ = []
    if fit["points"] != len(xs) or fit["determined"] != (exact is not None):
        differ.append("points %d, determined %s for %d points in the files"
                      % (fit["points"], fit["determined"], len(xs)))
    for name, value in given.items():
        if name.endswith(("_t", "_p", "_confidence")):
            continue  # the inference, which check_inference holds
        want = None if exact is None else exact[name]
        if value is None or want is None:
            close = value is None and want is None
        elif name in ("slope", "intercept"):
            close = abs(Fraction(value) - want) <= math.ulp(float(want))
        else:
            close = abs(Fraction(value) - Fraction(want)) <= \
                Fraction(1e-12) * abs(Fraction(want))
        if not close:
            differ.append("%s %r against %r" % (
                name, value, None if want is None else float(want)))
    return differ


def main():
    with open(SCHEMA_PATH, "rb") as f:
        schema = json.loads(f.read().decode("utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    with open(sys.argv[1], "rb") as f:
        text = f.read().decode("utf-8")
    doc = json.loads(text, parse_constant=refuse,
                     object_pairs_hook=without_repeated_keys)
    check_against_schema(doc, schema)
    check_order(doc, schema)
    check_figures(doc)
    for line in report(doc):
        print(line)
    if len(sys.argv) > 2:
        differ = least_squares_from_files(doc, sys.argv[2])
        print("least squares from the files: " +
              ("agree" if not differ else "differ: " + "; ".join(differ)))
        if doc["files"] is not None and GROUPS_FILE in doc["files"]["written"]:
            differ = groups_from_files(doc, sys.argv[2])
            print("groups from the files: " +
                  ("agree" if not differ else "differ: " + "; ".join(differ)))


def run(checker, name):
    """Runs a checker's main; a document it refuses ends it with the reason
    on standard error and status 1."""
    try:
        checker()
    except (ValueError, KeyError, TypeError, UnicodeDecodeError) as error:
        print("%s: %s" % (name, error), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    run(main, "check_json")
