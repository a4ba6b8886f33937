#!/usr/bin/env python3
"""The trace catalogue: every ZRN_TRACE statement of the module's sources as (source,
number, level, text, value kinds), for zrnctl trace to turn a trace file into sentences.

  trace_catalogue.py SOURCE_ROOT --output FILE   write the catalogue
  trace_catalogue.py SOURCE_ROOT --check         only check the statements

SOURCE_ROOT is the repository: statements are read from src/, the component names and
source identifiers from src/base/tracing.h and include/zrn/trace_sources.h. A statement
without a text, with a number that is not a plain integer, or with a number its source
already uses is an error; --check exits 1 on any, writing the catalogue warns and keeps
the first statement of a number.
"""
import argparse
import json
import pathlib
import re
import sys

KIND_NAMES = {"w": "wide", "s": "narrow", "d": "int"}
PLACEHOLDER = re.compile(r"\{\{|\}\}|\{(\d):([a-z])\}")
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "'": "'", "\\": "\\", "?": "?"}


class SourceError(Exception):
    pass


def blank_comments(code):
    """The code with comments replaced by spaces (newlines kept, so lines still count)."""
    out, i, n = [], 0, len(code)
    while i < n:
        c = code[i]
        if c in "\"'":
            end = skip_literal(code, i)
            out.append(code[i:end])
            i = end
        elif code.startswith("//", i):
            end = code.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif code.startswith("/*", i):
            end = code.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", code[i:end]))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def skip_literal(code, start):
    """The offset just after the string or character literal that starts at `start`."""
    if code[start] == '"' and start > 0 and code[start - 1] == "R":
        delimiter = code[start + 1:code.index("(", start)]
        return code.index(")" + delimiter + '"', start) + len(delimiter) + 2
    quote, i = code[start], start + 1
    while i < len(code) and code[i] != quote:
        i += 2 if code[i] == "\\" else 1
    return i + 1


def call_arguments(code, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren, and the end offset."""
    args, depth, i, start = [], 0, open_paren, open_paren + 1
    while i < len(code):
        c = code[i]
        if c in "\"'":
            i = skip_literal(code, i)
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(code[start:i].strip())
                return args, i + 1
        elif c == "," and depth == 1:
            args.append(code[start:i].strip())
            start = i + 1
        i += 1
    raise SourceError("the statement does not end")


def string_literal(expression):
    """The text of one string literal or of adjacent ones; None for anything else."""
    text, rest = [], expression.strip()
    if not rest.startswith('"'):
        return None
    while rest:
        if not rest.startswith('"'):
            return None
        end = skip_literal(rest, 0)
        text.append(unescape(rest[1:end - 1]))
        rest = rest[end:].lstrip()
    return "".join(text)


def unescape(body):
    text, i = [], 0
    while i < len(body):
        if body[i] != "\\":
            text.append(body[i])
            i += 1
        elif body[i + 1] in ESCAPES:
            text.append(ESCAPES[body[i + 1]])
            i += 2
        else:
            raise SourceError(f"unsupported escape \\{body[i + 1]} in the text")
    return "".join(text)


def value_kinds(text):
    """The kind of each value in position order, as the text's placeholders name them."""
    kinds = {}
    for match in PLACEHOLDER.finditer(text):
        if match.group(1) is None:
            continue
        index, kind = int(match.group(1)), match.group(2)
        if kind not in KIND_NAMES or kinds.get(index, kind) != kind:
            raise SourceError(f"placeholder {match.group(0)} names no kind or two kinds")
        kinds[index] = kind
    if sorted(kinds) != list(range(len(kinds))):
        raise SourceError("the placeholders skip a position")
    return [KIND_NAMES[kinds[i]] for i in range(len(kinds))]


def statements(path, relative):
    code = blank_comments(path.read_text(encoding="utf-8"))
    for match in re.finditer(r"\bZRN_TRACE\s*\(", code):
        line = code.count("\n", 0, match.start()) + 1
        where = f"{relative}:{line}"
        if re.search(r"#\s*define\s+$", code[code.rfind("\n", 0, match.start()) + 1:match.start()]):
            continue  # the macro's own definition
        try:
            args, _ = call_arguments(code, match.end() - 1)
            if len(args) < 4:
                raise SourceError("the statement has no text")
            level, source, number, text_expression, values = args[0], args[1], args[2], args[3], args[4:]
            if not re.fullmatch(r"\d+", number):
                raise SourceError(f"the number '{number}' is not a plain integer")
            if not re.fullmatch(r"[1-4]", level):
                raise SourceError(f"the level '{level}' is not 1 to 4")
            text = string_literal(text_expression)
            if text is None:
                raise SourceError("the text is not a string literal")
            if not text.strip():
                raise SourceError("the text is empty")
            kinds = value_kinds(text)
            if len(kinds) != len(values):
                raise SourceError(f"the text names {len(kinds)} values, the statement sends {len(values)}")
            yield where, {"source": source, "number": int(number), "level": int(level), "text": text,
                          "kinds": kinds}, None
        except SourceError as error:
            yield where, None, str(error)


def source_components(root):
    """Enumerator name -> (component name, source identifier), by their shared order."""
    tracing = blank_comments((root / "src/base/tracing.h").read_text(encoding="utf-8"))
    enum = re.search(r"enum class trace_source[^{]*\{([^}]*)\}", tracing).group(1)
    names = [name.strip() for name in enum.split(",") if name.strip()]
    sources = (root / "include/zrn/trace_sources.h").read_text(encoding="utf-8")
    table = re.search(r"trace_sources\[\]\s*=\s*\{(.*?)\};", sources, re.S).group(1)
    pairs = re.findall(r'\{\s*"([^"]+)"\s*,\s*"([^"]+)"\s*\}', table)
    if len(pairs) != len(names):
        raise SystemExit("trace_catalogue: trace_source and trace_sources do not list the same sources")
    return dict(zip(names, pairs))


def build(root):
    components = source_components(root)
    messages, errors, seen = [], [], {}
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        relative = path.relative_to(root).as_posix()
        for where, entry, error in statements(path, relative):
            if error:
                errors.append(f"{where}: {error}")
                continue
            if entry["source"] not in components:
                errors.append(f"{where}: '{entry['source']}' is not a trace source")
                continue
            key = (entry["source"], entry["number"])
            if key in seen:
                errors.append(f"{where}: {entry['source']} {entry['number']} is already used at {seen[key]}")
                continue
            seen[key] = where
            component, guid = components[entry["source"]]
            messages.append({"source": guid, "component": component, "number": entry["number"],
                             "level": entry["level"], "text": entry["text"], "kinds": entry["kinds"],
                             "at": where})
    messages.sort(key=lambda m: (m["component"], m["number"]))
    return {"format": 1, "messages": messages}, errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", type=pathlib.Path)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--output", type=pathlib.Path)
    mode.add_argument("--check", action="store_true")
    options = parser.parse_args()

    catalogue, errors = build(options.root)
    for error in errors:
        print(f"{'error' if options.check else 'warning'}: {error}", file=sys.stderr)
    if options.check:
        if not errors:
            print(f"{len(catalogue['messages'])} trace statements, each with a text and a number of its own")
        return 1 if errors else 0
    options.output.write_text(json.dumps(catalogue, indent=1, ensure_ascii=False) + "\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
