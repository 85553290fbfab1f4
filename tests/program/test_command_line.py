#!/usr/bin/python3
"""The editor as the desktop starts it: a grid named on the command line opens at start-up, a bad
command line ends at once, and the windows carry the program's icon."""

import os
import subprocess
import time

from PIL import Image

import harness
from harness import ProgramTest
from test_files_export import choose_menu, run_cli

# The installed desktop files, in the source tree.
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data")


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

    def test_main_window_is_the_one_the_desktop_entry_names_with_the_programs_icon(self):
        s = self.session()
        main = s.start_and_welcome()
        # The desktop matches running windows to the entry by their class.
        wm_class = subprocess.run(["xprop", "-id", str(main), "-notype", "WM_CLASS"],
                                  env={**os.environ, "DISPLAY": s.display}, capture_output=True, text=True,
                                  timeout=harness.WAIT_SECONDS, check=True).stdout
        with open(os.path.join(DATA, "scarpwork.desktop"), encoding="utf-8") as f:
            startup_class = [line.split("=", 1)[1].strip() for line in f if line.startswith("StartupWMClass=")]
        self.assertEqual(len(startup_class), 1)
        self.assertTrue(wm_class.strip().endswith(', "%s"' % startup_class[0]), wm_class)
        result = subprocess.run(["xprop", "-id", str(main), "-notype", "-f", "_NET_WM_ICON", "32c", "=$0+\n",
                                 "_NET_WM_ICON"], env={**os.environ, "DISPLAY": s.display},
                                capture_output=True, text=True, timeout=harness.WAIT_SECONDS, check=True)
        values = [int(v) for v in result.stdout.split("=", 1)[1].split(",")]
        self.assertEqual(values[:2], [48, 48])
        icon = Image.open(os.path.join(DATA, "icons", "scarpwork-48.png")).convert("RGBA")
        # ARGB, one 32-bit value per pixel, rows from the top; compared where the picture is opaque
        # (the window system may round the colour of the few half-transparent edge pixels).
        shown = values[2:]
        self.assertEqual(len(shown), 48 * 48)
        opaque = 0
        for index, (r, g, b, a) in enumerate(icon.getdata()):
            self.assertEqual(shown[index] >> 24, a, index)
            if a == 255:
                self.assertEqual(shown[index] & 0xFFFFFF, (r << 16) | (g << 8) | b, index)
                opaque += 1
        self.assertGreater(opaque, 48 * 48 // 4)  # the picture, not an empty frame


if __name__ == "__main__":
    harness.main()
