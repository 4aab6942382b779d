#!/usr/bin/env python3
"""The include rule on the real tree, and on small trees that break it."""
import os
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import include_rule  # noqa: E402


def tree(files):
    root = tempfile.mkdtemp(prefix="korvell-include-")
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as f:
            f.write(text)
    return root


class IncludeRule(unittest.TestCase):
    def test_the_tree_keeps_the_rule(self):
        self.assertEqual(include_rule.check(ROOT), [])

    def test_breaches_are_found(self):
        cases = [
            ("upward", {"gfx/a.h": '#include "text/b.h"\n', "text/b.h": ""}, "gfx may not include text"),
            ("sideways", {"files/a.cpp": '#include "platform/b.h"\n', "platform/b.h": ""},
             "files may not include platform"),
            ("into a module", {"cli/a.cpp": '#include "platform/window/w.h"\n', "platform/window/w.h": ""},
             "cli may not include platform/window"),
            ("circle", {"app/a.h": "", "app/a.cpp": '#include "app/a.h"\n#include "app/b.h"\n', "app/b.h": "",
                        "app/b.cpp": '#include "app/b.h"\n#include "app/a.h"\n'}, "circle: app/a, app/b"),
            ("own header not first", {"gfx/a.h": "", "gfx/a.cpp": '#include <cstdint>\n#include "gfx/a.h"\n'},
             "gfx/a.cpp: includes <cstdint> first, not its own header gfx/a.h"),
            ("unknown folder", {"sys/a.h": ""}, None),
        ]
        for name, files, want in cases:
            with self.subTest(name):
                breaches = include_rule.check(tree(files))
                if name == "unknown folder":
                    self.assertEqual(breaches, [])  # outside the program's folders: not looked at
                else:
                    self.assertEqual(len(breaches), 1, breaches)
                    self.assertIn(want, breaches[0])

    def test_a_header_and_its_source_are_one_unit(self):
        files = {"gfx/a.h": "", "gfx/a.cpp": '#include "gfx/a.h"\n#include "core/c.h"\n', "core/c.h": ""}
        self.assertEqual(include_rule.check(tree(files)), [])


if __name__ == "__main__":
    unittest.main()
