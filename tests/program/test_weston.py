#!/usr/bin/python3
"""The editor on Wayland: under weston's headless backend, the view draws the terrain; under weston
on an X server (whose input xdotool gives), Return after a drag in the view raises the ground.

Skipped where weston or Qt's Wayland plugin is not installed.
"""

import glob
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from PIL import Image

import harness

SOCKET = "scarpwork-test"
QT_WAYLAND_PLUGINS = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-*.so"


def frames(counter):
    """The editor's count of frames presented (SCARPWORK_FRAME_COUNTER), 0 before the first."""
    try:
        with open(counter) as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return 0


@unittest.skipUnless(shutil.which("weston") and shutil.which("weston-screenshooter"), "weston is not installed")
@unittest.skipUnless(glob.glob(QT_WAYLAND_PLUGINS), "Qt's Wayland plugin (qt6-wayland) is not installed")
class WestonTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="scarpwork-weston-")
        self.addCleanup(shutil.rmtree, self.directory, True)
        self.runtime = os.path.join(self.directory, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.shots = os.path.join(harness.SCREENSHOTS or self.directory, "weston")
        os.makedirs(self.shots, exist_ok=True)
        for old in glob.glob(os.path.join(self.shots, "wayland-screenshot-*.png")):
            os.remove(old)
        environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        environment.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.directory)
        self.environment = environment
        # --debug lets weston-screenshooter take the screen; pixman draws it without a GPU.
        self.weston = self.spawn(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug", "--socket=" + SOCKET,
             "--width=1024", "--height=768", "--idle-time=0"],
            environment, os.path.join(self.directory, "weston.log"))
        self.wait_for(lambda: os.path.exists(os.path.join(self.runtime, SOCKET)), "weston's socket")
        self.environment = dict(environment, WAYLAND_DISPLAY=SOCKET)

    def spawn(self, command, environment, log_path):
        log = open(log_path, "wb")
        self.addCleanup(log.close)
        process = subprocess.Popen(command, env=environment, cwd=self.directory, stdout=log, stderr=log,
                                   preexec_fn=harness._new_group_dying_with_parent)

        def end():
            if process.poll() is None:
                os.killpg(process.pid, 9)
            process.wait()

        self.addCleanup(end)
        return process

    def wait_for(self, condition, what):
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while not condition():
            if time.monotonic() > deadline:
                self.fail("no %s after %d s" % (what, harness.WAIT_SECONDS))
            time.sleep(0.1)

    def screenshot(self):
        before = set(glob.glob(os.path.join(self.shots, "wayland-screenshot-*.png")))
        subprocess.run(["weston-screenshooter"], env=self.environment, cwd=self.shots, check=True,
                       timeout=harness.WAIT_SECONDS, capture_output=True)
        (path,) = set(glob.glob(os.path.join(self.shots, "wayland-screenshot-*.png"))) - before
        return Image.open(path).convert("RGB")

    def test_view_draws_the_terrain(self):
        counter = os.path.join(self.directory, "frames")
        log_path = os.path.join(self.directory, "scarpwork.log")
        editor = self.spawn([harness.SCARPWORK], dict(self.environment, SCARPWORK_FRAME_COUNTER=counter),
                            log_path)
        self.wait_for(lambda: frames(counter) >= 1 or editor.poll() is not None, "frame")
        if editor.poll() is not None:
            with open(log_path) as log:
                self.fail("the editor ended: " + log.read())
        time.sleep(1)
        shot = self.screenshot()
        width, height = shot.size
        pixels = shot.load()
        # The view's black background, 640 x 480 less the menu bar and whatever the welcome box covers;
        # a view that never drew shows the window's light grey instead.
        black = sum(1 for y in range(height) for x in range(width) if pixels[x, y] == (0, 0, 0))
        self.assertGreater(black, 100000)
        # The flat grid's grey lines (191, give or take the compositor's rounding), one pixel wide,
        # drawn on that black.
        def grid_grey(rgb):
            return all(abs(channel - 191) <= 4 for channel in rgb)

        lines = sum(1 for y in range(height) for x in range(2, width - 2)
                    if grid_grey(pixels[x, y]) and pixels[x - 2, y] == pixels[x + 2, y] == (0, 0, 0))
        self.assertGreater(lines, 500)
        self.assertIsNone(editor.poll())


