#!/usr/bin/python3
"""Reference values of a variable TrueType font's variation tables, from
fontTools, for var_oracle_test.cpp.

    var_oracle.py FONT

Axis and segment values are printed as their raw Fixed / F2Dot14 integers.
Glyph and advance deltas follow the engine's rules over fontTools' decoded
tuples and item variation store: each tuple's (or region's) contribution is
truncated toward zero on its own, untouched points are not interpolated,
phantom points are dropped, and the arithmetic runs in 32-bit floats as the
engine's does. Composite glyphs are left out: their deltas belong to
components, not to the flattened points the engine moves.

Output lines:
    axis TAG MIN DEFAULT MAX FLAGS NAMEID
    avar AXIS FROM TO               (one per segment, file order)
    mvar SIZE COUNT
    inst I C0 C1 ...                 (coordinates x 16384)
    glyph G I N dx0 dy0 ... dxN-1 dyN-1   (simple glyphs; N points)
    adv G I DELTA
"""
import struct
import sys

from fontTools.ttLib import TTFont


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def tuple_factor(start, peak, end, c):
    # Weight of one gvar axis. fontTools infers start and end of a
    # non-intermediate tuple as (min(peak, 0), max(peak, 0)), for which the
    # intermediate rule gives the same factors as the plain one.
    if peak == 0.0:
        return 1.0
    if c == 0.0 or (c < 0.0) != (peak < 0.0):
        return 0.0
    if c == peak:
        return 1.0
    if c <= start or c >= end:
        return 0.0
    if c < peak:
        return f32(f32(c - start) / f32(peak - start))
    return f32(f32(end - c) / f32(end - peak))


def region_factor(start, peak, end, c):
    if peak == 0.0 or peak == c:
        return 1.0
    if c <= start or c >= end:
        return 0.0
    if c < peak:
        return f32(f32(c - start) / f32(peak - start))
    return f32(f32(end - c) / f32(end - peak))


def trunc(x):
    return int(x)


def instances(n_axes):
    values = [-1.0, -0.5, 0.5, 1.0]
    out = []
    for a in range(n_axes):
        for v in values:
            c = [0.0] * n_axes
            c[a] = v
            out.append(c)
    for v in values:
        out.append([v] * n_axes)
    return out


def main():
    font = TTFont(sys.argv[1])
    fvar = font["fvar"]
    tags = [a.axisTag for a in fvar.axes]
    for a in fvar.axes:
        print("axis", a.axisTag, round(a.minValue * 65536), round(a.defaultValue * 65536),
              round(a.maxValue * 65536), a.flags, a.axisNameID)
    if "avar" in font:
        for i, t in enumerate(tags):
            for frm, to in font["avar"].segments[t].items():
                print("avar", i, round(frm * 16384), round(to * 16384))
    if "MVAR" in font:
        m = font["MVAR"].table
        print("mvar", m.ValueRecordSize, m.ValueRecordCount)

    insts = instances(len(tags))
    for i, c in enumerate(insts):
        print("inst", i, " ".join(str(round(v * 16384)) for v in c))

    order = font.getGlyphOrder()
    glyf = font["glyf"]
    gvar = font["gvar"]
    for gid, name in enumerate(order):
        g = glyf[name]
        if g.isComposite() or g.numberOfContours <= 0:
            continue
        n = len(g.coordinates)
        tuples = gvar.variations.get(name, [])
        for i, c in enumerate(insts):
            cmap = dict(zip(tags, c))
            dx = [0] * n
            dy = [0] * n
            for tv in tuples:
                w = 1.0
                for tag, (s, p, e) in tv.axes.items():
                    f = tuple_factor(s, p, e, cmap[tag])
                    if f == 0.0:
                        w = 0.0
                        break
                    w = f32(w * f)
                if w == 0.0:
                    continue
                for j in range(n):
                    d = tv.coordinates[j]
                    if d is None:
                        continue
                    dx[j] += trunc(f32(d[0] * w))
                    dy[j] += trunc(f32(d[1] * w))
            print("glyph", gid, i, n, " ".join(f"{x} {y}" for x, y in zip(dx, dy)))

    hvar = font["HVAR"].table
    store = hvar.VarStore
    regions = store.VarRegionList.Region
    mapping = hvar.AdvWidthMap.mapping if hvar.AdvWidthMap else None
    for gid, name in enumerate(order):
        if mapping is not None:
            idx = mapping[name]
            outer, inner = idx >> 16, idx & 0xFFFF
        else:
            outer, inner = 0, gid
        data = store.VarData[outer]
        row = data.Item[inner]
        for i, c in enumerate(insts):
            total = 0
            for col, ri in enumerate(data.VarRegionIndex):
                axes = regions[ri].VarRegionAxis
                s = 1.0
                for a, ax in enumerate(axes):
                    f = region_factor(ax.StartCoord, ax.PeakCoord, ax.EndCoord, c[a])
                    if f == 0.0:
                        s = 0.0
                        break
                    s = f32(s * f)
                if s == 0.0:
                    continue
                total += trunc(f32(s * row[col]))
            print("adv", gid, i, total)


if __name__ == "__main__":
    main()
