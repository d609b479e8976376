#!/usr/bin/env python3
"""The layer checker against small made-up repositories, one per kind of fault."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-layers.py")


def run_checker(files):
    """Writes `files` (path -> text) into a new repository and runs the checker over it."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr


def repo(order, cmake, sources=None):
    files = {"CMakeLists.txt": "set(KELVO_FOLDERS\n  " + "\n  ".join(order) + "\n)\nadd_subdirectory(x)\n"}
    for folder, text in cmake.items():
        files[folder + "/CMakeLists.txt"] = text
    files.update(sources or {})
    return files


# Three folders, bottom to top: base < mid < top; top reaches base only through mid.
CLEAN = {
    "base": "kelvo_folder_library(k_base DEPS fmt::fmt)\n",
    "mid": "kelvo_folder_library(k_mid\n  DEPS k_base)\n",
    "top": "kelvo_folder_library(k_top DEPS k_mid)\n",
}
CLEAN_SOURCES = {
    "base/a.h": "#pragma once\n",
    "mid/b.h": '#include "base/a.h"\n',
    "top/c.cpp": '#include "mid/b.h"\n#include "base/a.h"\n#include "top/missing_generated.h"\n#include <vector>\n',
}


class CheckLayersTest(unittest.TestCase):
    def test_clean_repository_passes_and_prints_the_order(self):
        code, out = run_checker(repo(["base", "mid", "top"], CLEAN, CLEAN_SOURCES))
        self.assertEqual(code, 0, out)
        self.assertIn("base < mid < top", out)

    def test_faults(self):
        cases = [
            # (name, cmake changes, extra sources, expected text in the report)
            ("include without link", {"mid": "kelvo_folder_library(k_mid)\n"}, {},
             "mid/b.h:1: includes base/a.h, but mid does not link base"),
            ("link commented out", {"mid": "kelvo_folder_library(k_mid) # DEPS k_base\n"}, {},
             "mid does not link base"),
            ("upward link", {"base": "kelvo_folder_library(k_base DEPS k_top)\n"}, {},
             "base: links top, which comes later in the folder order"),
            ("cycle", {"base": "kelvo_folder_library(k_base)\ntarget_link_libraries(k_base PUBLIC k_mid)\n"}, {},
             "cycle: base -> mid -> base"),
            ("property on another folder's target",
             {"top": "kelvo_folder_library(k_top DEPS k_mid)\nset_target_properties(k_base PROPERTIES X 1)\n"}, {},
             "top/CMakeLists.txt: set_target_properties on k_base, a target of base"),
            ("test program includes what it does not link",
             {"tests/mid": "kelvo_test(test_mid DEPS k_base)\n"}, {"tests/mid/t.cpp": '#include "mid/b.h"\n'},
             "tests/mid/t.cpp:1: includes mid/b.h, but tests/mid does not link mid"),
            ("only the linked one of a folder's two targets counts",
             {"tests/support": "add_library(s_low STATIC a.cpp)\ntarget_link_libraries(s_low PUBLIC k_base)\n"
                               "add_library(s_high STATIC b.cpp)\ntarget_link_libraries(s_high PUBLIC k_top)\n",
              "tests/base": "kelvo_test(test_base DEPS s_low)\n"},
             {"tests/base/t.cpp": '#include "base/a.h"\n#include "mid/b.h"\n'},
             "tests/base/t.cpp:2: includes mid/b.h, but tests/base does not link mid"),
            ("library includes a test helper", {}, {"tests/h/helper.h": "\n", "tests/h/CMakeLists.txt": "\n",
                                                    "top/d.cpp": '#include "tests/h/helper.h"\n'},
             "top/d.cpp:1: includes tests/h/helper.h"),
        ]
        for name, cmake, sources, expected in cases:
            with self.subTest(name):
                code, out = run_checker(repo(["base", "mid", "top"], {**CLEAN, **cmake}, {**CLEAN_SOURCES, **sources}))
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_top_level_folders(self):
        # lib/low < base < lib/high: lib/ is split by base; lib/ counts from its first folder, so lib/high's include
        # of base reaches up to a top-level folder listed after lib/.
        cmake = {
            "lib/low": "kelvo_folder_library(k_low)\n",
            "base": "kelvo_folder_library(k_base DEPS k_low)\n",
            "lib/high": "kelvo_folder_library(k_high DEPS k_base)\n",
        }
        sources = {"lib/low/l.h": "\n", "base/a.h": '#include "lib/low/l.h"\n', "lib/high/h.h": '#include "base/a.h"\n'}
        code, out = run_checker(repo(["lib/low", "base", "lib/high"], cmake, sources))
        self.assertEqual(code, 1, out)
        self.assertIn("lib/: its folders are split in the folder order by base", out)
        self.assertIn("lib/high/h.h:1: includes base/a.h, of base/, which comes after lib/", out)
        # The same folders as one run of lib/ pass.
        code, out = run_checker(repo(["lib/low", "lib/high", "base"], {
            "lib/low": "kelvo_folder_library(k_low)\n",
            "lib/high": "kelvo_folder_library(k_high DEPS k_low)\n",
            "base": "kelvo_folder_library(k_base DEPS k_high)\n",
        }, {"lib/low/l.h": "\n", "lib/high/h.h": '#include "lib/low/l.h"\n', "base/a.h": '#include "lib/high/h.h"\n'}))
        self.assertEqual(code, 0, out)

    def test_programs_may_compile_a_library_source_or_share_test_helpers(self):
        cmake = {
            "tests/top": "kelvo_test(test_top DEPS k_top)\n",
            "fuzz": "kelvo_add_fuzzer(mid SOURCES f.cpp ${CMAKE_SOURCE_DIR}/mid/b.cpp LIBS fmt::fmt)\n",
        }
        sources = {
            "tests/top/t.cpp": '#include "base/a.h"\n#include "tests/top/helper.h"\n#include "fuzz/shared.h"\n',
            "tests/top/helper.h": "\n",
            "fuzz/shared.h": "\n",
            "fuzz/f.cpp": '#include "mid/b.h"\n',
            "mid/b.cpp": '#include "mid/b.h"\n',
        }
        code, out = run_checker(repo(["base", "mid", "top"], {**CLEAN, **cmake}, {**CLEAN_SOURCES, **sources}))
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
