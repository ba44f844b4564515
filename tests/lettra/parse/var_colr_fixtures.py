#!/usr/bin/python3
"""Fonts for the variation and colour table tests, written into OUT_DIR.

    var_colr_fixtures.py OUT_DIR NODE_MODULES

- InterVariable.ttf: the pinned npm inter-ui variable font, WOFF2 -> sfnt.
- NotoColorEmoji.ttf: the pinned npm @fontsource/noto-color-emoji full
  face (COLRv1), WOFF -> sfnt.
- colrv1_cases.ttf: a small COLRv1 font made with FontBuilder whose walks
  are known by hand (see colr_test.cpp for what each glyph shows).
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables import otTables as ot


def convert(src, dst):
    f = TTFont(src)
    f.flavor = None
    f.save(dst)


def square(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def glyph(name, paint):
    return {"Format": ot.PaintFormat.PaintGlyph, "Glyph": name, "Paint": paint}


def solid(index, alpha=1.0):
    return {"Format": ot.PaintFormat.PaintSolid, "PaletteIndex": index, "Alpha": alpha}


def colrv1_cases(path):
    # Layer glyphs first, so their ids are small and fixed: .notdef 0,
    # sqA 1, sqB 2, sqC 3; the colour glyphs follow in this order.
    layers = ["sqA", "sqB", "sqC"]
    bases = ["skew", "solid_root", "composite5", "var_linear3", "sweep", "radial", "colr_glyph",
             "layers", "var_solid"]
    order = [".notdef"] + layers + bases
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0xE000 + i: n for i, n in enumerate(bases)})
    glyphs = {".notdef": square(0, 0, 500, 700), "sqA": square(0, 0, 500, 500),
              "sqB": square(250, 250, 750, 750), "sqC": square(100, 0, 200, 900)}
    for n in bases:
        glyphs[n] = square(0, 0, 10, 10)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (1000, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2()
    fb.setupPost()
    fb.setupNameTable({"familyName": "ColrCases", "styleName": "Regular"})
    fb.setupCPAL([[(1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1), (1, 1, 0, 0.5)]])
    nv = 0xFFFFFFFF  # no variation index
    paints = {
        "skew": glyph("sqA", {"Format": ot.PaintFormat.PaintSkew, "xSkewAngle": 10, "ySkewAngle": 0,
                              "Paint": solid(0)}),
        "solid_root": solid(1),
        "composite5": {"Format": ot.PaintFormat.PaintComposite,
                       "CompositeMode": ot.CompositeMode.SRC_IN,
                       "SourcePaint": glyph("sqA", solid(0)),
                       "BackdropPaint": glyph("sqB", solid(1))},
        "var_linear3": glyph("sqC", {
            "Format": ot.PaintFormat.PaintVarLinearGradient,
            "ColorLine": {"Extend": "pad", "ColorStop": [
                {"StopOffset": 0.0, "PaletteIndex": 0, "Alpha": 1.0, "VarIndexBase": nv},
                {"StopOffset": 0.5, "PaletteIndex": 1, "Alpha": 0.5, "VarIndexBase": nv},
                {"StopOffset": 1.0, "PaletteIndex": 2, "Alpha": 0.25, "VarIndexBase": nv}]},
            "x0": 10, "y0": -20, "x1": 300, "y1": 400, "x2": 5, "y2": 6, "VarIndexBase": nv}),
        "sweep": glyph("sqA", {
            "Format": ot.PaintFormat.PaintSweepGradient,
            "ColorLine": {"ColorStop": [{"StopOffset": 0.0, "PaletteIndex": 2, "Alpha": 1.0},
                                        {"StopOffset": 1.0, "PaletteIndex": 0, "Alpha": 1.0}]},
            "centerX": 250, "centerY": 260, "startAngle": 0.0, "endAngle": 90.0}),
        "radial": glyph("sqB", {
            "Format": ot.PaintFormat.PaintRadialGradient,
            "ColorLine": {"ColorStop": [{"StopOffset": 0.25, "PaletteIndex": 3, "Alpha": 1.0},
                                        {"StopOffset": 0.75, "PaletteIndex": 1, "Alpha": 1.0}]},
            "x0": 100, "y0": 110, "r0": 0, "x1": 120, "y1": 130, "r1": 400}),
        "colr_glyph": {"Format": ot.PaintFormat.PaintTranslate, "dx": 5, "dy": 5,
                       "Paint": {"Format": ot.PaintFormat.PaintColrGlyph, "Glyph": "composite5"}},
        "layers": {"Format": ot.PaintFormat.PaintColrLayers, "Layers": [
            glyph("sqA", solid(2)), glyph("sqB", solid(0xFFFF)), glyph("sqC", solid(3, 0.5))]},
        "var_solid": glyph("sqA", {"Format": ot.PaintFormat.PaintVarSolid, "PaletteIndex": 1,
                                   "Alpha": 0.75, "VarIndexBase": nv}),
    }
    fb.setupCOLR(paints, version=1)
    fb.save(path)


def main():
    out, node = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    convert(os.path.join(node, "inter-ui/variable/InterVariable.woff2"), os.path.join(out, "InterVariable.ttf"))
    convert(os.path.join(node, "@fontsource/noto-color-emoji/files/noto-color-emoji-emoji-400-normal.woff"),
            os.path.join(out, "NotoColorEmoji.ttf"))
    colrv1_cases(os.path.join(out, "colrv1_cases.ttf"))


if __name__ == "__main__":
    main()
