#!/usr/bin/env python3
"""The closing table of scripts/bench.sh, from the folder of its results (per program: the
output as NAME.out, the exit status as NAME.status, the figures as NAME.json).

A figure comes from a "quorl-figure" line (see bench/BenchFigures.h), which names its baseline
and the side of its target; or, for a program that prints none, from the counters of a case that
holds a target: "ratio" beside "target_ratio" (or "X" beside "X_target"), and a "target_UNIT"
beside the case's own counter in that unit (its median or percentile when it has one), which
are upper limits (the ratios are our time over the baseline's, the rest times or shares); or,
for a program with neither, from its printed lines that state a target in parentheses. A case
that is another's baseline (its name says "Baseline", or "Bare" for a bare peer of ours) is
shown with its figure but holds no target and counts as neither met nor missed. A program that
printed it skipped (no X display, no peer) measured nothing and is listed with the failures.
Prints the table, then the failures with their first line; exits 1 when any program failed."""

import json
import pathlib
import re
import sys

ERROR_LINE = re.compile(r"error|fail|abort|what\(\)|assert|exception|not installed|cannot|could not", re.I)
SKIPPED_LINE = re.compile(r"\bskipped\b", re.I)
# "IdleTurnBaseline", "IdleBareWindow10s"; "…AgainstBareDevice" is ours measured against a bare peer.
BASELINE_CASE = re.compile(r"Baseline|(?<!Against)Bare[A-Z0-9]")


def ungraded_if_baseline(case, rows):
    """The rows of `case` as they are, or with no target and no verdict when it is a baseline."""
    if not BASELINE_CASE.search(case):
        return rows
    return [row[:4] + ["-", "-"] for row in rows]


def number(value):
    return f"{value:.4g}"


def counter_rows(case, counters):
    rows = []
    used = set()
    for name, target in counters.items():
        held = None
        if name == "target_ratio" and "ratio" in counters:
            held = "ratio"
        elif name.endswith("_target") and name[: -len("_target")] in counters:
            held = name[: -len("_target")]
        if held is None:
            continue
        used.add(name)
        value = counters[held]
        kind = "ratio" if "ratio" in held else "figure"
        rows.append([case, f"{held} {number(value)}", "-", number(value) if kind == "ratio" else "-",
                     f"{kind} at most {number(target)}", "met" if value <= target else "missed"])
    for name, target in counters.items():
        if name in used or not name.startswith("target_"):
            continue
        unit = name[len("target_"):]
        candidates = [c for c in counters if c != name and not c.startswith("target") and "target" not in c
                      and (c == unit or c.endswith("_" + unit))]
        ours = [c for c in candidates if not re.search(r"bare|baseline|plain|peer|floor", c)] or candidates
        if not ours:
            continue
        preferred = [c for c in ours if re.search(r"p99|p95|median", c)]
        held = (preferred or ours)[0]
        value = counters[held]
        baselines = [c for c in candidates if re.search(r"bare|baseline|plain|peer", c)]
        baseline = f"{baselines[0]} {number(counters[baselines[0]])}" if baselines else "-"
        ratio = number(value / counters[baselines[0]]) if baselines and counters[baselines[0]] > 0 else "-"
        rows.append([case, f"{held} {number(value)}", baseline, ratio, f"figure at most {number(target)} {unit}",
                     "met" if value <= target else "missed"])
    return rows


# A printed line that states its target: "… ratio 1.38 (target <= 2.0)", "… 47.2x real time
# (target 41x)". The number graded is the last one before the parenthesis.
TARGET_TEXT = re.compile(
    r"(-?[0-9][0-9.]*(?:e[-+]?[0-9]+)?)[^0-9(]*\((?:[^()]*?[;,] )?targets?:? *(<=|>=|<|>|at most|at least|under|above|below|"
    r"more than|less than)? *(-?[0-9][0-9.]*)")


def text_rows(program, output):
    rows = []
    for line in output:
        if "target" not in line or line.startswith("quorl-figure"):
            continue
        match = TARGET_TEXT.search(line)
        if not match:
            continue
        value, side, target = float(match.group(1)), match.group(2) or "", float(match.group(3))
        at_least = side in (">=", ">", "at least", "above", "more than")
        if not side:  # "(target 41x)" beside an "x real time" speed is a floor, else a ceiling
            at_least = "real time" in line or "x realtime" in line
        met = value >= target if at_least else value <= target
        figure = line.strip()
        figure = figure if len(figure) <= 90 else figure[:87] + "..."
        rows.append([program, figure, "-", "-", f"{'at least' if at_least else 'at most'} {number(target)}",
                     "met" if met else "missed"])
    return rows


def main():
    folder = pathlib.Path(sys.argv[1])
    rows, failures, quiet = [], [], []
    programs = sorted(p.stem for p in folder.glob("*.status"))
    for program in programs:
        status = int((folder / f"{program}.status").read_text().strip() or "1")
        out_file = folder / f"{program}.out"
        output = out_file.read_text(errors="replace").splitlines() if out_file.exists() else []
        figures = [line.split("\t")[1:] for line in output if line.startswith("quorl-figure\t")]
        for f in figures:
            if len(f) == 6:
                rows += ungraded_if_baseline(f[0], [[program + " " + f[0]] + f[1:]])
        runs = []
        json_file = folder / f"{program}.json"
        if json_file.exists():
            try:
                runs = json.loads(json_file.read_text()).get("benchmarks", [])
            except json.JSONDecodeError:
                runs = []
        counted = False
        for run in runs:
            if run.get("error_occurred"):
                failures.append([program, f"{run['name']}: {run.get('error_message', 'failed')}"])
                continue
            if figures:
                continue
            counters = {k: v for k, v in run.items() if isinstance(v, (int, float)) and k not in (
                "family_index", "per_family_instance_index", "repetitions", "repetition_index", "threads",
                "iterations", "real_time", "cpu_time")}
            found = ungraded_if_baseline(run["name"], counter_rows(program + " " + run["name"], counters))
            counted = counted or bool(found)
            rows += found
        if not figures and not any(r[0].startswith(program + " ") for r in rows):
            found = text_rows(program, output)
            counted = counted or bool(found)
            rows += found
        skipped = next((line for line in output if SKIPPED_LINE.search(line)), None)
        if status != 0:
            first = next((line for line in output if ERROR_LINE.search(line)), None)
            if status in (124, 137):
                first = f"stopped at its time limit (exit status {status})"
            failures.append([program, first or f"exit status {status}"])
        elif skipped is not None and not any(r[0].startswith(program + " ") for r in rows):
            failures.append([program, f"measured nothing: {skipped.strip()}"])
        elif not runs and not figures and (not output or any(ERROR_LINE.search(line) for line in output)):
            first = next((line for line in output if ERROR_LINE.search(line)), "no output")
            failures.append([program, f"measured nothing: {first}"])
        elif not figures and not counted:
            quiet.append(program)

    header = ["benchmark", "figure", "baseline", "ratio", "target", "met"]
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    print("\n== figures")
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
    met = sum(1 for r in rows if r[5] == "met")
    missed = sum(1 for r in rows if r[5] == "missed")
    print(f"\n{len(programs)} programs, {len(rows)} figures: {met} met, {missed} missed")
    if quiet:
        print(f"{len(quiet)} programs ran but state no target: {', '.join(quiet)}")
    print(f"\n== failures ({len(failures)})")
    for program, line in failures:
        print(f"{program}: {line.strip()}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
