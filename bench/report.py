#!/usr/bin/env python3
"""Turns Google Benchmark JSON files into one Markdown table: case, ours, reference, ratio,
target, pass/fail.

Conventions of the benchmarks (bench/*.cpp):
- a benchmark named "<case>|ours" is compared with "<case>|reference" from the same run;
- counters on the "ours" benchmark set its target: target_ratio (ours / reference at most),
  target_ns (ours at most, in nanoseconds);
- a counter "stores" marks a synchronisation of that many stores: its row shows the cost per
  store, compared with the cost per store of the smallest such synchronisation (the cost per
  store must stay flat), target flat_ratio;
- a counter "peak_rss_mb" adds a row with that figure.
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
            found[b.get("run_name", b["name"]).removesuffix("/real_time")] = b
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

    sync_cases = sorted((b["stores"], name) for name, b in found.items() if "stores" in b and name.endswith("|ours"))
    for name, b in found.items():
        if not name.endswith("|ours"):
            continue
        case = name[: -len("|ours")]
        ours = ns(b)
        if "stores" in b:
            smallest_stores, smallest_name = sync_cases[0]
            per_store = ours / b["stores"]
            ours_text = f"{show(per_store)} per store ({show(ours)})"
            if smallest_name == name:
                add(case, ours_text, "—", "—", "—", None)
            else:
                reference = ns(found[smallest_name]) / smallest_stores
                ratio = per_store / reference
                limit = b.get("flat_ratio")
                add(case, ours_text, f"{show(reference)} per store ({smallest_stores:g})", f"{ratio:.2f}",
                    f"≤ {limit:g}× per store" if limit else "—", ratio <= limit if limit else None)
            if "peak_rss_mb" in b:
                add(f"{case}: peak RSS", f"{b['peak_rss_mb']:.1f} MiB", "—", "—", "—", None)
            continue
        reference = found.get(case + "|reference")
        if reference is not None:
            ratio = ours / ns(reference)
            limit = b.get("target_ratio")
            add(case, show(ours), show(ns(reference)), f"{ratio:.2f}", f"≤ {limit:g}×" if limit else "—",
                ratio <= limit if limit else None)
        else:
            limit = b.get("target_ns")
            add(case, show(ours), "—", "—", f"< {show(limit)}" if limit else "—", ours < limit if limit else None)

    print("| case | ours | reference | ratio | target | result |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
