#!/usr/bin/env python3
"""Rows and the table of the comparison scripts.

  report.py row SAMPLES JOB UNIT GOAL NORB_KEY PEER_KEY...
      SAMPLES holds lines "KEY<TAB>VALUE", one per run. Prints norb's best and median
      against the peer with the best value, their ratio (norb's best / the peer's best)
      and whether it meets GOAL: ">=X" (higher is better, e.g. MB/s), "<=X" (lower is
      better, e.g. bytes) or "-" (no goal, higher is better). When NORB_COMPARE_RESULTS
      names a file, the row is appended to it for the table.
  report.py summary SAMPLES UNIT KEY...
      Prints the best (highest) and median of each key, for the runs that no goal names.
  report.py table RESULTS
      Prints the gathered rows as one markdown table.
"""
import os
import statistics
import sys

COLUMNS = ("job", "norb", "fastest peer", "ratio", "goal", "met?")


def number(value):
    """Four significant digits, without an exponent."""
    digits = len(str(int(abs(value)))) if abs(value) >= 1 else 1
    return f"{value:.{max(0, 4 - digits)}f}"


def read_samples(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, value = line.rstrip("\n").split("\t")
            values.setdefault(key, []).append(float(value))
    return values


def what_ran(key):
    return key.split("/", 1)[1] if "/" in key else key


def row(samples_path, job, unit, goal, norb_key, *peer_keys):
    values = read_samples(samples_path)
    missing = [k for k in (norb_key,) + peer_keys if k not in values]
    if missing:
        sys.exit(f"report: no runs of {', '.join(missing)}")
    lower_is_better = goal.startswith("<=")
    pick = min if lower_is_better else max

    def summary(key):
        return pick(values[key]), statistics.median(values[key])

    norb_best, norb_median = summary(norb_key)
    peer_key = pick(peer_keys, key=lambda k: summary(k)[0])
    peer_best, peer_median = summary(peer_key)
    ratio = norb_best / peer_best
    if goal == "-":
        met = "-"
    else:
        target = float(goal[2:])
        met = "yes" if (ratio <= target if lower_is_better else ratio >= target) else "no"
    rounds = len(values[norb_key])
    norb_text = f"{number(norb_best)} {unit}" + (f" (median {number(norb_median)})" if rounds > 1 else "")
    peer_text = f"{what_ran(peer_key)}: {number(peer_best)} {unit}" + (
        f" (median {number(peer_median)})" if len(values[peer_key]) > 1 else "")
    cells = (job, norb_text, peer_text, f"{ratio:.3f}", goal, met)
    print(f"{job}: norb {norb_text}; {peer_text}; ratio {ratio:.3f}, goal {goal}, met: {met}")
    results = os.environ.get("NORB_COMPARE_RESULTS")
    if results:
        with open(results, "a") as f:
            f.write("\t".join(cells) + "\n")


def summary(samples_path, unit, *keys):
    values = read_samples(samples_path)
    for key in keys:
        if key not in values:
            sys.exit(f"report: no runs of {key}")
        print(f"  {key}: best {number(max(values[key]))} {unit}, "
              f"median {number(statistics.median(values[key]))}")


def table(results_path):
    with open(results_path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    widths = [max(len(r[i]) for r in rows + [list(COLUMNS)]) for i in range(len(COLUMNS))]

    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    print(line(COLUMNS))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def main(argv):
    if len(argv) >= 7 and argv[1] == "row":
        row(*argv[2:])
    elif len(argv) >= 5 and argv[1] == "summary":
        summary(*argv[2:])
    elif len(argv) == 3 and argv[1] == "table":
        table(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
