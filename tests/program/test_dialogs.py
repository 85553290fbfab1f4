#!/usr/bin/python3
"""The New-grid dialog, its confirmation box, the error box, and the About box."""

import harness
from harness import ProgramTest, differing_pixels, pixels_where

# The New-grid dialog's template, in dialog units.
NEW_SIZE = (152, 50)
NEW_OK = (95, 7, 50, 14)
NEW_SCALE = (44, 13, 17, 12)
NEW_WIDTH = (44, 31, 17, 12)
NEW_HEIGHT = (69, 31, 17, 12)
ABOUT_SIZE = (244, 66)
ABOUT_OK = (187, 7, 50, 14)
ABOUT_PICTURE = (7, 7, 35, 32)

VIEW = (0, 30, 640, 480)  # the part of the view below the menu bar
GREY = lambda r, g, b: r == g == b == 191  # the wireframe's lines


def grey_count(image):
    return len(pixels_where(image, GREY, VIEW))


class DialogTest(ProgramTest):
    def open_new_dialog(self, s):
        s.key("alt+f", "n")
        dialog = s.wait_window("New ScarpField")
        s.wait_focus(dialog)
        return dialog

    def test_new_dialog_at_client_corner_makes_the_typed_grid(self):
        s = self.session()
        main = s.start_and_welcome()
        s.settle()
        before = s.screenshot("before")
        dialog = self.open_new_dialog(s)
        s.settle()
        shot = s.screenshot("new-dialog")
        # At the client area's top-left corner: on the left edge, just below the menu bar.
        x, y, width, height = s.geometry(dialog)
        self.assertEqual(x, 0)
        self.assertTrue(10 < y < 40, y)
        # Three white edit fields with dark digits in them ("32", "16", "16").
        for field in (NEW_SCALE, NEW_WIDTH, NEW_HEIGHT):
            px, py = s.dialog_point(dialog, NEW_SIZE, field)
            ink = pixels_where(shot, lambda r, g, b: r + g + b < 200, (px - 12, py - 5, px + 12, py + 5))
            self.assertGreater(len(ink), 5, field)
        s.replace_text(dialog, NEW_SIZE, NEW_WIDTH, "4")
        s.replace_text(dialog, NEW_SIZE, NEW_HEIGHT, "4x")  # the x is not taken
        s.click_control(dialog, NEW_SIZE, NEW_OK)
        s.wait_gone("New ScarpField")
        s.settle()
        after = s.screenshot("after-4x4")
        # A 5 x 5-sample grid draws far fewer lines than the 17 x 17 one.
        self.assertLess(grey_count(after), grey_count(before) * 0.7)
        self.assertTrue(s.running())

    def test_return_in_the_dialog_presses_ok(self):
        s = self.session()
        s.start_and_welcome()
        dialog = self.open_new_dialog(s)
        s.replace_text(dialog, NEW_SIZE, NEW_SCALE, "7")
        s.key("Return")
        s.wait_gone("New ScarpField")

    def test_confirmation_blocks_the_dialog_only(self):
        s = self.session()
        main = s.start_and_welcome()
        dialog = self.open_new_dialog(s)
        s.replace_text(dialog, NEW_SIZE, NEW_WIDTH, "33")
        s.replace_text(dialog, NEW_SIZE, NEW_HEIGHT, "1")
        s.click_control(dialog, NEW_SIZE, NEW_OK)
        box = s.wait_window("Confirmation")
        s.settle()
        s.screenshot("confirmation")
        # The dialog takes no input while its box is open: a click on it hands the keyboard to the box
        # (which stands over the dialog's buttons; the dialog's bottom edge is still free to click),
        # and its close box does nothing.
        x, y, width, height = s.geometry(dialog)
        s.click_to_focus(box, x + 8, y + height - 3)
        s.request_close(dialog)
        s.settle()
        self.assertEqual(s.find_windows("New ScarpField"), [dialog])
        self.assertEqual(s.find_windows("Confirmation"), [box])
        # The main window does: its keys still edit the grid.
        before = s.screenshot("box-open")
        s.click_to_focus(main, 200, 200)  # on the view, clear of the boxes
        s.key("Right", "Return", "Return")  # to the grid's corner in view, and up
        s.settle()
        raised = s.screenshot("raised-while-box-open")
        self.assertGreater(differing_pixels(before, raised, VIEW), 20)
        # Its close box answers No: the dialog stays, with the values as typed.
        s.request_close(box)
        s.wait_gone("Confirmation")
        self.assertTrue(s.find_windows("New ScarpField"))
        # Asked again, Yes (the default button) makes the 34 x 2-sample grid and closes the dialog.
        s.click_control(dialog, NEW_SIZE, NEW_OK)
        s.wait_focus(s.wait_window("Confirmation"))
        s.key("Return")
        s.wait_gone("Confirmation")
        s.wait_gone("New ScarpField")
        s.settle()
        s.screenshot("after-33x1")
        self.assertTrue(s.running())

    def test_dialog_close_box_cancels(self):
        s = self.session()
        s.start_and_welcome()
        s.settle()
        before = s.screenshot("before")
        dialog = self.open_new_dialog(s)
        s.replace_text(dialog, NEW_SIZE, NEW_WIDTH, "2")
        s.request_close(dialog)
        s.wait_gone("New ScarpField")
        s.settle()
        after = s.screenshot("after")
        self.assertEqual(differing_pixels(before, after, VIEW), 0)  # the grid is as it was

    def test_invalid_size_closes_dialog_and_error_box_leaves_main_window_usable(self):
        s = self.session()
        main = s.start_and_welcome()
        dialog = self.open_new_dialog(s)
        s.replace_text(dialog, NEW_SIZE, NEW_WIDTH, "")
        s.click_control(dialog, NEW_SIZE, NEW_OK)
        error = s.wait_window("Error")
        s.wait_gone("New ScarpField")
        s.settle()
        s.screenshot("invalid-size")
        # The error box has no owner: the main window's menu still opens beside it.
        s.click_to_focus(main, 200, 200)  # on the view, clear of the boxes
        s.key("alt+f", "n")
        s.wait_window("New ScarpField")
        s.focus(error)
        s.key("Return")
        s.wait_gone("Error")
        self.assertTrue(s.running())

    def test_exit_while_an_error_box_is_open_ends_with_status_0(self):
        s = self.session()
        main = s.start_and_welcome()
        dialog = self.open_new_dialog(s)
        s.replace_text(dialog, NEW_SIZE, NEW_SCALE, "0")
        s.click_control(dialog, NEW_SIZE, NEW_OK)
        s.wait_window("Error")
        # The quit request closes the unanswered box and ends the loop.
        s.click_to_focus(main, 200, 200)
        s.key("alt+f", "x")
        self.assertEqual(s.wait_exit(), 0)

    def test_about_box(self):
        s = self.session()
        s.start_and_welcome()
        s.key("alt+h", "a")
        about = s.wait_window("About Scarp")
        s.settle()
        shot = s.screenshot("about-box")
        x, y, width, height = s.geometry(about)
        self.assertEqual(x, 0)
        # The 16-colour picture: many colours in the picture's corner of the box.
        px, py = s.dialog_point(about, ABOUT_SIZE, (7, 7, 0, 0))
        colours = set(shot.crop((px + 3, py + 3, px + 40, py + 40)).getdata())
        self.assertGreaterEqual(len(colours), 5)
        s.click_control(about, ABOUT_SIZE, ABOUT_OK)
        s.wait_gone("About Scarp")
        # Its close box sends Cancel, which closes it too.
        s.key("alt+h", "a")
        about = s.wait_window("About Scarp")
        s.request_close(about)
        s.wait_gone("About Scarp")
        self.assertTrue(s.running())


if __name__ == "__main__":
    harness.main()
