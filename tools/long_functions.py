#!/usr/bin/env python3
"""The program's functions longer than a limit, longest first: a developer's aid for finding
what wants splitting into named steps, not a check (it exits 0 whatever it finds).

A function is a block whose opening reads as a function's (a parameter list closed before
the brace, not an if, for, while, switch or catch) at namespace or class level; its lambdas
and inner blocks count as its own lines. Strings, characters and comments are passed over,
so braces in them do not count.

    tools/long_functions.py [--limit N] [PATH ...]    default: 80 lines, the program's folders
"""
import argparse
import os
import re
import sys

PROGRAM = ("core", "gfx", "text", "app", "platform", "files", "cli", "web")
CONTROL = re.compile(r"\b(if|for|while|switch|catch|do|else)\s*(\(|$)")
SCOPE = re.compile(r"^(template\s*<.*>\s*)?(typedef\s+)?(namespace|struct|class|union|enum)\b|^extern\s+\"C\"")
ASSIGNED = re.compile(r"[^=!<>]=[^=]")


def code_only(text):
    """The text with comments, strings and character literals blanked (lines kept)."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + (m.group(1) if m else "") + '"', i)
            j = n if end < 0 else end + len(m.group(1) if m else "") + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(" " * (j - i))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def without_directives(text):
    """Preprocessor lines (and their continuations) blanked, lines kept."""
    lines, continued = text.split("\n"), False
    for i, line in enumerate(lines):
        if continued or line.lstrip().startswith("#"):
            continued = line.endswith("\\")
            lines[i] = ""
    return "\n".join(lines)


def functions(path):
    """(first line, length, opening text) of every function defined in the file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = without_directives(code_only(f.read()))
    found, stack, since, line = [], [], [], 1
    for c in text:
        if c == "\n":
            line += 1
        if c == "{":
            opener = " ".join("".join(since).split())
            scope_level = all(kind == "scope" for kind, _, _ in stack)
            if SCOPE.search(opener) and not opener.endswith(")"):
                kind = "scope"
            elif scope_level and re.search(r"\)[^(){};=]*$", opener) and not CONTROL.search(opener) \
                    and not ASSIGNED.search(opener.split("(")[0]):
                kind = "function"
            else:
                kind = "block"
            stack.append((kind, line, opener))
            since = []
        elif c == "}":
            if stack:
                kind, first, opener = stack.pop()
                if kind == "function":
                    found.append((first, line - first + 1, opener))
            since = []
        elif c == ";":
            since = []
        else:
            since.append(c)
    return found


def sources(paths):
    for top in paths:
        if os.path.isfile(top):
            yield top
            continue
        for dirpath, _, names in os.walk(top):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(dirpath, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--limit", type=int, default=80)
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    paths = args.paths or [os.path.join(root, top) for top in PROGRAM]
    rows = []
    for path in sources(paths):
        for first, length, opener in functions(path):
            if length > args.limit:
                name = re.sub(r"\s*\(.*", "", opener).split()[-1] if opener else "?"
                rows.append((length, os.path.relpath(path, root), first, name))
    for length, path, first, name in sorted(rows, reverse=True):
        print("%4d  %s:%d  %s" % (length, path, first, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
