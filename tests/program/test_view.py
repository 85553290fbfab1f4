#!/usr/bin/python3
"""The 3D view as the user works it: the focus keys, a camera drag, the three view modes, and the
view filling its window when scaled."""

import os
import re
import subprocess

import harness
from harness import ProgramTest, centroid, differing_pixels, pixels_where

VIEW = (0, 30, 640, 480)  # the view below the menu bar
RED = lambda r, g, b: r > 200 and g < 60 and b < 60  # the focus marker (the axes are a darker red)
GREY = lambda r, g, b: r == g == b == 191  # wireframe lines
GREEN = lambda r, g, b: r < 40 and 170 < g < 210 and b < 40  # low ground, level ground
PALE = lambda r, g, b: r > 60 and 170 < g < 210 and abs(r - b) < 20  # smooth shading of raised ground
MAGENTA = lambda r, g, b: r > 200 and g < 60 and b > 200  # steep ground


class ViewTest(ProgramTest):
    def start_at_visible_corner(self, s):
        s.start_and_welcome()
        # The focus starts at a corner the start camera does not see; Right wraps it to the corner
        # at the tip of the grid in view.
        s.key("Right")
        s.settle()

    def marker(self, image):
        return centroid(pixels_where(image, RED, VIEW))

    def test_enter_raises_shift_lowers_and_arrows_move_the_marker(self):
        s = self.session()
        self.start_at_visible_corner(s)
        flat = s.screenshot("flat")
        start = self.marker(flat)
        s.key("Return", "Return", "Return", "Return")
        s.settle()
        raised = s.screenshot("raised-64")
        top = self.marker(raised)
        # The marker stands on the raised point: higher on the screen, not sideways.
        self.assertLess(top[1], start[1] - 5)
        self.assertLess(abs(top[0] - start[0]), 3)
        s.key("shift", "shift", "shift", "shift")
        s.settle()
        lowered = s.screenshot("lowered-again")
        self.assertEqual(differing_pixels(flat, lowered, VIEW), 0)
        # A held-down arrow repeats: the marker walks along the grid's edge.
        s.key("Down")
        s.settle()
        moved = self.marker(s.screenshot("down"))
        self.assertGreater(abs(moved[0] - start[0]) + abs(moved[1] - start[1]), 3)

    def test_left_drag_turns_the_view_and_puts_the_pointer_back(self):
        s = self.session()
        self.start_at_visible_corner(s)
        before = s.screenshot("before-drag")
        s.move(320, 300)
        s.settle(0.2)
        s.press(1)
        s.settle(0.5)  # the press is handled: the anchor is where the pointer is
        # Each tick takes the pointer's offset from the anchor and puts it back there, so every move
        # to the right of it turns the view again, however late the ticks come.
        for x in (330, 340, 350, 360):
            s.move(x, 300)
            s.settle(0.15)
        s.release(1)
        s.settle()
        after = s.screenshot("after-drag")
        self.assertGreater(differing_pixels(before, after, VIEW), 200)
        # Every tick of the drag puts the pointer back where the button went down.
        location = s.xdotool("getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in location.split())
        self.assertEqual((int(values["X"]), int(values["Y"])), (320, 300))

    def test_view_modes(self):
        s = self.session()
        self.start_at_visible_corner(s)
        s.key(*["Return"] * 8)  # a spike of 128 at the corner: steep sides
        s.settle()
        wire = s.screenshot("wireframe")
        self.assertGreater(len(pixels_where(wire, GREY, VIEW)), 500)
        self.assertEqual(len(pixels_where(wire, GREEN, VIEW)), 0)

        s.key("alt+v", "s")
        s.settle()
        smooth = s.screenshot("smooth")
        self.assertGreater(len(pixels_where(smooth, GREEN, VIEW)), 500)
        self.assertGreater(len(pixels_where(smooth, PALE, VIEW)), 20)
        self.assertEqual(len(pixels_where(smooth, MAGENTA, VIEW)), 0)

        s.key("alt+v", "p")
        s.settle()
        passable = s.screenshot("passable")
        self.assertGreater(len(pixels_where(passable, GREEN, VIEW)), 500)
        self.assertGreater(len(pixels_where(passable, MAGENTA, VIEW)), 20)

        s.key("alt+v", "w")
        s.settle()
        again = s.screenshot("wireframe-again")
        self.assertEqual(differing_pixels(wire, again, VIEW), 0)

    def test_frame_counter_counts_the_frames_shown(self):
        # The benchmarks' counter: each frame shown writes the count so far over the file.
        s = self.session()
        path = os.path.join(s.directory, "frames")
        s.start_and_welcome(extra_environment={"SCARPWORK_FRAME_COUNTER": path})
        s.settle()
        with open(path) as counter:
            first = int(counter.read())
        self.assertGreaterEqual(first, 1)
        for presses in range(1, 4):
            s.key("Return")
            s.settle()
            with open(path) as counter:
                self.assertGreaterEqual(int(counter.read()), first + presses)

    def test_scaled_view_fills_its_space_at_odd_sizes(self):
        # At scale 2 Qt sizes windows in whole scaled pixels: an odd height leaves half a pixel.
        for window_manager in (None, "xfwm4"):
            with self.subTest(window_manager=window_manager):
                s = harness.Session("scaled-%s" % (window_manager or "bare"), window_manager=window_manager)
                self.addCleanup(s.close)
                main = s.start_and_welcome(extra_environment={"QT_SCALE_FACTOR": "2"})
                # Then one device pixel less, which is the same size in scaled pixels.
                for width, height in ((680, 486), (680, 485), (681, 487)):
                    s.xdotool("windowsize", main, width, height)
                    s.settle(1)
                    _, _, main_width, main_height = s.geometry(main)
                    self.assertEqual((main_width, main_height), (width, height))
                    x, y, view_width, view_height = view_window(s, main)
                    self.assertGreater(y, 0)  # below the menu bar
                    self.assertEqual((x + view_width, y + view_height), (width, height),
                                     "the view at %d,%d is %d x %d" % (x, y, view_width, view_height))


def view_window(s, main):
    """(x, y, width, height) of the view's own X window in the main window: its largest child."""
    tree = subprocess.run(["xwininfo", "-id", str(main), "-children"], env={**os.environ, "DISPLAY": s.display},
                          capture_output=True, text=True, timeout=harness.WAIT_SECONDS).stdout
    children = []
    for line in tree.splitlines():
        found = re.search(r"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s", line)
        if found:
            width, height, x, y = map(int, found.groups())
            children.append((width * height, (x, y, width, height)))
    if not children:
        raise harness.HarnessError("the main window has no child windows:\n" + tree)
    return max(children)[1]


if __name__ == "__main__":
    harness.main()
