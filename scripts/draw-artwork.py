#!/usr/bin/env python3
"""Draws the program's two pictures and writes them into ui/resources/.

  logo.bmp      158 x 53, 24 bits per pixel, uncompressed: "Polyvance" in blue
                lettering between arrows, on a grey bevelled banner. The window
                shows its top-left 153 x 49 pixels, so everything that matters
                stays inside that part.
  MAINICON.ico  32 x 32 in 16 colours (4 bits per pixel with a transparency
                mask): a small blue cube growing, along a red arrow, into a
                larger outlined one. The program uses this one.
  MAINICON.png  the same picture as a 4-bit palette PNG, for the desktop's
                icon folders (its 32 x 32 icon).

The desktop's other icon sizes show the same picture drawn as shapes:
packaging/icons/zivore.svg, and the PNGs scripts/render-icons makes from it.

Only the Python standard library is used; the output is the same on every run.
"""

import os
import struct
import sys
import zlib

# --- a tiny raster ------------------------------------------------------------


class Canvas:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the rectangle with corners (x0, y0) and (x1, y1), both included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.put(x0, y0, colour)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, points, colour):
        """Fills a polygon by the even-odd rule at pixel centres."""
        ys = [p[1] for p in points]
        for y in range(min(ys), max(ys) + 1):
            cy = y + 0.5
            crossings = []
            for i, (ax, ay) in enumerate(points):
                bx, by = points[(i + 1) % len(points)]
                if (ay <= cy < by) or (by <= cy < ay):
                    crossings.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            crossings.sort()
            for left, right in zip(crossings[0::2], crossings[1::2]):
                for x in range(int(left + 0.5), int(right + 0.5)):
                    self.put(x, y, colour)


# --- the logo -----------------------------------------------------------------

# 5 x 9 glyphs: rows 0-6 above the baseline, rows 7-8 the descender.
GLYPHS = {
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#....", ".....", "....."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", ".....", "....."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    "y": [".....", ".....", "#...#", "#...#", "#...#", ".####", "....#", "#...#", ".###."],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....."],
    "c": [".....", ".....", ".###.", "#....", "#....", "#...#", ".###.", ".....", "....."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."],
}

GREY = (192, 192, 192)
LIGHT = (232, 232, 232)
DARK = (128, 128, 128)
SHADOW = (88, 88, 104)
BLUE = (0, 0, 200)
DEEP_BLUE = (0, 0, 128)
ARROW_BLUE = (16, 80, 216)


def draw_text(canvas, text, left, top, colour, scale=2):
    """Bold pixel lettering: each glyph pixel becomes a (scale+1) x scale block."""
    x = left
    for ch in text:
        glyph = GLYPHS[ch]
        for row, bits in enumerate(glyph):
            for col, bit in enumerate(bits):
                if bit == "#":
                    canvas.rect(x + col * scale, top + row * scale,
                                x + col * scale + scale, top + row * scale + scale - 1, colour)
        x += 5 * scale + 1 + 3


def text_width(text, scale=2):
    return len(text) * (5 * scale + 1 + 3) - 3


def draw_logo():
    width, height = 158, 53
    shown_w, shown_h = 153, 49
    c = Canvas(width, height, GREY)

    # A gentle vertical shade over the shown part, then a raised bevel round it.
    for y in range(shown_h):
        tone = 204 - (y * 24) // (shown_h - 1)
        c.rect(0, y, shown_w - 1, y, (tone, tone, tone))
    c.rect(0, 0, shown_w - 1, 0, LIGHT)
    c.rect(0, 0, 0, shown_h - 1, LIGHT)
    c.rect(0, shown_h - 1, shown_w - 1, shown_h - 1, DARK)
    c.rect(shown_w - 1, 0, shown_w - 1, shown_h - 1, DARK)

    word = "Polyvance"
    left = (shown_w - text_width(word)) // 2
    top = 6
    draw_text(c, word, left + 1, top + 1, SHADOW)
    draw_text(c, word, left, top, BLUE)

    # Outward arrows beside the word: the model grows.
    mid = top + 7
    c.polygon([(3, mid), (12, mid - 6), (12, mid + 6)], DEEP_BLUE)
    c.polygon([(shown_w - 4, mid), (shown_w - 13, mid - 6), (shown_w - 13, mid + 6)], DEEP_BLUE)

    # A double-headed measuring arrow under the word.
    y = 37
    x0, x1 = 14, shown_w - 15
    c.rect(x0 + 6, y - 1, x1 - 6, y + 1, ARROW_BLUE)
    c.polygon([(x0, y), (x0 + 8, y - 5), (x0 + 8, y + 5)], ARROW_BLUE)
    c.polygon([(x1 + 1, y), (x1 - 7, y - 5), (x1 - 7, y + 5)], ARROW_BLUE)
    for tick in range(x0 + 12, x1 - 10, 8):
        c.rect(tick, y + 3, tick, y + 5, DEEP_BLUE)
    return c


def bmp_bytes(canvas):
    row_size = (canvas.width * 3 + 3) & ~3
    image_size = row_size * canvas.height
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + image_size, 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0,
                       image_size, 3779, 3779, 0, 0)
    rows = []
    for y in range(canvas.height - 1, -1, -1):  # bottom-up
        row = bytearray()
        for r, g, b in canvas.pixels[y]:
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        rows.append(bytes(row))
    return header + info + b"".join(rows)


