#!/usr/bin/env python3
"""Writes a 16-bit PNG in the numbers of HDR video, Rec.2020 primaries and the
HLG or PQ transfer function, with the cICP chunk that says so (and no ICC
profile), from a 16-bit binary PPM of linear Rec.2020 light.
Usage: make-hdr-png.py hlg|pq LINEAR.ppm > OUT.png"""
import math, struct, sys, zlib

def hlg(e):  # scene light 0..1 to the HLG signal
    a, b, c = 0.17883277, 0.28466892, 0.55991073
    return math.sqrt(3 * e) if e <= 1 / 12 else a * math.log(12 * e - b) + c

def pq(e):  # 1.0 as the reference white of 203 cd/m2, to the PQ signal
    m1, m2, c1, c2, c3 = 0.1593017578125, 78.84375, 0.8359375, 18.8515625, 18.6875
    y = (e * 203 / 10000) ** m1
    return ((c1 + c2 * y) / (1 + c3 * y)) ** m2

def main(kind, path):
    magic, size, depth, data = open(path, 'rb').read().split(b'\n', 3)
    assert magic == b'P6' and depth == b'65535'
    w, h = map(int, size.split())
    curve = hlg if kind == 'hlg' else pq
    table = [int(round(curve(i / 65535) * 65535)) for i in range(65536)]
    values = struct.unpack('>%dH' % (w * h * 3), data[:w * h * 6])
    pixels = struct.pack('>%dH' % len(values), *[table[v] for v in values])
    raw = b''.join(b'\0' + pixels[y * w * 6:(y + 1) * w * 6] for y in range(h))
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    transfer = 18 if kind == 'hlg' else 16
    sys.stdout.buffer.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 16, 2, 0, 0, 0)) +
                            chunk(b'cICP', bytes([9, transfer, 0, 1])) + chunk(b'IDAT', zlib.compress(raw, 9)) +
                            chunk(b'IEND', b''))

if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
