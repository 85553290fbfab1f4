#!/usr/bin/python3
"""The keyboard after menus, boxes and clicks, with no window manager."""

import harness
from keyboard_checks import KeyboardChecks


class KeyboardTest(KeyboardChecks, harness.ProgramTest):
    window_manager = None


if __name__ == "__main__":
    harness.main()
