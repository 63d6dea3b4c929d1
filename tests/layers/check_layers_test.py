"""The layer check refuses an include against the direction in every form the compiler reads,
and one it cannot place, naming the file, the line and the rule, and passes includes that keep
the direction; layers.direction checks the tree itself. A call against the direction of the
libraries fails to link (LinkAgainstTheDirection)."""

import os
import shutil
import subprocess
import tempfile
import types
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-layers")
# The check is a script without a .py ending: its functions are read into a module of their own.
check_layers = types.ModuleType("check_layers")
with open(SCRIPT, encoding="utf-8") as script:
    exec(compile(script.read(), SCRIPT, "exec"), check_layers.__dict__)


def plant(test, files):
    root = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, root)
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


class PlantedIncludes(unittest.TestCase):
    def test_each_planted_include_is_refused_with_its_file_line_and_rule(self):
        # (file, include as written on its third line, the file it places: None for the path as
        # written, empty for none; words of the rule). The placed file is planted too.
        rows = [
            ("framework/records/A.cpp", '"framework/transport/B.h"', None, "framework/records stands below framework/transport"),
            ("framework/text/A.cpp", '"framework/logging/B.h"', None, "framework/text stands below framework/logging"),
            ("framework/client/A.cpp", '"broker/B.h"', None, "framework/ stands above broker/"),
            ("broker/A.h", '"desktop/B.h"', None, "broker/ stands above desktop/"),
            ("backoffice/x/A.cpp", '"trader/y/B.h"', None, "backoffice/ stands above trader/"),
            ("desktop/A.cpp", '"app/B.h"', None, "desktop/ stands above app/"),
            ("tools/listserver/data/A.h", '"tools/listserver/network/B.h"', None, "tools/listserver/data stands below tools/listserver/network"),
            ("tools/listserver/services/A.cpp", '"broker/BrokerAppClient.h"', None, "tools/listserver takes only"),
            ("tools/listserver/network/A.cpp", '"framework/client/DListClient.h"', None, "tools/listserver takes only"),
            ("trader/A.cpp", '"tools/listserver/data/B.h"', None, "the product never includes tools/listserver"),
            # Angled, and relative to the including file's folder.
            ("framework/text/TextCase.cpp", "<framework/protocol/MessageIds.h>", None, "framework/text stands below framework/protocol"),
            ("framework/text/TextCase.cpp", '"../protocol/MessageIds.h"', "framework/protocol/MessageIds.h", "framework/text stands below framework/protocol"),
            ("tools/listserver/network/A.cpp", '"../services/B.h"', "tools/listserver/services/B.h", "tools/listserver/network stands below tools/listserver/services"),
            ("broker/A.cpp", '"./../trader/B.h"', "trader/B.h", "broker/ stands above trader/"),
            # Files outside the product, and includes that place no file.
            ("framework/text/A.cpp", '"tests/testsupport/T.h"', None, "tests/ is outside the product"),
            ("framework/text/A.cpp", '"framework/protocol/Gone.h"', "", "names no file of the project"),
            ("framework/text/A.cpp", "<broker/Gone.h>", "", "names no file of the project"),
            ("framework/text/A.cpp", '"../Gone.h"', "", "names no file of the project"),
            ("framework/text/A.cpp", "VANTRIC_HEADER", "", "through a macro cannot be placed"),
        ]
        for source, written, placed, rule in rows:
            with self.subTest(source=source, include=written):
                target = written[1:-1] if placed is None else placed
                files = {source: f"#pragma once\n\n#include {written}\n"}
                if target:
                    files[target] = "#pragma once\n"
                broken = check_layers.check(plant(self, files))
                self.assertEqual(len(broken), 1, broken)
                self.assertTrue(broken[0].startswith(f"{source}:3: includes {written}"), broken[0])
                if placed:
                    self.assertIn(f"({placed})", broken[0])
                self.assertIn(rule, broken[0])

    def test_a_file_read_through_an_include_is_checked_whatever_its_ending(self):
        root = plant(self, {
            "framework/text/A.cpp": '#include "Table.def"\n',
            "framework/text/Table.def": '\n#include <framework/client/C.h>\n',
            "framework/client/C.h": "",
        })
        broken = check_layers.check(root)
        self.assertEqual(len(broken), 1, broken)
        self.assertTrue(broken[0].startswith("framework/text/Table.def:2: includes <framework/client/C.h>"), broken[0])

    def test_includes_along_the_direction_pass(self):
        placed = ["framework/transport/B.h", "framework/errors/E.h", "platform/P.h", "framework/client/C.h",
                  "framework/text/T.h", "framework/logging/L.h", "backoffice/y/B.h", "desktop/D.h",
                  "tools/listserver/services/S.h", "broker/BrokerRecordsMarket.h", "framework/protocol/P.h",
                  "tools/listserver/market/M.h"]
        files = {path: "#pragma once\n" for path in placed}
        files.update({
            "framework/client/A.cpp": '#include "framework/transport/B.h"\n#include <framework/errors/E.h>\n#include "platform/P.h"\n#include "C.h"\n',
            "framework/records/A.cpp": '#include "../text/T.h"\n#include "framework/logging/L.h"\n#include <QString>\n#include "zlib.h"\n',
            "trader/x/A.cpp": '#include "backoffice/y/B.h"\n#include "desktop/D.h"\n#include <vector>\n#include <openssl/ssl.h>\n',
            "tools/listserver/market/A.cpp": '#include "tools/listserver/services/S.h"\n#include "broker/BrokerRecordsMarket.h"\n#include "framework/protocol/P.h"\n',
            "tools/listserver/main.cpp": '#include "tools/listserver/market/M.h"\n#include "market/M.h"\n',
        })
        self.assertEqual(check_layers.check(plant(self, files)), [])


