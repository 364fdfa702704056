#!/usr/bin/env python3
"""A slow, plainly exact model of orientation and placement, for checking runs.

Written from the rules, not from the engine: the line rule is a loop over
the bytes, every value an exact fraction rounded by the steps of
scale_model.py (the extended format, the six-byte real, the parse and the
15-digit print), and the extents, offsets and fit factor computed from them.

In the exact decimal mode (--decimal, --digits N) every value is the exact
fraction its text spells: a moved coordinate is (sign * text - move) scaled
exactly, rounded once half to even to N digits by exact_decimal.py's
rounding; the move is the exact middle of the turned values (or their
smallest, for --ground); --fit's factor is the length over the exact extent
rounded to N + 2 digits (at most 34).

Usage: place_model.py [OPTION...] SOURCE
writes the body that zivore-cli writes after its header for SOURCE with the
options (--scale/--enlarge/--reduce, --up, --mirror, --centre, --ground,
--fit, --decimal, --digits), or "error" and status 1 where the run must fail.
"""
import sys
from fractions import Fraction as F

import exact_decimal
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
        self.decimal = False
        self.digits = 15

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
        elif a == "--decimal":
            o.decimal = True
        elif a == "--digits":
            o.digits = int(args[i + 1])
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


def significant_digits(v):
    """The count of significant digits of a terminating decimal fraction."""
    if v == 0:
        return 0
    v = abs(v)
    while v.denominator != 1:
        v *= 10
    n = v.numerator
    while n % 10 == 0:
        n //= 10
    return len(str(n))


def turn_of(o):
    """Destination axis j takes source axis source[j], negated when sign[j] < 0."""
    source_axis, sign = [0, 1, 2], [1, 1, 1]
    if o.up == "z:y":
        source_axis, sign = [0, 2, 1], [1, 1, -1]
    elif o.up == "y:z":
        source_axis, sign = [0, 2, 1], [1, -1, 1]
    if o.mirror is not None:
        sign[o.mirror] = -sign[o.mirror]
    return source_axis, sign


MOST_KEPT = 34      # the digits the first pass keeps of an extreme
MOST_WIDE = 128     # the digits of an exact sum of a coordinate and a move


def exact_of(text):
    if not exact_decimal.is_number(text):
        raise Refused()
    return exact_decimal.exact_value(text)


def printed(q, n):
    text = exact_decimal.result_text(q, n)
    if text == "!overflow":
        raise Refused()
    return text


def rounded34(v):
    return exact_decimal.rounded(v, MOST_KEPT)


def place_decimal(source, o):
    """The body of a run in the exact decimal mode, and its header's factor text."""
    body = source.split(b"\x1a")[0]
    lines = lines_of(body)
    n = o.digits
    scales = o.scales()
    if o.fit is not None or not scales:
        factor = exact_decimal.Factor("E", n, "1")
    else:
        factor = exact_decimal.Factor("R" if o.reduce else "E", n, o.scale if o.scale is not None else "100")
    if factor.error:
        raise Refused()
    multiplier = factor.multiplier if scales else F(1)
    source_axis, sign = turn_of(o)

    vertex_lines = [split_numbers(c[2:]) for c, _ in lines if c.startswith(b"v ")]
    if o.placed():
        for _, texts, _ in vertex_lines:
            if 0 < len(texts) < 3:
                raise Refused()
        vertex_lines = [v for v in vertex_lines if v[1]]
    header = factor.header()

    moves = [None, None, None]
    if o.moves():
        columns = [[exact_of(texts[s]) for _, texts, _ in vertex_lines] for s in range(3)]

        def extremes(s):
            # The exact smallest and largest, refused where the first pass
            # could not hold them exactly.
            column = columns[s]
            lo, hi = min(column), max(column)
            for v in column:
                if significant_digits(v) > MOST_KEPT and rounded34(v) in (rounded34(lo), rounded34(hi)):
                    raise Refused()
            return lo, hi

        if o.fit is not None:
            axis, length = o.fit
            s = source_axis[axis]
            if not columns[s]:
                raise Refused()
            lo, hi = extremes(s)
            if hi == lo:
                raise Refused()
            neg, digits, x = exact_decimal.rounded(exact_decimal.exact_value(length) / (hi - lo), min(n + 2, 34))
            multiplier = F(int(digits)) * F(10) ** (x - len(digits) + 1)
            header = exact_decimal.Factor("E", n, digits[0] + "." + digits[1:] + "e" + str(x)).header()
        for j in range(3):
            if j not in o.centre and not (j == 1 and o.ground):
                continue
            s = source_axis[j]
            if not columns[s]:
                continue
            lo, hi = extremes(s)
            if sign[j] < 0:
                lo, hi = -hi, -lo
            if j == 1 and o.ground:
                moves[j] = hi if multiplier < 0 else lo
            else:
                moves[j] = (lo + hi) / 2
                if significant_digits(moves[j]) > MOST_WIDE:
                    raise Refused()

    out = b""
    for content, end in lines:
        if content.startswith(b"v "):
            parts, texts, rest = split_numbers(content[2:])
            if not texts:
                out += content + end
                continue
            values = [exact_of(t) for t in texts]
            if not o.placed():
                written = [printed(v * multiplier, n) for v in values]
            else:
                written = []
                for j in range(3):
                    s = source_axis[j]
                    if moves[j] is not None:
                        if significant_digits(values[s]) > MOST_WIDE or \
                                significant_digits(sign[j] * values[s] - moves[j]) > MOST_WIDE:
                            raise Refused()
                        written.append(printed((sign[j] * values[s] - moves[j]) * multiplier, n))
                    elif scales:
                        written.append(printed(sign[j] * values[s] * multiplier, n))
                    else:
                        written.append(texts[s] if sign[j] > 0 else negated_text(texts[s]))
            line = b"v "
            for p, t in zip(parts, written):
                line += p + t.encode("latin-1")
            out += line + rest + end
        elif content.startswith(b"vn ") and (o.up or o.mirror is not None):
            parts, texts, rest = split_numbers(content[3:])
            if not texts:
                out += content + end
                continue
            if len(texts) < 3:
                raise Refused()
            for t in texts:
                exact_of(t)
            line = b"vn "
            for j in range(3):
                t = texts[source_axis[j]]
                line += parts[j] + (t if sign[j] > 0 else negated_text(t)).encode("latin-1")
            out += line + rest + end
        elif content.startswith(b"f ") and o.mirror is not None:
            out += b"f " + reversed_corners(content[2:]) + end
        else:
            out += content + end
    return out, header


def place(source, o):
    """The body a run writes, and its factor (a fraction, or in the exact
    decimal mode the header's text); raises Refused."""
    if o.decimal:
        return place_decimal(source, o)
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

    source_axis, sign = turn_of(o)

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
