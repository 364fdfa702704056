#!/usr/bin/env python3
"""A slow, plainly exact model of the number pipeline, used to make test vectors.

Every value is an exact fraction; every rounding step of the engine is done
explicitly on it: extended rounding (64 bits, ties to even, gradual underflow),
the six-byte real's rounding (40 bits, ties away from zero), the digit-by-digit
parse, the table powers of ten and the 18-digit printing.

Usage: scale_model.py [count] [seed] > tests/fixtures/scale-vectors.txt
Each output line: mode factor-text number-text expected-result
(mode V: factor from the value, R: from the reciprocal; "!overflow" and
"!invalid" stand for the two errors).
"""
import random
import sys
from fractions import Fraction as F

MIN_EXP = -16382          # smallest normal exponent of the extended format
MAX_VALUE = F(2) ** 16384


class Overflow(Exception):
    pass


class Invalid(Exception):
    pass


def floor_log2(a):
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if F(2) ** e > a:
        e -= 1
    elif F(2) ** (e + 1) <= a:
        e += 1
    return e


def round_half_even(q):
    n = q.numerator // q.denominator
    r = q - n
    if r > F(1, 2) or (r == F(1, 2) and n % 2 == 1):
        n += 1
    return n


def ext(q, flags=None):
    """Rounds to the extended format; raises Overflow past its range."""
    if q == 0:
        return F(0)
    sign = -1 if q < 0 else 1
    a = abs(q)
    e = floor_log2(a)
    quantum_exp = max(e, MIN_EXP) - 63
    n = round_half_even(a / F(2) ** quantum_exp)
    result = n * F(2) ** quantum_exp
    if result >= MAX_VALUE:
        raise Overflow()
    return sign * result


def real6(x):
    if x == 0:
        return F(0)
    sign = -1 if x < 0 else 1
    a = abs(x)
    if a < F(2) ** (MIN_EXP):  # extended subnormal
        return F(0)
    e = floor_log2(a)
    scaled = a / F(2) ** (e - 39)
    n = scaled.numerator // scaled.denominator
    if scaled - n >= F(1, 2):
        n += 1
    if n == 2 ** 40:
        n //= 2
        e += 1
    biased = e + 129
    if biased <= 0:
        return F(0)
    if biased > 255:
        raise Overflow()
    return sign * n * F(2) ** (e - 39)


SMALL = [ext(F(10) ** k) for k in range(32)]
MEDIUM = [ext(F(10) ** (32 * j)) for j in range(1, 16)]
LARGE = [ext(F(10) ** (512 * j)) for j in range(1, 10)]


