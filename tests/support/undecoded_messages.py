#!/usr/bin/env python3
"""Prints the messages of a `zrnctl --json trace` document that carry no text, as
component#number, or nothing when every message has its text; exits 1 when the file is no
such document."""
import json
import sys

try:
    messages = json.load(open(sys.argv[1], encoding="utf-8"))["messages"]
except (OSError, ValueError, KeyError, TypeError):
    sys.exit(1)
print(" ".join(f"{m['component']}#{m['message']}" for m in messages if "text" not in m) if messages else "none")
