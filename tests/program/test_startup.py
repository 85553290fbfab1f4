#!/usr/bin/python3
"""Start-up, the welcome box, the menu bar, and the ways of ending the editor: Exit, the close
box, and the main window destroyed behind its back."""

import harness
from harness import ProgramTest, centroid, pixels_where


class StartupTest(ProgramTest):
    def test_welcome_box_then_window_at_top_left(self):
        s = self.session().start()
        welcome = s.wait_window("Welcome")
        main = s.wait_window("ScarpWork")
        s.wait_focus(welcome)
        s.settle()
        shot = s.screenshot("welcome")
        # The first frame is drawn before the box: the grid's grey lines are on the screen already.
        grey = pixels_where(shot, lambda r, g, b: r == g == b == 191, (0, 0, 640, 480))
        self.assertGreater(len(grey), 100)
        # 640 x 480 at the top-left corner (there is no frame without a window manager).
        self.assertEqual(s.geometry(main), (0, 0, 640, 480))
        # The box sits over its owner.
        x, y, width, height = s.geometry(welcome)
        self.assertLess(x, 640)
        self.assertLess(y, 480)
        # The box blocks its owner: a click on the main window starts no drag and hands the keyboard
        # back to the box, and the menu's access keys do nothing.
        s.click_to_focus(welcome, 200, 420)
        s.key("Right", "alt+f")
        s.settle()
        blocked = s.screenshot("main-window-blocked")
        for region in ((0, 20, 640, y - 2), (0, y + height + 2, 640, 480)):  # above and below the box
            self.assertEqual(harness.differing_pixels(shot, blocked, region), 0, region)
        s.focus(welcome)
        s.key("Return")
        s.wait_gone("Welcome")
        self.assertTrue(s.running())
        s.screenshot("main-window")

    def test_welcome_box_dismissed_by_a_click_on_ok(self):
        s = self.session().start()
        welcome = s.wait_window("Welcome")
        s.settle()
        x, y, width, height = s.geometry(welcome)
        # OK is the box's only button, at its bottom right.
        shot = s.screenshot("welcome")
        box = shot.crop((x, y, x + width, y + height))
        # The button's frame and label are the dark things in the box's bottom right corner, below the
        # text: click their centre.
        dark = pixels_where(box, lambda r, g, b: r + g + b < 300, (width * 7 // 10, height - 40, width, height))
        bx, by = centroid(dark)
        s.click(x + int(bx), y + int(by))
        s.wait_gone("Welcome")
        self.assertTrue(s.running())

    def test_file_menu_opens_with_alt_f_and_exit_ends_with_status_0(self):
        s = self.session()
        s.start_and_welcome()
        before = s.screenshot("before-menu")
        s.key("alt+f")
        s.settle()
        menu = s.screenshot("file-menu")
        # The drop-down (light, below the "File" label) covers part of the black view.
        light = lambda r, g, b: r > 200 and g > 200 and b > 200
        box = (0, 20, 130, 180)
        self.assertGreater(len(pixels_where(menu, light, box)), len(pixels_where(before, light, box)) + 2000)
        s.key("x")  # E&xit
        self.assertEqual(s.wait_exit(), 0)

    def test_close_box_ends_with_status_0(self):
        s = self.session()
        main = s.start_and_welcome()
        s.request_close(main)
        self.assertEqual(s.wait_exit(), 0)

    def destroyed_window_session(self, name, window_manager):
        s = harness.Session("%s-%s" % (name, window_manager or "bare"), window_manager=window_manager)
        self.addCleanup(s.close)
        return s

    def test_a_window_destroyed_from_outside_ends_as_the_close_box_does(self):
        # xdotool windowclose destroys the X window itself, as some desktop tools do.
        for window_manager in (None, "openbox"):
            with self.subTest(window_manager=window_manager):
                s = self.destroyed_window_session("idle", window_manager)
                main = s.start_and_welcome()
                s.xdotool("windowclose", main)
                self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
