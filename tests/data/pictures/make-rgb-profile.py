#!/usr/bin/env python3
"""Writes an ICC version 2 RGB matrix profile of one of the standard spaces
below to the standard output: the primaries and white point adapted to D50
(Bradford) and the tone curve. Usage: make-rgb-profile.py NAME [KIND] > NAME.icc

KIND gives the same space as look-up tables in place of the tone curves and
colourants (A2B0 and B2A0 tags, the connection space XYZ):
  lut16  version 2, both tables lut16 ('mft2')
  mab    version 4, A2B0 a 'mAB ' of the tone curves and the matrix,
         B2A0 a lut16"""
import math, struct, sys

def xy2XYZ(x, y): return [x / y, 1.0, (1 - x - y) / y]
def mul(a, b): return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]
def mv(a, v): return [sum(a[i][k] * v[k] for k in range(3)) for i in range(3)]
def inv(m):
    a, b, c = m[0]; d, e, f = m[1]; g, h, i = m[2]
    det = a*(e*i-f*h) - b*(d*i-f*g) + c*(d*h-e*g)
    return [[(e*i-f*h)/det, (c*h-b*i)/det, (b*f-c*e)/det],
            [(f*g-d*i)/det, (a*i-c*g)/det, (c*d-a*f)/det],
            [(d*h-e*g)/det, (b*g-a*h)/det, (a*e-b*d)/det]]
BRAD = [[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]]
D50 = [0.9642, 1.0, 0.8249]

def matrix(prims, white):
    P = [xy2XYZ(*p) for p in prims]
    M = [[P[j][i] for j in range(3)] for i in range(3)]
    W = xy2XYZ(*white)
    S = mv(inv(M), W)
    RGB2XYZ = [[M[i][j] * S[j] for j in range(3)] for i in range(3)]
    cs, cd = mv(BRAD, W), mv(BRAD, D50)
    A = mul(inv(BRAD), mul([[cd[0]/cs[0], 0, 0], [0, cd[1]/cs[1], 0], [0, 0, cd[2]/cs[2]]], BRAD))
    return mul(A, RGB2XYZ)

def s15(v): return struct.pack('>i', int(round(v * 65536)))
def xyz_tag(v): return b'XYZ \0\0\0\0' + b''.join(s15(c) for c in v)
def desc_tag(text):
    t = text.encode('ascii') + b'\0'
    return b'desc\0\0\0\0' + struct.pack('>I', len(t)) + t + b'\0' * 12 + b'\0' * 67
def text_tag(text): return b'text\0\0\0\0' + text.encode('ascii') + b'\0'
def curve(kind):
    if kind == 'linear': return b'curv\0\0\0\0' + struct.pack('>I', 0)
    if kind.startswith('gamma'):
        g = float(kind[5:]); return b'curv\0\0\0\0' + struct.pack('>IH', 1, int(round(g * 256)))
    n = 1024; out = []
    for i in range(n):
        x = i / (n - 1)
        if kind == 'srgb': y = x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4
        elif kind == 'bt709': y = x / 4.5 if x < 0.081 else ((x + 0.099) / 1.099) ** (1 / 0.45)
        out.append(int(round(y * 65535)))
    return b'curv\0\0\0\0' + struct.pack('>I', n) + struct.pack('>%dH' % n, *out)

SPACES = {
    'rec2020-linear': ([(0.708, 0.292), (0.170, 0.797), (0.131, 0.046)], (0.3127, 0.3290), 'linear', 'Linear Rec2020 RGB'),
    'rec2020': ([(0.708, 0.292), (0.170, 0.797), (0.131, 0.046)], (0.3127, 0.3290), 'bt709', 'Rec2020 RGB'),
    'acescg': ([(0.713, 0.293), (0.165, 0.830), (0.128, 0.044)], (0.32168, 0.33767), 'linear', 'ACEScg linear AP1'),
    'displayp3': ([(0.680, 0.320), (0.265, 0.690), (0.150, 0.060)], (0.3127, 0.3290), 'srgb', 'Display P3'),
    'srgb-linear': ([(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)], (0.3127, 0.3290), 'linear', 'Linear sRGB'),
}

def decode(kind, x):  # a tone curve's light for the number x
    if kind == 'linear': return x
    if kind.startswith('gamma'): return x ** float(kind[5:])
    if kind == 'srgb': return x / 12.92 if x <= 0.04045 else ((x + 0.055) / 1.055) ** 2.4
    return x / 4.5 if x < 0.081 else ((x + 0.099) / 1.099) ** (1 / 0.45)

def encode(kind, y):  # the number of the light y, by bisection
    lo, hi = 0.0, 1.0
    for _ in range(40):
        mid = (lo + hi) / 2
        if decode(kind, mid) < y: lo = mid
        else: hi = mid
    return (lo + hi) / 2

