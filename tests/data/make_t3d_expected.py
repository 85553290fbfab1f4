#!/usr/bin/python3
"""Writes the T3D text that exporting a height grid must give, worked out from the file format and
the mesh rules alone (it shares no code with the editor). Used once to make the expected files:

  make_t3d_expected.py WIDTH HEIGHT SCALE OUT      a grid of WIDTH x HEIGHT zero samples
"""
import struct
import sys

FLOOR = -16.0


def f32(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalize(v):
    # Length: (y*y + z*z) + x*x rounded to single, its root rounded to single; then times 1/L.
    length = f32(f32((v[1] * v[1] + v[2] * v[2]) + v[0] * v[0]) ** 0.5)
    f = 1.0 / length
    return (f * v[0], f * v[1], f * v[2])


def polygon(corners):
    return {'corners': corners, 'normal': normalize(cross(sub(corners[1], corners[0]), sub(corners[2], corners[0])))}


def build(width, height, scale, heights):
    s = f32(scale)
    p = lambda c, r: (c * s, r * s, float(heights[c + r * width]))
    chain = []
    for r in range(height - 1):
        for c in range(width - 1):
            a, b, cc, d = p(c, r), p(c + 1, r), p(c + 1, r + 1), p(c, r + 1)
            n1 = cross(sub(b, a), sub(cc, a))
            n2 = cross(sub(cc, a), sub(d, a))
            if n1 == n2:  # Python's == on floats: exact, and 0.0 == -0.0
                chain.append(polygon([a, b, cc, d]))
            else:
                chain.append(polygon([a, b, cc]))
                chain.append(polygon([a, cc, d]))
    top = (height - 1) * s
    right = (width - 1) * s
    for c in range(width - 1):
        chain.append(polygon([p(c, 0), (c * s, 0.0, FLOOR), ((c + 1) * s, 0.0, FLOOR), p(c + 1, 0)]))
        chain.append(polygon([p(c + 1, height - 1), ((c + 1) * s, top, FLOOR), (c * s, top, FLOOR), p(c, height - 1)]))
    for r in range(height - 1):
        chain.append(polygon([p(0, r + 1), (0.0, (r + 1) * s, FLOOR), (0.0, r * s, FLOOR), p(0, r)]))
        chain.append(polygon([p(width - 1, r), (right, r * s, FLOOR), (right, (r + 1) * s, FLOOR), p(width - 1, r + 1)]))
    chain.append(polygon([(0.0, 0.0, FLOOR), (0.0, top, FLOOR), (right, top, FLOOR), (right, 0.0, FLOOR)]))
    return chain


def vector(v):
    return ','.join('%+f' % x for x in v)


def t3d(chain):
    out = ['Begin PolyList\n']
    # The list is the chain pushed to the front one by one: the last polygon made comes first.
    for link, poly in enumerate(reversed(chain), start=1):
        out.append('   Begin Polygon Item=Outer Link=%i\n' % link)
        out.append('      Origin   ' + vector((0.0, 0.0, 0.0)) + '\n')
        out.append('      Normal   ' + vector(poly['normal']) + '\n')
        out.append('      TextureU ' + vector((1.0, 0.0, 0.0)) + '\n')
        out.append('      TextureV ' + vector((0.0, 1.0, 0.0)) + '\n')
        for corner in poly['corners']:
            out.append('      Vertex   ' + vector(corner) + '\n')
        out.append('   End Polygon\n')
    out.append('End PolyList\n')
    return ''.join(out).replace('\n', '\r\n').encode('ascii')


if __name__ == '__main__':
    w, h, scale, path = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    with open(path, 'wb') as f:
        f.write(t3d(build(w, h, scale, [0] * (w * h))))
