#!/usr/bin/env python3
"""bench/report.py fails every row whose measurement cannot be trusted, and only those."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

REPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "report.py")


def run(name, time_ms=1.0, **fields):
    return dict({"name": name, "run_name": name, "run_type": "iteration", "real_time": time_ms, "time_unit": "ms"},
                **fields)


def median(name, time_ms, **fields):
    return run(name, time_ms, run_type="aggregate", aggregate_name="median", **fields)


def error(name, message="sync returned 3, not 0"):
    return run(name, 0.0, error_occurred=True, error_message=message)


class ReportTest(unittest.TestCase):
    def report(self, *files):
        """Runs the report over result files (lists of runs, or raw text); its rows and exit code."""
        with tempfile.TemporaryDirectory() as folder:
            paths = []
            for i, content in enumerate(files):
                path = os.path.join(folder, f"{i}.json")
                with open(path, "w") as f:
                    f.write(content if isinstance(content, str) else json.dumps({"benchmarks": content}))
                paths.append(path)
            done = subprocess.run([sys.executable, REPORT, *paths], capture_output=True, text=True)
        rows = [line.strip("| ").split(" | ") for line in done.stdout.splitlines()[2:] if line.startswith("|")]
        return rows, done.returncode

    def test_each_row_is_judged_by_its_own_measurements(self):
        target = {"target_ratio|peer": 1.1}
        cases = [
            # (what, runs, expected results of the rows, exit code)
            ("within its target", [median("a|ours", 1.0, **target), median("a|peer", 1.0)], ["pass"], 0),
            ("over its target", [median("a|ours", 2.0, **target), median("a|peer", 1.0)], ["FAIL"], 1),
            ("no target", [median("a|ours", 2.0), median("a|peer", 1.0)], ["—"], 0),
            # Google Benchmark drops the counters (targets too) of a run that errs, and the
            # repetitions that did not err still give a median.
            ("ours erred once", [error("a|ours"), median("a|ours", 1.0, **target), median("a|peer", 1.0)], ["FAIL"], 1),
            ("ours erred, no target left", [error("a|ours"), median("a|peer", 1.0)], ["FAIL"], 1),
            ("the peer erred", [median("a|ours", 1.0, **target), error("a|peer", "curl: timeout")], ["FAIL"], 1),
            ("erred without a reference", [error("a|ours")], ["FAIL"], 1),
            ("a peer without ours", [median("a|peer", 1.0)], ["FAIL"], 1),
            ("a counter within", [median("a|ours", 1.0, x_ms=0.2, target_x_ms=0.3)], ["—", "pass"], 0),
            ("a counter over", [median("a|ours", 1.0, x_ms=0.4, target_x_ms=0.3)], ["—", "FAIL"], 1),
            ("a counter missing", [median("a|ours", 1.0, target_x_ms=0.3)], ["—", "FAIL"], 1),
            ("a program that failed", [error("bench_network", "exited with status 134")], ["FAIL"], 1),
        ]
        for what, runs, results, code in cases:
            with self.subTest(what):
                rows, exit_code = self.report(runs)
                self.assertEqual([row[-1] for row in rows], results, rows)
                self.assertEqual(exit_code, code)

    def test_the_error_is_shown_in_the_row(self):
        rows, _ = self.report([error("a|ours", "sync returned 3, not 0"), median("a|peer", 1.0)])
        self.assertEqual(rows[0][1], "error: sync returned 3, not 0")

    def test_an_unreadable_result_file_fails(self):
        rows, code = self.report([median("a|ours", 1.0)], '{"benchmarks": [')
        self.assertEqual([row[-1] for row in rows], ["—", "FAIL"])
        self.assertEqual(code, 1)


if __name__ == "__main__":
    unittest.main()
