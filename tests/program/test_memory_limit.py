#!/usr/bin/python3
"""The editor under an address-space limit: a 128 x 128 grid is made and exported as the batch tool
exports the same grid, with no abort on the way (every thread of the editor, llvmpipe's included,
lives in the one limited address space)."""

import os
import resource
import subprocess

import harness
from harness import ProgramTest
from test_files_export import CLI, GRID_DIALOG_SIZE, GRID_DIALOG_TITLE, GRID_OK, answer_file_dialog, choose_menu, fill_grid_dialog, wait_file

ADDRESS_SPACE = 600 * 1000 * 1000


class LimitedSession(harness.Session):
    def limit_editor(self):
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


class MemoryLimitTest(ProgramTest):
    def test_a_128_square_grid_exports_under_600_mb(self):
        s = LimitedSession(self._testMethodName)
        self.addCleanup(s.close)
        s.start_and_welcome()
        choose_menu(s, "f", "n")
        dialog = s.wait_window(GRID_DIALOG_TITLE)
        s.settle(0.3)
        fill_grid_dialog(s, dialog, width=128, height=128, scale=32)
        s.click(*s.dialog_point(dialog, GRID_DIALOG_SIZE, GRID_OK))
        box = s.wait_window("Confirmation")
        s.wait_focus(box)
        s.key("Return")  # Yes
        s.wait_gone(GRID_DIALOG_TITLE)
        s.settle(1.0)
        self.assertTrue(s.running(), s.log_text())
        path = os.path.join(s.directory, "editor.t3d")
        choose_menu(s, "f", "e")
        answer_file_dialog(s, "Export", path)
        exported = wait_file(path)
        self.assertTrue(s.running(), s.log_text())

        grid = os.path.join(s.directory, "g.scg")
        tool = os.path.join(s.directory, "g.t3d")
        for args in (("new", "128x128", "32", grid), ("export", grid, tool)):
            subprocess.run([CLI, *args], check=True, capture_output=True, timeout=harness.WAIT_SECONDS)
        with open(tool, "rb") as f:
            self.assertEqual(exported, f.read())


if __name__ == "__main__":
    harness.main()
