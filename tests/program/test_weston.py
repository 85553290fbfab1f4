#!/usr/bin/python3
"""The editor on Wayland: under weston's headless backend, the view draws the terrain; under weston
on an X server (whose input xdotool gives), a drag in the view leaves the window active and its
menus closing as they should, and the view's frames after the same input are those of X.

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


def view_box(image, area):
    """The view within area (left, top, right, bottom): the rows, and then the columns, that are more
    than half the view's black background (the menu bar's black letters are not)."""
    left, top, right, bottom = area
    pixels = image.load()
    rows = [y for y in range(top, bottom)
            if sum(pixels[x, y] == (0, 0, 0) for x in range(left, right)) > (right - left) // 2]
    if not rows:
        raise harness.HarnessError("no view in %s" % (area,))
    top, bottom = rows[0], rows[-1] + 1
    columns = [x for x in range(left, right)
               if sum(pixels[x, y] == (0, 0, 0) for y in range(top, bottom)) > (bottom - top) // 2]
    return columns[0], top, columns[-1] + 1, bottom


# Weston's desktop in its window at the X screen's top-left corner, below its panel (whose icon has
# black in it, and whose clock moves).
BELOW_PANEL = (0, 32, 1024, 768)


def quiet(counter):
    """Waits until the editor has shown no new frame for 0.3 s."""
    deadline = time.monotonic() + harness.WAIT_SECONDS
    last = frames(counter)
    while time.monotonic() < deadline:
        time.sleep(0.3)
        now = frames(counter)
        if now == last:
            return
        last = now
    raise harness.HarnessError("the editor went on drawing for %d s" % harness.WAIT_SECONDS)


def enter(s, x, y):
    """Puts the pointer at (x, y), coming in from outside weston's window: weston takes the
    pointer's position from X when it comes in (the X screen is bigger than weston's window)."""
    s.move(1270, 1015)
    s.settle(0.2)
    s.move(x, y)
    s.settle(0.2)


def drag(s, x, y):
    """A drag from (x, y): five steps of (12, 4), relative, as the pointer is put back on X."""
    enter(s, x, y)
    s.press()
    for _ in range(5):
        s.xdotool("mousemove_relative", "--", 12, 4)
        time.sleep(0.1)
    s.release()
    s.settle()


@unittest.skipUnless(shutil.which("weston"), "weston is not installed")
@unittest.skipUnless(glob.glob(QT_WAYLAND_PLUGINS), "Qt's Wayland plugin (qt6-wayland) is not installed")
class WestonOnXTest(harness.ProgramTest):
    def start_on_weston(self, s, extra_environment=None):
        """Starts weston on the session's X server, and the editor in it; dismisses the welcome box.
        Returns the editor's frame counter."""
        # A short path of its own: a socket's path must fit in 108 bytes, and the session's folder is
        # named after the test.
        runtime = tempfile.mkdtemp(prefix="scarpwork-wayland-")
        self.addCleanup(shutil.rmtree, runtime, True)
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
        editor_environment = dict(environment, WAYLAND_DISPLAY=SOCKET, **(extra_environment or {}))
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
        return counter

    def test_after_a_drag_return_raises_the_ground_and_a_menu_closes_on_an_active_window(self):
        s = self.session()
        self.start_on_weston(s)
        shown = s.screenshot("view")
        box = view_box(shown, BELOW_PANEL)
        left, top, right, bottom = box
        self.assertGreater((right - left) * (bottom - top), 600 * 400)
        # The title bar and the menu bar, above the view.
        title = (left, top - 45, right, top)
        x, y = (left + right) // 2, (top + bottom) // 2
        # A drag turns the view.
        drag(s, x, y)
        before = s.screenshot("after-drag")
        self.assertGreater(harness.differing_pixels(shown, before, box), 1000, "the drag did not turn the view")
        # The window stays active: its title is drawn as before the drag.
        self.assertEqual(harness.differing_pixels(shown, before, title), 0, "the title bar changed")
        # The focus starts at a corner out of sight; Right brings it to the tip in view.
        s.key("Right")
        s.settle()
        focused = s.screenshot("focus-in-view")
        s.key("Return")
        s.settle()
        raised = s.screenshot("raised")
        self.assertGreater(harness.differing_pixels(before, focused, box), 20, "Right did not move the focus")
        self.assertGreater(harness.differing_pixels(focused, raised, box), 20, "Return did not raise the ground")
        # The File menu opens over the view, and closes with Esc Esc leaving the window as it was.
        s.key("alt+f")
        s.settle(0.8)
        menu = s.screenshot("file-menu")
        self.assertGreater(harness.differing_pixels(raised, menu, box), 1000, "Alt+F opened no menu")
        s.key("Escape")
        s.settle(0.3)
        s.key("Escape")
        s.settle()
        closed = s.screenshot("menu-closed")
        self.assertEqual(harness.differing_pixels(raised, closed, BELOW_PANEL), 0, "the menu stayed drawn")
        self.assertEqual(harness.differing_pixels(shown, closed, title), 0, "the title bar changed")
        self.assertTrue(s.running(), s.log_text())

    def test_frames_are_those_of_x_for_the_same_input(self):
        # The camera takes in the window's outer size: without Qt's title bar the window on
        # weston has the outer and the client size it has on a bare X server.
        views = {}
        for platform in ("x", "wayland"):
            s = self.session("%s-%s" % (self._testMethodName, platform))
            if platform == "x":
                counter = os.path.join(s.directory, "frames")
                main = s.start_and_welcome(extra_environment={"SCARPWORK_FRAME_COUNTER": counter})
                wx, wy, width, height = s.geometry(main)
                area = (wx, wy, wx + width, wy + height)
                outside = (wx + width + 50, wy + height + 50)
            else:
                counter = self.start_on_weston(s, {"QT_WAYLAND_DISABLE_WINDOWDECORATION": "1"})
                area = BELOW_PANEL
                outside = (1000, 750)
            box = view_box(s.screenshot("start"), area)
            left, top, right, bottom = box
            x, y = (left + right) // 2, (top + bottom) // 2
            steps = []

            def shoot(name):
                # The pointer out of the view: weston draws it into its screen.
                s.move(*outside)
                s.settle()
                quiet(counter)
                steps.append((name, s.screenshot(name).crop(box)))

            shoot("start")
            drag(s, x, y)
            shoot("dragged")
            s.key("Right")
            shoot("focus-in-view")
            s.key("Return")
            shoot("raised")
            # Alt alone and Tab are keys of the view, which leave the menu bar alone.
            s.key("alt", "Tab", "Return")
            shoot("return-after-alt-and-tab")
            s.key("alt+f")
            s.settle(0.8)
            s.key("Escape")
            s.settle(0.3)
            s.key("Escape")
            s.settle(0.3)
            s.key("Return", "Return")
            shoot("keys-after-a-menu")
            enter(s, x - 40, y + 30)
            s.xdotool("click", 1)
            s.settle(0.3)
            s.key("Return")
            shoot("keys-after-a-click")
            self.assertTrue(s.running(), s.log_text())
            views[platform] = steps
            s.close()
        for (name, on_x), (_, on_wayland) in zip(views["x"], views["wayland"]):
            with self.subTest(step=name):
                self.assertEqual(on_x.size, on_wayland.size)
                self.assertEqual(harness.differing_pixels(on_x, on_wayland), 0)
        # Each step changed the view, so each comparison stands for that step's input.
        for (name, frame), (_, earlier) in zip(views["x"][1:], views["x"]):
            with self.subTest(changed=name):
                self.assertGreater(harness.differing_pixels(earlier, frame), 20)


if __name__ == "__main__":
    harness.main()
