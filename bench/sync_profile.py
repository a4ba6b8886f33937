#!/usr/bin/env python3
"""Where a synchronisation's time goes, thread by thread, from `perf script` output.

Usage: sync_profile.py SCRIPT WINDOWS STORES
  SCRIPT   `perf script -F comm,pid,tid,time,period,event,trace,ip,sym,dso --ns --no-inline
           --show-switch-events` of a `perf record -k CLOCK_MONOTONIC --switch-events
           -e cpu-clock -e sched:sched_switch -e sched:sched_wakeup --call-graph dwarf` of
           bench_network;
  WINDOWS  the CLOCK_MONOTONIC begin and end (ns) of each timed synchronisation, a line each
           (ZRN_BENCH_WINDOWS); only what falls inside them is counted;
  STORES   the stores each synchronisation fetched.
Prints Markdown: for each kind of thread, its time on the CPU (by library, and by the
module's functions on its stack) and off it: blocked, by what it waited in, until it was woken;
then runnable, waiting for a CPU (after a wake-up seen in the process, or preempted).

The threads: the calling thread (the process's first), which settles and applies every
answer in order; the fetch threads (fetch_in_order's); the transport's engine thread; the
settings store's own thread, if it has one; the local service's threads, which are not the
module's but share the machine.
"""
import collections
import re
import sys

HEADER = re.compile(r"^(?P<comm>\S.*?)\s+(?P<pid>\d+)/(?P<tid>\d+)\s+(?P<time>\d+\.\d+):\s+(?P<rest>.*)$")
SWITCH = re.compile(r"PERF_RECORD_SWITCH (?P<direction>IN|OUT)(?P<preempt> preempt)?")
SAMPLE = re.compile(r"^(?:(?P<period>\d+)\s+)?(?P<event>[\w:-]+):\s*(?P<trace>.*)$")
WOKEN_PID = re.compile(r"\bpid=(\d+)")
FRAME = re.compile(r"^\s*[0-9a-f]+\s+(?P<sym>.*?)\s+\((?P<dso>[^()]*)\)$")

RUNNABLE = "runnable, waiting for a CPU (preempted, or woken and not yet running)"
ROLES = ("calling thread", "fetch threads", "transport engine", "settings store's own thread",
         "local service (not the module)", "other")

# The library (or part of the module) a sample's innermost frame outside the kernel is in.
LIBRARIES = [
    ("SQLite", lambda sym, dso: "libsqlite3" in dso),
    ("settings store stand-in", lambda sym, dso: "libhlvsettings" in dso),
    ("OpenSSL libcrypto", lambda sym, dso: "libcrypto" in dso),
    ("OpenSSL libssl", lambda sym, dso: "libssl" in dso),
    ("libcurl", lambda sym, dso: "libcurl" in dso),
    ("REST SDK (JSON, text)", lambda sym, dso: "libcpprest" in dso or sym.startswith(("web::", "utility::"))),
    ("libc (allocation, copying)", lambda sym, dso: "libc.so" in dso),
    ("C++ library", lambda sym, dso: "libstdc++" in dso),
    ("module code", lambda sym, dso: "ZRNConfigManager::" in sym),
    ("Boost", lambda sym, dso: sym.startswith("boost::")),
]

# The transport's engine, by its frames: "::engine::" so that the store's and the processor's
# engines (store_engine::get_last_sync, polling_engine::run_periodic_sync...) are not taken for it.
TRANSPORT_GET, TRANSPORT_RUN = "::engine::get", "::engine::run"

# What a blocked thread waited in: the first pattern found on its stack, innermost first.
WAITS = [
    ("waiting for the next answer in order", lambda sym, dso, role: "fetch_in_order" in sym and role == "calling thread"),
    ("waiting for the settings store", lambda sym, dso, role: "libsqlite3" in dso or "libhlvsettings" in dso),
    ("waiting for an answer from the transport", lambda sym, dso, role: TRANSPORT_GET in sym or "https_get" in sym),
    ("waiting for room in the window of answers", lambda sym, dso, role: "fetch_in_order" in sym),
    ("waiting in libcurl (the engine's poll)", lambda sym, dso, role: "libcurl" in dso or TRANSPORT_RUN in sym),
]


