"""Where the keyboard goes after menus, boxes and clicks, as a user meets it: every key here is
pressed right after the menu or box it follows, with no click to help it on its way.

test_keyboard_*.py run these checks with no window manager and under openbox and xfwm4.
"""

import os
import time

import harness
from test_files_export import GRID_DIALOG_TITLE, answer_file_dialog, fill_grid_dialog
from test_files_grid import make_picture

# Keys sent right after a box must find their window in this time: a box that is not given the
# keyboard at all would otherwise show as a long wait rather than as a failure.
KEYBOARD_SECONDS = 5
# A box takes the keyboard as it appears: a user's Return follows it closely.
BOX_SECONDS = 1
MENU_BAR = 30  # the menu bar's height, at most, above the view


class KeyboardChecks:
    """Mixed into a harness.ProgramTest whose window_manager names the manager (or None)."""

    def start(self, s):
        main = s.start_and_welcome()
        # The focus starts at a corner the start camera does not see; Right wraps it to the corner
        # at the tip of the grid in view.
        s.key("Right")
        s.settle()
        self.main = main
        return main

    def park_pointer(self, s):
        """Off every window: without a window manager, a keyboard left with the root window would
        follow the pointer to the window under it, and hide the fault."""
        s.move(1270, 1015)

    def view(self, s, name):
        x, y, width, height = s.geometry(self.main)
        return s.screenshot(name).crop((x, y + MENU_BAR, x + width, y + height))

    def assert_return_raises(self, s, name):
        before = self.view(s, name + "-before")
        s.key("Return")
        s.settle()
        after = self.view(s, name + "-after")
        self.assertGreater(harness.differing_pixels(before, after), 20,
                           "Return did not raise the ground " + name)

    def open_grid_dialog(self, s, menu_key):
        """File > New (menu_key "n") or File > Import ("i", of a small picture): the grid dialog,
        once it has the keyboard."""
        s.key("alt+f", menu_key)
        if menu_key == "i":
            picture = os.path.join(s.directory, "picture.bmp")
            make_picture(picture)
            answer_file_dialog(s, "Import", picture)
        dialog = s.wait_window(GRID_DIALOG_TITLE)
        s.wait_focus(dialog, timeout=KEYBOARD_SECONDS)
        return dialog

    # ---------------- after menus ----------------

    def test_after_a_menu_command_return_raises(self):
        s = self.session()
        self.start(s)
        self.park_pointer(s)
        s.key("alt+v", "w")
        s.settle()
        self.assert_return_raises(s, "after-alt-v-w")
        s.key("alt+v", "w")  # and again, with the ground raised
        s.settle()
        self.assert_return_raises(s, "after-second-alt-v-w")

    def test_after_a_dismissed_menu_return_raises(self):
        s = self.session()
        self.start(s)
        self.park_pointer(s)
        s.key("alt+v", "Escape", "Escape")
        s.settle()
        self.assert_return_raises(s, "after-view-escape")
        s.key("alt+t", "Escape", "Escape")  # the Tools menu, with its submenu
        s.settle()
        self.assert_return_raises(s, "after-tools-escape")

    # ---------------- boxes ----------------

    def test_the_error_box_of_a_bad_size_takes_return(self):
        for menu_key in ("n", "i"):
            with self.subTest(menu="New" if menu_key == "n" else "Import"):
                s = self.session("error-box-" + menu_key)
                self.start(s)
                before = self.view(s, "before")
                for round in range(3):  # the keyboard was lost to a race: one round may not show it
                    dialog = self.open_grid_dialog(s, menu_key)
                    fill_grid_dialog(s, dialog, width=0)
                    s.key("Return")  # OK: "Invalid width, height or scale"
                    error = s.wait_window("Error")
                    s.wait_gone(GRID_DIALOG_TITLE)
                    self.park_pointer(s)
                    s.wait_focus(error, timeout=BOX_SECONDS)
                    s.key("Return")
                    s.wait_gone("Error", timeout=KEYBOARD_SECONDS)
                    s.settle()
                    # The Return was the box's: the ground is as it was.
                    self.assertEqual(harness.differing_pixels(before, self.view(s, "box-closed-%d" % round)), 0)
                # And the next one is the view's.
                self.assert_return_raises(s, "after-error-box")

    def test_after_yes_in_the_confirmation_the_next_dialog_has_the_keyboard(self):
        for menu_key in ("n", "i"):
            with self.subTest(menu="New" if menu_key == "n" else "Import"):
                s = self.session("confirmation-" + menu_key)
                self.start(s)
                dialog = self.open_grid_dialog(s, menu_key)
                fill_grid_dialog(s, dialog, width=33, height=1)
                s.key("Return")  # OK: the size asks first
                box = s.wait_window("Confirmation")
                self.park_pointer(s)
                s.wait_focus(box, timeout=BOX_SECONDS)
                s.key("Return")  # Yes
                s.wait_gone("Confirmation")
                s.wait_gone(GRID_DIALOG_TITLE)
                s.settle()
                # The keyboard is back with the main window (its access keys open the next dialog),
                # and the next dialog takes it.
                before = self.view(s, "before-next-dialog")
                dialog = self.open_grid_dialog(s, "n")
                s.key("Return")  # OK, for the 16 x 16 cells it offers
                s.wait_gone(GRID_DIALOG_TITLE, timeout=KEYBOARD_SECONDS)
                s.settle()
                self.assertGreater(harness.differing_pixels(before, self.view(s, "new-grid")), 20)

    # ---------------- file dialogs ----------------

    def test_keys_right_after_each_file_dialog_reach_the_view(self):
        s = self.session()
        self.start(s)
        self.park_pointer(s)
        # Save first: the grid has no file yet, so it asks for one; Open and Import are cancelled,
        # Save, Save As and Export write to the name they offer (the writing holds the key back
        # until it is done, and then it is the view's).
        dialogs = (("s", "Save", "Return"), ("o", "Open", "Escape"), ("a", "Save", "Return"),
                   ("i", "Import", "Escape"), ("e", "Export", "Return"))
        with harness.BusyDisk(s.directory):
            for menu_key, title, answer in dialogs:
                with self.subTest(dialog="alt+f %s, %s" % (menu_key, answer)):
                    before = self.view(s, "before-%s" % menu_key)
                    s.key("alt+f", menu_key)
                    s.wait_focus(s.wait_window(title), timeout=KEYBOARD_SECONDS)
                    s.settle(0.3)
                    s.key(answer, "Return")
                    s.wait_gone(title)
                    s.wait_focus(self.main, timeout=KEYBOARD_SECONDS)
                    # A busy disk may keep a write (and the key behind it) waiting a while.
                    deadline = time.monotonic() + KEYBOARD_SECONDS
                    while True:
                        s.settle()
                        changed = harness.differing_pixels(before, self.view(s, "after-%s" % menu_key))
                        if changed > 20 or time.monotonic() > deadline:
                            break
                    self.assertGreater(changed, 20, "Return right after the %s dialog did not raise the ground" % title)
        for name in ("terrain.scg", "terrain.t3d"):
            self.assertTrue(os.path.exists(os.path.join(s.directory, name)), name)

    # ---------------- clicks ----------------

    def test_every_click_in_the_view_keeps_the_keyboard(self):
        s = self.session()
        self.start(s)
        flat = self.view(s, "flat")
        x, y, width, height = s.geometry(self.main)
        for i in range(20):
            # Here and there in the view, as a user clicks.
            s.click(x + width // 4 + 13 * i, y + height // 3 + 9 * i)
            s.settle(0.15)
            s.key("Return")
            s.settle(0.05)
        # Twenty raises of 16: nineteen Shifts leave the point raised, the twentieth levels it.
        s.key(*["shift"] * 19)
        s.settle()
        self.assertGreater(harness.differing_pixels(flat, self.view(s, "one-raise-left")), 20)
        s.key("shift")
        s.settle()
        self.assertEqual(harness.differing_pixels(flat, self.view(s, "level-again")), 0)
