#!/usr/bin/env python3
"""An independent check of the exact decimal mode: exact rational arithmetic
(fractions), not the engine's, on random number texts and factors.

Which texts are numbers is the default reading's decision; it comes from the
plain model of that reading in scale_model.py. Everything else is computed
here: the exact value of the text and of the scale, the product or quotient,
its rounding half to even to N significant digits, the range (overflow above
a leading exponent of 4932, zero below -4951) and the printed layout.

Usage: exact_decimal.py DRIVER [count] [seed]
DRIVER is the program that asks the engine (DecimalDriver); it reads the
cases on standard input and writes one answer a line. Exit status 0 when
every answer matches, 1 otherwise (the first mismatches are printed).
"""
import random
import re
import subprocess
import sys
from fractions import Fraction as F

import scale_model

sys.set_int_max_str_digits(0)

MAX_EXPONENT = 4932
MIN_EXPONENT = -4951


def exact_value(text, mark="."):
    """The exact value a valid number text spells."""
    t = text.strip(" ")
    negative = t.startswith("-")
    if t and t[0] in "+-":
        t = t[1:]
    mantissa, exponent = t, 0
    for letter in "eE":
        if letter in t:
            mantissa, rest = t.split(letter, 1)
            sign = 1
            if rest and rest[0] in "+-":
                sign = -1 if rest[0] == "-" else 1
                rest = rest[1:]
            value = 0
            for c in rest:
                if value >= 500:
                    break
                value = value * 10 + int(c)
            exponent = sign * value
            break
    whole, _, fraction = mantissa.partition(mark)
    digits = (whole + fraction) or "0"
    value = F(int(digits)) * F(10) ** (exponent - len(fraction))
    return -value if negative else value


def leading_exponent(a):
    """floor(log10(a)) for a > 0."""
    k = len(str(a.numerator)) - len(str(a.denominator))
    while F(10) ** k > a:
        k -= 1
    while F(10) ** (k + 1) <= a:
        k += 1
    return k


def rounded(q, n):
    """(negative, digits, leading exponent) of q rounded half to even to n digits; None for 0."""
    if q == 0:
        return None
    a = abs(q)
    k = leading_exponent(a)
    scaled = a / F(10) ** (k - n + 1)
    m = scaled.numerator // scaled.denominator
    rest = scaled - m
    if rest > F(1, 2) or (rest == F(1, 2) and m % 2 == 1):
        m += 1
    if m == 10 ** n:
        m //= 10
        k += 1
    return q < 0, str(m).rstrip("0"), k


def layout(negative, digits, x):
    out = "-" if negative else ""
    if -4 <= x <= 14:
        if x >= 0:
            whole = digits[: x + 1].ljust(x + 1, "0")
            rest = digits[x + 1:]
            return out + whole + ("." + rest if rest else "")
        return out + "0." + "0" * (-x - 1) + digits
    return out + digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "E" + str(x)


def result_text(q, n):
    r = rounded(q, n)
    if r is None:
        return "0"
    negative, digits, x = r
    if x > MAX_EXPONENT:
        return "!overflow"
    if x < MIN_EXPONENT:
        return "0"
    return layout(negative, digits, x)


KNOWN = {}


def is_number(text):
    if text in KNOWN:
        return KNOWN[text]
    KNOWN[text] = checked(text)
    return KNOWN[text]


def form_valid(text):
    """Whether the text has the form of a number (without looking at its size)."""
    m = re.fullmatch(r" *[+-]?(\d*)(?:\.(\d*))?(?:[eE][+-]?(\d*))? *", text)
    if m is None or (m.group(1) == "" and m.group(2) is None):
        return False
    value = 0
    for i, c in enumerate(m.group(3) or ""):
        if value >= 500:
            return False
        value = value * 10 + int(c)
    return True


def checked(text):
    if not form_valid(text):
        return False
    # Far below the end of the extended range, the form decides alone; near
    # it, the roundings of the plain model of the reading do.
    v = abs(exact_value(text))
    digits = len(re.sub(r"[^0-9]", "", re.split(r"[eE]", text)[0]).lstrip("0"))
    if digits < 4000 and (v == 0 or leading_exponent(v) < 4900):
        return True
    try:
        scale_model.parse(text)
        return True
    except scale_model.Invalid:
        return False


class Factor:
    def __init__(self, mode, digits, scale):
        self.mode, self.digits, self.scale = mode, digits, scale
        self.error = None
        self.multiplier = F(0)
        if not is_number(scale):
            self.error = "!invalid"
            return
        v = exact_value(scale)
        self.value = v
        self.multiplier = F(0) if v == 0 else (v if mode == "E" else 1 / v)
        check = result_text(abs(self.multiplier), 15) if self.multiplier != 0 else "0"
        if check == "!overflow":
            self.error = "!overflow"
        elif check == "0":
            self.multiplier = F(0)

    def scaled(self, text):
        if self.error:
            return self.error
        if not is_number(text):
            return "!invalid"
        return result_text(exact_value(text) * self.multiplier, self.digits)

    def header(self):
        if self.error:
            return self.error
        r = rounded(self.multiplier, 15)
        if r is None:
            return " 0.00000000000000E+0000"
        negative, digits, x = r
        digits = digits.ljust(15, "0")
        return ("-" if negative else " ") + digits[0] + "." + digits[1:] + "E" + ("-" if x < 0 else "+") + \
            str(abs(x)).rjust(4, "0")


