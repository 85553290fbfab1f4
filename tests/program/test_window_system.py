#!/usr/bin/python3
"""What the editor needs of the X window system beyond drawing: a held Shift that repeats, drags
that lose no motion and that end when the window loses the pointer or the keyboard, the keyboard
handed on around boxes, and the main window's class."""

import ctypes
import os
import subprocess
import time

import harness
from harness import ProgramTest, differing_pixels
from test_files_export import answer_file_dialog

VIEW = (0, 30, 640, 480)  # the view below the menu bar
NEW_SIZE = (152, 50)  # the New-grid dialog, in dialog units
NEW_OK = (95, 7, 50, 14)
NEW_WIDTH = (44, 31, 17, 12)


class KeyboardGrab:
    """Another client's grab of the keyboard, as a screen locker or a global shortcut takes it."""

    def __init__(self, display):
        self.xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_int, ctypes.c_ulong]
        self.xlib.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.xlib.XOpenDisplay(display.encode())
        if not self.display:
            raise harness.HarnessError("cannot open display %s" % display)
        root = self.xlib.XDefaultRootWindow(self.display)
        # GrabModeAsync for pointer and keyboard, CurrentTime.
        if self.xlib.XGrabKeyboard(self.display, root, 0, 1, 1, 0) != 0:
            raise harness.HarnessError("the keyboard could not be grabbed")
        self.xlib.XSync(self.display, 0)

    def release(self):
        self.xlib.XUngrabKeyboard(self.display, 0)
        self.xlib.XSync(self.display, 0)
        self.xlib.XCloseDisplay(self.display)


def pointer(s):
    values = dict(line.split("=", 1) for line in s.xdotool("getmouselocation", "--shell").split())
    return int(values["X"]), int(values["Y"])


