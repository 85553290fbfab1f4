#!/usr/bin/env python3
"""Peak memory of scarpwork-cli import against the grid it makes, measured in the same run.

    python3 bench/tools/import_memory.py [build/scarpwork-cli] [SIDE]

Makes heightmaps of SIDE x SIDE pixels (default 8191, the largest grid's side) in a temporary folder:
16-bit PNG (plain and interlaced), 8-bit BMP (uncompressed and RLE8), 16-bit PGM and RAW, each
imported at its own size, and a 16-bit PNG one pixel larger each way resampled to SIDE x SIDE
samples. For each it prints the peak resident memory of the real program (the kernel's high-water
mark of the child), the grid's own size (4 bytes a sample), what the program takes to start
(--version, same run), and the peak beyond the grid. Goal: peak <= grid + 64 MB.
"""
import array, os, struct, subprocess, sys, tempfile, time, zlib

making = len(sys.argv) > 1 and sys.argv[1] == "--make"
cli = "" if making else sys.argv[1] if len(sys.argv) > 1 else "build/scarpwork-cli"
side = 0 if making else int(sys.argv[2]) if len(sys.argv) > 2 else 8191
MB = 1e6


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


_ramp = {}


def row16(y, width):
    # A slope with a ripple, shifted from row to row: 16-bit values, in an array of native order.
    if width not in _ramp:
        _ramp[width] = array.array("H", ((x * 7 + (x * x) % 997) & 0xFFFF for x in range(width + 1024)))
    shift = (y * 13) % 1024
    return _ramp[width][shift:shift + width]


def big_endian(values):
    out = array.array("H", values)
    if sys.byteorder == "little":
        out.byteswap()
    return out.tobytes()


def write_png16(path, width, height, interlaced=False):
    raw = bytearray()
    if not interlaced:
        for y in range(height):
            raw += b"\0" + big_endian(row16(y, width))
    else:
        # Adam7: each pass's sub-picture, rows of its pixels only, filter byte 0.
        for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
            if x0 >= width or y0 >= height:
                continue
            for y in range(y0, height, dy):
                raw += b"\0" + big_endian(row16(y, width)[x0::dx])
    ihdr = struct.pack(">IIBBBBB", width, height, 16, 0, 0, 0, 1 if interlaced else 0)
    data = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def write_bmp8(path, width, height, rle=False):
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1 if rle else 0, 0, 0, 0, 256, 0)
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    body = bytearray()
    stride = (width + 3) // 4 * 4
    for y in range(height):  # bottom-up: the file's first row is the picture's last
        r = bytes(v >> 8 for v in row16(y, width))
        if not rle:
            body += r + b"\0" * (stride - width)
        else:
            x = 0
            while x < width:  # runs of equal indices, at most 255
                n = 1
                while x + n < width and n < 255 and r[x + n] == r[x]:
                    n += 1
                body += bytes((n, r[x]))
                x += n
            body += b"\0\0"
    if rle:
        body += b"\0\1"
    off = 14 + 40 + 1024
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(body), 0, 0, off) + header + palette + body)


def write_pgm16(path, width, height):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n65535\n" % (width, height))
        for y in range(height):
            f.write(big_endian(row16(y, width)))


def write_raw16(path, width, height):
    with open(path, "wb") as f:
        for y in range(height):
            values = row16(y, width)
            if sys.byteorder == "big":
                values.byteswap()
            f.write(values.tobytes())


def peak_of(arguments):
    start = time.time()
    child = subprocess.Popen([cli] + arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    err = child.stderr.read().decode(errors="replace").strip()
    return usage.ru_maxrss * 1024, os.waitstatus_to_exitcode(status), time.time() - start, err


def cases_in(folder, s):
    """The pictures (name, maker, its arguments) and the cases: a name, then import's arguments."""
    out = os.path.join(folder, "out.scg")
    pictures = {
        "a.png": (write_png16, s, s), "i.png": (write_png16, s, s, True), "big.png": (write_png16, s + 1, s + 1),
        "a.bmp": (write_bmp8, s, s), "r.bmp": (write_bmp8, s, s, True), "a.pgm": (write_pgm16, s, s),
        "a.r16": (write_raw16, s, s),
    }
    at = lambda name: os.path.join(folder, name)
    cases = [
        ("png16 own size", [at("a.png"), out]),
        ("png16 interlaced own size", [at("i.png"), out]),
        (f"png16 {s + 1}^2 resampled", [at("big.png"), f"{s - 1}x{s - 1}", "16", out]),
        (f"png16 {s + 1}^2 bilinear", [at("big.png"), f"{s - 1}x{s - 1}", "16", out, "--filter", "bilinear"]),
        ("bmp8 own size", [at("a.bmp"), out]),
        ("bmp8 rle own size", [at("r.bmp"), out]),
        ("pgm16 own size", [at("a.pgm"), out]),
        ("raw16 own size", [at("a.r16"), out, "--raw", f"{s}x{s}"]),
    ]
    return pictures, cases, out


def main():
    if making:
        # In a process of its own: the measuring one stays small, as a child starts with its
        # parent's resident pages counted.
        folder, s = sys.argv[2], int(sys.argv[3])
        for name, (writer, *args) in cases_in(folder, s)[0].items():
            writer(os.path.join(folder, name), *args)
        return
    folder = tempfile.mkdtemp(prefix="import-memory-")
    print(f"# {cli}, pictures of {side}x{side}; made in {folder}", flush=True)
    subprocess.run([sys.executable, __file__, "--make", folder, str(side)], check=True)
    pictures, cases, out = cases_in(folder, side)
    startup, _, _, _ = peak_of(["--version"])
    grid = side * side * 4
    print(f"# grid {side}x{side} samples: {grid / MB:.1f} MB; the program starts in {startup / MB:.1f} MB")
    print(f"{'case':32} {'file MB':>8} {'peak MB':>8} {'- grid':>8} {'x grid':>7} {'s':>6}  goal (grid + 64 MB)")
    for name, arguments in cases:
        peak, code, seconds, err = peak_of(["import"] + arguments + ["--heights", "keep"])
        verdict = "ok" if code == 0 and peak <= grid + 64 * MB else ("FAILED: " + err if code else "over")
        print(f"{name:32} {os.path.getsize(arguments[0]) / MB:8.1f} {peak / MB:8.1f} {(peak - grid) / MB:8.1f} "
              f"{peak / grid:7.2f} {seconds:6.1f}  {verdict}", flush=True)
    for name in list(pictures) + ["out.scg"]:
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    os.rmdir(folder)


if __name__ == "__main__":
    main()
