#!/usr/bin/python3
"""The editor under an address-space limit: a 128 x 128 grid is made and exported as the batch tool
exports the same grid, with no abort on the way (every thread of the editor, llvmpipe's included,
lives in the one limited address space); under a limit too tight to start, the editor says so in
one line and ends with status 1, never by a crash of its renderer."""

import os
import resource
import subprocess

import harness
from harness import ProgramTest
from test_files_export import CLI, GRID_DIALOG_SIZE, GRID_DIALOG_TITLE, GRID_OK, answer_file_dialog, choose_menu, fill_grid_dialog, wait_file

ADDRESS_SPACE = 600 * 1000 * 1000


MIB = 1 << 20


class LimitedSession(harness.Session):
    address_space = ADDRESS_SPACE

    def limit_editor(self):
        if self.address_space:
            resource.setrlimit(resource.RLIMIT_AS, (self.address_space, self.address_space))


def peak_address_space(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmPeak:"):
                return int(line.split()[1]) * 1024
    raise harness.HarnessError("no VmPeak for %d" % pid)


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

    def test_a_limit_too_tight_to_start_is_one_line_and_status_1(self):
        # What this machine's editor maps by its welcome box, unlimited: the renderer's share of it
        # depends on the processors and the driver.
        s = LimitedSession("baseline")
        self.addCleanup(s.close)
        s.address_space = 0
        s.start()
        s.wait_window("Welcome")
        baseline = peak_address_space(s.editor.pid)
        s.close()
        # Below it, the start cannot be made whole (without the check, llvmpipe crashed inside its
        # context's creation there: a segmentation fault, LLVM's abort, a double free); well above
        # it, the editor starts.
        for limit, starts in ((baseline - 32 * MIB, False), (baseline + 64 * MIB, True)):
            with self.subTest(limit_mib=limit // MIB):
                s = LimitedSession("limit-%d" % (limit // MIB))
                self.addCleanup(s.close)
                s.address_space = limit
                s.start()
                if starts:
                    s.wait_window("Welcome")
                    self.assertTrue(s.running(), s.log_text())
                else:
                    self.assertEqual(s.wait_exit(), 1, s.log_text())
                    self.assertEqual(s.log_text().splitlines(), [
                        "scarpwork: not enough memory for the OpenGL renderer under the address-space limit "
                        "of %d MiB" % (limit // MIB)])
                s.close()


if __name__ == "__main__":
    harness.main()