def random_text(rng):
    """1 to 25 digits, the point anywhere (or none), a sign, an exponent."""
    count = rng.randint(1, 25)
    digits = "".join(rng.choice("0123456789") for _ in range(count))
    if rng.random() < 0.2:
        digits = "0" * rng.randint(1, 6) + digits
    if rng.random() < 0.8:
        at = rng.randint(0, len(digits))
        digits = digits[:at] + "." + digits[at:]
    text = rng.choice(["", "", "-", "+"]) + digits
    kind = rng.random()
    if kind < 0.25:
        text += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 40))
    elif kind < 0.32:
        # near the ends of the range
        text += "e" + rng.choice(["", "-"]) + str(rng.randint(4890, 4960))
    elif kind < 0.34:
        text += rng.choice(["e", "e+", "E-", "e0500", "e5000", "e-0499"])
    return text


def invalid_text(rng):
    return rng.choice(["1.2.3", "-", "+", "e", "e5", "1e5e", "1-2", "--1", "1,5", "", "1e4933", "1e5000",
                       "..", "1e+-2", "+-.5", "1E1E", "." + "5" * 30 + "e-", "9" * 4940, "1." + "0" * 4935])


def digits_of(value):
    """The significant digits of a positive integer, and how many."""
    s = str(value)
    return s, len(s)


def edge_text(rng, factor):
    """A text whose result lies exactly on a half at digit N, or has N + 1 digits."""
    n = factor.digits
    m = factor.multiplier
    if m == 0 or factor.error:
        return random_text(rng)
    tie = rng.random() < 0.6
    # x = y * 10^e / m is a terminating decimal when y is a multiple of the
    # part of m's numerator that is prime to 10.
    p = abs(m.numerator)
    while p % 2 == 0:
        p //= 2
    while p % 5 == 0:
        p //= 5
    if p >= 10 ** n:
        return random_text(rng)
    for _ in range(40):
        y = p * rng.randint(10 ** n // p + 1, (10 ** (n + 1) - 1) // p)
        if tie and y % 10 != 5:
            continue
        e = rng.randint(-12, 12)
        text = decimal_text(F(y) * F(10) ** e / m)
        if text is not None:
            return text
    return random_text(rng)


def decimal_text(x):
    """The plain exact decimal text of a terminating x (None when too long)."""
    negative = x < 0
    x = abs(x)
    k = 0
    while x.denominator != 1:
        x *= 10
        k += 1
    s = str(x.numerator)
    if len(s) > 60:
        return None
    if k:
        s = s.rjust(k + 1, "0")
        s = s[:-k] + "." + s[-k:]
    return ("-" if negative else "") + s


FACTORS = [("E", "100"), ("R", "100"), ("E", "2.54"), ("R", "2.54"), ("E", "0.0254"), ("R", "0.0254"),
           ("E", "12.7"), ("E", "0.3"), ("R", "3"), ("E", "1"), ("R", "1"), ("E", "39.37"), ("R", "262.128"),
           ("E", "103.2"), ("E", "-1000"), ("R", "7"), ("E", "1e300"), ("R", "1e300"), ("E", "1e-300"),
           ("E", "123456789012345678901234567"), ("R", "98765432109876543210.123"), ("E", "0.1"),
           ("E", "0"), ("R", "0"), ("E", "1e4933"), ("R", "1e-4940"), ("E", "1e-4960"), ("E", "9.99e4932"),
           ("E", "1.2.3"), ("R", "3.14159265358979323846264338327950288"), ("E", "18446744073709551617"),
           ("R", "9999999999999999999")]


def main():
    driver = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 2101)
    cases = []
    factors = []
    for mode, scale in FACTORS:
        factors.append(Factor(mode, rng.choice([15, 15, 15, rng.randint(1, 34)]), scale))
    while len(factors) < 60:
        text = random_text(rng)
        factors.append(Factor(rng.choice("ER"), rng.choice([15, 15, rng.randint(1, 34)]), text))
    per_factor = max(1, -(-count // len(factors)))
    for factor in factors:
        cases.append(("H", factor, "", factor.header()))
        for _ in range(per_factor):
            r = rng.random()
            if r < 0.7:
                text = random_text(rng)
            elif r < 0.95:
                text = edge_text(rng, factor)
            else:
                text = invalid_text(rng)
            cases.append(("S", factor, text, factor.scaled(text)))

    lines = []
    for kind, factor, text, _ in cases:
        lines.append(" ".join([kind, factor.mode, str(factor.digits), factor.scale or "''", text]))
    # An empty text is written as nothing at the end of its line.
    answers = subprocess.run([driver], input="\n".join(l.rstrip() for l in lines) + "\n", capture_output=True,
                             text=True, check=True).stdout.split("\n")
    failures = 0
    numbers = 0
    for (kind, factor, text, expected), answer in zip(cases, answers):
        numbers += kind == "S"
        if answer != expected:
            failures += 1
            if failures <= 20:
                print(f"{kind} {factor.mode} {factor.digits} {factor.scale!r} {text!r}: "
                      f"engine {answer!r}, reference {expected!r}")
    if len(answers) < len(cases):
        print(f"the driver answered {len(answers)} of {len(cases)} cases")
        failures += 1
    print(f"{numbers} number texts under {len(factors)} factors, {failures} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
