#!/usr/bin/python3
"""Long work (here an Export to a FIFO that nobody reads yet) runs off the window's thread: the
window goes on painting and answering the window system, and input waits until the work ends; the
keys typed meanwhile then reach the program as it is by then, one after the other."""

import ctypes
import os
import threading
import time

import harness
from harness import ProgramTest, differing_pixels
from test_files_export import GRID_DIALOG_TITLE, answer_file_dialog, expected

VIEW = (0, 30, 640, 480)  # the view below the menu bar
PING_SECONDS = 0.1  # a desktop offers to kill a window that answers later than this (and much later)


class X:
    """A connection of the test's own to the X server."""

    def __init__(self, display):
        self.xlib = xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                             ctypes.c_ulong]
        for name in ("XMapRaised", "XUnmapWindow", "XDestroyWindow"):
            getattr(xlib, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        xlib.XPending.argtypes = [ctypes.c_void_p]
        xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = xlib.XOpenDisplay(display.encode())
        if not self.display:
            raise harness.HarnessError("cannot open display %s" % display)
        self.root = xlib.XDefaultRootWindow(self.display)

    def close(self):
        self.xlib.XCloseDisplay(self.display)

    def cover(self, x, y, width, height, seconds):
        """Maps a white window over the area, keeps it there a while, and takes it away."""
        window = self.xlib.XCreateSimpleWindow(self.display, self.root, x, y, width, height, 0, 0, 0xFFFFFF)
        self.xlib.XMapRaised(self.display, window)
        self.xlib.XSync(self.display, 0)
        time.sleep(seconds)
        self.xlib.XUnmapWindow(self.display, window)
        self.xlib.XDestroyWindow(self.display, window)
        self.xlib.XSync(self.display, 0)

    def ping(self, window, timeout=5.0):
        """Sends _NET_WM_PING as a window manager does; the seconds until the answer comes back to
        the root window (None when it does not come within the timeout)."""

        protocols = self.xlib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        ping = self.xlib.XInternAtom(self.display, b"_NET_WM_PING", 0)
        # StructureNotifyMask and SubstructureNotifyMask: the answer is sent to the root with either.
        self.xlib.XSelectInput(self.display, self.root, (1 << 17) | (1 << 19))
        self.xlib.XSync(self.display, 0)
        while self.xlib.XPending(self.display):  # nothing old is taken for the answer
            self.xlib.XNextEvent(self.display, ctypes.byref(harness.XEvent()))
        event = harness.XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = protocols
        event.xclient.format = 32
        stamp = int(time.monotonic() * 1000) & 0x7FFFFFFF
        event.xclient.data[0] = ping
        event.xclient.data[1] = stamp
        event.xclient.data[2] = window
        sent = time.monotonic()
        self.xlib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.xlib.XSync(self.display, 0)
        while time.monotonic() - sent < timeout:
            while self.xlib.XPending(self.display):
                answer = harness.XEvent()
                self.xlib.XNextEvent(self.display, ctypes.byref(answer))
                reply = answer.xclient
                if reply.type == 33 and reply.message_type == protocols and reply.data[0] == ping \
                        and reply.data[1] == stamp:
                    return time.monotonic() - sent
            time.sleep(0.002)
        return None


class LongWorkTest(ProgramTest):
    def test_export_to_a_fifo_nobody_reads_keeps_the_window_painted_and_holds_input(self):
        s = self.session()
        main = s.start_and_welcome()
        s.key("Right")  # the focus to the corner in view, so that a raise shows
        s.settle()
        fifo = os.path.join(s.directory, "terrain.t3d")
        os.mkfifo(fifo)
        before = s.screenshot("before")
        s.key("alt+f", "e")
        answer_file_dialog(s, "Export", fifo)
        s.wait_focus(main)
        s.settle(0.5)  # the export waits for a reader now
        x = X(s.display)
        try:
            # A window over the view, mapped and taken away again: the view is drawn again.
            x.cover(100, 100, 300, 250, 0.3)
            s.settle(0.5)
            self.assertEqual(differing_pixels(before, s.screenshot("uncovered"), VIEW), 0)
            # The window answers the window manager's pings at once.
            for attempt in range(3):
                seconds = x.ping(main)
                self.assertIsNotNone(seconds, "no answer to the ping")
                self.assertLess(seconds, PING_SECONDS)
        finally:
            x.close()
        # A key pressed now changes nothing while the export runs...
        s.key("Return")
        s.settle()
        self.assertEqual(differing_pixels(before, s.screenshot("key-during-export"), VIEW), 0)
        self.assertTrue(s.running())
        # ...nor the bytes exported, which are those of the grid as it was.
        data = []
        reader = threading.Thread(target=lambda: data.append(open(fifo, "rb").read()))
        reader.start()
        reader.join(harness.WAIT_SECONDS)
        self.assertFalse(reader.is_alive(), "the export did not end")
        self.assertEqual(data[0], expected("export_default_17x17.t3d"))
        # Once it has ended, the key is the editor's, as if it had come then.
        s.settle()
        self.assertGreater(differing_pixels(before, s.screenshot("after-export"), VIEW), 20)


def read_fifo(test, fifo):
    """Reads the FIFO to its end, as the export's reader; its bytes."""
    data = []
    reader = threading.Thread(target=lambda: data.append(open(fifo, "rb").read()))
    reader.start()
    reader.join(harness.WAIT_SECONDS)
    test.assertFalse(reader.is_alive(), "the export did not end")
    return data[0]


def files_in(folder):
    """The names of what is in the folder but its folders (Qt's settings and cache)."""
    return sorted(name for name in os.listdir(folder) if not os.path.isdir(os.path.join(folder, name)))


class WaitingExportTests:
    """Keys typed and the window closed during an export that waits for its FIFO's reader (bare X
    and under a window manager)."""

    def export_to_waiting_fifo(self):
        s = self.session()
        main = s.start_and_welcome()
        fifo = os.path.join(s.directory, "terrain.t3d")
        os.mkfifo(fifo)
        s.key("alt+f", "e")
        answer_file_dialog(s, "Export", fifo)
        s.wait_focus(main)
        s.settle(0.5)  # the export waits for a reader now
        return s, fifo

    def test_keys_for_three_dialogs_open_the_first_which_then_has_the_keyboard(self):
        s, fifo = self.export_to_waiting_fifo()
        s.key("alt+f", "n", "alt+h", "a", "alt+f", "o")
        s.settle()
        self.assertEqual(s.find_windows(GRID_DIALOG_TITLE), [])  # nothing while it waits
        self.assertEqual(read_fifo(self, fifo), expected("export_default_17x17.t3d"))
        dialog = s.wait_window(GRID_DIALOG_TITLE)
        s.settle(1.5)
        # New's dialog took the keyboard, so the keys after it were its own: no About, no Open.
        self.assertEqual(s.find_windows(GRID_DIALOG_TITLE), [dialog])
        self.assertEqual(s.find_windows("About Scarp"), [])
        self.assertEqual(s.find_windows("Open"), [])
        s.wait_focus(dialog)
        self.assertTrue(s.running())

    def test_open_typed_during_an_export_comes_after_it(self):
        s, fifo = self.export_to_waiting_fifo()
        s.key("alt+f", "o")
        s.settle()
        self.assertEqual(s.find_windows("Open"), [])
        # The export writes the grid it began with, and only then does Open ask for a file.
        self.assertEqual(read_fifo(self, fifo), expected("export_default_17x17.t3d"))
        dialog = s.wait_window("Open")
        s.wait_focus(dialog)
        s.key("Escape")
        s.wait_gone("Open")
        self.assertTrue(s.running())


    def test_closing_the_window_ends_the_export_and_the_program_with_the_fifo_unwritten(self):
        # (how the window goes, whether a reader has opened the FIFO without reading: the export
        # waits in open() or in write())
        for close, reader in (("close box", False), ("close box", True), ("destroyed", False),
                              ("destroyed", True)):
            with self.subTest(close=close, reader=reader):
                s, fifo = self.export_to_waiting_fifo()
                main = s.find_windows("ScarpWork")[0]
                before = files_in(s.directory)
                opened = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK) if reader else None
                try:
                    s.settle(0.5)  # the pipe full now, where it has a reader
                    if close == "close box":
                        s.request_close(main)
                    else:
                        s.xdotool("windowclose", main)
                    self.assertEqual(s.wait_exit(), 0)
                    if reader:
                        # What came before the close, as far as the pipe took it: never more than the export.
                        got = b""
                        while chunk := os.read(opened, 1 << 16):
                            got += chunk
                        self.assertTrue(expected("export_default_17x17.t3d").startswith(got))
                finally:
                    if opened is not None:
                        os.close(opened)
                self.assertEqual(files_in(s.directory), before)  # nothing left beside it
                s.close()


class WaitingExportBareTest(WaitingExportTests, ProgramTest):
    window_manager = None


class WaitingExportOpenboxTest(WaitingExportTests, ProgramTest):
    window_manager = "openbox"


if __name__ == "__main__":
    harness.main()
