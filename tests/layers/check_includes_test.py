#!/usr/bin/env python3
"""The include check on small trees: each case is one source with one include, beside a clean tree."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_includes  # noqa: E402

# (the file, the line it holds, whether the check accepts it)
CASES = [
    ("mesh/Mesh.cpp", '#include "grid/Grid.h"', True),
    ("export/Out.cpp", '#include "import/In.h"', True),  # the left before the right on one line
    ("grid/Grid.cpp", '#include "mesh/Mesh.h"', False),
    ("base/Sink.h", '#include "files/Writer.h"', False),
    ("files/Writer.cpp", '#include "base/Sink.h"', True),
    ("view/View.cpp", '#include "app/EditorState.h"', False),
    ("app/commands/Open.cpp", '#include "app/resources/Resources.h"', True),
    ("app/resources/Resources.cpp", '#include "app/EditorState.h"', True),
    ("app/App.cpp", '#include "platform/qt/QtWindowSystem.h"', False),
    ("app/main.cpp", '#include "platform/qt/QtWindowSystem.h"', True),
    ("app/App.cpp", '#include "platform/scripted/Scripted.h"', False),
    ("platform/qt/Qt.cpp", '#include "platform/Window.h"', True),
    ("platform/qt/Qt.cpp", '#include "platform/scripted/Scripted.h"', False),
    ("platform/qt/Qt.cpp", '#include "base/Sink.h"', False),
    ("tools/Cli.cpp", '#include "tools/formats/Png.h"', True),
    ("tools/formats/Png.cpp", '#include "tools/Cli.h"', False),
    ("tools/Cli.cpp", '#include "view/View.h"', False),
    ("tools/Cli.cpp", '#include "platform/Window.h"', False),
    ("tools/Cli.cpp", '#include "version/Version.h"', True),
    ("grid/Grid.cpp", '#include "version/Version.h"', False),
    ("grid/Grid.cpp", "#include <mesh/Mesh.h>", False),
    ("grid/Grid.cpp", "#include <GL/gl.h>", True),
    ("grid/Grid.cpp", '#include "Other.h"', False),  # no folder: not in the order
    ("grid/detail/Part.cpp", "", False),  # a folder outside the order
    ("extra/Thing.cpp", "", False),
    ("tests/grid/GridTest.cpp", '#include "app/EditorState.h"', True),
    ("bench/view/PaintBench.cpp", '#include "platform/scripted/Scripted.h"', True),
]


class IncludeCheck(unittest.TestCase):
    def test_each_include_against_the_order(self):
        for path, line, accepted in CASES:
            with self.subTest(path=path, line=line), tempfile.TemporaryDirectory() as folder:
                root = Path(folder)
                (root / "base").mkdir()
                (root / "base" / "Sink.h").write_text("#pragma once\n#include <cstdint>\n")
                source = root / path
                source.parent.mkdir(parents=True, exist_ok=True)
                source.write_text(f"{line}\n")
                found = check_includes.faults(root)
                self.assertEqual(found == [], accepted, found)
                if not accepted:
                    self.assertIn(path, "\n".join(found))

    def test_build_trees_and_hidden_folders_are_not_sources(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "grid").mkdir()
            (root / "grid" / "Grid.h").write_text('#include "base/Sink.h"\n')
            for tree in ("build", ".git"):
                (root / tree / "app").mkdir(parents=True)
                (root / tree / "app" / "Moc.cpp").write_text('#include "platform/qt/Qt.h"\n')
            (root / "build" / "CMakeCache.txt").write_text("")
            self.assertEqual(check_includes.faults(root), [])

    def test_a_tree_without_sources_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            self.assertNotEqual(check_includes.faults(Path(folder)), [])


if __name__ == "__main__":
    unittest.main()
