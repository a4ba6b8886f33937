#!/usr/bin/env python3
"""Writes out the code block of README.md that follows the line "<!-- sample: NAME ... -->",
so that the tests build and run exactly what the README shows. With --check, fails when a
block of a language the tests compile (C, C++, C#, CMake) is not marked as a sample, or a
sample's name is used twice: every such block of the README is built as it stands.

Usage: readme_sample.py README NAME OUTPUT
       readme_sample.py README --check"""
import re
import sys

COMPILED_LANGUAGES = ("c", "cpp", "csharp", "cmake")
BLOCK = re.compile(r"^(?:<!-- sample: (\S+)[^\n]*-->\n)?```([a-z]*)\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def blocks(readme_text):
    """(sample name or None, language, code, line number) of every fenced block."""
    for match in BLOCK.finditer(readme_text):
        yield match.group(1), match.group(2), match.group(3), readme_text.count("\n", 0, match.start()) + 1


def sample(readme_text, name):
    for marked, _, code, _ in blocks(readme_text):
        if marked == name:
            return code
    raise SystemExit("readme_sample: no code block marked '<!-- sample: %s -->' in the README" % name)


def check(readme_text):
    problems, seen = [], set()
    for marked, language, _, line in blocks(readme_text):
        if marked is None and language in COMPILED_LANGUAGES:
            problems.append("line %d: a %s block that is not marked as a sample, so no test builds it" % (line, language))
        elif marked is not None and marked in seen:
            problems.append("line %d: a second sample named %s" % (line, marked))
        seen.add(marked)
    return problems


def main():
    if len(sys.argv) == 3 and sys.argv[2] == "--check":
        with open(sys.argv[1], encoding="utf-8") as text:
            problems = check(text.read())
        for problem in problems:
            print("readme_sample: " + problem, file=sys.stderr)
        return 1 if problems else 0
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    readme, name, output = sys.argv[1:]
    with open(readme, encoding="utf-8") as text:
        code = sample(text.read(), name)
    with open(output, "w", encoding="utf-8") as out:
        out.write(code)
    return 0


if __name__ == "__main__":
    sys.exit(main())
