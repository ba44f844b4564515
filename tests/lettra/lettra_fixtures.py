#!/usr/bin/python3
"""Builds the fixture fonts of the font-object tests with fontTools.

Usage: lettra_fixtures.py OUT_DIR

Each font maps H x l p o O (and space) to glyphs with known vertical
extremes (see EXTREMES), in one of three outline formats, or breaks one of
the loader's rules:

    latin.ttf, latin.otf, latin_cff2.otf   the same glyphs as glyf, CFF, CFF2
    true.ttf, typ1.ttf                     latin.ttf with sfnt version 'true', 'typ1'
    no_l.ttf        no glyph for 'l'
    empty_H.ttf     'H' maps to a glyph without contours
    no_o.ttf        no glyph for 'o': both round zones come from 'O'
    colr_no_cpal.ttf, colr_cpal.ttf   COLR without CPAL, and with it
    both_cff.otf    CFF2 and CFF
    bad_cff2.otf    a malformed CFF2 beside a good CFF
    neither.otf     'OTTO' without CFF2 or CFF
    true_no_glyf.ttf   'true' without glyf
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.sfnt import SFNTReader, SFNTWriter

# (y_min, y_max) of each letter's glyph.
EXTREMES = {"H": (0, 700), "x": (0, 500), "l": (0, 760), "p": (-210, 500), "o": (-12, 512), "O": (-14, 714)}
CHARS = {"H": 0x48, "x": 0x78, "l": 0x6C, "p": 0x70, "o": 0x6F, "O": 0x4F, "space": 0x20}


def draw(pen, name):
    """A box with the letter's extremes; the round letters get curved sides."""
    if name in (".notdef", "space", "empty"):
        return
    lo, hi = EXTREMES[name]
    if name in ("o", "O"):
        mid = (lo + hi) / 2
        pen.moveTo((300, lo))
        pen.curveTo((450, lo), (550, mid - 100), (550, mid))
        pen.curveTo((550, mid + 100), (450, hi), (300, hi))
        pen.curveTo((150, hi), (50, mid + 100), (50, mid))
        pen.curveTo((50, mid - 100), (150, lo), (300, lo))
        pen.closePath()
    else:
        pen.moveTo((50, lo))
        pen.lineTo((50, hi))
        pen.lineTo((450, hi))
        pen.lineTo((450, lo))
        pen.closePath()


def build(path, fmt, letters=tuple(EXTREMES), cmap_extra=None, colr=None, cpal=True):
    order = [".notdef", "space", "empty"] + list(letters)
    cmap = {CHARS[n]: n for n in letters}
    cmap[0x20] = "space"
    if cmap_extra:
        cmap.update(cmap_extra)
    fb = FontBuilder(1000, isTTF=(fmt == "glyf"))
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    if fmt == "glyf":
        glyphs = {}
        for n in order:
            pen = TTGlyphPen(None)
            draw(Cu2QuPen(pen, 1.0, reverse_direction=True), n)
            glyphs[n] = pen.glyph()
        fb.setupGlyf(glyphs)
    else:
        charstrings = {}
        for n in order:
            pen = T2CharStringPen(None if fmt == "cff2" else 600, None, CFF2=(fmt == "cff2"))
            draw(pen, n)
            charstrings[n] = pen.getCharString()
        if fmt == "cff2":
            fb.setupCFF2(charstrings)
        else:
            fb.setupCFF("KeltaFixture", {"FullName": "Kelta Fixture"}, charstrings, {})
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Kelta Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    if colr:
        fb.setupCOLR({"H": [("x", 0)]})
        if cpal:
            fb.setupCPAL([[(1, 0, 0, 1)]])
    fb.save(path)


def rewrite(src, dst, drop=(), add=None, version=None):
    """Copies a font's raw tables into a new sfnt, dropping or adding some."""
    with open(src, "rb") as f:
        reader = SFNTReader(f)
        tables = {tag: reader[tag] for tag in reader.keys() if tag not in drop}
        sfnt_version = version or reader.sfntVersion
    tables.update(add or {})
    with open(dst, "wb") as out:
        writer = SFNTWriter(out, len(tables), sfntVersion=sfnt_version)
        for tag in sorted(tables):
            writer[tag] = tables[tag]
        writer.close()


def raw_table(path, tag):
    with open(path, "rb") as f:
        return SFNTReader(f)[tag]


def main():
    d = sys.argv[1] + "/"
    build(d + "latin.ttf", "glyf")
    build(d + "latin.otf", "cff")
    build(d + "latin_cff2.otf", "cff2")
    rewrite(d + "latin.ttf", d + "true.ttf", version=b"true")
    rewrite(d + "latin.ttf", d + "typ1.ttf", version=b"typ1")
    build(d + "no_l.ttf", "glyf", letters=("H", "x", "p", "o", "O"))
    build(d + "empty_H.ttf", "glyf", letters=("x", "l", "p", "o", "O"), cmap_extra={0x48: "empty"})
    build(d + "no_o.ttf", "glyf", letters=("H", "x", "l", "p", "O"))
    build(d + "colr_cpal.ttf", "glyf", colr=True)
    build(d + "colr_no_cpal.ttf", "glyf", colr=True, cpal=False)
    rewrite(d + "latin.otf", d + "both_cff.otf", add={"CFF2": raw_table(d + "latin_cff2.otf", "CFF2")})
    rewrite(d + "latin.otf", d + "bad_cff2.otf", add={"CFF2": b"\x02\x00\x05\x00\x10"})
    rewrite(d + "latin.otf", d + "neither.otf", drop=("CFF ",))
    rewrite(d + "latin.ttf", d + "true_no_glyf.ttf", drop=("glyf",), version=b"true")
    # The fixtures are what they claim to be.
    assert "COLR" in TTFont(d + "colr_no_cpal.ttf") and "CPAL" not in TTFont(d + "colr_no_cpal.ttf")


if __name__ == "__main__":
    main()
