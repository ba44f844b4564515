#!/usr/bin/python3
"""Writes the seed corpus of the variation and colour fuzz targets: small
fontTools subsets of the variable and colour fonts the tests use.

usage: make_var_colr_seeds.py CORPUS_DIR FIXTURE_DIR TWEMOJI_TTF

FIXTURE_DIR is the build tree's tests/lettra/fixtures (InterVariable.ttf,
NotoColorEmoji.ttf and colrv1_cases.ttf, made by
tests/lettra/parse/var_colr_fixtures.py). CORPUS_DIR gets var/ and colr/.
Run it again only to refresh the seeds.
"""
import io
import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

DROP = ["DSIG", "kern", "gasp", "hdmx", "LTSH", "VDMX", "vhea", "vmtx", "name", "post", "OS/2", "STAT", "SVG ",
        "GSUB", "GPOS", "GDEF", "CBDT", "CBLC"]


def subset_bytes(path, text):
    font = TTFont(path, lazy=False)
    opts = subset.Options()
    opts.hinting = False
    opts.notdef_outline = True
    opts.name_IDs = []
    opts.drop_tables += DROP
    opts.layout_features = []
    sub = subset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)
    for tag in DROP:
        if tag in font:
            del font[tag]
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def main():
    corpus, fixtures, twemoji = sys.argv[1:4]
    var = os.path.join(corpus, "var")
    colr = os.path.join(corpus, "colr")
    os.makedirs(var, exist_ok=True)
    os.makedirs(colr, exist_ok=True)
    seeds = [
        (var, "inter-variable", subset_bytes(os.path.join(fixtures, "InterVariable.ttf"), "Agé")),
        (colr, "noto-colrv1", subset_bytes(os.path.join(fixtures, "NotoColorEmoji.ttf"), "😀🌈")),
        (colr, "twemoji-colrv0", subset_bytes(twemoji, "😀👍")),
    ]
    for folder, name, data in seeds:
        with open(os.path.join(folder, name + ".ttf"), "wb") as f:
            f.write(data)
    shutil.copy(os.path.join(fixtures, "colrv1_cases.ttf"), os.path.join(colr, "colrv1-cases.ttf"))


if __name__ == "__main__":
    main()
