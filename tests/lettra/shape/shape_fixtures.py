#!/usr/bin/python3
"""Builds the small fonts of the shaper tests.

Usage: shape_fixtures.py OUT_DIR

    plain.ttf   no GSUB and no GPOS; 'a' 'b' 'x' space, BEH and ALEF; the
                last three glyphs share one advance, so hmtx keeps fewer long
                metrics than there are glyphs
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def box():
    pen = TTGlyphPen(None)
    pen.moveTo((50, 0))
    pen.lineTo((50, 500))
    pen.lineTo((400, 500))
    pen.closePath()
    return pen.glyph()


def plain(path):
    order = [".notdef", "space", "a", "b", "x", "beh", "alef", "z"]
    advances = {".notdef": 600, "space": 250, "a": 500, "b": 510, "x": 520, "beh": 300, "alef": 300, "z": 300}
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", ord("a"): "a", ord("b"): "b", ord("x"): "x", 0x0628: "beh",
                          0x0627: "alef", ord("z"): "z"})
    glyphs = {g: (TTGlyphPen(None).glyph() if g == "space" else box()) for g in order}
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (advances[g], 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Plain", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    plain(os.path.join(out, "plain.ttf"))


if __name__ == "__main__":
    main()
