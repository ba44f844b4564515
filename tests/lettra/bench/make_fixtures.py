#!/usr/bin/python3
"""Builds the fixture fonts of the font-parsing tests with fontTools.

usage: make_fixtures.py OUT_DIR

simple.ttf     TrueType glyphs for the outline cases: simple and empty
               glyphs, scaled, matrix-transformed and nested components, a
               composite naming itself, a two-glyph cycle, point matching, a
               glyph of 40,000 points and a composite of two of them.
fanout_points.ttf, fanout_empty.ttf
               composites 17 levels deep with 1,000 components per level,
               ending in a one-point glyph or an empty one: decoded without
               a work budget they would take 1000^16 steps.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._g_l_y_f import Glyph, GlyphComponent


def simple(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        first = True
        for x, y, on in contour:
            if first:
                pen.moveTo((x, y))
                first = False
            elif on:
                pen.lineTo((x, y))
            else:
                raise ValueError("use quad() for control points")
        pen.closePath()
    return pen.glyph()


def dot():
    # (3,0) (10,0) on, (10,7) off-curve, (3,7) on: written point by point so
    # the control point stays where it is.
    g = Glyph()
    from fontTools.ttLib.tables._g_l_y_f import GlyphCoordinates
    g.coordinates = GlyphCoordinates([(3, 0), (10, 0), (10, 7), (3, 7)])
    g.flags = bytearray([1, 1, 0, 1])
    g.endPtsOfContours = [3]
    g.numberOfContours = 1
    g.program = None
    from fontTools.ttLib.tables import ttProgram
    g.program = ttProgram.Program()
    g.program.fromBytecode(b"")
    return g


def composite(parts, bounds=(0, 0, 0, 0)):
    """parts: (glyph name, dx, dy, transform or None) or (name, 'match', p1, p2)."""
    g = Glyph()
    g.numberOfContours = -1
    g.components = []
    for part in parts:
        c = GlyphComponent()
        c.glyphName = part[0]
        c.flags = 0
        if part[1] == "match":
            c.firstPt, c.secondPt = part[2], part[3]
        else:
            c.x, c.y = part[1], part[2]
            if part[3] is not None:
                c.transform = part[3]
        g.components.append(c)
    g.xMin, g.yMin, g.xMax, g.yMax = bounds
    return g


def big(n):
    # One contour zigzagging along x: n on-curve points.
    g = Glyph()
    from fontTools.ttLib.tables._g_l_y_f import GlyphCoordinates
    from fontTools.ttLib.tables import ttProgram
    g.coordinates = GlyphCoordinates([(i % 1000, (i * 7) % 50) for i in range(n)])
    g.flags = bytearray([1] * n)
    g.endPtsOfContours = [n - 1]
    g.numberOfContours = 1
    g.program = ttProgram.Program()
    g.program.fromBytecode(b"")
    return g


def build(path, order, glyphs, cmap, advances=None):
    fb = FontBuilder(1024, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs, calcGlyphBounds=False)
    glyf = fb.font["glyf"]
    for name in order:
        g = glyf[name]
        if g.numberOfContours > 0:
            g.recalcBounds(glyf)
        elif g.numberOfContours == 0:
            g.xMin = g.yMin = g.xMax = g.yMax = 0
    if advances is None:
        advances = {name: 500 for name in order}
    fb.setupHorizontalMetrics({name: (advances[name], 0) for name in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Kelta Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.font.recalcBBoxes = False
    fb.font["maxp"].maxComponentDepth = 16
    fb.save(path)


def make_simple(out):
    order = [".notdef", "space", "dot", "box", "half", "nest1", "nest2", "nest3", "nest4", "self",
             "match", "xyscale", "matrix", "words", "pair", "big", "bigmany", "loop_a", "loop_b"]
    glyphs = {
        ".notdef": simple([[(0, 0, 1), (500, 0, 1), (500, 700, 1), (0, 700, 1)]]),
        "space": Glyph(),
        "dot": dot(),
        "box": simple([[(0, 0, 1), (0, 100, 1), (100, 100, 1), (100, 0, 1)],
                       [(20, 20, 1), (80, 20, 1), (80, 80, 1), (20, 80, 1)]]),
        "half": composite([("dot", 100, 0, [[0.5, 0], [0, 0.5]])], (101, 0, 105, 3)),
        "nest1": composite([("dot", 10, 20, None)], (13, 20, 20, 27)),
        "nest2": composite([("nest1", 10, 20, None)], (23, 40, 30, 47)),
        "nest3": composite([("nest2", 10, 20, None)], (33, 60, 40, 67)),
        "nest4": composite([("nest3", 10, 20, None)], (43, 80, 50, 87)),
        "self": composite([("self", 0, 0, None)]),
        "match": composite([("box", 0, 0, None), ("dot", "match", 0, 0)]),
        "xyscale": composite([("dot", 0, 0, [[1.5, 0], [0, -1]])], (4, -7, 15, 0)),
        "matrix": composite([("dot", 0, 0, [[1, 0.5], [0, 1]])], (3, 1, 10, 12)),
        "words": composite([("dot", -300, 500, None)], (-297, 500, -290, 507)),
        "pair": composite([("box", 0, 0, None), ("dot", 200, 0, None)], (0, 0, 210, 100)),
        "big": big(30000),
        "bigmany": composite([("big", 0, 0, None), ("big", 0, 100, None), ("big", 0, 200, None)]),
        "loop_a": composite([("loop_b", 0, 0, None)]),
        "loop_b": composite([("loop_a", 0, 0, None)]),
    }
    cmap = {0x20: "space", 0x2E: "dot", 0x42: "box", 0x1F600: "half"}
    # Distinct last advances keep every glyph's long metric (numberOfHMetrics
    # = numGlyphs would hide the repeat rule); the tests want it smaller.
    advances = {name: 500 for name in order}
    advances["dot"] = 300
    build(os.path.join(out, "simple.ttf"), order, glyphs, cmap, advances)


def make_fanout(out, name, leaf_points):
    levels, width = 17, 1000
    order = [".notdef", "leaf"] + ["f%d" % i for i in range(levels)]
    glyphs = {".notdef": Glyph(), "leaf": simple([[(5, 5, 1)]]) if leaf_points else Glyph()}
    if leaf_points:
        glyphs["leaf"] = big(1)
    for i in range(levels):
        child = "f%d" % (i + 1) if i + 1 < levels else "leaf"
        glyphs["f%d" % i] = composite([(child, 0, 0, None)] * width)
    build(os.path.join(out, name), order, glyphs, {0x41: "f0"})


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    make_simple(out)
    make_fanout(out, "fanout_points.ttf", True)
    make_fanout(out, "fanout_empty.ttf", False)


if __name__ == "__main__":
    main()
