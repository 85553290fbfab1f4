#!/usr/bin/python3
"""Start-up on a display that gives no OpenGL at all."""

import harness
from harness import ProgramTest


class NoOpenGlTest(ProgramTest):
    def test_no_context_shows_two_errors_and_ends_with_status_0(self):
        s = self.session()
        # Qt with no GL integration, as on an X server without GLX and EGL: the context cannot be made.
        s.start({"QT_XCB_GL_INTEGRATION": "none"})
        first = s.wait_window("Error")
        s.wait_focus(first)
        s.screenshot("no-context")  # "Couldn't create OpenGL context"
        s.key("Return")
        s.settle()
        # The second box replaces the first: "Couldn't create main window(4)".
        second = s.wait_window("Error")
        self.assertNotEqual(first, second)
        s.wait_focus(second)
        s.screenshot("no-main-window")
        # The window was never shown, and no loop runs after the second box.
        self.assertEqual(s.find_windows("ScarpWork"), [])
        self.assertEqual(s.find_windows("Welcome"), [])
        s.key("Return")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    harness.main()
