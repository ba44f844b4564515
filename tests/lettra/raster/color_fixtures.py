#!/usr/bin/python3
"""Colour fonts for the colour glyph tests, written into OUT_DIR.

    color_fixtures.py OUT_DIR

- color_cases.ttf: COLR version 1 with both version 0 layer records and a
  BaseGlyphList, over squares that land on whole pixels at 20 px
  (units_per_em 1000), so that every pixel is known by hand (color_test.cpp
  lists what each glyph shows).
- color_cff.otf: the same kind of version 0 glyph in a font with CFF
  outlines.

Palette 0: red, green, blue, yellow at alpha 0.4.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables import otTables as ot

PALETTE = [[(1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1), (1, 1, 0, 0.4)]]
RED, GREEN, BLUE, YELLOW = 0, 1, 2, 3


def draw_square(pen, x0, y0, x1, y1):
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()


def square(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    draw_square(pen, x0, y0, x1, y1)
    return pen.glyph()


def blank():
    return TTGlyphPen(None).glyph()


def glyph(name, paint):
    return {"Format": ot.PaintFormat.PaintGlyph, "Glyph": name, "Paint": paint}


def solid(index, alpha=1.0):
    return {"Format": ot.PaintFormat.PaintSolid, "PaletteIndex": index, "Alpha": alpha}


def red_to_blue():
    return {"Extend": "pad", "ColorStop": [{"StopOffset": 0.0, "PaletteIndex": RED, "Alpha": 1.0},
                                           {"StopOffset": 1.0, "PaletteIndex": BLUE, "Alpha": 1.0}]}


def common(fb, order, bases):
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0xE000 + i: n for i, n in enumerate(bases)})
    fb.setupHorizontalMetrics({n: (1000, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2()
    fb.setupPost()
    fb.setupCPAL(PALETTE)


def color_cases(path):
    # Layer glyphs first: .notdef 0, sqA 1, sqB 2, sqC 3, sqFull 4, sqFar 5,
    # blank 6; the colour glyphs follow in the order of `bases`.
    layers = {"sqA": square(0, 0, 500, 500), "sqB": square(250, 250, 750, 750), "sqC": square(100, 0, 200, 900),
              "sqFull": square(0, 0, 1000, 1000), "sqFar": square(3000, 0, 3500, 500), "blank": blank()}
    colour = {
        # version 0
        "v0_three": [("sqA", RED), ("sqB", GREEN), ("sqC", BLUE)],
        "v0_black": [("sqA", 0xFFFF)],
        "v0_half": [("sqA", RED), ("sqB", YELLOW)],
        "v0_far": [("sqA", RED), ("sqFar", GREEN)],
        "v0_blank": [("blank", RED)],
        # version 1 only
        "v1_only": glyph("sqA", solid(GREEN)),
        "lin_coincide": glyph("sqA", {"Format": ot.PaintFormat.PaintLinearGradient, "ColorLine": red_to_blue(),
                                      "x0": 100, "y0": 100, "x1": 100, "y1": 100, "x2": 0, "y2": 0}),
        "linear": glyph("sqFull", {"Format": ot.PaintFormat.PaintLinearGradient, "ColorLine": red_to_blue(),
                                   "x0": 0, "y0": 0, "x1": 1000, "y1": 0, "x2": 0, "y2": 100}),
        "radial": {"Format": ot.PaintFormat.PaintColrLayers, "Layers": [
            glyph("sqFull", solid(GREEN)),
            glyph("sqFull", {"Format": ot.PaintFormat.PaintRadialGradient, "ColorLine": red_to_blue(),
                             "x0": 200, "y0": 500, "r0": 100, "x1": 800, "y1": 500, "r1": 100})]},
        "sweep": glyph("sqFull", {"Format": ot.PaintFormat.PaintSweepGradient, "ColorLine": red_to_blue(),
                                  "centerX": 500, "centerY": 500, "startAngle": 0.0, "endAngle": 90.0}),
        "src_in": {"Format": ot.PaintFormat.PaintComposite, "CompositeMode": ot.CompositeMode.SRC_IN,
                   "SourcePaint": glyph("sqB", solid(BLUE)), "BackdropPaint": glyph("sqA", solid(RED))},
        "skew_only": glyph("sqA", {"Format": ot.PaintFormat.PaintSkew, "xSkewAngle": 10, "ySkewAngle": 0,
                                   "Paint": solid(RED)}),
    }
    bases = list(colour)
    order = [".notdef"] + list(layers) + bases
    fb = FontBuilder(1000, isTTF=True)
    common(fb, order, bases)
    glyphs = {".notdef": square(0, 0, 500, 700), **layers}
    for n in bases:
        # The base glyphs' own outline: what a monochrome draw shows.
        glyphs[n] = square(0, 0, 300, 300)
    fb.setupGlyf(glyphs)
    fb.setupNameTable({"familyName": "ColorCases", "styleName": "Regular"})
    fb.setupCOLR(colour)  # both versions: the plain layers stay version 0 records
    fb.save(path)


def color_cff(path):
    order = [".notdef", "sqA", "cff_color"]
    fb = FontBuilder(1000, isTTF=False)
    common(fb, order, ["cff_color"])
    charstrings = {}
    for n in order:
        pen = T2CharStringPen(1000, None)
        draw_square(pen, 0, 0, 500, 500)
        charstrings[n] = pen.getCharString()
    fb.setupCFF("ColorCff-Regular", {"FullName": "ColorCff"}, charstrings, {})
    fb.setupNameTable({"familyName": "ColorCff", "styleName": "Regular"})
    fb.setupCOLR({"cff_color": [("sqA", RED)]})
    fb.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    color_cases(os.path.join(out, "color_cases.ttf"))
    color_cff(os.path.join(out, "color_cff.otf"))


if __name__ == "__main__":
    main()
