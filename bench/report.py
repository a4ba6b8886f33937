#!/usr/bin/env python3
"""Turns Google Benchmark JSON files into one Markdown table: case, ours, reference, ratio,
target, pass/fail.

Conventions of the benchmarks (bench/*.cpp):
- a benchmark named "<case>|ours" is compared with every "<case>|<label>" of the same
  files, one row each ("<case>|reference" is the usual single label);
- counters on the "ours" benchmark set its targets: "target_ratio|<label>" (or target_ratio
  for the single reference) bounds ours / that reference, target_ns bounds ours in
  nanoseconds, and "target_<name>" bounds the counter <name> (a row of its own);
- a counter without a target (peak_rss_mb, deadline_ms, ...) is shown only when it has one.
Figures are medians of the repetitions.
"""
import json
import sys


def runs(paths):
    found = {}
    for file_index, path in enumerate(paths):
        with open(path) as f:
            text = f.read()
        if not text.strip():  # a filter that left the program nothing to run
            continue
        for b in json.loads(text)["benchmarks"]:
            b["order"] = (file_index, b.get("family_index", 0), b.get("per_family_instance_index", 0))
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = b.get("run_name", b["name"])
            for suffix in ("/iterations:1", "/repeats:1", "/real_time", "/manual_time"):
                name = name.replace(suffix, "")
            found[name] = b
    return dict(sorted(found.items(), key=lambda item: item[1]["order"]))


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def show(t):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if t >= scale:
            return f"{t / scale:.3g} {unit}"
    return f"{t:.3g} ns"


def main(paths):
    found = runs(paths)
    rows = []
    failures = 0

    def add(case, ours, reference, ratio, target, ok):
        nonlocal failures
        verdict = "—" if ok is None else ("pass" if ok else "FAIL")
        failures += ok is False
        rows.append((case, ours, reference, ratio, target, verdict))

    for name, b in found.items():
        if not name.endswith("|ours"):
            continue
        case = name[: -len("|ours")]
        ours = ns(b)
        references = [(n[len(case) + 1:], r) for n, r in found.items() if n.startswith(case + "|") and n != name]
        for label, reference in references:
            ratio = ours / ns(reference)
            limit = b.get("target_ratio|" + label, b.get("target_ratio") if label == "reference" else None)
            shown_label = "" if label == "reference" else f" ({label})"
            add(case, show(ours), show(ns(reference)) + shown_label, f"{ratio:.2f}",
                f"≤ {limit:g}×" if limit else "—", ratio <= limit if limit else None)
        if not references:
            limit = b.get("target_ns")
            add(case, show(ours), "—", "—", f"< {show(limit)}" if limit else "—", ours < limit if limit else None)
        for counter, value in b.items():
            if not counter.startswith("target_") or counter in ("target_ns", "target_ratio") or "|" in counter:
                continue
            measured = counter[len("target_"):]
            if measured in b:
                add(f"{case}: {measured.replace('_', ' ')}", f"{b[measured]:g}", "—", "—", f"≤ {value:g}",
                    b[measured] <= value)

    print("| case | ours | reference | ratio | target | result |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