XYZ_ONE = 32768 / 65535  # the connection space's XYZ numbers: 1.0 at 0x8000
def u16(v): return struct.pack('>H', max(0, min(65535, int(round(v * 65535)))))
def identity_matrix(): return b''.join(s15(1.0 if i == j else 0.0) for i in range(3) for j in range(3))

def lut16(inputs, grid, outputs, colour, mat=None):
    """inputs/outputs: lists of 3 functions on 0..1; colour: grid point -> 3 numbers 0..1;
    mat: the matrix before the input tables (only for XYZ in)."""
    mat = b''.join(s15(v) for row in mat for v in row) if mat else identity_matrix()
    body = b'mft2\0\0\0\0' + bytes([3, 3, grid, 0]) + mat + struct.pack('>HH', 256, 256)
    for f in inputs: body += b''.join(u16(f(i / 255)) for i in range(256))
    for a in range(grid):
        for b in range(grid):
            for c in range(grid):
                body += b''.join(u16(v) for v in colour([a / (grid - 1), b / (grid - 1), c / (grid - 1)]))
    for f in outputs: body += b''.join(u16(f(i / 255)) for i in range(256))
    return body

def pad(b): return b + b'\0' * (-len(b) % 4)

def mab(m, trc):
    """A2B0 as an 'mAB ': M curves of the tone curve, the matrix, B curves of identity."""
    identity = pad(b'curv\0\0\0\0' + struct.pack('>I', 0))
    tone = pad(curve(trc))
    b_at = 32
    m_at = b_at + 3 * len(identity)
    matrix_at = m_at + 3 * len(tone)
    mat = b''.join(s15(m[i][j] * XYZ_ONE) for i in range(3) for j in range(3)) + s15(0) * 3
    return (b'mAB \0\0\0\0' + bytes([3, 3, 0, 0]) + struct.pack('>5I', b_at, matrix_at, m_at, 0, 0) +
            identity * 3 + tone * 3 + mat)

def tables(m, trc, kind):
    ident = [lambda x: x] * 3
    # The way back: the inverse matrix from the connection space's numbers
    # to linear light (clipped to 0..1 by the tables after it), a grid of
    # its corners, and the tone curve's inverse in the output tables.
    inverse = [[v / XYZ_ONE for v in row] for row in inv(m)]
    b2a = lut16(ident, 2, [lambda y: encode(trc, y)] * 3, lambda v: v, inverse)
    if kind == 'mab':
        a2b = mab(m, trc)
    else:
        # The tone curve in the input tables; in linear light the matrix is
        # exact between the grid's corners.
        a2b = lut16([lambda x: decode(trc, x)] * 3, 2, ident,
                    lambda rgb: [v * XYZ_ONE for v in mv(m, rgb)])
    return [(b'A2B0', a2b), (b'B2A0', b2a)]

def profile(name, kind=None):
    prims, white, trc, description = SPACES[name]
    m = matrix(prims, white)
    cols = [[m[i][j] for i in range(3)] for j in range(3)]
    tags = [(b'desc', desc_tag(description)), (b'cprt', text_tag('No copyright, use freely')),
            (b'wtpt', xyz_tag(D50))]
    if kind:
        tags += tables(m, trc, kind)
    else:
        tags += [(b'rXYZ', xyz_tag(cols[0])), (b'gXYZ', xyz_tag(cols[1])), (b'bXYZ', xyz_tag(cols[2])),
                 (b'rTRC', curve(trc)), (b'gTRC', None), (b'bTRC', None)]
    table, data = [], b''
    start = 128 + 4 + 12 * len(tags)
    trc_at = None
    for sig, body in tags:
        if body is None:
            table.append((sig, trc_at[0], trc_at[1])); continue
        while len(data) % 4: data += b'\0'
        at = start + len(data)
        if sig == b'rTRC': trc_at = (at, len(body))
        table.append((sig, at, len(body))); data += body
    while len(data) % 4: data += b'\0'
    size = start + len(data)
    version = 0x04200000 if kind == 'mab' else 0x02100000
    header = struct.pack('>I4sI4s4s4s', size, b'lcms', version, b'mntr', b'RGB ', b'XYZ ')
    header += struct.pack('>6H', 2024, 1, 1, 0, 0, 0) + b'acsp' + b'APPL' + struct.pack('>I', 0)
    header += b'\0' * 8 + struct.pack('>Q', 0) + struct.pack('>I', 0) + b''.join(s15(c) for c in D50) + b'lcms'
    header += b'\0' * (128 - len(header))
    tt = struct.pack('>I', len(tags)) + b''.join(s + struct.pack('>II', a, l) for s, a, l in table)
    return header + tt + data

if __name__ == '__main__':
    sys.stdout.buffer.write(profile(*sys.argv[1:3]))
