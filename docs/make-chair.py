#!/usr/bin/env python3
"""Writes a chair as an OBJ model measured in inches, made of boxes whose
faces are cut into small quads (so that its vertices show its shape): the
model of the README's picture and of the picture tests.

    docs/make-chair.py > tests/fixtures/picture/chair.obj
"""

STEPS = 8  # quads along each edge of a box face


def box(lo, hi):
    """The vertices and quads of a box from corner lo to corner hi."""
    vertices, quads, index = [], [], {}

    def vertex(p):
        key = tuple(round(c, 6) for c in p)
        if key not in index:
            index[key] = len(vertices)
            vertices.append(key)
        return index[key]

    for axis in range(3):
        u, v = [a for a in range(3) if a != axis]
        for side in (lo[axis], hi[axis]):
            grid = []
            for i in range(STEPS + 1):
                row = []
                for j in range(STEPS + 1):
                    p = [0.0, 0.0, 0.0]
                    p[axis] = side
                    p[u] = lo[u] + (hi[u] - lo[u]) * i / STEPS
                    p[v] = lo[v] + (hi[v] - lo[v]) * j / STEPS
                    row.append(vertex(p))
                grid.append(row)
            for i in range(STEPS):
                for j in range(STEPS):
                    quads.append((grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]))
    return vertices, quads


def main():
    # x across, y up, z front to back; inches.
    parts = {
        "seat": ((-9, 16.5, -9), (9, 18, 9)),
        "leg_front_left": ((-9, 0, -9), (-7.5, 16.5, -7.5)),
        "leg_front_right": ((7.5, 0, -9), (9, 16.5, -7.5)),
        "leg_back_left": ((-9, 0, 7.5), (-7.5, 16.5, 9)),
        "leg_back_right": ((7.5, 0, 7.5), (9, 16.5, 9)),
        "post_left": ((-9, 18, 7.5), (-7.5, 36, 9)),
        "post_right": ((7.5, 18, 7.5), (9, 36, 9)),
        "rail_low": ((-7.5, 24, 7.75), (7.5, 25.5, 8.75)),
        "rail_high": ((-7.5, 32.5, 7.75), (7.5, 35, 8.75)),
    }
    print("# a chair, in inches")
    first = 1
    for name, (lo, hi) in parts.items():
        vertices, quads = box(lo, hi)
        print(f"o {name}")
        for p in vertices:
            print("v %s %s %s" % tuple(f"{c:g}" for c in p))
        for q in quads:
            print("f %d %d %d %d" % tuple(first + i for i in q))
        first += len(vertices)


if __name__ == "__main__":
    main()