def black_box(image):
    """The bounding box of the pure black pixels: the view's background."""
    return Image.eval(image, lambda v: 255 if v == 0 else 0).convert("L").point(
        lambda v: 255 if v == 255 else 0).getbbox()


@unittest.skipUnless(shutil.which("weston"), "weston is not installed")
@unittest.skipUnless(glob.glob(QT_WAYLAND_PLUGINS), "Qt's Wayland plugin (qt6-wayland) is not installed")
class WestonOnXTest(harness.ProgramTest):
    def test_return_after_a_drag_raises_the_ground(self):
        s = self.session()
        runtime = os.path.join(s.directory, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        environment = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
        environment.update(DISPLAY=s.display, XDG_RUNTIME_DIR=runtime, HOME=s.directory)
        # Smaller than the X screen (1280 x 1024): the pointer can leave weston's window and come
        # back in, which is when weston takes the pointer's position from X.
        weston_log = open(os.path.join(s.directory, "weston.log"), "wb")
        self.addCleanup(weston_log.close)
        weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + SOCKET, "--width=1024",
             "--height=768", "--idle-time=0"],
            env=environment, cwd=s.directory, stdout=weston_log, stderr=weston_log,
            preexec_fn=harness._new_group_dying_with_parent)

        def end_weston():
            if weston.poll() is None:
                os.killpg(weston.pid, 9)
            weston.wait()

        self.addCleanup(end_weston)
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while not os.path.exists(os.path.join(runtime, SOCKET)):
            self.assertLess(time.monotonic(), deadline, "weston did not start")
            time.sleep(0.1)
        editor_environment = dict(environment, WAYLAND_DISPLAY=SOCKET)
        del editor_environment["DISPLAY"]
        counter = os.path.join(s.directory, "frames")
        editor_environment["SCARPWORK_FRAME_COUNTER"] = counter
        s.log = open(s.log_path, "wb")
        s.editor = subprocess.Popen([harness.SCARPWORK], cwd=s.directory, env=editor_environment,
                                    stdout=s.log, stderr=subprocess.STDOUT,
                                    preexec_fn=harness._die_with_parent)
        deadline = time.monotonic() + harness.WAIT_SECONDS
        while frames(counter) < 1 and s.running():
            self.assertLess(time.monotonic(), deadline, "no frame")
            time.sleep(0.1)
        s.settle(1)  # the welcome box comes after the first frame
        self.assertTrue(s.running(), s.log_text())
        s.key("Return")  # the welcome box
        s.settle(1)
        # Weston's window is at the screen's top-left corner; the X screen around it is black too.
        shown = s.screenshot("view")
        box = black_box(shown.crop((0, 0, 1024, 768)))
        self.assertIsNotNone(box, "the view drew nothing")
        left, top, right, bottom = box
        self.assertGreater((right - left) * (bottom - top), 600 * 400)
        x, y = (left + right) // 2, (top + bottom) // 2
        s.move(1270, 1015)
        s.settle(0.2)
        s.move(x, y)
        s.settle(0.2)
        # A drag turns the view.
        s.press()
        for step in range(1, 6):
            s.move(x + 12 * step, y + 4 * step)
            time.sleep(0.1)
        s.release()
        s.settle()
        before = s.screenshot("after-drag")
        self.assertGreater(harness.differing_pixels(shown, before, box), 1000, "the drag did not turn the view")
        # The focus starts at a corner out of sight; Right brings it to the tip in view.
        s.key("Right")
        s.settle()
        focused = s.screenshot("focus-in-view")
        s.key("Return")
        s.settle()
        raised = s.screenshot("raised")
        self.assertGreater(harness.differing_pixels(before, focused, box), 20, "Right did not move the focus")
        self.assertGreater(harness.differing_pixels(focused, raised, box), 20, "Return did not raise the ground")
        self.assertTrue(s.running(), s.log_text())


if __name__ == "__main__":
    harness.main()
