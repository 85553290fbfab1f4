"""Drives the built scarpwork under its own Xvfb server with xdotool.

Each Session has a fresh temporary working directory (also the program's HOME, so nothing it or Qt
writes lands outside), its own X server on a display that the server picks itself, and a bound on
its time: the editor and the server are killed when the session ends, however it ends.

Environment:
  SCARPWORK              the program to run
  SCARPWORK_TEST_DATA    the tests/data directory (for tests that open files)
  SCARPWORK_SCREENSHOTS  where screenshots go, one folder per test; default: the working directory
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from PIL import Image

SCARPWORK = os.environ.get("SCARPWORK", "")
TEST_DATA = os.environ.get("SCARPWORK_TEST_DATA", "")
SCREENSHOTS = os.environ.get("SCARPWORK_SCREENSHOTS", "")

# A session that takes longer than this has hung: it is ended and the test fails.
SESSION_SECONDS = 120
# Waiting for one window or for the program to end.
WAIT_SECONDS = 20


class XClientMessageEvent(ctypes.Structure):
    """Xlib's XClientMessageEvent, for sending what a window manager sends."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    """Xlib's XEvent: 24 longs, of which only the client message is read or written here."""
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class HarnessError(AssertionError):
    pass


def _on_alarm(signum, frame):
    raise HarnessError("the session took longer than %d s" % SESSION_SECONDS)


def _die_with_parent():
    """In the child before exec: killed when the test's process ends, however it ends (a test
    runner that kills it on its own timeout leaves no editor or X server behind)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def _new_group_dying_with_parent():
    os.setsid()
    _die_with_parent()


