#!/usr/bin/python3
"""Peak memory and time of Smooth and Sharpen on the largest square grid, against the grid's own size.

The batch tool: `scarpwork-cli smooth` and `sharpen` of an 8191 x 8191-cell grid (8192^2 samples,
random heights), their peak resident memory (ru_maxrss) and wall time. The editor: the same grid
opened, Tools > Filter > Smooth chosen through the menu under Xvfb, the peak resident memory
(VmHWM, reset just before the command) until the filter and the view's rebuild are over, in each
view mode; the grid then saved is checked against the batch tool's.

Each BUILD is a build folder holding scarpwork-cli and scarpwork; with two, the second is the anchor
for the time ratios, measured in the same run, turn about:

    python3 bench/tools/filter_memory.py BUILD [ANCHOR_BUILD] [--size CELLS] [--runs N] [--no-editor]

Run by hand, never as a test. The grid's own size is its samples (4 bytes each); the peak is given
in MB (10^6 bytes), beside the grid's multiple and what it holds beyond the grid.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "program"))
import harness  # noqa: E402

MB = 1e6


def make_grid(cli, directory, cells):
    flat = os.path.join(directory, "flat.scg")
    path = os.path.join(directory, "grid.scg")
    subprocess.run([cli, "new", "%dx%d" % (cells, cells), "32", flat], check=True)
    subprocess.run([cli, "random", "--seed", "1", flat, path], check=True)
    os.remove(flat)
    return path


def run_cli(cli, command, grid, out):
    """Wall seconds and peak resident bytes of one batch filter, in a child of its own."""
    script = ("import resource, subprocess, sys, time\n"
              "start = time.monotonic()\n"
              "subprocess.run(sys.argv[1:], check=True)\n"
              "seconds = time.monotonic() - start\n"
              "print(seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)\n")
    result = subprocess.run([sys.executable, "-c", script, cli, command, grid, out], check=True,
                            capture_output=True, text=True)
    seconds, peak = result.stdout.split()
    return float(seconds), int(peak)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def wait_idle(pid, quiet_seconds=1.5, timeout=120.0):
    """Until the process has used no processor time for quiet_seconds."""
    end = time.monotonic() + timeout
    last = cpu_seconds(pid)
    quiet_since = time.monotonic()
    while time.monotonic() < end:
        time.sleep(0.1)
        now = cpu_seconds(pid)
        if now - last > 0.02:
            last = now
            quiet_since = time.monotonic()
        elif time.monotonic() - quiet_since >= quiet_seconds:
            return
    raise harness.HarnessError("the editor did not settle within %d s" % timeout)


def run_editor(program, grid, mode_key):
    """The editor's peak resident bytes while it smooths the grid in a view mode, what it held just
    before, and the grid it saved afterwards (File > Save, over the file it opened)."""
    harness.SCARPWORK = program
    harness.SESSION_SECONDS = 600
    with harness.Session("filter-memory") as s:
        s.start_and_welcome(arguments=[grid])
        pid = s.editor.pid
        s.key("alt+v", mode_key)
        time.sleep(0.5)
        wait_idle(pid)
        with open("/proc/%d/clear_refs" % pid, "w") as clear:
            clear.write("5")  # the peak starts again from what is resident now
        resident = status_kib(pid, "VmRSS") * 1024
        s.key("alt+t", "f", "s")  # Tools > Filter > Smooth
        time.sleep(0.5)
        wait_idle(pid)
        peak = status_kib(pid, "VmHWM") * 1024
        s.key("alt+f", "s")  # File > Save
        time.sleep(0.5)
        wait_idle(pid)
        with open(grid, "rb") as saved:
            return resident, peak, saved.read()


def describe(peak, grid_bytes):
    return "%5.0f MB (%.2fx the grid, grid + %4.0f MB)" % (peak / MB, peak / grid_bytes, (peak - grid_bytes) / MB)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("builds", nargs="+", help="build folders; the second is the anchor")
    parser.add_argument("--size", type=int, default=8191, help="cells a side (default 8191)")
    parser.add_argument("--runs", type=int, default=3, help="batch runs of each filter and build")
    parser.add_argument("--no-editor", action="store_true", help="the batch tool only")
    arguments = parser.parse_args()
    builds = [os.path.abspath(b) for b in arguments.builds[:2]]
    samples = (arguments.size + 1) ** 2
    grid_bytes = 4 * samples
    directory = tempfile.mkdtemp(prefix="scarpwork-filter-memory-")
    try:
        grid = make_grid(os.path.join(builds[0], "scarpwork-cli"), directory, arguments.size)
        out = os.path.join(directory, "out.scg")
        print("grid %d^2 samples: %.0f MB of samples" % (arguments.size + 1, grid_bytes / MB), flush=True)
        for command in ("smooth", "sharpen"):
            times = {b: [] for b in builds}
            peaks = {b: 0 for b in builds}
            for _ in range(arguments.runs):
                for build in builds:  # turn about, so that the machine's load falls on both alike
                    seconds, peak = run_cli(os.path.join(build, "scarpwork-cli"), command, grid, out)
                    times[build].append(seconds)
                    peaks[build] = max(peaks[build], peak)
            for build in builds:
                best = min(times[build])
                line = "cli %-7s %-28s peak %s | %.2f s" % (command, build, describe(peaks[build], grid_bytes), best)
                if len(builds) == 2 and build == builds[0]:
                    line += " (%.2fx the anchor's time)" % (best / min(times[builds[1]]))
                print(line, flush=True)
        if not arguments.no_editor:
            subprocess.run([os.path.join(builds[0], "scarpwork-cli"), "smooth", grid, out], check=True)
            with open(out, "rb") as f:
                smoothed = f.read()
            opened = os.path.join(directory, "opened.scg")
            for mode, key in (("wireframe", "w"), ("smooth", "s"), ("passable", "p")):
                for build in builds:
                    shutil.copyfile(grid, opened)
                    resident, peak, saved = run_editor(os.path.join(build, "scarpwork"), opened, key)
                    print("editor smooth in %-9s %-28s peak %s | resident before %4.0f MB | saved %s" %
                          (mode, build, describe(peak, grid_bytes), resident / MB,
                           "= the batch tool's" if saved == smoothed else "DIFFERS from the batch tool's"),
                          flush=True)
    finally:
        subprocess.run(["rm", "-rf", directory])


if __name__ == "__main__":
    main()
