#!/usr/bin/env python3
"""A slow, plainly exact model of orientation and placement, for checking runs.

Written from the rules, not from the engine: the line rule is a loop over
the bytes, every value an exact fraction rounded by the steps of
scale_model.py (the extended format, the six-byte real, the parse and the
15-digit print), and the extents, offsets and fit factor computed from them.

Usage: place_model.py [OPTION...] SOURCE
writes the body that zivore-cli writes after its header for SOURCE with the
options (--scale/--enlarge/--reduce, --up, --mirror, --centre, --ground,
--fit), or "error" and status 1 where the run must fail.
"""
import sys
from fractions import Fraction as F

from scale_model import Invalid, Overflow, ext, general, parse, real6

STARTS = set(b"0123456789+-.e")
GOES_ON = STARTS | {ord("E")}
BLANKS = (ord(" "), ord("\t"))


class Refused(Exception):
    """A source the run refuses (an error of the run)."""


class Options:
    def __init__(self):
        self.scale = None      # the scale text, or None
        self.reduce = False
        self.mode_given = False
        self.up = None         # "z:y" or "y:z"
        self.mirror = None     # 0, 1 or 2
        self.centre = set()
        self.ground = False
        self.fit = None        # (axis, length text)

    def placed(self):
        return bool(self.up or self.mirror is not None or self.centre or self.ground or self.fit)

    def scales(self):
        return not self.placed() or self.fit is not None or self.mode_given or self.scale is not None

    def moves(self):
        return bool(self.centre or self.ground or self.fit)


def parse_options(args):
    o = Options()
    i = 0
    axes = "xyz"
    while i < len(args):
        a = args[i]
        if a in ("-s", "--scale"):
            o.scale = args[i + 1]
            i += 1
        elif a in ("-r", "--reduce"):
            o.reduce, o.mode_given = True, True
        elif a in ("-e", "--enlarge"):
            o.mode_given = True
        elif a == "--up":
            o.up = args[i + 1]
            i += 1
        elif a == "--mirror":
            o.mirror = axes.index(args[i + 1])
            i += 1
        elif a in ("--centre", "--center"):
            if i + 1 < len(args) and args[i + 1] and set(args[i + 1]) <= set(axes):
                o.centre = {axes.index(c) for c in args[i + 1]}
                i += 1
            else:
                o.centre = {0, 1, 2}
        elif a == "--ground":
            o.ground = True
        elif a == "--fit":
            axis, length = args[i + 1].split("=")
            o.fit = (axes.index(axis), length)
            i += 1
        else:
            raise SystemExit("place_model.py: unknown option " + a)
        i += 1
    return o


def held(text):
    """The six-byte value a number text reads to."""
    try:
        return real6(parse(text))
    except (Invalid, Overflow):
        raise Refused()


def rounded_product(v, f):
    try:
        return real6(ext(v * f))
    except Overflow:
        raise Refused()


def lines_of(body):
    """The lines of a body: (content, line end) pairs, each CR and each LF a line end."""
    lines, start = [], 0
    for i, c in enumerate(body):
        if c in (10, 13):
            lines.append((body[start:i], body[i:i + 1]))
            start = i + 1
    if start < len(body):
        lines.append((body[start:], b""))
    return lines


def split_numbers(rest):
    """The first three numbers of a vertex line after its kind: the bytes
    before each, the number texts, and the rest of the line."""
    parts, texts, i, start = [], [], 0, 0
    while i < len(rest) and len(texts) < 3:
        if rest[i] in STARTS:
            j = i + 1
            while j < len(rest) and rest[j] in GOES_ON:
                j += 1
            parts.append(rest[start:i])
            texts.append(rest[i:j].decode("latin-1"))
            start = i = j
        else:
            i += 1
    return parts, texts, rest[start:]


def reversed_corners(line):
    end = len(line)
    while end > 0 and line[end - 1] in BLANKS:
        end -= 1
    if end > 0 and line[end - 1] == ord("\\"):
        raise Refused()
    hash_at = line.find(b"#")
    comment_at = len(line) if hash_at < 0 else hash_at
    body, comment = line[:comment_at], line[comment_at:]
    # Alternating runs of blanks and corners.
    runs, i = [], 0
    while i < len(body):
        j = i
        blank = body[i] in BLANKS
        while j < len(body) and (body[j] in BLANKS) == blank:
            j += 1
        runs.append((blank, body[i:j]))
        i = j
    corners = [r for b, r in runs if not b][::-1]
    out, k = b"", 0
    for b, r in runs:
        if b:
            out += r
        else:
            out += corners[k]
            k += 1
    return out + comment


