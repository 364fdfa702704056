#!/usr/bin/env python3
"""Compares two screenshots of the main window control by control.

    compare-windows.py REFERENCE.ppm OTHER.ppm LAYOUT.txt LOGO.ppm [TOLERANCE]

Each screenshot is a binary PPM (P6) of the screen. The logo, drawn at its
natural size from its control's top-left corner, is found in each one by its
exact pixels; it fixes where the window's controls start. LAYOUT.txt holds
one control a line, "NAME LEFT TOP WIDTH HEIGHT" in pixels from the logo's
control, and "frame" or "text": each of the reference's controls is looked
for in the other screenshot near the same place, by the edges of its
picture (so that the two systems' colours and fonts count little): a frame's
(edit boxes, buttons, group boxes) by the band along its border, which a
caret or a caption inside does not move, a text's by all of it, as the place
where the two edge pictures correlate best. It must be found within
TOLERANCE pixels (3 unless given), and alike enough there (a missing control
leaves no edges to correlate with). Prints one line a control; exit status 0 when all
are in place, 1 otherwise.
"""
import sys


def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    if fields[0] != b'P6' or int(fields[3]) != 255:
        raise SystemExit(f'{path}: not an 8-bit binary PPM')
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at:at + width * height * 3]


def find_logo(shot, logo):
    """Where the logo's top-left pixel is in the screenshot: (x, y)."""
    width, height, pixels = shot
    lw, lh, lpixels = logo
    first = lpixels[:lw * 3]
    stride = width * 3
    for y in range(height - lh + 1):
        row = pixels[y * stride:(y + 1) * stride]
        start = 0
        while True:
            x3 = row.find(first, start)
            if x3 < 0:
                break
            start = x3 + 1
            if x3 % 3:
                continue
            if all(pixels[(y + r) * stride + x3:(y + r) * stride + x3 + lw * 3] == lpixels[r * lw * 3:(r + 1) * lw * 3]
                   for r in range(1, lh)):
                return x3 // 3, y
    return None


def edges(shot):
    """The screenshot's grey levels' gradient, |dx| + |dy|, a list of rows."""
    width, height, pixels = shot
    grey = [[(pixels[(y * width + x) * 3] * 30 + pixels[(y * width + x) * 3 + 1] * 59 +
              pixels[(y * width + x) * 3 + 2] * 11) // 100 for x in range(width)] for y in range(height)]
    out = [[0] * width for _ in range(height)]
    for y in range(height - 1):
        row, below, dest = grey[y], grey[y + 1], out[y]
        for x in range(width - 1):
            dest[x] = abs(row[x + 1] - row[x]) + abs(below[x] - row[x])
    return out


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    reference = read_ppm(sys.argv[1])
    other = read_ppm(sys.argv[2])
    logo = read_ppm(sys.argv[4])
    tolerance = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    search = tolerance + 3
    origins = []
    for name, shot in (('reference', reference), ('other', other)):
        found = find_logo(shot, logo)
        if found is None:
            print(f'FAIL: the logo is not in the {name} screenshot')
            return 1
        origins.append(found)
    (rx, ry), (ox, oy) = origins
    ref_edges, other_edges = edges(reference), edges(other)
    failed = 0
    for line in open(sys.argv[3]):
        parts = line.split()
        if not parts or parts[0].startswith('#'):
            continue
        name = parts[0]
        left, top, width, height = map(int, parts[1:5])
        frame = parts[5] == 'frame'
        template = [row[rx + left:rx + left + width] for row in ref_edges[ry + top:ry + top + height]]
        if frame:
            band = 3
            template = [[v if min(r, c, height - 1 - r, width - 1 - c) < band else 0 for c, v in enumerate(row)]
                        for r, row in enumerate(template)]
        # The template's pixels that count, and their norm.
        points = [(r, c, v) for r, row in enumerate(template) for c, v in enumerate(row) if v]
        norm = sum(v * v for _, _, v in points) ** 0.5 or 1
        best = None
        for dy in range(-search, search + 1):
            for dx in range(-search, search + 1):
                y0, x0 = oy + top + dy, ox + left + dx
                if y0 < 0 or x0 < 0 or y0 + height > len(other_edges) or x0 + width > len(other_edges[0]):
                    continue
                # The normalised correlation of the two edge pictures: 1 for
                # the same shape whatever its contrast, near 0 for none.
                dot = squares = 0
                for r, c, v in points:
                    o = other_edges[y0 + r][x0 + c]
                    dot += v * o
                    squares += o * o
                score = dot / (norm * (squares ** 0.5 or 1))
                # The nearer of two equal places wins.
                key = (score, -(abs(dx) + abs(dy)))
                if best is None or key > best[0]:
                    best = (key, dx, dy)
        (score, _), dx, dy = best
        ok = abs(dx) <= tolerance and abs(dy) <= tolerance and score >= 0.5
        failed += not ok
        print(f'{"ok  " if ok else "FAIL"} {name}: offset {dx:+d},{dy:+d}, likeness {score:.2f}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
