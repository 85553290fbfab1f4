#!/usr/bin/python3
"""The real program's frames under Xvfb, counted by its own frame counter (SCARPWORK_FRAME_COUNTER).

For each grid size (samples a side) and view mode, in an editor of its own started on the grid:
Enter held 5 s (the server's key repeat at 30 a second), then a left-button drag held 6 s, then
the peak memory (VmHWM) of the editor. The focus that Enter raises stands three points ahead of the
grid's centre, where the start camera stands: in view, so that Enter's frames draw what it changes
(the marker itself rises out of the top of the view within a few steps); its red pixels are
counted in a screenshot before Enter and printed. The grids are random heights at spacing 32, made
with scarpwork-cli. Run by hand, never as a test:

    SCARPWORK=build-bench/scarpwork SCARPWORK_CLI=build-bench/scarpwork-cli \\
        python3 bench/view/program_frames.py [SIZE...]

Prints the focus for each size, then one line per size and mode: drag frames a second, Enter-held
frames and steps a second (the steps read back from the saved grid), the marker's pixels, and the
peak memory against the grid's own samples.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "program"))
import harness  # noqa: E402

CLI = os.path.abspath(os.environ.get("SCARPWORK_CLI", "")) if os.environ.get("SCARPWORK_CLI") else ""
if harness.SCARPWORK:
    harness.SCARPWORK = os.path.abspath(harness.SCARPWORK)  # the sessions run in folders of their own
SIZES = [int(a) for a in sys.argv[1:]] or [257, 513, 1025, 2049, 4097, 8191]
MODES = (("wireframe", "w"), ("smooth", "s"), ("passable", "p"))
DRAG_SECONDS = 6.0
ENTER_SECONDS = 5.0


def make_grid(directory, size):
    path = os.path.join(directory, "grid-%d.scg" % size)
    flat = os.path.join(directory, "flat.scg")
    subprocess.run([CLI, "new", "%dx%d" % (size - 1, size - 1), "32", flat], check=True)
    subprocess.run([CLI, "random", flat, path], check=True)
    os.remove(flat)
    return path


def sample(path, column, row):
    with open(path, "rb") as f:
        data = f.read().replace(b"\r\n", b"\n")
    width, = struct.unpack_from("<i", data, 3)
    return struct.unpack_from("<i", data, 15 + 4 * (row * width + column))[0]


def frames(path):
    with open(path) as counter:
        return int(counter.read() or 0)


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def drag(s, seconds):
    """Holds the left button and keeps the pointer right of where it went down; every tick of the
    drag turns the view and puts the pointer back."""
    s.move(320, 300)
    time.sleep(0.2)
    s.press(1)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        s.move(322, 300)
        time.sleep(0.01)
    s.release(1)


def marker_pixels(s, name):
    """The pixels of the focus marker's pure red in a screenshot (the axes are a darker red)."""
    return sum(1 for r, g, b in s.screenshot(name).getdata() if r >= 250 and g <= 5 and b <= 5)


def focus_ahead(s, size):
    """From the start focus (0, 0) to three points ahead of the centre, along the start camera's
    view (rows decreasing): Left adds a column, Down a row at the start yaw."""
    column, row = size // 2, size // 2 - 3
    s.xdotool("key", "--delay", "1", "--repeat", str(column), "Left", timeout=600)
    s.xdotool("key", "--delay", "1", "--repeat", str(row), "Down", timeout=600)
    return column, row


def run(size, directory):
    original = make_grid(directory, size)
    grid = os.path.join(directory, "edited-%d.scg" % size)
    harness.SESSION_SECONDS = 900
    column, row = size // 2, size // 2 - 3
    print("%5d^2 Enter raises the focus (%d, %d), three points ahead of the camera at the centre" %
          (size, column, row), flush=True)
    for name, key in MODES:
        # Each mode in an editor of its own on the grid as made, so that each Enter starts from the
        # start camera with the focus at its height.
        shutil.copyfile(original, grid)
        # Key repeat after 250 ms, every 33 ms: about 30 a second.
        with harness.Session("program-frames-%d" % size, ("-ardelay", "250", "-arinterval", "33")) as s:
            counter = os.path.join(s.directory, "frames")
            s.start_and_welcome(arguments=[grid], extra_environment={"SCARPWORK_FRAME_COUNTER": counter})
            focus_ahead(s, size)
            s.key("alt+v", key)
            time.sleep(1.0)

            marker = marker_pixels(s, "before-enter-%s" % name)
            sample_before = sample(grid, column, row)
            before = frames(counter)
            start = time.monotonic()
            s.xdotool("keydown", "Return")
            time.sleep(ENTER_SECONDS)
            s.xdotool("keyup", "Return")
            held = time.monotonic() - start
            enter_frames = frames(counter) - before
            time.sleep(1.0)
            s.key("alt+f", "s")  # File > Save, to the file it was opened from
            time.sleep(2.0 + size * size * 4 / 200e6)
            height = sample(grid, column, row)
            steps = (height - sample_before) / 16.0  # Enter raises by 16 at spacing 32

            before = frames(counter)
            start = time.monotonic()
            drag(s, DRAG_SECONDS)
            drag_fps = (frames(counter) - before) / (time.monotonic() - start)
            time.sleep(0.5)
            print("%5d^2 %-9s drag %6.1f fps | Enter held %6.1f fps, %5.1f steps/s, marker %s | "
                  "peak %6.0f MB (grid %4.0f MB)" %
                  (size, name, drag_fps, enter_frames / held, steps / held,
                   "%d px" % marker if marker else "OUT OF VIEW", peak_kib(s.editor.pid) / 1024.0,
                   size * size * 4 / 2**20), flush=True)


def main():
    if not CLI or not harness.SCARPWORK:
        sys.exit(__doc__)
    directory = tempfile.mkdtemp(prefix="scarpwork-program-frames-")
    try:
        for size in SIZES:
            run(size, directory)
    finally:
        subprocess.run(["rm", "-rf", directory])


if __name__ == "__main__":
    main()
