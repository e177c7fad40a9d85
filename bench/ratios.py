#!/usr/bin/env python3
"""The runs of the benchmark beside their yardsticks, as docs/performance.md
gives them.

    bench/ratios.py runs.json

reads the JSON output (--benchmark_out) of a sitting with repetitions, and
prints a table for each family of benchmarks the sitting measured, every
time as the fastest repetition with the median in parentheses:
- BM_run and BM_draw_floor: for each count and processor count, the run
  with its default threads and with --jobs=1, the ratio of each to the
  floor (the run's own rand() calls alone on one thread), and the default
  run's speed over --jobs=1 on one processor;
- BM_versus_numpy: each job, the program on one processor and on all, the
  numpy peer on one, and the program's advantage, the peer's time over the
  program's (above 1: the program is faster);
- BM_shuffle_draws and BM_generator: the shuffle's draws on one thread
  beside as many values from the generator alone, a draw's time in each
  and the shuffle's over the generator's;
- BM_largest_with_files: the largest run with its files, its processors
  and its peak memory.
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
        m = re.match(r"(BM_\w+)((?:/\d+)*)", b["run_name"])
        if not m:
            continue
        args = tuple(int(a) for a in m.group(2).split("/") if a)
        entry = found.setdefault((m.group(1), args), {})
        entry[b["aggregate_name"]] = b["real_time"] * scale[b["time_unit"]]
        for counter in ("processors", "peak_bytes_per_point", "draws"):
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


def count(n):
    return f"{n:,}".replace(",", " ")


def measured(entry):
    return entry is not None and "min" in entry and "median" in entry


def runs_against_floor(found):
    counts = sorted({args[0] for (name, args) in found if name == "BM_run"
                     and ("BM_draw_floor", args[:1]) in found})
    if not counts:
        return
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
    print()


# The jobs of BM_versus_numpy, by their first argument.
JOBS = {0: "60 runs of 300 000 points (`--runs=60`)",
        1: "one run of 30 000 000 points (`--json --no-files`)"}


def program_against_numpy(found):
    """BM_versus_numpy/JOB/P/WHO: WHO 0 the program, 1 the numpy peer; P 1
    one processor, 0 all."""
    jobs = sorted({args[0] for (name, args) in found
                   if name == "BM_versus_numpy"})
    if not jobs:
        return
    print("| Job | Processors | regression | numpy peer, one processor "
          "| regression's advantage |")
    print("|---|---|---|---|---|")
    for job in jobs:
        peer = found.get(("BM_versus_numpy", (job, 1, 1)))
        for processors in (1, 0):
            run = found.get(("BM_versus_numpy", (job, processors, 0)))
            if not measured(run):
                continue
            label = JOBS.get(job, f"job {job}")
            words = str(int(run.get("processors", processors)))
            if processors == 1:
                words += " (`--jobs=1`)"
            cells = [label, words, figure(run)]
            if measured(peer):
                cells += [figure(peer), ratio(peer, run) + " times as fast"]
            else:
                cells += ["-", "-"]
            print("| " + " | ".join(cells) + " |")
    print()


def draws_against_generator(found):
    counts = sorted({args[0] for (name, args) in found
                     if name == "BM_shuffle_draws"})
    if not counts:
        return
    print("| Count | Draws | Shuffle's draws, one thread | a draw "
          "| Generator alone | a draw | Ratio |")
    print("|---|---|---|---|---|---|---|")
    for n in counts:
        draws = found.get(("BM_shuffle_draws", (n,)))
        alone = found.get(("BM_generator", (n,)))
        if not measured(draws):
            continue
        made = draws.get("draws", 0)
        per = (f"{draws['min'] / made * 1e9:.3g} ns" if made else "-")
        cells = [count(n), f"{made / 1e6:.1f} million" if made else "-",
                 figure(draws), per]
        if measured(alone):
            cells += [figure(alone),
                      f"{alone['min'] / made * 1e9:.3g} ns" if made else "-",
                      ratio(draws, alone)]
        else:
            cells += ["-", "-", "-"]
        print("| " + " | ".join(cells) + " |")
    print()


def largest_run(found):
    run = found.get(("BM_largest_with_files", ()))
    if not measured(run):
        return
    peak = run.get("peak_bytes_per_point", 0)
    print("| Run | Processors | Time | Peak memory |")
    print("|---|---|---|---|")
    print(f"| 214 748 366 points with its files "
          f"| {int(run.get('processors', 0))} | {figure(run)} | "
          + (f"{peak:.1f} bytes a point" if peak > 0 else "-") + " |")
    print()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ratios.py BENCHMARK_OUTPUT.json")
    found = aggregates(sys.argv[1])
    runs_against_floor(found)
    program_against_numpy(found)
    draws_against_generator(found)
    largest_run(found)


if __name__ == "__main__":
    main()
