#!/usr/bin/python3
"""Reference colour layers of a COLR/CPAL font, from fontTools, for
colr_oracle_test.cpp.

    colr_oracle.py v0 FONT    version 0 layers and palette 0
    colr_oracle.py v1 FONT    version 1 walks of every BaseGlyphList glyph

Version 0 lines:
    layers GID N (GLYPH PALETTE)*     fontTools' ColorLayers, by glyph id
    color ENTRY R G B A               palette 0
Version 1 lines, walking fontTools' paint tree by the engine's rules (no
current glyph until a PaintGlyph, transforms walked through, skews and
unknown formats end a branch, PaintColrGlyph followed, depth limit 64,
at most 65536 paints visited per walk, composite modes handed to the first
layer of a composite's source):
    paint GID N (GLYPH PALETTE)*
    brush GID N (GLYPH MODE KIND PALETTE ALPHA X0 Y0 X1 Y1 R0 R1 START END NSTOPS
                 (OFFSET PALETTE ALPHA)*)*
F2Dot14 values (alphas, stop offsets, sweep angles) are printed as raw
integers; sweep angles as stored (fontTools' degrees less its bias).
"""
import sys

from fontTools.ttLib import TTFont

MAX_DEPTH = 64
MAX_VISITS = 1 << 16
NO_GLYPH = 0xFFFF


def raw14(v):
    return round(v * 16384)


def v0(font):
    colr = font["COLR"]
    layers = colr.ColorLayers
    rows = sorted((font.getGlyphID(n), ls) for n, ls in layers.items())
    for gid, ls in rows:
        print("layers", gid, len(ls), " ".join(f"{font.getGlyphID(l.name)} {l.colorID}" for l in ls))
    cpal = font["CPAL"]
    for i, c in enumerate(cpal.palettes[0]):
        print("color", i, c.red, c.green, c.blue, c.alpha)


class Walk:
    def __init__(self, font, table, brushes):
        self.font = font
        self.table = table
        self.brushes = brushes
        self.out = []
        self.visits = MAX_VISITS
        self.pending = 3
        self.base = {r.BaseGlyph: r.Paint for r in table.BaseGlyphList.BaseGlyphPaintRecord}
        self.layers = table.LayerList.Paint if table.LayerList else None

    def gid(self, name):
        return self.font.getGlyphID(name)

    def emit(self, glyph, item):
        if glyph == NO_GLYPH:
            return
        if self.brushes:
            self.out.append((glyph, self.pending) + item)
            self.pending = 3
        else:
            self.out.append((glyph, item[1]))

    def fill(self, p, glyph):
        f = p.Format
        if f in (2, 3):
            self.emit(glyph, (0, p.PaletteIndex, raw14(p.Alpha), 0, 0, 0, 0, 0, 0, 0, 0, ()))
            return
        stops = p.ColorLine.ColorStop
        if not stops:
            return
        st = tuple((raw14(s.StopOffset), s.PaletteIndex, raw14(s.Alpha)) for s in stops)
        pal = stops[0].PaletteIndex
        if f in (4, 5):
            self.emit(glyph, (1, pal, 16384, p.x0, p.y0, p.x1, p.y1, 0, 0, 0, 0, st))
        elif f in (6, 7):
            self.emit(glyph, (2, pal, 16384, p.x0, p.y0, p.x1, p.y1, p.r0, p.r1, 0, 0, st))
        else:
            a0 = round((p.startAngle / 180.0 - 1.0) * 16384)
            a1 = round((p.endAngle / 180.0 - 1.0) * 16384)
            self.emit(glyph, (3, pal, 16384, p.centerX, p.centerY, 0, 0, 0, 0, a0, a1, st))

    def walk(self, p, glyph, depth):
        if depth > MAX_DEPTH or self.visits == 0:
            return
        self.visits -= 1
        f = p.Format
        if f == 1:
            if self.layers is None:
                return
            for i in range(p.NumLayers):
                k = p.FirstLayerIndex + i
                if k >= len(self.layers):
                    return
                self.walk(self.layers[k], glyph, depth + 1)
        elif 2 <= f <= 9:
            self.fill(p, glyph)
        elif f == 10:
            self.walk(p.Paint, self.gid(p.Glyph), depth + 1)
        elif f == 11:
            child = self.base.get(p.Glyph)
            if child is not None:
                self.walk(child, glyph, depth + 1)
        elif 12 <= f <= 27:
            self.walk(p.Paint, glyph, depth + 1)
        elif f == 32:
            saved = self.pending
            self.walk(p.BackdropPaint, glyph, depth + 1)
            self.pending = int(p.CompositeMode)
            self.walk(p.SourcePaint, glyph, depth + 1)
            self.pending = saved


def v1(font):
    table = font["COLR"].table
    for rec in table.BaseGlyphList.BaseGlyphPaintRecord:
        gid = font.getGlyphID(rec.BaseGlyph)
        w = Walk(font, table, False)
        w.walk(rec.Paint, NO_GLYPH, 0)
        print("paint", gid, len(w.out), " ".join(f"{g} {p}" for g, p in w.out))
        w = Walk(font, table, True)
        w.walk(rec.Paint, NO_GLYPH, 0)
        parts = []
        for layer in w.out:
            stops = layer[-1]
            parts.append(" ".join(str(v) for v in layer[:-1]) + f" {len(stops)}")
            parts.extend(f"{o} {p} {a}" for o, p, a in stops)
        print("brush", gid, len(w.out), " ".join(parts))


def main():
    font = TTFont(sys.argv[2], lazy=False)
    {"v0": v0, "v1": v1}[sys.argv[1]](font)


if __name__ == "__main__":
    main()
