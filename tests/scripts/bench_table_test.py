#!/usr/bin/env python3
"""The closing table of the benchmark run grades only what ran: a program that printed that it
skipped is listed as measuring nothing, and a baseline case shows its figure with no target and
no verdict, whether its target came from a counter or from a printed figure line.
    bench_table_test.py PATH/TO/bench-table.py"""

import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

TABLE = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "scripts/bench-table.py")


def run_table(programs):
    """Runs the table over a results folder holding `programs` (name -> status, output lines,
    Google Benchmark runs or None); returns its exit status, its figure rows split into cells
    and the lines of its failures."""
    with tempfile.TemporaryDirectory() as folder:
        for name, (status, output, runs) in programs.items():
            base = pathlib.Path(folder) / name
            base.with_suffix(".status").write_text(f"{status}\n")
            base.with_suffix(".out").write_text("".join(line + "\n" for line in output))
            if runs is not None:
                base.with_suffix(".json").write_text(json.dumps({"benchmarks": runs}))
        done = subprocess.run([sys.executable, str(TABLE), folder], capture_output=True, text=True, check=False)
    lines = done.stdout.splitlines()
    start, end = lines.index("== figures") + 2, next(i for i, l in enumerate(lines) if l.startswith("== failures"))
    rows = [line.split() for line in lines[start:end] if line.startswith("quorl_bench_")]
    return done.returncode, rows, lines[end + 1:], done.stdout


def case(name, **counters):
    return {"name": name, "iterations": 1, "real_time": 1.0, "cpu_time": 1.0, **counters}


class SkippedProgram(unittest.TestCase):
    def test_a_program_that_skipped_is_a_failure_that_measured_nothing(self):
        status, rows, failures, out = run_table({
            "quorl_bench_window_list": (0, ["window list: skipped (no X display)"], None),
            "quorl_bench_fine": (0, ["a read 1.0 us  baseline 2.0 us  ratio 0.50  (target <= 1)"], None),
        })
        self.assertEqual(status, 1, out)
        self.assertIn("quorl_bench_window_list: measured nothing: window list: skipped (no X display)", failures)
        self.assertFalse([r for r in rows if r[0] == "quorl_bench_window_list"], out)
        self.assertNotIn("state no target: quorl_bench_window_list", out)
        self.assertEqual([r[-1] for r in rows if r[0] == "quorl_bench_fine"], ["met"], out)

    def test_a_program_that_skipped_one_case_keeps_the_figures_it_measured(self):
        status, rows, failures, out = run_table({
            "quorl_bench_peers": (0, ["sox peer: skipped (not installed)",
                                      "quorl-figure\tMix/ours\tone pass 2 ms\tsox 4 ms\t0.5\tratio at most 1\tmet"], None),
        })
        self.assertEqual(status, 0, out)
        self.assertEqual(failures, [], out)
        self.assertEqual([r[-1] for r in rows], ["met"], out)


class BaselineRows(unittest.TestCase):
    # Each baseline carries a target counter as the cases it is the baseline of do, and a figure
    # that would pass or fail it: neither may be graded. The cases beside them still are.
    CASES = [
        (case("IdleTurnBaseline", median_ms=0.5, p95_ms=0.9, target_ms=4), "-"),
        (case("IdleBareWindow10s", core_percent=0.4, target_percent=2), "-"),
        (case("PostedCalls10kBaseline", delivered_ms=90, target_ms=50), "-"),
        (case("TransportTickStoppedBaseline", median_cpu_ms=0.1, target_ms=0.3), "-"),
        (case("IdleStudioWindow10s", core_percent=0.6, target_percent=2), "met"),
        (case("MidiControllers10k", delivered_ms=70, target_ms=50), "missed"),
        (case("BM_StockAdapterAgainstBareDevice", overhead=1.5, overhead_target=2.0), "met"),
    ]

    def test_a_baseline_case_holds_no_target_and_counts_as_neither(self):
        status, rows, failures, out = run_table({"quorl_bench_ui": (0, [], [c for c, _ in self.CASES])})
        self.assertEqual(status, 0, out)
        verdicts = {r[1]: (r[-2], r[-1]) for r in rows}
        for run, expected in self.CASES:
            with self.subTest(run["name"]):
                target, met = verdicts[run["name"]]
                self.assertEqual(met, expected, out)
                if expected == "-":
                    self.assertEqual(target, "-", out)
        self.assertIn("7 figures: 2 met, 1 missed", out)

    def test_a_printed_baseline_figure_is_not_graded(self):
        status, rows, failures, out = run_table({"quorl_bench_mix": (0, [
            "quorl-figure\tMix/plainLoopBaseline\tone pass 1 ms\t-\t-\tfigure at most 0.5 ms\tmissed",
            "quorl-figure\tMix/ours\tone pass 2 ms\tplain loop 1 ms\t2\tratio at most 3\tmet",
        ], None)})
        self.assertEqual(status, 0, out)
        self.assertEqual([(r[1], r[-1]) for r in rows], [("Mix/plainLoopBaseline", "-"), ("Mix/ours", "met")], out)
        self.assertIn("2 figures: 1 met, 0 missed", out)


if __name__ == "__main__":
    unittest.main()
