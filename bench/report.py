#!/usr/bin/env python3
"""Turns Google Benchmark JSON files into one Markdown table: case, ours, reference, ratio,
target, pass/fail. Exits 1 when a row fails.

Conventions of the benchmarks (bench/*.cpp):
- a benchmark named "<case>|ours" is compared with every "<case>|<label>" of the same
  files, one row each ("<case>|reference" is the usual single label);
- counters on the "ours" benchmark set its targets: "target_ratio|<label>" (or target_ratio
  for the single reference) bounds ours / that reference, target_ns bounds ours in
  nanoseconds, and "target_<name>" bounds the counter <name> (a row of its own);
- a counter without a target (peak_rss_mb, deadline_ms, ...) is shown only when it has one;
- a benchmark that reported an error (Google Benchmark's error_occurred, from SkipWithError)
  in any repetition fails every row it takes part in, whether or not it has a target, and so
  does a result file that cannot be read (a program that crashed) or a reference whose
  "ours" is missing;
- the context entry "tls_group" of each file (bench/support/tls_group.h) is listed under the
  table.
Figures are medians of the repetitions.
"""
import json
import sys


def clean_name(b):
    name = b.get("run_name", b["name"])
    for suffix in ("/iterations:1", "/repeats:1", "/real_time", "/manual_time"):
        name = name.replace(suffix, "")
    if "/iterations:" in name:
        name = name[: name.index("/iterations:")]
    return name


def load(paths):
    """The median (or only) run of each name, the first error of each name, each name's place
    in the order of the files, and the TLS groups noted."""
    found, errors, order, groups = {}, {}, {}, []
    for file_index, path in enumerate(paths):
        try:
            with open(path) as f:
                text = f.read()
            if not text.strip():  # a filter that left the program nothing to run
                continue
            data = json.loads(text)
        except (OSError, ValueError) as error:
            order.setdefault(path, (file_index, 0, 0))
            errors.setdefault(path, f"no readable result ({error.__class__.__name__})")
            continue
        group = data.get("context", {}).get("tls_group")
        if group and group not in groups:
            groups.append(group)
        for b in data.get("benchmarks", []):
            name = clean_name(b)
            order.setdefault(name, (file_index, b.get("family_index", 0), b.get("per_family_instance_index", 0)))
            if b.get("error_occurred"):
                errors.setdefault(name, b.get("error_message") or "error")
                continue
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            found[name] = b
    names = sorted(order, key=lambda n: order[n])
    return found, errors, names, groups


def ns(b):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * scale


def show(t):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if t >= scale:
            return f"{t / scale:.3g} {unit}"
    return f"{t:.3g} ns"


def cell(text):
    return " ".join(str(text).split()).replace("|", "\\|")


def main(paths):
    found, errors, names, groups = load(paths)
    rows = []
    failures = 0

    def add(case, ours, reference, ratio, target, ok):
        nonlocal failures
        verdict = "—" if ok is None else ("pass" if ok else "FAIL")
        failures += ok is False
        rows.append(tuple(cell(c) for c in (case, ours, reference, ratio, target, verdict)))

    def figure(name):
        return f"error: {errors[name]}" if name in errors else show(ns(found[name]))

    for name in names:
        if "|" not in name:
            if name in errors:
                add(name, f"error: {errors[name]}", "—", "—", "—", False)
            continue
        case, label = name.split("|", 1)
        if label != "ours":
            if case + "|ours" not in names:
                add(case, "no result of ours", figure(name) + f" ({label})", "—", "—", False)
            continue
        b = found.get(name, {})
        broken = name in errors
        references = [n for n in names if n.startswith(case + "|") and n != name]
        for reference in references:
            label = reference[len(case) + 1:]
            limit = b.get("target_ratio|" + label, b.get("target_ratio") if label == "reference" else None)
            shown_label = "" if label == "reference" else f" ({label})"
            target = f"≤ {limit:g}×" if limit else "—"
            if broken or reference in errors:
                add(case, figure(name), figure(reference) + shown_label, "—", target, False)
                continue
            ratio = ns(b) / ns(found[reference])
            add(case, show(ns(b)), show(ns(found[reference])) + shown_label, f"{ratio:.2f}", target,
                ratio <= limit if limit else None)
        if not references:
            limit = b.get("target_ns")
            target = f"< {show(limit)}" if limit else "—"
            if broken:
                add(case, figure(name), "—", "—", target, False)
            else:
                add(case, show(ns(b)), "—", "—", target, ns(b) < limit if limit else None)
        if broken:
            continue
        for counter, value in b.items():
            if not counter.startswith("target_") or counter in ("target_ns", "target_ratio") or "|" in counter:
                continue
            measured = counter[len("target_"):]
            shown = f"{case}: {measured.replace('_', ' ')}"
            if measured in b:
                add(shown, f"{b[measured]:.3g}", "—", "—", f"≤ {value:g}", b[measured] <= value)
            else:
                add(shown, "not measured", "—", "—", f"≤ {value:g}", False)

    print("| case | ours | reference | ratio | target | result |")
    print("|---|---|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    if groups:
        print()
        print("TLS key exchange with the local service: " + "; ".join(groups) + ".")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
