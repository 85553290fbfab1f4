#!/usr/bin/python3
"""The real program's frames under Xvfb, counted by its own frame counter (SCARPWORK_FRAME_COUNTER).

For each grid size (samples a side) and view mode: a left-button drag held 6 s, then Enter held 5 s
(the server's key repeat at 30 a second), then the peak memory (VmHWM) of the editor. The grids are
random heights at spacing 32, made with scarpwork-cli. Run by hand, never as a test:

    SCARPWORK=build-bench/scarpwork SCARPWORK_CLI=build-bench/scarpwork-cli \\
        python3 bench/view/program_frames.py [SIZE...]

Prints one line per size and mode: drag frames a second, Enter-held frames and steps a second (the
steps read back from the saved grid), and the peak memory against the grid's own samples.
"""

import os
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


def run(size, directory):
    grid = make_grid(directory, size)
    harness.SESSION_SECONDS = 900
    # Key repeat after 250 ms, every 33 ms: about 30 a second.
    with harness.Session("program-frames-%d" % size, ("-ardelay", "250", "-arinterval", "33")) as s:
        counter = os.path.join(s.directory, "frames")
        s.start_and_welcome(arguments=[grid], extra_environment={"SCARPWORK_FRAME_COUNTER": counter})
        s.key("Right")  # the focus to the grid's corner along the start camera's view
        time.sleep(1.0)
        for name, key in MODES:
            s.key("alt+v", key)
            time.sleep(1.0)
            before = frames(counter)
            start = time.monotonic()
            drag(s, DRAG_SECONDS)
            drag_fps = (frames(counter) - before) / (time.monotonic() - start)
            time.sleep(0.5)

            sample_before = sample(grid, size - 1, 0)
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
            height = sample(grid, size - 1, 0)
            steps = (height - sample_before) / 16.0  # Enter raises by 16 at spacing 32
            print("%5d^2 %-9s drag %6.1f fps | Enter held %6.1f fps, %5.1f steps/s | peak %6.0f MB "
                  "(grid %4.0f MB)" % (size, name, drag_fps, enter_frames / held, steps / held,
                                       peak_kib(s.editor.pid) / 1024.0, size * size * 4 / 2**20),
                  flush=True)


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
