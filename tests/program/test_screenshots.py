#!/usr/bin/python3
"""The README's pictures: the editor on a hilly grid in each of the three view modes.

Each picture is the main window as the screen shows it. With SCARPWORK_DOCS_SCREENSHOTS naming a
folder (scripts/screenshots.sh names docs/screenshots), the pictures are also written there."""

import math
import os
import struct

import harness
from harness import ProgramTest, pixels_where

DOCS = os.environ.get("SCARPWORK_DOCS_SCREENSHOTS", "")
SAMPLES = 65  # a side
SCALE = 16.0

GREY = lambda r, g, b: r == g == b == 191  # wireframe lines
GREEN = lambda r, g, b: r < 40 and 170 < g < 210 and b < 40  # low ground; level ground
PALE = lambda r, g, b: r > 120 and g > 170 and b > 120  # high ground, shaded towards pale pink
MAGENTA = lambda r, g, b: r > 200 and g < 60 and b > 200  # steep ground


def hill_height(column, row):
    """Rolling ground with two round hills and a flat-topped mesa where the start camera looks,
    towards +x and -y from above the grid's middle, 250 to 500 units away."""
    x = (column - (SAMPLES - 1) / 2) * SCALE
    y = (row - (SAMPLES - 1) / 2) * SCALE
    bump = lambda cx, cy, radius, top: top * math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * radius ** 2))
    rolling = 12 * (1 + math.sin(x / 60) * math.cos(y / 45))
    mesa = 45 if (x - 330) ** 2 + (y + 40) ** 2 < 60 ** 2 else 0
    return int(rolling + bump(280, -320, 70, 165) + bump(60, -380, 45, 90) + mesa)


def hill_grid_file():
    """The grid's stored form: the record, its every line feed stored as CR LF."""
    values = [hill_height(i % SAMPLES, i // SAMPLES) for i in range(SAMPLES * SAMPLES)]
    record = b"HF1" + struct.pack("<iif", SAMPLES, SAMPLES, SCALE) + struct.pack("<%di" % len(values), *values)
    return record.replace(b"\n", b"\r\n")


class ScreenshotTest(ProgramTest):
    def test_the_three_view_modes_on_a_hilly_grid(self):
        s = self.session()
        path = os.path.join(s.directory, "hills.scg")
        with open(path, "wb") as f:
            f.write(hill_grid_file())
        main = s.start_and_welcome(arguments=[path])
        s.settle()
        x, y, width, height = s.geometry(main)
        box = (x, y, x + width, y + height)
        pictures = {}
        for mode, key in (("wireframe", None), ("smooth", "s"), ("passable", "p")):
            if key:
                s.key("alt+v", key)
                s.settle()
            pictures[mode] = s.screenshot(mode).crop(box)
        view = (0, 30, width, height)  # below the menu bar
        wire, smooth, passable = pictures["wireframe"], pictures["smooth"], pictures["passable"]
        self.assertGreater(len(pixels_where(wire, GREY, view)), 2000)
        self.assertEqual(len(pixels_where(wire, GREEN, view)), 0)
        self.assertGreater(len(pixels_where(smooth, GREEN, view)), 2000)
        self.assertGreater(len(pixels_where(smooth, PALE, view)), 200)
        self.assertEqual(len(pixels_where(smooth, MAGENTA, view)), 0)
        self.assertGreater(len(pixels_where(passable, GREEN, view)), 2000)
        self.assertGreater(len(pixels_where(passable, MAGENTA, view)), 200)
        if DOCS:
            os.makedirs(DOCS, exist_ok=True)
            for mode, picture in pictures.items():
                picture.save(os.path.join(DOCS, mode + ".png"), optimize=True)


if __name__ == "__main__":
    harness.main()
