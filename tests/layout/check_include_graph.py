#!/usr/bin/env python3
"""The folders of src/ form layers: no folder reaches itself through the includes of the
others, and nothing but src/entry (the exports, on top) includes src/entry.

Usage: check_include_graph.py SOURCE_ROOT. Prints each offending include or cycle and exits
1; prints the layers and exits 0 when there is none. check_include_graph.py --self-test runs
the check over small trees made for the purpose, so a check that no longer sees a cycle
fails too."""
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"src/([^/"]+)/[^"]+"', re.M)


def folder_graph(src):
    graph, offences = {}, []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        graph.setdefault(folder, set())
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target == "entry" and folder != "entry":
                offences.append(f"{path.relative_to(src.parent)} includes src/entry/")
            if target != folder:
                graph[folder].add(target)
                graph.setdefault(target, set())
    return graph, offences


def find_cycle(graph):
    """One cycle as a list of folders (first repeated at the end), or None."""
    state, stack = {}, []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def layers(graph):
    """Folders by height: those that include no other folder first."""
    height = {}

    def of(node):
        if node not in height:
            height[node] = 1 + max((of(n) for n in graph[node]), default=-1)
        return height[node]

    for node in graph:
        of(node)
    return [sorted(n for n in graph if height[n] == h) for h in range(max(height.values(), default=-1) + 1)]


def check(root):
    """The offences of the tree under root/src, empty when it is sound."""
    graph, offences = folder_graph(pathlib.Path(root) / "src")
    cycle = find_cycle(graph)
    if cycle:
        offences.append("folders include each other: " + " -> ".join(f"src/{n}" for n in cycle))
    return graph, offences


def self_test():
    trees = {
        "sound": ({"base/a.h": "", "store/b.cpp": '#include "src/base/a.h"', "entry/c.cpp": '#include "src/entry/d.h"'},
                  True),
        "cycle of three": ({"a/x.h": '#include "src/b/y.h"', "b/y.h": '#include "src/c/z.h"',
                            "c/z.cpp": '#include "src/a/x.h"'}, False),
        "entry from below": ({"store/b.cpp": '#include "src/entry/shared_instance.h"', "entry/shared_instance.h": ""},
                             False),
    }
    failed = 0
    for name, (files, sound) in trees.items():
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = pathlib.Path(root) / "src" / relative
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text + "\n", encoding="utf-8")
            offences = check(root)[1]
            if (not offences) != sound:
                print(f"{name}: {'sound' if sound else 'offences'} expected, found {offences or 'none'}")
                failed = 1
    return failed


def main():
    if sys.argv[1] == "--self-test":
        return self_test()
    graph, offences = check(sys.argv[1])
    for offence in offences:
        print(offence)
    if offences:
        return 1
    for height, names in enumerate(layers(graph)):
        print(f"layer {height}: " + ", ".join(f"src/{n}" for n in names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
