#!/usr/bin/env python3
"""Runs zivore-cli with the orientation and placement options, alone and
combined, over random models and the models of the fixtures, and compares
every destination body with place_model.py's; a run the reference refuses
must fail.

Usage: check_placement.py ZIVORE_CLI [--count N] [--seed S] [FIXTURE_FOLDER...]
Exit status 0 when every run agrees, 1 otherwise.
"""
import os
import random
import subprocess
import sys
import tempfile

from place_model import Refused, parse_options, place

OPTION_SETS = [
    [],
    ["--up", "z:y"],
    ["--up", "y:z"],
    ["--mirror", "x"],
    ["--mirror", "y"],
    ["--mirror", "z"],
    ["--centre"],
    ["--centre", "xz", "--ground"],
    ["--ground"],
    ["--fit", "y=180"],
    ["--fit", "x=2.54"],
    ["--scale", "2.54", "--up", "z:y"],
    ["--reduce", "--scale", "2.54", "--mirror", "z", "--centre"],
    ["--up", "z:y", "--mirror", "x", "--centre", "xz", "--ground", "--scale", "0.3"],
    ["--up", "y:z", "--fit", "z=1", "--centre"],
    ["--scale", "-1", "--mirror", "y", "--ground"],
    ["--reduce", "--centre", "y"],
    # The exact decimal mode: each option alone and combined, other digits, negative factors.
    ["--decimal"],
    ["--decimal", "--up", "z:y"],
    ["--decimal", "--up", "y:z"],
    ["--decimal", "--mirror", "x"],
    ["--decimal", "--centre"],
    ["--decimal", "--ground"],
    ["--decimal", "--centre", "xz", "--ground"],
    ["--decimal", "--fit", "y=180"],
    ["--decimal", "--digits", "7", "--fit", "x=2.54", "--centre"],
    ["--decimal", "--digits", "1", "--up", "y:z", "--fit", "z=1", "--ground"],
    ["--decimal", "--scale", "2.54", "--up", "z:y", "--centre"],
    ["--decimal", "--reduce", "--scale", "2.54", "--mirror", "z", "--centre"],
    ["--decimal", "--digits", "5", "--up", "z:y", "--mirror", "x", "--centre", "xz", "--ground", "--scale", "0.3"],
    ["--decimal", "--scale", "-1", "--mirror", "y", "--ground"],
    ["--decimal", "--digits", "34", "--reduce", "--scale", "-3", "--ground"],
    ["--decimal", "--digits", "3", "--reduce", "--scale", "7", "--centre", "y"],
]


def number(rng):
    kind = rng.random()
    sign = rng.choice(["", "", "", "-", "-", "+"])
    if kind < 0.6:
        whole = str(rng.randint(0, 10 ** rng.randint(0, 4)))
        frac = "".join(rng.choice("0123456789") for _ in range(rng.randint(0, 7)))
        return sign + whole + ("." + frac if frac else "")
    if kind < 0.75:
        return sign + "0." + "0" * rng.randint(0, 6) + str(rng.randint(1, 10 ** rng.randint(1, 7)))
    if kind < 0.9:
        return sign + str(rng.randint(1, 9999)) + "." + str(rng.randint(0, 999)) + rng.choice("eE") + rng.choice(
            ["", "+", "-"]) + str(rng.randint(0, 12))
    if kind < 0.95:
        return rng.choice(["0", "-0", ".5", "5.", "-.25", "1e3", "00012.500"])
    # Long ones, beyond what a word holds.
    digits = "".join(rng.choice("0123456789") for _ in range(rng.randint(20, 34)))
    at = rng.randint(0, len(digits))
    return sign + digits[:at] + "." + digits[at:] + rng.choice(["", "e-" + str(rng.randint(0, 30))])


def random_model(rng):
    ends = [b"\n", b"\n", b"\r\n", b"\r"]
    seps = [" ", " ", "  ", "\t", " \t"]
    lines = []
    for _ in range(rng.randint(1, 60)):
        kind = rng.random()
        if kind < 0.5:
            line = "v" + " " + rng.choice(["", "", " "]) + number(rng)
            line += rng.choice(seps) + number(rng) + rng.choice(seps) + number(rng)
            if rng.random() < 0.2:
                line += " " + " ".join(number(rng) for _ in range(rng.choice([1, 3])))
            if rng.random() < 0.1:
                line += " # a vertex"
        elif kind < 0.6:
            line = "vn " + " ".join(rng.choice(["0", "1", "-1", "0.577", "-0.7071"]) for _ in range(3))
        elif kind < 0.65:
            line = "vt " + number(rng) + " " + number(rng)
        elif kind < 0.8:
            forms = ["{0}", "{0}/{0}", "{0}/{0}/{0}", "{0}//{0}"]
            form = rng.choice(forms)
            corners = [form.format(rng.choice([str(rng.randint(1, 99)), str(-rng.randint(1, 9))]))
                       for _ in range(rng.randint(1, 7))]
            line = "f " + rng.choice(seps).join(corners)
            if rng.random() < 0.2:
                line += " # face"
        else:
            line = rng.choice(["# comment v 1 2 3", "g part", "usemtl skin", "vp 0.5 0.5", "s 1", "",
                               "V 1 2 3", " v 1 2 3", "fo 1 2", "l 1 2 3"])
        lines.append(line.encode("latin-1") + rng.choice(ends))
    return b"".join(lines)


def body_of(destination):
    return destination[destination.index(b"\n") + 1:]


def main():
    args = sys.argv[1:]
    cli = args.pop(0)
    count, seed, folders = 40, 20261226, []
    while args:
        a = args.pop(0)
        if a == "--count":
            count = int(args.pop(0))
        elif a == "--seed":
            seed = int(args.pop(0))
        else:
            folders.append(a)
    rng = random.Random(seed)
    models = [("random-%d" % i, random_model(rng)) for i in range(count)]
    for folder in folders:
        for name in sorted(os.listdir(folder)):
            if name.endswith(".obj"):
                with open(os.path.join(folder, name), "rb") as f:
                    models.append((name, f.read()))

    failures = runs = 0
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "in.obj")
        dest = os.path.join(work, "out.obj")
        for name, model in models:
            with open(source, "wb") as f:
                f.write(model)
            for options in OPTION_SETS:
                runs += 1
                try:
                    expected, factor = place(model, parse_options(options))
                except Refused:
                    expected = None
                if os.path.exists(dest):
                    os.remove(dest)
                done = subprocess.run([cli] + options + [source, dest], capture_output=True,
                                      env=dict(os.environ, LC_ALL="C"))
                if expected is None:
                    if done.returncode != 2:
                        failures += 1
                        print("%s %s: the reference refuses it, the run ended with %d" % (name, options,
                                                                                        done.returncode))
                    continue
                got = None
                if done.returncode == 0:
                    with open(dest, "rb") as f:
                        written = f.read()
                    got = body_of(written)
                    # The exact mode's header shows the factor the reference chose.
                    header = written[:written.index(b"\n")]
                    if "--decimal" in options and not header.endswith(b" = " + factor.encode() + b"\r"):
                        failures += 1
                        print("%s %s: header %r, factor %r" % (name, options, header, factor))
                if got != expected:
                    failures += 1
                    print("%s %s: status %d %s" % (name, options, done.returncode, done.stderr.decode()))
                    if got is not None:
                        for g, e in zip(got.splitlines(True), expected.splitlines(True)):
                            if g != e:
                                print("  got      %r\n  expected %r" % (g, e))
                                break
    print("%d runs, %d differ" % (runs, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
