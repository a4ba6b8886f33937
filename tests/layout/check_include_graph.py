#!/usr/bin/env python3
"""The layers of the tree, read from its includes.

- The folders of src/ form layers: no folder reaches itself through the includes of the
  others, and nothing but src/entry (the exports, on top) includes src/entry. A public
  header (include/zrn) counts as the folder of src/ that implements it, or as the
  vocabulary below every folder, so including the public header of a folder above is an
  upward edge like including its private one.
- The module (src/) reaches outside components only through the declarations of
  src/outside: it includes nothing of platform/, tools/ or tests/.
- A public header includes only public headers: installed, it stands alone.
- A platform folder, one facility's implementation, includes its own folder, the seam
  declarations of src/outside, the helpers of src/util and the public vocabulary.
- A tool includes its own folder, the public headers, src/util, src/outside and the
  headers of the platform implementations it runs against: never the module's internals or
  the tests, and another tool only when it is built on that one (TOOLS_BUILT_ON).

Usage: check_include_graph.py SOURCE_ROOT. Prints each offending include or cycle and exits
1; prints the layers of src/ and exits 0 when there is none. check_include_graph.py
--self-test runs the check over small trees made for the purpose, so a check that no longer
sees a planted offence fails too."""
import pathlib
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cpp")

VOCABULARY = "zrn"  # the public headers every layer may use

# Where each public header sits: the folder of src/ that implements it, or the vocabulary.
# A new public header is placed here, or the check names it.
PUBLIC_HEADERS = {
    "export.h": VOCABULARY,
    "wide_text.h": VOCABULARY,
    "return_codes.h": VOCABULARY,
    "trace_sources.h": "src/base",
    "payload.h": "src/client",
    "cloud_config_builder.h": "src/client",
    "cloud_config_client.h": "src/client",
    "requester.h": "src/client",
    "config_store_manager.h": "src/store",
    # What the store decides, the processor acts on and the operations' record shows.
    "periodic_sync_decision.h": VOCABULARY,
    "polling_processor.h": "src/polling",
    "update_processor_interface.h": "src/polling",
    "ftu_processor_interface.h": "src/entry",
    "config_manager_interface.h": "src/entry",
    "config_manager.h": "src/entry",
    "platform_info_functions.h": "src/entry",
}

PLATFORM_MAY_USE = ("src/outside", "src/util", VOCABULARY)
TOOLS_MAY_USE = ("src/outside", "src/util")
# The tools made from another: the nginx mirror serves the local service's answers as files,
# under the local service's certificates.
TOOLS_BUILT_ON = {"tools/nginx_mirror": ("tools/local_service",)}


def target_of(include):
    """The layer an include names, "unplaced" for a public header of no layer, or None for
    a header from outside the tree."""
    parts = include.split("/")
    if parts[0] == "zrn" and len(parts) == 2:
        return PUBLIC_HEADERS.get(parts[1], "unplaced")
    if parts[0] in ("src", "platform", "tools") and len(parts) > 2:
        return f"{parts[0]}/{parts[1]}"
    if parts[0] == "tests":
        return "tests"
    return None


