#!/usr/bin/python3
"""The editor's command line: a grid named on it opens at start-up; a bad one ends at once."""

import os
import time

import harness
from harness import ProgramTest
from test_files_export import choose_menu, run_cli


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_change(path, before, timeout=harness.WAIT_SECONDS):
    """The file's bytes once they differ from before (files are renamed into place whole)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        now = read(path)
        if now != before:
            return now
        time.sleep(0.05)
    raise harness.HarnessError("%s did not change within %d s" % (path, timeout))


class CommandLineTest(ProgramTest):
    def test_named_grid_opens_and_save_writes_it_back(self):
        s = self.session()
        # A sloped grid, so that smoothing changes it.
        run_cli("new", "6x5", "24", os.path.join(s.directory, "flat.scg"))
        hill = os.path.join(s.directory, "hill.scg")
        run_cli("random", os.path.join(s.directory, "flat.scg"), hill)
        before = read(hill)
        s.start_and_welcome(arguments=["hill.scg"])  # relative to the working directory
        choose_menu(s, "t", "f", "s")  # Tools > Filter > Smooth
        choose_menu(s, "f", "s")  # the grid has the path it was opened from: Save does not ask
        saved = wait_change(hill, before)
        self.assertEqual(s.find_windows("Save"), [])
        reference = os.path.join(s.directory, "reference.scg")
        with open(os.path.join(s.directory, "before.scg"), "wb") as f:
            f.write(before)
        run_cli("smooth", os.path.join(s.directory, "before.scg"), reference)
        self.assertEqual(saved, read(reference))

    def test_a_file_that_does_not_open_is_reported_before_the_welcome_box(self):
        s = self.session()
        s.start(arguments=["missing.scg"])
        error = s.wait_window("Error")
        self.assertEqual(s.find_windows("Welcome"), [])
        # The box has no owner: the main window, shown just before it, may keep the keyboard.
        s.focus(error)
        s.key("Return")
        s.wait_gone("Error")
        s.wait_window("Welcome")
        self.assertTrue(s.running())

    def test_a_command_line_it_does_not_take_ends_with_status_2(self):
        for arguments, message in ((["a.scg", "b.scg"], "scarpwork: one grid file at a time, not 2"),
                                   (["--bogus"], "scarpwork: unknown option --bogus")):
            with self.subTest(arguments=arguments):
                s = self.session("bad-%s" % arguments[-1].strip("-."))
                s.start(arguments=arguments)
                self.assertEqual(s.wait_exit(), 2)
                self.assertIn(message, s.log_text())
                self.assertIn("usage: scarpwork [GRID.scg]", s.log_text())


if __name__ == "__main__":
    harness.main()