def scale10(x, n):
    if n == 0:
        return x
    a = abs(n)
    if n < 0 and a >= 5120:
        return F(0)
    steps = []
    if a % 32:
        steps.append(SMALL[a % 32])
    if (a // 32) % 16:
        steps.append(MEDIUM[(a // 32) % 16 - 1])
    if a // 512:
        steps.append(LARGE[a // 512 - 1])
    for p in steps:
        x = ext(x * p) if n > 0 else ext(x / p)
    return x


def parse(text, mark="."):
    i, size = 0, len(text)
    while i < size and text[i] == " ":
        i += 1
    negative = False
    if i < size and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    start = i
    digits = []
    while i < size and text[i].isdigit():
        digits.append(int(text[i]))
        i += 1
    fraction = 0
    if i < size and text[i] == mark:
        i += 1
        while i < size and text[i].isdigit():
            digits.append(int(text[i]))
            fraction += 1
            i += 1
    if i == start:
        raise Invalid()
    exponent = 0
    if i < size and text[i] in "eE":
        i += 1
        exp_negative = False
        if i < size and text[i] in "+-":
            exp_negative = text[i] == "-"
            i += 1
        while i < size and text[i].isdigit() and exponent < 500:
            exponent = exponent * 10 + int(text[i])
            i += 1
        if exp_negative:
            exponent = -exponent
    while i < size and text[i] == " ":
        i += 1
    if i != size:
        raise Invalid()
    try:
        acc = F(0)
        for d in digits:
            acc = ext(acc * 10)
            acc = ext(acc + d)
        acc = scale10(acc, exponent - fraction)
    except Overflow:
        raise Invalid()
    return -acc if negative else acc


def general(x):
    if x == 0 or abs(x) < F(2) ** MIN_EXP:
        return "0"
    e = floor_log2(abs(x))
    n = (e * 19728 >> 16) + 1
    y = round_half_even(scale10(abs(x), 18 - n))
    if y >= 10 ** 18:
        y = round_half_even(ext(F(y, 10)))
        n += 1
    d = str(y)
    assert len(d) == 18, d
    kept = int(d[:15])
    if int(d[15]) >= 5:
        kept += 1
        if kept == 10 ** 15:
            kept = 10 ** 14
            n += 1
    digits = str(kept).rstrip("0")
    k = len(digits)
    out = "-" if x < 0 else ""
    if n > 15 or n < -3:
        out += digits[0] + ("." + digits[1:] if k > 1 else "") + "E" + str(n - 1)
    elif n >= 1:
        out += digits[:n].ljust(n, "0") + ("." + digits[n:] if k > n else "")
    else:
        out += "0." + "0" * (-n) + digits
    return out


def factor(mode, text):
    v = parse(text)
    if mode == "V":
        return real6(v)
    if v == 0:
        return F(0)
    return real6(ext(F(1) / v))


def scale(number, fac):
    try:
        v = real6(parse(number))
        return general(real6(ext(v * fac)))
    except Overflow:
        return "!overflow"
    except Invalid:
        return "!invalid"


def random_number(rng):
    kind = rng.random()
    sign = rng.choice(["", "", "-", "+"])
    if kind < 0.35:   # typical vertex coordinates
        whole = str(rng.randint(0, 10 ** rng.randint(0, 4)))
        frac = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 8)))
        return sign + whole + ("." + frac if frac or rng.random() < 0.3 else "")
    if kind < 0.55:   # small magnitudes
        return sign + "0." + "0" * rng.randint(0, 12) + str(rng.randint(1, 10 ** rng.randint(1, 9)))
    if kind < 0.7:    # long digit strings: the accumulator rounds
        return sign + "".join(rng.choice("0123456789") for _ in range(rng.randint(17, 30))) + (
            "." + "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 10))) if rng.random() < 0.5 else "")
    if kind < 0.9:    # exponents across the Real6 range and beyond
        mant = str(rng.randint(1, 999999)) + ("." + str(rng.randint(0, 99999)) if rng.random() < 0.6 else "")
        return sign + mant + rng.choice("e") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 45))
    # odd but valid forms
    return rng.choice([".", "-.", "5.", ".5", "1e", "1e+", "0e7", "-0", "00000012.50000",
                       "1e0500", "3e-39", "2.9e-39", "1.7e38", "1.71e38"])


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 4000
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 20011)
    factors = [("V", "100"), ("R", "100"), ("V", "2.54"), ("R", "2.54"), ("V", "12.7"),
               ("V", "0.3"), ("R", "3"), ("V", "1"), ("V", "39.37"), ("R", "0.0254"), ("V", "-1000")]
    for mode, text in factors:
        fac = factor(mode, text)
        for _ in range(count // len(factors)):
            number = random_number(rng)
            print(mode, text, number, scale(number, fac))
    # As many again with factors that are random number texts themselves.
    done = 0
    while done < count:
        mode, text = rng.choice("VR"), random_number(rng)
        try:
            fac = factor(mode, text)
        except (Overflow, Invalid, ZeroDivisionError):
            continue
        for _ in range(10):
            number = random_number(rng)
            print(mode, text, number, scale(number, fac))
            done += 1


if __name__ == "__main__":
    main()