class WindowSystemTest(ProgramTest):
    def start_at_visible_corner(self, s):
        main = s.start_and_welcome()
        # The focus starts at a corner the start camera does not see; Right wraps it to the corner
        # at the tip of the grid in view.
        s.key("Right")
        s.settle()
        return main

    # ---------------- a held Shift ----------------

    def test_a_held_shift_lowers_again_and_again_until_released(self):
        s = self.session()
        self.start_at_visible_corner(s)
        flat = s.screenshot("flat")
        s.key(*["Return"] * 6)  # 96
        # Held well past the repeat delay: six key-downs or more take the sample down to 0.
        s.xdotool("keydown", "shift")
        time.sleep(1.6)
        s.xdotool("keyup", "shift")
        s.settle()
        self.assertEqual(differing_pixels(flat, s.screenshot("held"), VIEW), 0)
        # Released, it repeats no more: a new raise stays.
        s.key("Return", "Return")
        s.settle(1.0)
        self.assertGreater(differing_pixels(flat, s.screenshot("raised-again"), VIEW), 0)

    def test_a_held_shift_stops_when_the_keyboard_goes_elsewhere_or_another_key_goes_down(self):
        def grab_keyboard(s):
            grab = KeyboardGrab(s.display)
            time.sleep(1.5)
            grab.release()

        def press_a_letter(s):
            # As on a keyboard that repeats only the last key pressed: the letter (which changes
            # nothing) ends Shift's repeats, though Shift stays held.
            s.key("x")
            time.sleep(1.5)

        for name, interrupt in (("grab", grab_keyboard), ("letter", press_a_letter)):
            with self.subTest(interruption=name):
                s = self.session("%s_%s" % (self._testMethodName, name))
                self.start_at_visible_corner(s)
                s.key(*["Return"] * 5)  # 80
                s.settle()
                at_80 = s.screenshot("at-80-" + name)
                s.key("Return")  # 96
                s.xdotool("keydown", "shift")  # 80 at once
                s.settle(0.2)  # shorter than any repeat delay
                interrupt(s)
                s.xdotool("keyup", "shift")
                s.settle()
                self.assertEqual(differing_pixels(at_80, s.screenshot("after-" + name), VIEW), 0)
                s.close()

    # ---------------- drags ----------------

    def full_turn(self, s):
        """A right drag of 2880 pixels to the right, in 1440 moves of 2: at 0.125 degree a pixel,
        the yaw turns by exactly 360 degrees and the view must come back as it was."""
        s.move(320, 300)
        s.settle(0.2)
        s.press(3)
        s.settle(0.5)
        moves = []
        for _ in range(1440):
            moves += ["mousemove_relative", "2", "0", "sleep", "0.002"]
        s.xdotool(*moves, timeout=120)
        s.settle(0.5)  # every move is taken in by a tick
        s.release(3)
        s.settle()

    def test_a_drag_loses_no_motion(self):
        s = self.session()
        self.start_at_visible_corner(s)
        before = s.screenshot("before-turn")
        self.full_turn(s)
        self.assertEqual(differing_pixels(before, s.screenshot("after-turn"), VIEW), 0)

    def test_a_drag_loses_no_motion_on_a_busy_machine(self):
        s = self.session()
        self.start_at_visible_corner(s)
        before = s.screenshot("before-turn")
        # The editor shares one processor with two processes that never rest, so its ticks come
        # late and irregularly, and motion keeps arriving between reading the pointer and putting
        # it back.
        cpu = min(os.sched_getaffinity(s.editor.pid))
        os.sched_setaffinity(s.editor.pid, {cpu})
        hogs = [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"],
                                 preexec_fn=harness._die_with_parent) for _ in range(2)]
        for hog in hogs:
            self.addCleanup(hog.wait)
            self.addCleanup(hog.kill)
            os.sched_setaffinity(hog.pid, {cpu})
        self.full_turn(s)
        for hog in hogs:
            hog.kill()
        self.assertEqual(differing_pixels(before, s.screenshot("after-turn"), VIEW), 0)

    def assert_drag_over(self, s):
        """No drag runs: the pointer stays where it is moved, and moving it turns nothing."""
        s.move(500, 400)
        s.settle(0.5)
        self.assertEqual(pointer(s), (500, 400))
        still = s.screenshot("after-drag")
        s.move(560, 440)
        s.settle(0.5)
        self.assertEqual(pointer(s), (560, 440))
        self.assertEqual(differing_pixels(still, s.screenshot("moved-after-drag"), VIEW), 0)

    def test_a_menu_opened_during_a_drag_ends_it(self):
        s = self.session()
        self.start_at_visible_corner(s)
        s.move(320, 300)
        s.settle(0.2)
        s.press(1)
        s.settle(0.5)
        s.key("alt+f")  # the menu takes the pointer, and the release with it
        s.settle(0.5)
        s.release(1)
        s.settle(0.3)
        s.key("Escape")
        s.settle(0.5)
        self.assertFalse(s.find_windows("Error"))
        self.assert_drag_over(s)

    def test_a_keyboard_grab_during_a_drag_ends_it(self):
        s = self.session()
        self.start_at_visible_corner(s)
        s.move(320, 300)
        s.settle(0.2)
        s.press(3)
        s.settle(0.5)
        grab = KeyboardGrab(s.display)
        s.settle(0.5)
        grab.release()
        # The button is still down, but the drag is over.
        self.assert_drag_over(s)
        s.release(3)
        s.settle()
        self.assertTrue(s.running())

    # ---------------- the keyboard after a box ----------------

    def test_the_error_box_after_an_invalid_size_takes_the_keyboard_and_gives_it_back(self):
        s = self.session()
        main = self.start_at_visible_corner(s)
        flat = s.screenshot("flat")
        s.key("alt+f", "n")
        dialog = s.wait_window("New ScarpField")
        s.wait_focus(dialog)
        s.replace_text(dialog, NEW_SIZE, NEW_WIDTH, "0")
        s.click_control(dialog, NEW_SIZE, NEW_OK)
        box = s.wait_window("Error")
        s.wait_focus(box)
        s.key("Return")  # to the box, not the terrain behind it
        s.wait_gone("Error")
        s.wait_focus(main)
        s.settle()
        self.assertEqual(differing_pixels(flat, s.screenshot("after-box"), VIEW), 0)
        s.key("Return")  # the main window's keys work again without a click
        s.settle()
        self.assertGreater(differing_pixels(flat, s.screenshot("raised"), VIEW), 0)

    def test_the_keyboard_goes_back_to_the_main_window_after_a_file_dialog_and_a_box(self):
        s = self.session()
        main = self.start_at_visible_corner(s)
        flat = s.screenshot("flat")
        s.key("alt+f", "o")
        answer_file_dialog(s, "Open", os.path.join(s.directory, "missing.scg"))
        box = s.wait_window("Error")
        s.wait_focus(box)
        s.key("Return")
        s.wait_gone("Error")
        s.wait_focus(main)
        s.key("Return")
        s.settle()
        self.assertGreater(differing_pixels(flat, s.screenshot("raised"), VIEW), 0)

    # ---------------- the window's class ----------------

    def test_the_main_window_reports_its_class(self):
        s = self.session()
        main = s.start_and_welcome()
        result = subprocess.run(["xprop", "-id", str(main), "WM_CLASS"], env={**os.environ, "DISPLAY": s.display},
                                capture_output=True, text=True, timeout=harness.WAIT_SECONDS, check=True)
        # WM_CLASS holds the instance name, then the class name.
        values = [part.strip().strip('"') for part in result.stdout.split("=", 1)[1].split(",")]
        self.assertEqual(values[1], "ScarpWork")


if __name__ == "__main__":
    harness.main()