def negated_text(text):
    if text.startswith("-"):
        return text[1:]
    if text.startswith("+"):
        return "-" + text[1:]
    return "-" + text


def place(source, o):
    """The body a run writes, and its factor (a fraction); raises Refused."""
    body = source.split(b"\x1a")[0]
    lines = lines_of(body)
    if o.fit is not None:
        factor_value = F(1)
    elif o.scale is None and not o.mode_given and o.placed():
        factor_value = F(1)
    else:
        v = parse(o.scale if o.scale is not None else "100")
        factor_value = real6(v) if not o.reduce else (F(0) if v == 0 else real6(ext(F(1) / v)))
    scales = o.scales()

    # The turn: destination axis j takes source axis source[j], negated when sign[j] < 0.
    source_axis, sign = [0, 1, 2], [1, 1, 1]
    if o.up == "z:y":
        source_axis, sign = [0, 2, 1], [1, 1, -1]
    elif o.up == "y:z":
        source_axis, sign = [0, 2, 1], [1, -1, 1]
    if o.mirror is not None:
        sign[o.mirror] = -sign[o.mirror]

    vertex_lines = [(i, split_numbers(c[2:])) for i, (c, e) in enumerate(lines) if c.startswith(b"v ")]
    if o.placed():
        # A vertex line without numbers is copied; one with one or two is refused.
        for _, (_, texts, _) in vertex_lines:
            if 0 < len(texts) < 3:
                raise Refused()
        vertex_lines = [v for v in vertex_lines if v[1][1]]

    offsets = [None, None, None]
    if o.moves():
        # The first pass: the held values of the source's axes.
        values = [[held(t) for t in texts] for _, (_, texts, _) in vertex_lines]
        if o.fit is not None:
            axis, length = o.fit
            s = source_axis[axis]
            column = [v[s] for v in values]
            if not column or max(column) == min(column):
                raise Refused()
            text = general(ext(parse(length) / ext(max(column) - min(column))))
            factor_value = real6(parse(text))
        for j in range(3):
            if j not in o.centre and not (j == 1 and o.ground):
                continue
            column = [v[source_axis[j]] for v in values]
            if not column:
                continue
            if scales:
                column = [rounded_product(c, factor_value) for c in column]
            column = [sign[j] * c for c in column]
            lo, hi = min(column), max(column)
            if j == 1 and o.ground:
                offsets[j] = -lo
            else:
                offsets[j] = real6(-(ext(lo + hi) / 2))

    out = b""
    for content, end in lines:
        if content.startswith(b"v "):
            parts, texts, rest = split_numbers(content[2:])
            if not texts:
                out += content + end
                continue
            if not o.placed():
                printed = [general(rounded_product(held(t), factor_value)) for t in texts]
            else:
                vals = [held(t) for t in texts]
                if scales:
                    vals = [rounded_product(v, factor_value) for v in vals]
                printed = []
                for j in range(3):
                    s = source_axis[j]
                    if offsets[j] is not None:
                        try:
                            printed.append(general(real6(ext(sign[j] * vals[s] + offsets[j]))))
                        except Overflow:
                            raise Refused()
                    elif scales:
                        printed.append(general(sign[j] * vals[s]))
                    else:
                        printed.append(texts[s] if sign[j] > 0 else negated_text(texts[s]))
            line = b"v "
            for p, t in zip(parts, printed):
                line += p + t.encode("latin-1")
            out += line + rest + end
        elif content.startswith(b"vn ") and o.placed() and (o.up or o.mirror is not None):
            parts, texts, rest = split_numbers(content[3:])
            if not texts:
                out += content + end
                continue
            if len(texts) < 3:
                raise Refused()
            for t in texts:
                held(t)
            line = b"vn "
            for j in range(3):
                t = texts[source_axis[j]]
                line += parts[j] + (t if sign[j] > 0 else negated_text(t)).encode("latin-1")
            out += line + rest + end
        elif content.startswith(b"f ") and o.mirror is not None:
            out += b"f " + reversed_corners(content[2:]) + end
        else:
            out += content + end
    return out, factor_value


def main():
    o = parse_options(sys.argv[1:-1])
    with open(sys.argv[-1], "rb") as f:
        source = f.read()
    try:
        body, _ = place(source, o)
    except Refused:
        print("error")
        return 1
    sys.stdout.buffer.write(body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