def short(sym):
    """A function's name without its arguments and template arguments; lambdas as {lambda#N}."""
    text = re.sub(r"\[abi:\w+\]", "", sym.replace("(anonymous namespace)::", ""))
    name, depth = [], 0
    for ch in text:
        if ch in "<(":
            depth += 1
        elif ch in ">)":
            depth = max(0, depth - 1)
        elif depth == 0:
            name.append(ch)
    return "".join(name).strip()


def module_function(sym):
    """The module function (or settings store operation) a frame is in, or None."""
    name = short(sym)
    if name.startswith("Settings::SettingsInterface::"):
        return "settings store: " + name[len("Settings::SettingsInterface::"):]
    if not name.startswith("ZRNConfigManager::") or "fetch_in_order" in name:
        return None
    return name[len("ZRNConfigManager::"):]


def library_of(frames):
    """Where a sample was taken; in the kernel, also the library whose call it serves."""
    def named(sym, dso):
        return next((name for name, test in LIBRARIES if test(sym, dso)), "elsewhere: " + short(sym))
    if frames[0][1] != "[kernel.kallsyms]":
        return named(*frames[0])
    # System calls go through libc's wrappers: the library that called those is named.
    caller = next((frame for frame in frames if frame[1] != "[kernel.kallsyms]" and "libc.so" not in frame[1]), None)
    return "kernel, for " + (named(*caller) if caller else "nothing of the process")


def role_of(tid, pid, frames):
    if tid == pid:
        return "calling thread"
    syms = " ".join(sym for sym, _ in frames)
    if "fetch_in_order" in syms:
        return "fetch threads"
    if TRANSPORT_RUN in syms:
        return "transport engine"
    if "hlv::settings_store::" in syms:
        return "settings store's own thread"
    if "hlv::local_service" in syms or "boost::asio" in syms:
        return "local service (not the module)"
    # A deep stack (a verification inside OpenSSL) is cut before its thread's start; the
    # module's code beyond the threads above runs on the fetch threads.
    if any(module_function(sym) for sym, _ in frames):
        return "fetch threads"
    return None


def read_windows(path):
    with open(path) as f:
        return [tuple(int(v) for v in line.split()) for line in f if line.strip()]


def inside(windows, start, end):
    """How much of [start, end) (ns) falls inside the windows."""
    return sum(max(0, min(end, b) - max(start, a)) for a, b in windows)


def events(path):
    """(tid, pid, time_ns, kind, detail, frames) for every sample and switch record."""
    current = None
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip():
                if current:
                    yield current
                current = None
                continue
            header = HEADER.match(line)
            if header and not line.startswith((" ", "\t")):
                if current:
                    yield current
                current = None
                tid, pid = int(header["tid"]), int(header["pid"])
                time_ns = int(header["time"].replace(".", ""))
                rest = header["rest"]
                switch = SWITCH.search(rest)
                if switch:
                    yield (tid, pid, time_ns, "switch", (switch["direction"], bool(switch["preempt"])), [])
                    continue
                sample = SAMPLE.match(rest)
                if sample:
                    current = (tid, pid, time_ns, sample["event"], (int(sample["period"] or 0), sample["trace"]), [])
                continue
            frame = FRAME.match(line)
            if frame and current:
                current[5].append((frame["sym"], frame["dso"]))
    if current:
        yield current


