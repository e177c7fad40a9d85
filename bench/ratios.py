#!/usr/bin/env python3
"""The runs of the benchmark beside their floor, as docs/performance.md gives
them.

    bench/ratios.py runs.json

reads the JSON output (--benchmark_out) of a sitting with repetitions of
BM_run and BM_draw_floor, and prints, for each count and processor count,
the run with its default threads and with --jobs=1, each as the fastest
repetition and the median, the ratio of each to the floor (the run's own
rand() calls alone on one thread), and the default run's speed over
--jobs=1 on one processor.
"""
import json
import re
import sys


def aggregates(path):
    """{(name, args): {"min": seconds, "median": seconds, counters...}}"""
    with open(path, encoding="utf-8") as f:
        document = json.load(f)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    found = {}
    for b in document["benchmarks"]:
        if b.get("run_type") != "aggregate":
            continue
        if b["aggregate_name"] not in ("min", "median"):
            continue
        m = re.match(r"(BM_\w+)/([\d/]+)", b["run_name"])
        if not m:
            continue
        args = tuple(int(a) for a in m.group(2).strip("/").split("/"))
        entry = found.setdefault((m.group(1), args), {})
        entry[b["aggregate_name"]] = b["real_time"] * scale[b["time_unit"]]
        for counter in ("processors", "peak_bytes_per_point"):
            if counter in b:
                entry[counter] = b[counter]
    return found


def seconds(t):
    if t >= 1:
        return f"{t:.2f} s"
    return f"{t * 1e3:.3g} ms"


def figure(entry):
    return f"{seconds(entry['min'])} ({seconds(entry['median'])})"


def ratio(a, b):
    return f"{a['min'] / b['min']:.2f} ({a['median'] / b['median']:.2f})"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ratios.py BENCHMARK_OUTPUT.json")
    found = aggregates(sys.argv[1])
    counts = sorted({args[0] for (name, args) in found if name == "BM_run"})
    print("| Count | Processors | Default threads | Ratio | --jobs=1 | Ratio "
          "| Default over --jobs=1 | Floor | Peak memory |")
    print("|---|---|---|---|---|---|---|---|---|")
    for n in counts:
        floor = found.get(("BM_draw_floor", (n,)))
        for processors in (1, 2, 4, 0):
            run = found.get(("BM_run", (n, processors, 0)))
            alone = found.get(("BM_run", (n, processors, 1)))
            if run is None or floor is None or "min" not in run:
                continue
            cells = [f"{n:,}".replace(",", " "),
                     str(int(run.get("processors", processors))),
                     figure(run), ratio(run, floor)]
            if alone is not None and "min" in alone:
                cells += [figure(alone), ratio(alone, floor),
                          ratio(run, alone)]
            else:
                cells += ["", "", ""]
            peak = run.get("peak_bytes_per_point", 0)
            cells += [figure(floor),
                      f"{peak:.1f} bytes a point" if peak > 0 else "-"]
            print("| " + " | ".join(cells) + " |")
    print()
    for n in counts:
        one = found.get(("BM_run", (n, 1, 1)))
        for processors in (2, 4, 0):
            run = found.get(("BM_run", (n, processors, 0)))
            if one is not None and run is not None and "min" in run:
                print(f"{n:,}".replace(",", " ")
                      + f" points, default threads on {processors or 'all'}"
                      + f" processors against --jobs=1 on one: "
                      + f"{one['min'] / run['min']:.2f} times as fast "
                      + f"({one['median'] / run['median']:.2f})")


if __name__ == "__main__":
    main()