class Session:
    """One run of the editor: Xvfb, the program, its working directory."""

    def __init__(self, name, xvfb_args=(), window_manager=None):
        self.name = name
        self.window_manager = None
        self.directory = tempfile.mkdtemp(prefix="scarpwork-%s-" % name)
        base = SCREENSHOTS or self.directory
        self.screenshots = os.path.join(base, name)
        os.makedirs(self.screenshots, exist_ok=True)
        self.xvfb = None
        self.editor = None
        self.display = None
        self.log_path = os.path.join(self.directory, "scarpwork.log")
        signal.signal(signal.SIGALRM, _on_alarm)
        signal.alarm(SESSION_SECONDS)
        try:
            self._start_xvfb(xvfb_args)
            if window_manager:
                self._start_window_manager(window_manager)
        except BaseException:
            self.close()
            raise

    # ---------------- life ----------------

    def _start_xvfb(self, extra):
        # -displayfd: the server takes a free display itself and writes its number when it is ready.
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset", *extra],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=_die_with_parent)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT_SECONDS
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline:
                    raise HarnessError("Xvfb did not start")
                chunk = pipe.read(1)
                if not chunk:
                    raise HarnessError("Xvfb ended before it was ready")
                number += chunk
        self.display = ":" + number.decode().strip()

    def _start_window_manager(self, name):
        """Starts a window manager (openbox, xfwm4) on the session's display and waits until it
        manages the screen (it names itself on the root window)."""
        command = {"openbox": ["openbox", "--sm-disable"],
                   # xfwm4 keeps its settings in xfconf, which it reaches over a session bus of its own.
                   # No compositing: screenshots of the root then show what the windows drew.
                   "xfwm4": ["dbus-run-session", "--", "xfwm4", "--compositor=off", "--sm-client-disable"]}[name]
        env = self.environment()
        env.pop("QT_QPA_PLATFORM", None)
        env["NO_AT_BRIDGE"] = "1"
        # A process group of its own, so that the bus daemon goes with it.
        self.window_manager = subprocess.Popen(command, cwd=self.directory, env=env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, preexec_fn=_new_group_dying_with_parent)
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            if self.window_manager.poll() is not None:
                raise HarnessError("%s ended (status %s) before it managed the screen"
                                   % (name, self.window_manager.returncode))
            result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                    env={**os.environ, "DISPLAY": self.display},
                                    capture_output=True, text=True, timeout=WAIT_SECONDS)
            if "window id #" in result.stdout:
                time.sleep(0.3)  # its own start-up beyond naming itself
                return
            time.sleep(0.1)
        raise HarnessError("%s did not manage the screen within %d s" % (name, WAIT_SECONDS))

    def environment(self):
        runtime = os.path.join(self.directory, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = dict(os.environ)
        env.update({
            "DISPLAY": self.display,
            "HOME": self.directory,
            "XDG_CONFIG_HOME": os.path.join(self.directory, "config"),
            "XDG_RUNTIME_DIR": runtime,
            "QT_QPA_PLATFORM": "xcb",
            "LC_ALL": "C.UTF-8",
        })
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start(self, extra_environment=None, arguments=()):
        """Starts the editor in the working directory (with Qt settings in extra_environment and the
        command-line arguments given)."""
        if not SCARPWORK or not os.access(SCARPWORK, os.X_OK):
            raise HarnessError("SCARPWORK does not name the program: %r" % SCARPWORK)
        self.log = open(self.log_path, "wb")
        env = self.environment()
        env.update(extra_environment or {})
        self.editor = subprocess.Popen([SCARPWORK, *arguments], cwd=self.directory, env=env,
                                       stdout=self.log, stderr=subprocess.STDOUT, preexec_fn=self._before_editor)
        return self

    def limit_editor(self):
        """In the editor's process before exec: resource limits a session may set (none here)."""

    def _before_editor(self):
        _die_with_parent()
        self.limit_editor()

    def close(self):
        signal.alarm(0)
        if self.window_manager and self.window_manager.poll() is None:
            os.killpg(self.window_manager.pid, signal.SIGKILL)
            self.window_manager.wait()
        for process in (self.editor, self.xvfb):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.directory, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def log_text(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    # ---------------- the program ----------------

    def wait_exit(self, timeout=WAIT_SECONDS):
        """The editor's exit status; fails when it is still running after the timeout."""
        try:
            return self.editor.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the editor did not end within %d s" % timeout)

    def running(self):
        return self.editor.poll() is None

    # ---------------- X ----------------

    def xdotool(self, *args, timeout=WAIT_SECONDS, check=True):
        result = subprocess.run(["xdotool", *map(str, args)], env={**os.environ, "DISPLAY": self.display},
                                capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise HarnessError("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr.strip()))
        return result.stdout

    def find_windows(self, title):
        """Mapped windows whose title is exactly `title`."""
        out = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % title, check=False)
        return [int(line) for line in out.split()]

    def wait_window(self, title, timeout=WAIT_SECONDS):
        """The id of a mapped window titled `title`, once there is one."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.running():
                raise HarnessError("the editor ended (status %s) while waiting for %r\n%s"
                                   % (self.editor.returncode, title, self.log_text()))
            found = self.find_windows(title)
            if found:
                return found[0]
            time.sleep(0.05)
        raise HarnessError("no window %r within %d s" % (title, timeout))

    def wait_gone(self, title, timeout=WAIT_SECONDS):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.find_windows(title):
                return
            time.sleep(0.05)
        raise HarnessError("window %r still there after %d s" % (title, timeout))

    def focused_window(self):
        out = self.xdotool("getwindowfocus", "-f", check=False).strip()
        return int(out) if out.isdigit() else 0

    def parent(self, window):
        """The window's parent (0 for the root)."""
        result = subprocess.run(["xwininfo", "-id", str(window), "-tree"],
                                env={**os.environ, "DISPLAY": self.display},
                                capture_output=True, text=True, timeout=WAIT_SECONDS)
        for line in result.stdout.splitlines():
            if "Parent window id:" in line:
                value = line.split(":", 1)[1].split()[0]
                return int(value, 16) if value != "0x0" else 0
        return 0

    def wait_focus(self, window, timeout=WAIT_SECONDS):
        """Waits until the keyboard goes to the window (or a window inside it, as the main window's
        view is): keys sent before would go elsewhere, so sending them waits for this."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            focused = self.focused_window()
            for _ in range(8):  # up through the few levels of a window's own children
                if focused == window:
                    return
                if focused == 0:
                    break
                focused = self.parent(focused)
            time.sleep(0.05)
        focused = self.focused_window()
        name = self.xdotool("getwindowname", focused, check=False).strip()
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env={**os.environ, "DISPLAY": self.display},
                              capture_output=True, text=True, timeout=WAIT_SECONDS).stdout
        raise HarnessError("window %d did not get the keyboard within %d s; %d (%r) has it. Windows:\n%s"
                           % (window, timeout, focused, name, tree))

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        # xwininfo's absolute position: xdotool's counts a window manager's frame in twice.
        result = subprocess.run(["xwininfo", "-id", str(window)], env={**os.environ, "DISPLAY": self.display},
                                capture_output=True, text=True, timeout=WAIT_SECONDS)
        values = {}
        for line in result.stdout.splitlines():
            name, _, value = line.strip().partition(":")
            values[name] = value.strip()
        try:
            return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                    int(values["Width"]), int(values["Height"]))
        except (KeyError, ValueError):
            raise HarnessError("no geometry for window %d: %s" % (window, result.stderr.strip()))

    def key(self, *keys):
        """Key presses to the focused window (XTEST, as a keyboard would)."""
        self.xdotool("key", "--delay", "40", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "40", text)

    def move(self, x, y):
        # Not --sync: the editor puts the pointer back during a drag, so it may never "arrive".
        self.xdotool("mousemove", x, y)

    def click(self, x, y, button=1):
        self.move(x, y)
        self.xdotool("click", button)

    def press(self, button=1):
        self.xdotool("mousedown", button)

    def release(self, button=1):
        self.xdotool("mouseup", button)

    def focus(self, window):
        """Gives a window the keyboard as a user does: a click at its middle."""
        x, y, width, height = self.geometry(window)
        self.click_to_focus(window, x + width // 2, y + height // 2)

    def click_to_focus(self, window, x, y):
        """A click at (x, y), which lies on window; returns once the window has the keyboard (the
        program asks for it when it sees the click, a little after the click itself)."""
        self.click(x, y)
        self.wait_focus(window)

    def dialog_point(self, window, template_size, control):
        """The screen point at the middle of a dialog control given in dialog units.

        template_size is the dialog's (width, height) and control its (x, y, width, height), both in
        dialog units: the dialog's pixel size gives the scale, whatever font it was laid out in."""
        x, y, width, height = self.geometry(window)
        cx = control[0] + control[2] / 2
        cy = control[1] + control[3] / 2
        return x + round(cx * width / template_size[0]), y + round(cy * height / template_size[1])

    def click_control(self, window, template_size, control):
        self.click(*self.dialog_point(window, template_size, control))

    def replace_text(self, window, template_size, control, text):
        """Clicks an edit field, selects all of its text and types text over it."""
        self.click_to_focus(window, *self.dialog_point(window, template_size, control))
        self.key("ctrl+a", "BackSpace")
        if text:
            self.type(text)

    def request_close(self, window):
        """What a window manager's close box sends: WM_PROTOCOLS / WM_DELETE_WINDOW.

        (xdotool windowclose would destroy the window behind the program's back instead.)"""
        xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

        display = xlib.XOpenDisplay(self.display.encode())
        if not display:
            raise HarnessError("cannot open display %s" % self.display)
        try:
            event = XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
            event.xclient.data[1] = 0  # CurrentTime
            if not xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
                raise HarnessError("XSendEvent failed")
            xlib.XFlush(display)
        finally:
            xlib.XCloseDisplay(display)

    # ---------------- pictures ----------------

    def screenshot(self, name):
        """The whole screen as a PNG in the test's screenshot folder; returns it as an RGB image."""
        path = os.path.join(self.screenshots, name + ".png")
        subprocess.run(["import", "-window", "root", path], env={**os.environ, "DISPLAY": self.display},
                       check=True, timeout=WAIT_SECONDS, capture_output=True)
        return Image.open(path).convert("RGB")

    def settle(self, seconds=0.4):
        """Time for the editor to handle input and repaint before a screenshot."""
        time.sleep(seconds)

    def start_and_welcome(self, arguments=(), extra_environment=None):
        """Starts the editor, waits for the welcome box and dismisses it with Return."""
        self.start(extra_environment=extra_environment, arguments=arguments)
        welcome = self.wait_window("Welcome")
        # On a loaded machine a key can reach the server before the editor has taken the keyboard
        # for the box; the box's owner drops input while the box is up, so pressing again is safe.
        for attempt in range(4):
            self.wait_focus(welcome)
            self.key("Return")
            try:
                self.wait_gone("Welcome", timeout=5)
                break
            except HarnessError:
                if attempt == 3:
                    raise
        main = self.wait_window("ScarpWork")
        self.wait_focus(main)  # handed back to the box's owner
        return main


class BusyDisk:
    """Keeps the disk busy while in use: writes a file in the folder, syncing it every 64 MiB, so
    that a small file's sync waits for the journal and with it for much of what is not yet written."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "busy-disk.bin")
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._write, daemon=True)

    def _write(self):
        block = os.urandom(1 << 20)
        with open(self.path, "wb") as f:
            while not self.stopped.is_set():
                f.write(block)
                if f.tell() % (64 << 20) == 0:
                    f.flush()
                    os.fsync(f.fileno())
                if f.tell() >= (256 << 20):
                    f.seek(0)
        os.remove(self.path)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopped.set()
        self.thread.join()
        return False


# ---------------- picture helpers ----------------

def pixels_where(image, predicate, box=None):
    """The (x, y) of the pixels in box (left, top, right, bottom) for which predicate(r, g, b) holds."""
    left, top, right, bottom = box or (0, 0, image.width, image.height)
    data = image.load()
    return [(x, y) for y in range(top, bottom) for x in range(left, right) if predicate(*data[x, y])]


def centroid(points):
    if not points:
        raise HarnessError("no pixels to take the centre of")
    return (sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points))


def differing_pixels(first, second, box=None):
    left, top, right, bottom = box or (0, 0, first.width, first.height)
    a, b = first.load(), second.load()
    return sum(1 for y in range(top, bottom) for x in range(left, right) if a[x, y] != b[x, y])


class ProgramTest(unittest.TestCase):
    """A test case whose sessions are closed whatever happens."""

    # The window manager each session of the test case runs under (None: bare X).
    window_manager = None

    def session(self, name=None, xvfb_args=()):
        name = name or self._testMethodName
        if self.window_manager:
            name = "%s-%s" % (self.window_manager, name)
        session = Session(name, xvfb_args, self.window_manager)
        self.addCleanup(session.close)
        return session


def main():
    unittest.main(verbosity=2)