def main(script_path, windows_path, stores):
    windows = read_windows(windows_path)
    if not windows:
        sys.exit("sync_profile.py: no timed synchronisation was recorded")
    syncs = len(windows)
    wall_ns = sum(b - a for a, b in windows)
    roles = {}
    on_cpu = collections.defaultdict(collections.Counter)      # role -> library -> ns
    functions = collections.defaultdict(collections.Counter)   # role -> module function -> ns
    off_cpu = collections.defaultdict(collections.Counter)     # role -> reason -> ns
    threads = collections.defaultdict(set)
    last_out = {}       # tid -> (time, preempted)
    last_stack = {}     # tid -> frames of its last sched_switch
    woken = {}          # tid -> when it was last woken (by a thread of the process)
    pending = collections.defaultdict(list)  # tid -> its time off the CPU before its role was known

    def charge_off(tid, role, reason, ns):
        if role is None:
            pending[tid].append((reason, ns))
        else:
            off_cpu[role][reason] += ns

    def learn(tid, pid, frames):
        if tid not in roles:
            role = role_of(tid, pid, frames)
            if role is not None:
                roles[tid] = role
                for reason, ns in pending.pop(tid, []):
                    off_cpu[role][reason] += ns
        return roles.get(tid)

    for tid, pid, time_ns, kind, detail, frames in events(script_path):
        period, detail_text = detail if kind != "switch" else (0, "")
        if kind == "switch":
            direction, preempted = detail
            if direction == "OUT":
                last_out[tid] = (time_ns, preempted)
            elif tid in last_out:
                out_ns, was_preempted = last_out.pop(tid)
                role = roles.get(tid)
                runnable_from = out_ns
                if not was_preempted:
                    woken_ns = woken.pop(tid, None)
                    runnable_from = woken_ns if woken_ns is not None and out_ns <= woken_ns <= time_ns else time_ns
                    reason = "blocked elsewhere"
                    for name, test in WAITS:
                        if any(test(sym, dso, role) for sym, dso in last_stack.get(tid, [])):
                            reason = name
                            break
                    charge_off(tid, role, reason, inside(windows, out_ns, runnable_from))
                charge_off(tid, role, RUNNABLE, inside(windows, runnable_from, time_ns))
            continue
        role = learn(tid, pid, frames)
        if kind == "sched:sched_switch":
            last_stack[tid] = frames
            continue
        if kind == "sched:sched_wakeup":
            target = WOKEN_PID.search(detail_text)
            if target:
                woken[int(target[1])] = time_ns
            continue
        if kind != "cpu-clock" or not frames:
            continue
        if not inside(windows, time_ns - 1, time_ns):
            continue
        role = role or "other"
        threads[role].add(tid)
        period = period or 1000000
        on_cpu[role][library_of(frames)] += period
        seen = set()
        for sym, _ in frames:
            name = module_function(sym)
            if name is not None and name not in seen:
                seen.add(name)
                functions[role][name] += period
    for tid, items in pending.items():
        for reason, ns in items:
            off_cpu["other"][reason] += ns

    per_sync = lambda ns: ns / syncs / 1e6
    print(f"{syncs} timed synchronisations of {stores} stores, {per_sync(wall_ns):.0f} ms of wall time each"
          " (under perf, which slows every thread).")
    print()
    print("| threads | on the CPU per sync | per store | busy: CPU time / wall time | off the CPU per sync |")
    print("|---|---|---|---|---|")
    for role in ROLES:
        cpu = sum(on_cpu[role].values())
        off = sum(off_cpu[role].values())
        if not cpu and not off:
            continue
        print(f"| {role} | {per_sync(cpu):.0f} ms | {cpu / syncs / stores / 1e3:.0f} µs | {cpu / wall_ns:.2f} |"
              f" {per_sync(off):.0f} ms |")
    for role in ("calling thread", "fetch threads", "transport engine", "settings store's own thread"):
        cpu = sum(on_cpu[role].values())
        total = cpu + sum(off_cpu[role].values())
        if not total:
            continue
        print()
        print(f"{role[0].upper() + role[1:]}: where its time goes (share of its thread time)")
        print()
        print("| on the CPU, in | per sync | share | | off the CPU | per sync | share |")
        print("|---|---|---|---|---|---|---|")
        left = [item for item in on_cpu[role].most_common(12) if item[1] > 0]
        right = [item for item in off_cpu[role].most_common(10) if item[1] > 0]
        for i in range(max(len(left), len(right))):
            a = left[i] if i < len(left) else None
            b = right[i] if i < len(right) else None
            cells = [a[0], f"{per_sync(a[1]):.1f} ms", f"{a[1] / total:.0%}"] if a else ["", "", ""]
            cells += [""]
            cells += [b[0], f"{per_sync(b[1]):.1f} ms", f"{b[1] / total:.0%}"] if b else ["", "", ""]
            print("| " + " | ".join(cells) + " |")
        for title, wanted in (("the module's functions", lambda n: not n.startswith("settings store: ")),
                              ("the settings store's operations", lambda n: n.startswith("settings store: "))):
            listed = [(name, ns) for name, ns in functions[role].most_common() if wanted(name)][:15]
            if not listed:
                continue
            print()
            print(f"{role[0].upper() + role[1:]}: {title} on its stack while on the CPU (inclusive)")
            print()
            print("| function | per sync | per store | share of its CPU time |")
            print("|---|---|---|---|")
            for name, ns in listed:
                print(f"| {name} | {per_sync(ns):.1f} ms | {ns / syncs / stores / 1e3:.0f} µs | {ns / cpu:.0%} |")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]))
