#!/usr/bin/python3
"""Prints a font's character map as fontTools reads it, one "code glyph" line
per mapped code point (glyph ids, not names), for the cmap oracle test.

usage: cmap_dump.py FONT [FACE [PLATFORM ENCODING]]

Without PLATFORM and ENCODING the map is fontTools' best cmap; with them,
the first subtable of that encoding record.
"""
import sys

from fontTools.ttLib import TTFont


def main():
    face = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    font = TTFont(sys.argv[1], fontNumber=face, lazy=True)
    if len(sys.argv) > 4:
        sub = font["cmap"].getcmap(int(sys.argv[3]), int(sys.argv[4]))
        best = sub.cmap if sub else {}
    else:
        best = font.getBestCmap() or {}
    out = sys.stdout
    for code in sorted(best):
        out.write("%d %d\n" % (code, font.getGlyphID(best[code])))


if __name__ == "__main__":
    main()
