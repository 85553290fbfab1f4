#!/usr/bin/python3
"""The file dialogs themselves: where they start, the default extension, no overwrite question,
a missing name for Open, a wildcard name, Cancel."""

import os
import time

import harness
from harness import ProgramTest


class FileRequestTest(ProgramTest):
    def save_as(self, s, main, typed):
        s.click_to_focus(main, 600, 8)  # the menu bar's empty end
        s.key("alt+f", "a")
        s.wait_focus(s.wait_window("Save"))
        s.type(typed)  # over the selected first name "terrain.scg"
        s.key("Return")
        s.wait_gone("Save")

    def wait_file(self, path):
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while not os.path.exists(path):
            self.assertLess(time.monotonic(), deadline, path)
            time.sleep(0.05)
        return os.stat(path)

    def test_save_starts_in_the_working_directory_adds_the_extension_and_never_asks(self):
        s = self.session()
        main = s.start_and_welcome()
        self.save_as(s, main, "mine")
        path = os.path.join(s.directory, "mine.scg")
        first = self.wait_file(path)
        os.utime(path, (first.st_atime, first.st_mtime - 100))
        # The same name again: written over without a question.
        self.save_as(s, main, "mine")
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while os.stat(path).st_mtime < first.st_mtime - 50:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        self.assertEqual(s.find_windows("Save"), [])
        # Cancel: nothing written, nothing said.
        s.click_to_focus(main, 600, 8)
        s.key("alt+f", "a")
        s.wait_focus(s.wait_window("Save"))
        s.type("other")
        s.key("Escape")
        s.wait_gone("Save")
        s.settle()
        self.assertFalse(os.path.exists(os.path.join(s.directory, "other.scg")))
        self.assertEqual(s.find_windows("Error"), [])
        self.assertTrue(s.running())

    def test_open_takes_a_wildcard_as_filter_and_returns_a_missing_name(self):
        s = self.session()
        s.start_and_welcome()
        s.key("alt+f", "o")
        s.wait_focus(s.wait_window("Open"))
        s.screenshot("open")  # the name field shows the selected "*.scg"
        # A pattern filters the list; the dialog stays.
        s.type("*")
        s.key("Return")
        s.settle()
        self.assertTrue(s.find_windows("Open"))
        s.screenshot("all-files")
        # A name that does not exist is returned all the same: the editor reports it cannot read it.
        s.key("ctrl+a")
        s.type("missing")
        s.key("Return")
        s.wait_gone("Open")
        s.wait_focus(s.wait_window("Error"))
        s.screenshot("missing")  # "Couldn't open <directory>/missing.scg for reading!"
        s.key("Return")
        s.wait_gone("Error")
        self.assertTrue(s.running())

    def test_each_request_starts_afresh_after_another(self):
        # A pattern typed into Open, then a folder entered there, and a cancel: the next requests
        # start in the working directory, with their own first name, filter and extension.
        s = self.session()
        main = s.start_and_welcome()
        os.mkdir(os.path.join(s.directory, "sub"))
        s.key("alt+f", "o")
        s.wait_focus(s.wait_window("Open"))
        s.type("*")
        s.key("Return")
        s.key("ctrl+a")
        s.type("sub")
        s.key("Return")  # into the folder
        s.settle()
        s.key("Escape", "Escape")  # the name's completions first, if they show, then the dialog
        s.wait_gone("Open")
        for menu_key, title, typed, written in (("a", "Save", "mine", "mine.scg"),
                                                ("e", "Export", "shape", "shape.t3d"),
                                                ("a", "Save", "again", "again.scg")):
            with self.subTest(title=title, typed=typed):
                s.click_to_focus(main, 600, 8)
                s.key("alt+f", menu_key)
                s.wait_focus(s.wait_window(title))
                s.type(typed)  # over the selected first name
                s.key("Return")
                s.wait_gone(title)
                self.wait_file(os.path.join(s.directory, written))
        self.assertEqual(os.listdir(os.path.join(s.directory, "sub")), [])


if __name__ == "__main__":
    harness.main()