# --- the icon -----------------------------------------------------------------

# The standard 16-colour palette.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, NAVY, SILVER, GREY16, RED, BLUE16, AQUA, WHITE = 0, 1, 4, 7, 8, 9, 12, 14, 15
CLEAR = None


def cube(c, x, y, size, depth, edge, front=None, top=None, side=None):
    """A cube seen from the front-right: front square at (x, y), depth up-right."""
    x1, y1 = x + size, y + size
    if front is not None:
        c.rect(x, y, x1, y1, front)
    if top is not None:
        c.polygon([(x, y), (x + depth, y - depth), (x1 + depth + 1, y - depth), (x1 + 1, y)], top)
    if side is not None:
        c.polygon([(x1 + 1, y), (x1 + depth + 1, y - depth), (x1 + depth + 1, y1 - depth + 1),
                   (x1 + 1, y1 + 1)], side)
    for ax, ay, bx, by in [(x, y, x1, y), (x1, y, x1, y1), (x1, y1, x, y1), (x, y1, x, y),
                           (x, y, x + depth, y - depth), (x1, y, x1 + depth, y - depth),
                           (x1, y1, x1 + depth, y1 - depth),
                           (x + depth, y - depth, x1 + depth, y - depth),
                           (x1 + depth, y - depth, x1 + depth, y1 - depth)]:
        c.line(ax, ay, bx, by, edge)


def draw_icon():
    c = Canvas(32, 32, CLEAR)
    # The large, grown cube: an outline.
    cube(c, 9, 8, 17, 5, GREY16, front=SILVER, top=WHITE, side=GREY16)
    cube(c, 9, 8, 17, 5, BLACK)
    # The small cube it grew from, solid blue.
    cube(c, 1, 22, 7, 3, NAVY, front=BLUE16, top=AQUA, side=NAVY)
    # The arrow from the small cube to the large one.
    for offset in (0, 1):
        c.line(7 + offset, 20, 17 + offset, 10, RED)
    c.polygon([(20, 7), (20, 15), (12, 7)], RED)
    c.line(12, 7, 20, 7, MAROON)
    c.line(20, 7, 20, 15, MAROON)
    return c


def ico_bytes(canvas):
    w, h = canvas.width, canvas.height
    xor_row = ((w * 4 + 31) // 32) * 4
    and_row = ((w + 31) // 32) * 4
    info = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 4, 0, (xor_row + and_row) * h, 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    xor_rows, and_rows = [], []
    for y in range(h - 1, -1, -1):
        xor, mask = bytearray(xor_row), bytearray(and_row)
        for x, index in enumerate(canvas.pixels[y]):
            if index is None:
                mask[x // 8] |= 0x80 >> (x % 8)
                index = 0
            xor[x // 2] |= index << (4 if x % 2 == 0 else 0)
        xor_rows.append(bytes(xor))
        and_rows.append(bytes(mask))
    image = info + palette + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png_bytes(canvas):
    """A 4-bit palette PNG of the icon's colours, with one transparent entry."""
    used = sorted({index for row in canvas.pixels for index in row if index is not None})
    entries = [None] + used  # entry 0 is the transparent one
    assert len(entries) <= 16
    slot = {index: n for n, index in enumerate(entries)}
    raw = bytearray()
    for row in canvas.pixels:
        raw.append(0)  # no filter
        line = bytearray((canvas.width + 1) // 2)
        for x, index in enumerate(row):
            line[x // 2] |= slot[index] << (4 if x % 2 == 0 else 0)
        raw += line

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    palette = b"".join(bytes(PALETTE[index]) if index is not None else b"\0\0\0" for index in entries)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height, 4, 3, 0, 0, 0))
            + chunk(b"PLTE", palette)
            + chunk(b"tRNS", b"\0")
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "ui", "resources")
    os.makedirs(out, exist_ok=True)
    logo = bmp_bytes(draw_logo())
    assert len(logo) == 25282, len(logo)
    with open(os.path.join(out, "logo.bmp"), "wb") as f:
        f.write(logo)
    icon = draw_icon()
    with open(os.path.join(out, "MAINICON.ico"), "wb") as f:
        f.write(ico_bytes(icon))
    with open(os.path.join(out, "MAINICON.png"), "wb") as f:
        f.write(png_bytes(icon))


if __name__ == "__main__":
    main()
