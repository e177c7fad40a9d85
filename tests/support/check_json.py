"""Reads the JSON document of a run as a strict reader does and says what it
holds, for the tests to compare with the report and the files.

    check_json.py DOCUMENT [DIRECTORY]

The document must be UTF-8 and RFC 8259 JSON (NaN and Infinity refused) with
the documented schema; otherwise the script says why and exits with 1. It
prints the 19 lines of the report as the document's figures give them, each
rounded as the report rounds it ("null" where a figure is null). With a
DIRECTORY holding the run's files, it adds one line saying whether the whole
cloud's least-squares line is the one solved from the sums of the cloud's
files, in cloud order.
"""
import json
import struct
import sys


def refuse(constant):
    raise ValueError("not JSON: " + constant)


def single(x):
    """The float nearest to x, as the report holds the group errors."""
    return struct.unpack("f", struct.pack("f", x))[0]


def figure(x, rounding=lambda v: v):
    return "null" if x is None else "%f" % rounding(x)


def expect(condition, what):
    if not condition:
        raise ValueError("schema: " + what)


def is_number(x):
    return isinstance(x, (int, float)) and not isinstance(x, bool)


def check_schema(doc):
    expect(isinstance(doc["version"], str), "version")
    expect(isinstance(doc["seed"], int), "seed")
    count = doc["count"]
    expect(count["word"] is None or isinstance(count["word"], str), "word")
    expect(isinstance(count["used"], int), "used")
    expect(count["default_cloud"] is (count["word"] is None), "default_cloud")
    expect(list(doc["fits"]) == ["whole", "0-1", "0-2", "1-2", "G0", "G1", "G2"],
           "fit keys")
    for key, fit in doc["fits"].items():
        expect(set(fit) == {"points", "slope", "intercept", "squared_error",
                            "converged", "least_squares"}, key)
        expect(isinstance(fit["points"], int), key + " points")
        for name in ("slope", "intercept", "squared_error"):
            expect(fit[name] is None or is_number(fit[name]), key + " " + name)
        line_finite = fit["slope"] is not None and fit["intercept"] is not None
        expect(fit["converged"] is line_finite, key + " converged")
        for name in ("slope", "intercept"):
            value = fit["least_squares"][name]
            expect(value is None or is_number(value), key + " least squares")
    pairs = [(c["group"], c["pair"]) for c in doc["comparisons"]]
    expect(pairs == [("G2", "0-1"), ("G1", "0-2"), ("G0", "1-2")], "pairs")
    files = doc["files"]
    if files is not None:
        expect(isinstance(files["directory"], str), "directory")
        expect(len(files["written"]) + len(files["lost"]) == 10, "ten files")
    expect(isinstance(doc["status"], int), "status")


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


def least_squares_from_files(directory):
    xs = read_vec(directory + "/points_X.vec")
    ys = read_vec(directory + "/points_Y.vec")
    a = b = c = d = 0.0
    for x, y in zip(xs, ys):
        a = x * x + a
        b = x + b
        c = y * x + c
        d = y + d
    n = float(len(xs))
    det = n * a - b * b
    if det == 0.0:
        return None, None
    return (n * c - b * d) / det, (a * d - b * c) / det


def main():
    with open(sys.argv[1], "rb") as f:
        text = f.read().decode("utf-8")
    doc = json.loads(text, parse_constant=refuse)
    check_schema(doc)
    for line in report(doc):
        print(line)
    if len(sys.argv) > 2:
        slope, intercept = least_squares_from_files(sys.argv[2])
        given = doc["fits"]["whole"]["least_squares"]
        same = given["slope"] == slope and given["intercept"] == intercept
        print("least squares from the files: " +
              ("same" if same else "differ: %r %r against %r" %
               (slope, intercept, given)))


try:
    main()
except (ValueError, KeyError, TypeError, UnicodeDecodeError) as error:
    print("check_json: %s" % error, file=sys.stderr)
    sys.exit(1)
