#!/usr/bin/env python3
"""zrnctl's three descriptions of itself agree: its --help, its man page and README's tool
section name the same commands, the same options of each command and of zrnctl itself, and
the same exit statuses.

usage: documents_test.py ZRNCTL MAN_PAGE README
"""
import re
import subprocess
import sys

zrnctl, man_page, readme = sys.argv[1:4]
faults = []


def help_of(*command):
    return subprocess.run([zrnctl, *command, "--help"], capture_output=True, text=True, check=True).stdout


def section(text, title):
    """The lines of a --help section ("Options:") up to the next blank line."""
    lines = text.splitlines()
    if title not in lines:
        return []
    rest = lines[lines.index(title) + 1:]
    return rest[:rest.index("")] if "" in rest else rest


def long_options(text):
    return set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", text))


# What --help says: the commands (a group's subcommands as "settings show"), the long
# options of each (--help aside), the options of zrnctl itself, and the exit statuses its
# footer lists.
commands = {}
for line in section(help_of(), "Subcommands:"):
    name = line.split()[0]
    text = help_of(name)
    subcommands = [entry.split()[0] for entry in section(text, "Subcommands:")]
    for path in ([f"{name} {sub}" for sub in subcommands] or [name]):
        options = " ".join(line.split()[0] for line in section(help_of(*path.split()), "Options:"))
        commands[path] = long_options(options) - {"--help"}
global_options = long_options(" ".join(line.split()[0] for line in section(help_of(), "Options:")))
footer = help_of().split("Exit status:", 1)[1].split("Results go", 1)[0]
help_statuses = {int(n) for n in re.findall(r"(?<![\w-])(\d+) ", footer)}


def troff_text(line):
    """A man page line without its macro, quotes and font changes."""
    line = re.sub(r"^\.[A-Z]+ ?", "", line)
    line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace('"', "")
    return line


man = open(man_page, encoding="utf-8").read()
man_sections = dict(re.findall(r"^\.SH (.+)\n((?:(?!^\.SH ).*\n)*)", man, re.M))
# COMMANDS: the line after each .TP is an entry's synopsis, its first words the command.
man_commands = {}
lines = man_sections["COMMANDS"].splitlines()
for tag, synopsis in zip(lines, lines[1:]):
    if tag != ".TP" or synopsis.startswith(".PD"):
        continue
    words = troff_text(synopsis)
    path = next((p for p in sorted(commands, key=len, reverse=True) if re.match(re.escape(p) + r"\b", words)), None)
    if path is None:
        faults.append(f"the man page describes a command zrnctl does not have: {words}")
        continue
    man_commands.setdefault(path, set()).update(long_options(words))
exit_lines = man_sections["EXIT STATUS"].splitlines()
man_statuses = {int(status.split()[1]) for tag, status in zip(exit_lines, exit_lines[1:])
                if tag == ".TP" and re.fullmatch(r"\.B \d+", status)}
man_synopsis = long_options(troff_text(man_sections["SYNOPSIS"]))
man_options = long_options(" ".join(troff_text(l) for l in man_sections["OPTIONS"].splitlines() if l.startswith(".")))

tool_section = open(readme, encoding="utf-8").read().split("## The tool: zrnctl", 1)[1].split("\n## ", 1)[0]
readme_commands = {}
for row in re.findall(r"^\| (`.+?) \| ", tool_section, re.M):
    path = None
    for span in re.findall(r"`([^`]+)`", row):
        if not span.startswith("--"):
            path = next((p for p in sorted(commands, key=len, reverse=True) if re.match(re.escape(p) + r"\b", span)),
                        None)
        if path is None:
            faults.append(f"README describes a command zrnctl does not have: {span}")
            break
        readme_commands.setdefault(path, set()).update(long_options(span))
exit_table = tool_section.split("Exit status:", 1)[1].split("\n\n", 2)[1]
readme_statuses = {int(n) for cell in re.findall(r"^\| ([\d, ]+) \|", exit_table, re.M) for n in cell.split(",")}

for document, described in (("the man page", man_commands), ("README", readme_commands)):
    for path in sorted(commands):
        if path not in described:
            faults.append(f"{document} does not describe '{path}'")
        elif described[path] != commands[path]:
            faults.append(f"{document} gives '{path}' the options {sorted(described[path])}, "
                          f"its --help {sorted(commands[path])}")
for document, statuses in (("the man page", man_statuses), ("README", readme_statuses)):
    if statuses != help_statuses:
        faults.append(f"{document} lists the exit statuses {sorted(statuses)}, --help {sorted(help_statuses)}")
for document, options in (("the man page's SYNOPSIS", man_synopsis), ("the man page's OPTIONS", man_options),
                          ("README", long_options(tool_section))):
    missing = global_options - {"--help"} - options
    if missing:
        faults.append(f"{document} does not name zrnctl's options {sorted(missing)}")

if faults:
    print("documents test:\n  " + "\n  ".join(faults))
    sys.exit(1)
print(f"documents test: {len(commands)} commands and {len(help_statuses)} exit statuses agree")
