#!/usr/bin/python3
"""Builds the small fonts of the Arabic joining and Indic syllable tests.

Usage: complex_fixtures.py OUT_DIR

Every glyph is named after what it shows (post table format 2), so a test
reads its expected glyphs by name:

    arabic.ttf        isol/init/medi/fina forms of BEH, ALEF, FATHA and ZWJ
    arabic_lig.ttf    an `init` whose ligature lookup comes before its single
                      substitution; no other form features
    indic.ttf         Devanagari and Malayalam under the newer tags: reph,
                      akhand and half forms
    deva_only.ttf     lookups under 'deva' and DFLT only, none under 'dev2'
"""
import os
import sys

from fontTools.feaLib.builder import addOpenTypeFeaturesFromString
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def build(path, glyphs, cmap, fea):
    order = [".notdef", "space"] + [g for g in glyphs if g != "space"]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({**cmap, 0x20: "space"})
    outlines = {}
    for g in order:
        pen = TTGlyphPen(None)
        if g not in (".notdef", "space"):
            pen.moveTo((50, 0))
            pen.lineTo((50, 500))
            pen.lineTo((400, 500))
            pen.closePath()
        outlines[g] = pen.glyph()
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics({g: (500, 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Complex Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    addOpenTypeFeaturesFromString(fb.font, fea)
    fb.save(path)


ARABIC_CMAP = {0x0628: "beh", 0x0627: "alef", 0x064E: "fatha", 0x200D: "zwj"}
ARABIC_GLYPHS = ["beh", "beh.isol", "beh.init", "beh.medi", "beh.fina", "alef", "alef.isol",
                 "alef.fina", "fatha", "fatha.isol", "zwj", "zwj.fina", "beh_beh"]

ARABIC_FEA = """
languagesystem DFLT dflt;
languagesystem arab dflt;
feature isol { sub beh by beh.isol; sub alef by alef.isol; sub fatha by fatha.isol; } isol;
feature init { sub beh by beh.init; } init;
feature medi { sub beh by beh.medi; } medi;
feature fina { sub beh by beh.fina; sub alef by alef.fina; sub zwj by zwj.fina; } fina;
"""

ARABIC_LIG_FEA = """
languagesystem DFLT dflt;
languagesystem arab dflt;
lookup BEH_BEH { sub beh beh by beh_beh; } BEH_BEH;
lookup BEH_INIT { sub beh by beh.init; } BEH_INIT;
feature init { script arab; lookup BEH_BEH; lookup BEH_INIT; } init;
"""

INDIC_CMAP = {0x0915: "ka", 0x0937: "ssa", 0x0930: "ra", 0x094D: "virama", 0x093F: "isign",
              0x0D15: "ml_ka", 0x0D30: "ml_ra", 0x0D4D: "ml_virama", 0x200D: "zwj",
              0x61: "a", 0x62: "b"}
INDIC_GLYPHS = list(INDIC_CMAP.values()) + ["k_ssa", "reph", "ka.half", "ml_reph", "ka.dflt",
                                             "ka.deva", "ka.half.deva", "ssa.half"]

# No language system for 'deva': the newer tag finds everything itself.
INDIC_FEA = """
languagesystem dev2 dflt;
languagesystem mlm2 dflt;
feature akhn { script dev2; sub ka virama ssa by k_ssa; } akhn;
feature rphf { script dev2; sub ra virama by reph; script mlm2; sub ml_ra ml_virama by ml_reph; } rphf;
feature half { script dev2; sub ka virama by ka.half; } half;
"""

# A font made for the older model: 'dev2' falls back to DFLT, then 'deva'
# runs while the count is unchanged.
DEVA_ONLY_FEA = """
languagesystem DFLT dflt;
languagesystem deva dflt;
feature blwf { script DFLT; sub ka virama by ka.half; script deva; sub ka.half by ka.half.deva; } blwf;
feature half { script deva; sub ssa virama by ssa.half; } half;
feature pres { script DFLT; sub ka by ka.dflt; script deva; sub ka.dflt by ka.deva; } pres;
"""


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    build(os.path.join(out, "arabic.ttf"), ARABIC_GLYPHS, ARABIC_CMAP, ARABIC_FEA)
    build(os.path.join(out, "arabic_lig.ttf"), ARABIC_GLYPHS, ARABIC_CMAP, ARABIC_LIG_FEA)
    build(os.path.join(out, "indic.ttf"), INDIC_GLYPHS, INDIC_CMAP, INDIC_FEA)
    build(os.path.join(out, "deva_only.ttf"), INDIC_GLYPHS, INDIC_CMAP, DEVA_ONLY_FEA)


if __name__ == "__main__":
    main()
