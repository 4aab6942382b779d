#!/usr/bin/env python3
"""The include rule of the tree, checked: each folder includes only itself and the folders
below it, no two units (a header and its source file) include each other in a circle, and a
source file with a header includes that header first (so the header is known to stand on its own
includes).

    core -> gfx -> text -> app -> platform, files -> platform/window, platform/terminal_view,
        platform/drm -> cli
    platform/window -> platform/window/x11, platform/window/sdl, platform/window/wayland (its modules)
    (and for the page: platform/web beside the modules, web/ on top)

platform/ and files/ stand side by side and do not include each other; the display modules
(platform/window, platform/terminal_view, platform/drm) sit above both, and nothing but their own
folder includes them (the command line reaches them through platform/displays.h and the C
entries of platform/module_abi.h). Tests,
benchmarks, fuzz targets and tools may include anything.

    tools/include_rule.py [ROOT]    exit 0 when the tree keeps the rule, 1 with the breaches listed
"""
import os
import re
import sys

ALLOWED = {
    "core": {"core"},
    "gfx": {"core", "gfx"},
    "text": {"core", "gfx", "text"},
    "app": {"core", "gfx", "text", "app"},
    "platform": {"core", "gfx", "text", "app", "platform"},
    "files": {"core", "gfx", "text", "app", "files"},
    "platform/window": {"core", "gfx", "text", "app", "platform", "files", "platform/window"},
    "platform/window/x11": {"core", "gfx", "text", "app", "platform", "files", "platform/window",
                            "platform/window/x11"},
    "platform/window/sdl": {"core", "gfx", "text", "app", "platform", "files", "platform/window",
                            "platform/window/sdl"},
    "platform/window/wayland": {"core", "gfx", "text", "app", "platform", "files", "platform/window",
                                "platform/window/wayland"},
    "platform/terminal_view": {"core", "gfx", "text", "app", "platform", "files", "platform/terminal_view"},
    "platform/drm": {"core", "gfx", "text", "app", "platform", "platform/drm"},
    "platform/web": {"core", "gfx", "text", "app", "platform", "platform/web"},
    "cli": {"core", "gfx", "text", "app", "platform", "files", "cli"},
    "web": {"core", "gfx", "text", "app", "platform", "files", "cli", "platform/web", "web"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FIRST_INCLUDE = re.compile(r'^\s*#\s*include\s+([<"][^>"]+[>"])', re.M)


def folder_of(path):
    parts = path.split("/")[:-1]
    return "/".join(parts)


def program_sources(root):
    for top in ("core", "gfx", "text", "app", "platform", "files", "cli", "web"):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")


def unit_of(path):
    return os.path.splitext(path)[0]


def cycles(graph):
    """Strongly connected components of more than one unit (Tarjan's algorithm)."""
    index, low, on_stack, stack, found, counter = {}, {}, set(), [], [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def check(root):
    breaches = []
    graph = {}
    for path in program_sources(root):
        folder = folder_of(path)
        allowed = ALLOWED.get(folder)
        if allowed is None:
            breaches.append("%s: folder %s has no place in the include rule" % (path, folder))
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        header = unit_of(path) + ".h"
        if path.endswith(".cpp") and os.path.exists(os.path.join(root, header)):
            first = FIRST_INCLUDE.search(text)
            if not first or first.group(1) != '"%s"' % header:
                breaches.append("%s: includes %s first, not its own header %s"
                                % (path, first.group(1) if first else "nothing", header))
        for target in INCLUDE.findall(text):
            if not os.path.exists(os.path.join(root, target)):
                continue  # a generated or system header in quotes
            target_folder = folder_of(target)
            if target_folder not in allowed:
                breaches.append("%s includes %s: %s may not include %s" % (path, target, folder, target_folder))
            if unit_of(target) != unit_of(path):
                graph.setdefault(unit_of(path), set()).add(unit_of(target))
    for component in cycles(graph):
        breaches.append("units include each other in a circle: " + ", ".join(component))
    return breaches


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    breaches = check(root)
    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
