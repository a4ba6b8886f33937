#!/usr/bin/env python3
"""Writes out the code block of README.md that follows the line "<!-- sample: NAME ... -->",
so that the tests build and run exactly what the README shows.

Usage: readme_sample.py README NAME OUTPUT"""
import re
import sys


def sample(readme_text, name):
    marker = re.search(r"^<!-- sample: %s\b[^\n]*-->\n```[a-z]*\n(.*?)^```$" % re.escape(name), readme_text,
                       re.MULTILINE | re.DOTALL)
    if marker is None:
        raise SystemExit("readme_sample: no code block marked '<!-- sample: %s -->' in the README" % name)
    return marker.group(1)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    readme, name, output = sys.argv[1:]
    with open(readme, encoding="utf-8") as text:
        code = sample(text.read(), name)
    with open(output, "w", encoding="utf-8") as out:
        out.write(code)


if __name__ == "__main__":
    main()
