#!/usr/bin/python3
"""The keyboard after menus, boxes and clicks, under openbox."""

import harness
from keyboard_checks import KeyboardChecks


class KeyboardTest(KeyboardChecks, harness.ProgramTest):
    window_manager = "openbox"


if __name__ == "__main__":
    harness.main()