def sources(root):
    """(file, its layer, whether it is a public header) for every source of the tree."""
    for top in ("src", "include/zrn", "platform", "tools"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            relative = path.relative_to(root)
            if top == "include/zrn":
                yield path, PUBLIC_HEADERS.get(path.name, "unplaced"), True
            else:
                yield path, f"{relative.parts[0]}/{relative.parts[1]}", False


def offence_of(layer, public, include, target):
    """Why `include` may not stand in a file of `layer`, or None."""
    if target == "unplaced":
        return f"{include} is placed in no layer: add it to PUBLIC_HEADERS"
    if public:
        return None if include.startswith("zrn/") else "a public header includes only public headers"
    if layer.startswith("src/"):
        if target == "tests":
            return "the module never includes the tests"
        if target.startswith(("platform/", "tools/")):
            return "the module reaches outside components only through src/outside"
        if target == "src/entry" and layer != "src/entry":
            return "only src/entry includes src/entry"
        return None
    if layer.startswith("platform/"):
        if target == layer or target in PLATFORM_MAY_USE:
            return None
        return "a platform folder uses only itself, src/outside, src/util and the public vocabulary"
    if layer.startswith("tools/"):
        if target == layer or include.startswith("zrn/") or target in TOOLS_MAY_USE or target.startswith("platform/"):
            return None
        if target in TOOLS_BUILT_ON.get(layer, ()):
            return None
        return ("a tool uses only itself, the public headers, src/util, src/outside, platform headers and the "
                "tools it is built on")
    return None


def include_graph(root):
    """The graph of src/'s layers (public headers counted as theirs) and the offences."""
    graph, offences = {}, []
    for path, layer, public in sources(root):
        relative = path.relative_to(root)
        if layer == "unplaced":
            offences.append(f"{relative} is placed in no layer: add it to PUBLIC_HEADERS")
            continue
        in_graph = layer.startswith("src/") or layer == VOCABULARY
        if in_graph:
            graph.setdefault(layer, set())
        for include in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = target_of(include)
            if target is None:
                continue
            why = offence_of(layer, public, include, target)
            if why:
                offences.append(f"{relative} includes {include}: {why}")
            elif in_graph and target != layer and (target.startswith("src/") or target == VOCABULARY):
                graph[layer].add(target)
                graph.setdefault(target, set())
    return graph, offences


def find_cycle(graph):
    """One cycle as a list of layers (first repeated at the end), or None."""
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
    """Layers by height: those that include no other first."""
    height = {}

    def of(node):
        if node not in height:
            height[node] = 1 + max((of(n) for n in graph[node]), default=-1)
        return height[node]

    for node in graph:
        of(node)
    return [sorted(n for n in graph if height[n] == h) for h in range(max(height.values(), default=-1) + 1)]


def check(root):
    """The graph of src/ and the offences of the tree under root, empty when it is sound."""
    graph, offences = include_graph(pathlib.Path(root))
    cycle = find_cycle(graph)
    if cycle:
        offences.append("layers include each other: " + " -> ".join(cycle))
    return graph, offences


def self_test():
    sound = {
        "src/base/a.h": '#include "zrn/wide_text.h"',
        "src/store/b.cpp": '#include "src/base/a.h"\n#include "zrn/config_store_manager.h"\n#include <vector>',
        "src/entry/c.cpp": '#include "src/entry/d.h"\n#include "zrn/config_manager.h"',
        "include/zrn/wide_text.h": "",
        "include/zrn/config_store_manager.h": '#include "zrn/payload.h"\n#include <cpprest/json.h>',
        "include/zrn/payload.h": '#include "zrn/export.h"',
        "platform/settings_store/s.cpp": '#include "platform/settings_store/s.h"\n#include "src/outside/i.h"\n'
                                         '#include "src/util/u.h"\n#include "zrn/return_codes.h"',
        "tools/zrnctl/t.cpp": '#include "tools/zrnctl/t.h"\n#include "zrn/config_manager.h"\n'
                              '#include "src/util/u.h"\n#include "src/outside/i.h"\n'
                              '#include "platform/settings_store/settings_store.h"',
        "tools/nginx_mirror/m.cpp": '#include "tools/local_service/local_service.h"',
    }
    trees = {
        "sound": ({}, True),
        "cycle of three": ({"src/a/x.h": '#include "src/b/y.h"', "src/b/y.h": '#include "src/c/z.h"',
                            "src/c/z.cpp": '#include "src/a/x.h"'}, False),
        "entry from below": ({"src/store/e.cpp": '#include "src/entry/shared_instance.h"'}, False),
        "entry's public header from below": ({"src/polling/e.cpp": '#include "zrn/config_manager_interface.h"'}, False),
        "a folder below defines the class of one above": (
            {"src/validation/v.cpp": '#include "zrn/config_store_manager.h"',
             "src/store/w.cpp": '#include "src/validation/v.h"'}, False),
        "public header includes src/": ({"include/zrn/payload.h": '#include "src/store/x.h"'}, False),
        "public vocabulary includes a class above it": (
            {"include/zrn/wide_text.h": '#include "zrn/config_store_manager.h"'}, False),
        "public header placed in no layer": ({"include/zrn/new_thing.h": ""}, False),
        "the module includes a platform implementation": (
            {"src/store/p.cpp": '#include "platform/settings_store/settings_store.h"'}, False),
        "the module includes a tool": ({"src/client/t.cpp": '#include "tools/zrnctl/text.h"'}, False),
        "the module includes tests": ({"src/store/t.cpp": '#include "tests/support/settings_double/sd.h"'}, False),
        "platform includes the store": ({"platform/clock/c.cpp": '#include "src/store/sync_schedule.h"'}, False),
        "platform includes the store's public header": (
            {"platform/clock/c.cpp": '#include "zrn/config_store_manager.h"'}, False),
        "platform includes another platform folder": (
            {"platform/clock/c.cpp": '#include "platform/tracing/trace_text.h"'}, False),
        "tool includes the module's internals": ({"tools/zrnctl/w.cpp": '#include "src/store/store_outcomes.h"'}, False),
        "tool includes another tool": ({"tools/zrnctl/w.cpp": '#include "tools/local_service/story.h"'}, False),
        "tool includes a tool built on it": (
            {"tools/local_service/w.cpp": '#include "tools/nginx_mirror/nginx_mirror.h"'}, False),
        "tool includes tests": ({"tools/local_service/w.cpp": '#include "tests/validation/test_pki.h"'}, False),
    }
    failed = 0
    for name, (planted, expected_sound) in trees.items():
        with tempfile.TemporaryDirectory() as root:
            for relative, text in {**sound, **planted}.items():
                path = pathlib.Path(root) / relative
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text + "\n", encoding="utf-8")
            offences = check(root)[1]
            if (not offences) != expected_sound:
                print(f"{name}: {'sound' if expected_sound else 'offences'} expected, found {offences or 'none'}")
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
        print(f"layer {height}: " + ", ".join(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