# A lower library and an upper one that links it, declared as layers as the product's are; the
# planted pair's lower calls into its upper.
LINK_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(planted_layers CXX)
include({root}/cmake/Vantric.cmake)
foreach(pair IN ITEMS kept planted)
  add_library(lower_${{pair}} STATIC lower_${{pair}}.cpp)
  add_library(upper_${{pair}} STATIC upper.cpp)
  target_link_libraries(upper_${{pair}} PUBLIC lower_${{pair}})
endforeach()
if(PLANT_LINK)
  target_link_libraries(lower_kept PUBLIC upper_kept)
endif()
vantric_layers(lower_kept upper_kept)
vantric_layers(lower_planted upper_planted)
"""
LINK_SOURCES = {
    "lower_kept.cpp": "int Lower() { return 1; }\n",
    "lower_planted.cpp": "int Upper();\nint Lower() { return Upper() - 1; }\n",
    "upper.cpp": "int Lower();\nint Upper() { return Lower() + 1; }\n",
}


class LinkAgainstTheDirection(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cmake = os.environ.get("VANTRIC_CMAKE") or shutil.which("cmake")
        if not cls.cmake:
            raise unittest.SkipTest("cmake is not on PATH")
        cls.source = tempfile.mkdtemp()
        cls.addClassCleanup(shutil.rmtree, cls.source)
        with open(os.path.join(cls.source, "CMakeLists.txt"), "w") as f:
            f.write(LINK_PROJECT.format(root=ROOT))
        for name, text in LINK_SOURCES.items():
            with open(os.path.join(cls.source, name), "w") as f:
                f.write(text)

    def configure(self, *options):
        build = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, build)
        compiler = os.environ.get("VANTRIC_CXX")
        command = [self.cmake, "-S", self.source, "-B", build, *options]
        if shutil.which("ninja"):
            command += ["-G", "Ninja"]
        if compiler:
            command.append(f"-DCMAKE_CXX_COMPILER={compiler}")
        return build, subprocess.run(command, capture_output=True, text=True, timeout=300)

    def build(self, build, target):
        return subprocess.run([self.cmake, "--build", build, "--target", target],
                              capture_output=True, text=True, timeout=300)

    def test_a_call_into_a_layer_above_fails_to_link_though_a_program_of_both_links(self):
        build, configured = self.configure()
        self.assertEqual(configured.returncode, 0, configured.stderr)
        # (target, links, words its failure names)
        rows = [
            ("lower_kept_linked_alone", True, None),
            ("upper_kept_linked_alone", True, None),
            ("upper_planted_linked_alone", True, None),
            ("lower_planted_linked_alone", False, "Upper()"),
        ]
        for target, links, named in rows:
            with self.subTest(target=target):
                built = self.build(build, target)
                self.assertEqual(built.returncode == 0, links, built.stdout + built.stderr)
                if named:
                    self.assertRegex(built.stdout + built.stderr, "undefined (reference|symbol)")
                    self.assertIn(named, built.stdout + built.stderr)

    def test_a_link_declared_against_the_layers_fails_the_configuration(self):
        _, configured = self.configure("-DPLANT_LINK=ON")
        self.assertNotEqual(configured.returncode, 0)
        self.assertIn("lower_kept must not link upper_kept", configured.stderr)


if __name__ == "__main__":
    unittest.main()
