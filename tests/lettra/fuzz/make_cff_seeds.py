#!/usr/bin/python3
"""Writes the seed corpus of the CFF, CFF2/charstring and whole-font fuzz
targets: small fontTools subsets of the real CFF fonts, the CFF2 fixtures,
raw charstrings, and whole fonts of each outline format.

usage: make_cff_seeds.py CORPUS_DIR

CORPUS_DIR gets cff/ (CFF tables), cff2/ (byte 0 chooses the mode, see
cff_targets.h) and font_load/ (whole fonts). Run it again only to refresh
the seeds; the committed corpus is what the fuzzers grew from them, merged
small.
"""
import io
import os
import struct
import sys
import tempfile

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "parse"))
sys.path.insert(0, os.path.join(HERE, ".."))
import cff2_fixtures  # noqa: E402
import lettra_fixtures  # noqa: E402

O = "/usr/share/fonts/opentype/"
SUBSETS = [
    ("inter", O + "inter/Inter-Regular.otf", 0, "Ag&"),
    ("inter-bold-italic", O + "inter/Inter-BoldItalic.otf", 0, "fø"),
    ("cantarell", O + "cantarell/Cantarell-Regular.otf", 0, "Rg"),
    ("nimbus-sans", O + "urw-base35/NimbusSans-Regular.otf", 0, "Qß"),
    ("unifont", O + "unifont/unifont.otf", 0, "ä中"),  # 48-operand charstrings
    ("noto-cjk-cid", O + "noto/NotoSansCJK-Regular.ttc", 0, "中文"),  # CID-keyed
]


def subset_font(path, face, text):
    font = TTFont(path, fontNumber=face, lazy=False)
    opts = subset.Options()
    opts.hinting = True
    opts.desubroutinize = False
    opts.layout_features = []
    opts.prune_unicode_ranges = False
    sub = subset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def raw_table(font_bytes, tag):
    from fontTools.ttLib.sfnt import SFNTReader
    return SFNTReader(io.BytesIO(font_bytes))[tag]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    corpus = sys.argv[1]
    for d in ("cff", "cff2", "font_load"):
        os.makedirs(os.path.join(corpus, d), exist_ok=True)

    for name, path, face, text in SUBSETS:
        data = subset_font(path, face, text)
        write(os.path.join(corpus, "cff", name + ".cff"), raw_table(data, "CFF "))
        if name in ("inter", "cantarell", "unifont"):
            write(os.path.join(corpus, "font_load", name + ".otf"), data)

    with tempfile.TemporaryDirectory() as tmp:
        sys.argv = ["", tmp]
        cff2_fixtures.main()
        lettra_fixtures.main()
        for name in ("cff2_var", "cff2_novstore"):
            with open(os.path.join(tmp, name + ".otf"), "rb") as f:
                cff2 = raw_table(f.read(), "CFF2")
            write(os.path.join(corpus, "cff2", name + "-default"), b"\x00" + cff2)
            # One coordinate (mode 2): half way to the heavy end.
            write(os.path.join(corpus, "cff2", name + "-half"), b"\x02" + struct.pack(">h", 8192) + cff2)
        for name in ("latin.ttf", "latin.otf", "latin_cff2.otf", "both_cff.otf", "colr_no_cpal.ttf"):
            with open(os.path.join(tmp, name), "rb") as f:
                write(os.path.join(corpus, "font_load", name.replace(".", "-")), f.read())

    # Raw charstrings (odd modes): a hinted glyph calling itself, and a blend.
    hinted = bytes([0x8b + 10, 0x8b + 20, 0x8b + 30, 0x8b + 40, 18, 0x8b + 5, 0x8b + 6, 19, 0xC0,
                    0x8b + 50, 0x8b, 21, 0x8b + 10, 0x8b + 10, 0x8b + 10, 0x8b + 10, 0x8b + 10, 0x8b + 10, 8,
                    0x8b - 107, 10, 14])
    write(os.path.join(corpus, "cff2", "charstring-cff"), b"\x01" + hinted)
    blend = bytes([0x8b + 10, 0x8b + 20, 0x8b + 1, 0x8b + 2, 0x8b + 2, 16, 21, 0x8b + 1, 15,
                   0x8b + 5, 0x8b + 5, 5])
    write(os.path.join(corpus, "cff2", "charstring-cff2"), bytes([0x03 | (1 << 2)]) + blend)


if __name__ == "__main__":
    main()
