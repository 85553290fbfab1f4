#!/usr/bin/python3
"""How late the real program's window thread is right after a file dialog closes, while the disk is
kept busy (harness.BusyDisk, a writer in the session's folder). Run by hand, never as a test:

    SCARPWORK=build/scarpwork python3 bench/view/file_dialog_stall.py [ROUNDS] [none|openbox ...]

Each round opens Open, Save, Save As, Import and Export from the File menu and closes each with
Escape. The dialog lies over the view, which is drawn again once the window thread has handled the
close: the time from the Escape to the next frame (the editor's SCARPWORK_FRAME_COUNTER) is how late
the thread is. Prints, for each window manager, the closes drawn again later than 0.1 s and the
slowest, by dialog and in all.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "program"))
import harness  # noqa: E402
from test_weston import frames  # noqa: E402

if harness.SCARPWORK:
    harness.SCARPWORK = os.path.abspath(harness.SCARPWORK)  # the sessions run in folders of their own
ARGS = sys.argv[1:]
ROUNDS = int(ARGS.pop(0)) if ARGS and ARGS[0].isdigit() else 6
MANAGERS = ARGS or ["none", "openbox"]
DIALOGS = (("o", "Open"), ("s", "Save"), ("a", "Save"), ("i", "Import"), ("e", "Export"))
LATE_SECONDS = 0.1
harness.SESSION_SECONDS = 1200  # the session of one manager, all rounds


def measure(manager):
    late = {}
    s = harness.Session("stall-%s" % manager, window_manager=None if manager == "none" else manager)
    try:
        counter = os.path.join(s.directory, "frames")
        main = s.start_and_welcome(extra_environment={"SCARPWORK_FRAME_COUNTER": counter})
        with harness.BusyDisk(s.directory):
            for _ in range(ROUNDS):
                for key, title in DIALOGS:
                    s.key("alt+f", key)
                    dialog = s.wait_window(title)
                    s.wait_focus(dialog)
                    s.settle(0.3)
                    before = frames(counter)
                    sent = time.monotonic()  # xdotool's own start counts in, as much before as after
                    s.xdotool("key", "Escape")
                    while frames(counter) == before and time.monotonic() - sent < 15:
                        time.sleep(0.001)
                    late.setdefault((key, title), []).append(time.monotonic() - sent)
                    s.wait_gone(title)
                    s.wait_focus(main)
    finally:
        s.close()
    return late


def main():
    for manager in MANAGERS:
        late = measure(manager)
        every = [t for times in late.values() for t in times]
        for (key, title), times in late.items():
            print("%-8s %-7s (alt+f %s): %2d of %d later than %.1f s, slowest %.3f s"
                  % (manager, title, key, sum(t > LATE_SECONDS for t in times), len(times), LATE_SECONDS,
                     max(times)))
        print("%-8s all                : %2d of %d later than %.1f s, slowest %.3f s, median %.3f s"
              % (manager, sum(t > LATE_SECONDS for t in every), len(every), LATE_SECONDS, max(every),
                 sorted(every)[len(every) // 2]))


if __name__ == "__main__":
    main()
