#!/usr/bin/env python3
"""Writes an ICC version 2 RGB matrix profile of one of the standard spaces
below to the standard output: the primaries and white point adapted to D50
(Bradford) and the tone curve. Usage: make-rgb-profile.py NAME > NAME.icc"""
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

def profile(name):
    prims, white, trc, description = SPACES[name]
    m = matrix(prims, white)
    cols = [[m[i][j] for i in range(3)] for j in range(3)]
    tags = [(b'desc', desc_tag(description)), (b'cprt', text_tag('No copyright, use freely')),
            (b'wtpt', xyz_tag(D50)), (b'rXYZ', xyz_tag(cols[0])), (b'gXYZ', xyz_tag(cols[1])),
            (b'bXYZ', xyz_tag(cols[2])), (b'rTRC', curve(trc))]
    tags += [(b'gTRC', None), (b'bTRC', None)]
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
    header = struct.pack('>I4sI4s4s4s', size, b'lcms', 0x02100000, b'mntr', b'RGB ', b'XYZ ')
    header += struct.pack('>6H', 2024, 1, 1, 0, 0, 0) + b'acsp' + b'APPL' + struct.pack('>I', 0)
    header += b'\0' * 8 + struct.pack('>Q', 0) + struct.pack('>I', 0) + b''.join(s15(c) for c in D50) + b'lcms'
    header += b'\0' * (128 - len(header))
    tt = struct.pack('>I', len(tags)) + b''.join(s + struct.pack('>II', a, l) for s, a, l in table)
    return header + tt + data

if __name__ == '__main__':
    sys.stdout.buffer.write(profile(sys.argv[1]))
