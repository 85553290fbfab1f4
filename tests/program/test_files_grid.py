#!/usr/bin/python3
"""File > Import, Open, Save and Save As, and Tools > Filter > Smooth, through the real menus and
file dialogs; the grid files are compared with what scarpwork-cli makes of the same input."""

import os
import struct
import subprocess
import time

import harness
from harness import ProgramTest
from test_files_export import (GRID_DIALOG_TITLE, answer_file_dialog, choose_menu, fill_grid_dialog,
                               press_grid_ok, run_cli, wait_file)


def make_picture(path):
    """A 20 x 14 picture of 40 greys in a pattern that changes along both axes, as an 8-bit BMP."""
    subprocess.run(["/usr/bin/convert", "-size", "20x14", "xc:", "-fx", "((i*5+j*11)%40)/39",
                    "-type", "Palette", "BMP3:" + path], check=True, capture_output=True, timeout=30)
    with open(path, "rb") as f:
        header = f.read(54)
    bits = int.from_bytes(header[28:30], "little")
    if bits != 8:
        raise AssertionError("convert made a %d-bit picture" % bits)


def grid_file(width, height, scale, samples):
    """The stored form of a grid of zeros but for samples ({index: height}): every line feed of
    the record is stored as CR LF."""
    values = [samples.get(i, 0) for i in range(width * height)]
    record = b"HF1" + struct.pack("<iif", width, height, scale) + struct.pack("<%di" % len(values), *values)
    return record.replace(b"\n", b"\r\n")


def wait_content(path, wanted, timeout=harness.WAIT_SECONDS):
    """The file's bytes once they are wanted, or what they are when the time is up."""
    deadline = time.monotonic() + timeout
    while True:
        content = read(path) if os.path.exists(path) else b""
        if content == wanted or time.monotonic() > deadline:
            return content
        time.sleep(0.05)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class FilesGridTest(ProgramTest):
    def test_import_then_save_matches_the_batch_tool(self):
        s = self.session()
        picture = os.path.join(s.directory, "picture.bmp")
        make_picture(picture)
        s.start_and_welcome()
        choose_menu(s, "f", "i")
        answer_file_dialog(s, "Import", picture)
        dialog = s.wait_window(GRID_DIALOG_TITLE)
        s.settle(0.3)
        fill_grid_dialog(s, dialog, width=12, height=9, scale=24)
        press_grid_ok(s, dialog)
        saved = os.path.join(s.directory, "imported.scg")
        choose_menu(s, "f", "s")  # an imported grid has no path: Save asks
        answer_file_dialog(s, "Save", saved)
        reference = os.path.join(s.directory, "reference.scg")
        run_cli("import", picture, "12x9", "24", reference)
        self.assertEqual(wait_file(saved), read(reference))
        s.screenshot("imported")

    def test_open_smooth_save_as_matches_the_batch_tool(self):
        s = self.session()
        picture = os.path.join(s.directory, "picture.bmp")
        make_picture(picture)
        original = os.path.join(s.directory, "original.scg")
        run_cli("import", picture, "12x9", "24", original)
        before = read(original)
        s.start_and_welcome()
        choose_menu(s, "f", "o")
        answer_file_dialog(s, "Open", original)
        choose_menu(s, "t", "f", "s")  # Tools > Filter > Smooth
        smoothed = os.path.join(s.directory, "smoothed.scg")
        choose_menu(s, "f", "a")
        answer_file_dialog(s, "Save", smoothed)
        reference = os.path.join(s.directory, "reference.scg")
        run_cli("smooth", original, reference)
        self.assertEqual(wait_file(smoothed), read(reference))
        self.assertNotEqual(read(reference), before)
        self.assertEqual(read(original), before)  # Save As wrote only the new name
        s.screenshot("smoothed")

    def test_open_of_a_broken_file_keeps_the_grid_being_edited(self):
        s = self.session()
        broken = os.path.join(s.directory, "broken.scg")
        with open(broken, "wb") as f:
            f.write(b"HF2\x02\x00\x00\x00\x02\x00\x00\x00")
        kept = os.path.join(s.directory, "kept.scg")
        s.start_and_welcome()
        s.key("Return")  # the sample at the focus: 16
        choose_menu(s, "f", "a")
        answer_file_dialog(s, "Save", kept)
        wait_file(kept)
        s.key("Return")  # an unsaved edit: 32
        for name in (broken, os.path.join(s.directory, "missing.scg")):
            choose_menu(s, "f", "o")
            answer_file_dialog(s, "Open", name)
            s.wait_window("Error")
            s.settle()
            s.screenshot("error-box")
            s.key("Return")
            s.wait_gone("Error")
        # The edited grid and its path are still there: Save writes it without asking.
        choose_menu(s, "f", "s")
        s.settle(1.0)
        self.assertFalse(s.find_windows("Save"))
        self.assertEqual(wait_content(kept, grid_file(17, 17, 32.0, {0: 32})), grid_file(17, 17, 32.0, {0: 32}))
        self.assertTrue(s.running())


if __name__ == "__main__":
    harness.main()
