#!/usr/bin/python3
"""The keyboard after menus, boxes and clicks, under xfwm4."""

import harness
from keyboard_checks import KeyboardChecks


class KeyboardTest(KeyboardChecks, harness.ProgramTest):
    window_manager = "xfwm4"


if __name__ == "__main__":
    harness.main()
