"""The layer check refuses an include against the direction, names the file, the line and the
rule, and passes includes that keep it; layers.direction checks the tree itself."""

import os
import tempfile
import types
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-layers")
# The check is a script without a .py ending: its functions are read into a module of their own.
check_layers = types.ModuleType("check_layers")
with open(SCRIPT, encoding="utf-8") as script:
    exec(compile(script.read(), SCRIPT, "exec"), check_layers.__dict__)


class PlantedIncludes(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp()
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        return root

    def test_each_planted_include_is_refused_with_its_file_line_and_rule(self):
        # (file, include planted on its third line, words the rule must hold)
        rows = [
            ("framework/records/A.cpp", "framework/transport/B.h", "framework/records stands below framework/transport"),
            ("framework/text/A.cpp", "framework/logging/B.h", "framework/text stands below framework/logging"),
            ("framework/text/A.cpp", "framework/records/B.h", "framework/text stands below framework/records"),
            ("framework/client/A.cpp", "broker/B.h", "framework/ stands above broker/"),
            ("broker/A.h", "desktop/B.h", "broker/ stands above desktop/"),
            ("backoffice/x/A.cpp", "trader/y/B.h", "backoffice/ stands above trader/"),
            ("desktop/A.cpp", "app/B.h", "desktop/ stands above app/"),
            ("tools/listserver/data/A.h", "tools/listserver/network/B.h", "tools/listserver/data stands below tools/listserver/network"),
            ("tools/listserver/network/A.cpp", "tools/listserver/services/B.h", "tools/listserver/network stands below tools/listserver/services"),
            ("tools/listserver/services/A.cpp", "broker/BrokerAppClient.h", "tools/listserver takes only"),
            ("trader/A.cpp", "tools/listserver/data/B.h", "the product never includes tools/listserver"),
        ]
        for source, target, rule in rows:
            with self.subTest(source=source, target=target):
                root = self.tree({source: f'#pragma once\n\n#include "{target}"\n'})
                broken = check_layers.check(root)
                self.assertEqual(len(broken), 1, broken)
                self.assertTrue(broken[0].startswith(f'{source}:3: includes "{target}": '), broken[0])
                self.assertIn(rule, broken[0])

    def test_includes_along_the_direction_pass(self):
        root = self.tree({
            "framework/client/A.cpp": '#include "framework/transport/B.h"\n#include "framework/errors/E.h"\n#include "platform/P.h"\n#include "framework/client/C.h"\n',
            "framework/records/A.cpp": '#include "framework/text/T.h"\n#include "framework/logging/L.h"\n',
            "trader/x/A.cpp": '#include "backoffice/y/B.h"\n#include "desktop/D.h"\n#include <vector>\n',
            "tools/listserver/market/A.cpp": '#include "tools/listserver/services/S.h"\n#include "broker/BrokerRecordsMarket.h"\n#include "framework/protocol/P.h"\n',
            "tools/listserver/main.cpp": '#include "tools/listserver/market/M.h"\n',
        })
        self.assertEqual(check_layers.check(root), [])


if __name__ == "__main__":
    unittest.main()
