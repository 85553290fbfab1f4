#!/usr/bin/python3
"""File > New and File > Export through the real menus and file dialogs, in two locales.

Also holds the helpers that test_files_grid.py shares: menu choices by access key, a file dialog
answered by typing a path and Return, and the New-grid dialog's fields.
"""

import os
import subprocess
import time

import harness
from harness import HarnessError, ProgramTest

# The New-grid dialog (also the import dialog): its size and controls in dialog units.
GRID_DIALOG_TITLE = "New ScarpField"
GRID_DIALOG_SIZE = (152, 50)
GRID_OK = (95, 7, 50, 14)
GRID_FIELDS = {"scale": (44, 13, 17, 12), "width": (44, 31, 17, 12), "height": (69, 31, 17, 12)}

CLI = os.path.join(os.path.dirname(harness.SCARPWORK), "scarpwork-cli")


class LocaleSession(harness.Session):
    """A session whose editor runs under the given LC_ALL."""

    def __init__(self, name, locale):
        self.locale = locale
        super().__init__(name)

    def environment(self):
        env = super().environment()
        env["LC_ALL"] = self.locale
        return env


def choose_menu(s, menu_key, *item_keys):
    """Opens a drop-down with Alt and its access key, then picks items by theirs.

    A click on the empty right part of the menu bar first gives the main window the keyboard, which
    a closed dialog leaves with no window (there is no window manager to hand it back)."""
    s.click(600, 8)
    s.settle(0.2)
    s.key("alt+" + menu_key)
    s.settle(0.3)
    for key in item_keys:
        s.key(key)
        s.settle(0.2)


def answer_file_dialog(s, title, path):
    """Types the path into the open file dialog's name field (its first text is selected) and
    presses Return."""
    s.wait_window(title)
    s.settle(0.3)
    s.type(path)
    s.settle(0.3)
    s.key("Return")
    s.wait_gone(title)


def _control_point(s, window, control):
    x, y, width, height = s.geometry(window)
    return (x + round((control[0] + control[2] / 2) * width / GRID_DIALOG_SIZE[0]),
            y + round((control[1] + control[3] / 2) * height / GRID_DIALOG_SIZE[1]))


def fill_grid_dialog(s, window, width=None, height=None, scale=None):
    """Types new values over the dialog's fields (None leaves a field as it is)."""
    for name, value in (("width", width), ("height", height), ("scale", scale)):
        if value is None:
            continue
        s.click(*_control_point(s, window, GRID_FIELDS[name]))
        s.key("ctrl+a", "BackSpace")
        s.type(str(value))


def press_grid_ok(s, window):
    s.click(*_control_point(s, window, GRID_OK))
    s.wait_gone(GRID_DIALOG_TITLE)


def wait_file(path, timeout=harness.WAIT_SECONDS):
    """The file's bytes once it exists (files are renamed into place whole)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path, "rb") as f:
                return f.read()
        time.sleep(0.05)
    raise HarnessError("no file %s within %d s" % (path, timeout))


def expected(name):
    with open(os.path.join(harness.TEST_DATA, name), "rb") as f:
        return f.read()


def run_cli(*args):
    subprocess.run([CLI, *args], check=True, capture_output=True, timeout=harness.WAIT_SECONDS)


class FilesExportTest(ProgramTest):
    def locale_session(self, name, locale):
        s = LocaleSession(name, locale)
        self.addCleanup(s.close)
        return s

    def test_new_one_cell_grid_exports_the_expected_file(self):
        s = self.session()
        s.start_and_welcome()
        choose_menu(s, "f", "n")
        dialog = s.wait_window(GRID_DIALOG_TITLE)
        s.settle(0.3)
        fill_grid_dialog(s, dialog, width=1, height=1)
        press_grid_ok(s, dialog)
        path = os.path.join(s.directory, "cell.t3d")
        choose_menu(s, "f", "e")
        answer_file_dialog(s, "Export", path)
        # 2 x 2 samples of height 0, scale 32: floor, four walls and the top quad.
        self.assertEqual(wait_file(path), expected("export_flat_2x2.t3d"))
        s.screenshot("after-export")
        self.assertTrue(s.running())

    def test_export_is_the_same_under_a_decimal_comma_locale(self):
        available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower()
        self.assertIn("de_de.utf8", available.replace("-", ""), "de_DE.UTF-8 missing: run scripts/setup.sh")
        files = {}
        for locale in ("C.UTF-8", "de_DE.UTF-8"):
            s = self.locale_session("%s-%s" % (self._testMethodName, locale), locale)
            s.start_and_welcome()
            path = os.path.join(s.directory, "terrain.t3d")
            choose_menu(s, "f", "e")
            answer_file_dialog(s, "Export", path)
            files[locale] = wait_file(path)
            s.close()
        self.assertEqual(files["de_DE.UTF-8"], files["C.UTF-8"])
        # The start grid: 17 x 17 zeros with scale 32, 321 polygons.
        self.assertEqual(files["C.UTF-8"], expected("export_default_17x17.t3d"))


if __name__ == "__main__":
    harness.main()
