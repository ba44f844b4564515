#!/usr/bin/python3
"""Builds the CFF2 fixture fonts with fontTools' FontBuilder and writes the
outlines fontTools draws for them.

Usage: cff2_fixtures.py OUT_DIR

Writes OUT_DIR/cff2_var.otf (one axis, two regions, two font DICTs chosen by
an FDSelect of format 3, one glyph whose font DICT index is out of range),
OUT_DIR/cff2_novstore.otf (blends but no variation store) and
OUT_DIR/cff2_expected.txt:

    font NAME GLYPH_COUNT
    glyph GID COORD          (COORD: the normalised axis value, or "-")
    m X Y | l X Y | c X1 Y1 X2 Y2 X3 Y3
    end
"""
import sys

from fontTools.cffLib import FDSelect, SubrsIndex
from fontTools.fontBuilder import FontBuilder
from fontTools.misc.psCharStrings import T2CharString
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont


def cs(program):
    return T2CharString(program=program)


# Two regions: the heavy side and the light side of the one axis.
REGIONS = [{"wght": (0, 1, 1)}, {"wght": (-1, -1, 0)}]

# Glyph programs with blends over both regions (n defaults, then 2n deltas).
VAR_GLYPHS = {
    ".notdef": [],
    "A": [100, 50, 20, -20, 10, -10, 2, "blend", "rmoveto",
          200, 0, 10, 20, 1, "blend", "rlineto",
          0, 300, 100, 0, 100, 0, "rrcurveto",
          -40, 2, -8, 1, "blend", 60, -80, 0, "hvcurveto"],
    "B": [-107, "callsubr", -107, "callgsubr"],  # font DICT 0's subroutine, then the global one
    "C": [-107, "callsubr"],                     # font DICT 1
    "D": [-107, "callsubr"],                     # font DICT 7: out of range, so font DICT 0
    "E": [10, 20, 30, 40, "hstemhm", 5, 6, "hintmask", bytes([0xC0]),
          50, 0, "rmoveto", 100, 40, 10, -10, 5, -5, 2, "blend", 100, 100, "vhcurveto",
          -30, -50, 40, -60, "hhcurveto", 10, 20, 30, 40, 50, 60, 70, 80, "vvcurveto",
          20, 30, 40, 50, 60, 70, -200, 0, "rcurveline"],
    "space": [],
}
FD_OF = [0, 0, 0, 1, 7, 0, 0]  # per glyph, in glyph order

LOCAL_SUBRS = [
    [10, 10, "rmoveto", 100, 0, "rlineto", 0, 100, "rlineto"],   # font DICT 0: a right angle
    [20, 20, "rmoveto", 0, 100, "rlineto", 50, 50, 50, 50, 0, 100, "rrcurveto"],  # font DICT 1
]
GLOBAL_SUBR = [300, 300, "rmoveto", 30, 5, 15, 1, "blend", 40, "rlineto"]


def base_font(order, cmap):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap(cmap)
    fb.setupNameTable({"familyName": "Kelta CFF2 Fixture", "styleName": "Regular"})
    return fb


def finish(fb, order, path):
    fb.setupHorizontalMetrics({n: (600, 0) for n in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupOS2()
    fb.setupPost()
    fb.save(path)


def build_var(path):
    order = list(VAR_GLYPHS)
    fb = base_font(order, {0x41 + i: n for i, n in enumerate(order[1:6])} | {0x20: "space"})
    fb.setupFvar([("wght", 100, 400, 900, "Weight")], [])
    fdarray = []
    for prog in LOCAL_SUBRS:
        subrs = SubrsIndex()
        subrs.append(cs(prog))
        fdarray.append({"Subrs": subrs})
    fb.setupCFF2({n: cs(p) for n, p in VAR_GLYPHS.items()}, fdArrayList=fdarray, regions=REGIONS)
    cff = fb.font["CFF2"].cff
    cff.GlobalSubrs.append(cs(GLOBAL_SUBR))
    top = cff.topDictIndex[0]
    fdselect = FDSelect()
    fdselect.format = 3
    fdselect.gidArray = FD_OF
    top.FDSelect = fdselect
    finish(fb, order, path)


# The same kind of programs without a store: every blend has one delta per default.
NOVSTORE_GLYPHS = {
    ".notdef": [],
    "A": [100, 50, 20, 10, 2, "blend", "rmoveto", 200, 0, 10, 1, "blend", "rlineto",
          0, 300, 100, 0, 100, 0, "rrcurveto"],
}


def strip_blends(program, regions):
    """The program at the default instance: each blend keeps its defaults."""
    out = []
    for tok in program:
        if tok == "blend":
            n = out.pop()
            del out[len(out) - n * regions:]
        else:
            out.append(tok)
    return out


def build_novstore(path):
    order = list(NOVSTORE_GLYPHS)
    fb = base_font(order, {0x41: "A"})
    fb.setupCFF2({n: cs(p) for n, p in NOVSTORE_GLYPHS.items()})
    # fontTools itself cannot draw a blend without a store, so it must not
    # measure the glyphs for 'head'.
    fb.font.recalcBBoxes = False
    finish(fb, order, path)


def write_outline(out, value):
    for op, args in value:
        if op == "moveTo":
            out.write("m %r %r\n" % args[0])
        elif op == "lineTo":
            out.write("l %r %r\n" % args[0])
        elif op == "curveTo":
            out.write("c %r %r %r %r %r %r\n" % (args[0] + args[1] + args[2]))
        elif op in ("closePath", "endPath"):
            pass
        else:
            raise ValueError(op)
    out.write("end\n")


def main():
    out_dir = sys.argv[1]
    build_var(out_dir + "/cff2_var.otf")
    build_novstore(out_dir + "/cff2_novstore.otf")
    with open(out_dir + "/cff2_expected.txt", "w") as out:
        font = TTFont(out_dir + "/cff2_var.otf")
        order = font.getGlyphOrder()
        out.write("font cff2_var.otf %d\n" % len(order))
        for coord in (0.0, 0.5, -1.0, 1.0):
            glyphs = font.getGlyphSet(location={"wght": coord}, normalized=True)
            for gid, name in enumerate(order):
                # fontTools cannot draw a glyph whose font DICT does not
                # exist; it falls back to font DICT 0, so it draws like B's
                # first call.
                drawn = "B" if name == "D" else name
                pen = RecordingPen()
                glyphs[drawn].draw(pen)
                value = pen.value
                if name == "D":
                    value = value[: value.index(("closePath", ())) + 1]
                out.write("glyph %d %r\n" % (gid, coord))
                write_outline(out, value)

        font = TTFont(out_dir + "/cff2_novstore.otf")
        order = font.getGlyphOrder()
        out.write("font cff2_novstore.otf %d\n" % len(order))
        private = font["CFF2"].cff.topDictIndex[0].FDArray[0].Private
        for gid, name in enumerate(order):
            pen = RecordingPen()
            T2CharString(program=strip_blends(NOVSTORE_GLYPHS[name], 1), private=private).draw(pen)
            out.write("glyph %d -\n" % gid)
            write_outline(out, pen.value)


if __name__ == "__main__":
    main()
