#!/usr/bin/python3
"""Writes the seed corpus of the font-parsing fuzz targets: small fontTools
subsets of the real fonts, a few fixture-style composites, and the cmap
tables of all of them.

usage: make_seeds.py CORPUS_DIR [TWEMOJI_TTF]

CORPUS_DIR gets fonts/ (for the font, sfnt and glyf targets), cmap/, and
gsub/ and gpos/ (the layout tables of subsets that keep every feature).
Run it again only to refresh the seeds; the committed corpus is what the
fuzzers grew from them, merged small (see run_fuzz.sh).
"""
import io
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "bench"))
import make_fixtures  # noqa: E402

T = "/usr/share/fonts/truetype/"
O = "/usr/share/fonts/opentype/"

SUBSETS = [
    ("dejavu-sans-composites", T + "dejavu/DejaVuSans.ttf", 0, "Aé.ǻ\u1d400"),
    ("dejavu-serif", T + "dejavu/DejaVuSerif.ttf", 0, "Qgﬁ"),
    ("droid-cjk", T + "droid/DroidSansFallbackFull.ttf", 0, "中文㈱"),
    ("wqy-zenhei-scaled", T + "wqy/wqy-zenhei.ttc", 0, "㈱㈠（"),
    ("wqy-microhei", T + "wqy/wqy-microhei.ttc", 0, "字（"),
    ("naskh-arabic", T + "noto/NotoNaskhArabic-Regular.ttf", 0, "بسم"),
    ("sans-hebrew", T + "noto/NotoSansHebrew-Regular.ttf", 0, "שָׁ"),
    ("inter-cff", O + "inter/Inter-Regular.otf", 0, "Ag"),
]


# Layout seeds: text that reaches ligatures, contextual and chained
# substitution, pair kerning (glyph pairs and classes), mark and cursive
# attachment.
LAYOUT_SUBSETS = [
    ("dejavu-sans", T + "dejavu/DejaVuSans.ttf", 0, "fi ffl AVAT To ǻ"),
    ("naskh-arabic", T + "noto/NotoNaskhArabic-Regular.ttf", 0, "بسم الله لا"),
    ("devanagari", T + "noto/NotoSansDevanagari-Regular.ttf", 0, "क्षि र्क ह्म"),
    ("sans-hebrew", T + "noto/NotoSansHebrew-Regular.ttf", 0, "שָׁלוֹם"),
    ("inter", O + "inter/Inter-Regular.otf", 0, "AVATfi Wo"),
]


def subset_bytes(path, face, text, layout=False):
    font = TTFont(path, fontNumber=face, lazy=False)
    opts = subset.Options()
    if layout:
        opts.layout_features = ["*"]
    opts.hinting = False
    opts.notdef_outline = True
    opts.name_IDs = []
    opts.drop_tables += ["DSIG", "kern", "gasp", "hdmx", "LTSH", "VDMX", "vhea", "vmtx", "name", "post", "OS/2"]
    sub = subset.Subsetter(opts)
    sub.populate(text=text)
    sub.subset(font)
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def fixture_bytes(tmp):
    order = [".notdef", "space", "dot", "box", "half", "nest4", "nest3", "nest2", "nest1", "self", "match",
             "xyscale", "matrix", "words", "pair", "loop_a", "loop_b"]
    path = os.path.join(tmp, "seed-fixture.ttf")
    # The fixture glyphs without the 30,000-point ones: make_simple's
    # glyphs are caught on their way to build() and built again.
    captured = {}

    def capture(p, o, g, c, a=None):
        captured.update(order=o, glyphs=g, cmap=c)
    saved = make_fixtures.build
    make_fixtures.build = capture
    try:
        make_fixtures.make_simple(tmp)
    finally:
        make_fixtures.build = saved
    glyphs = {n: captured["glyphs"][n] for n in order}
    cmap = {k: v for k, v in captured["cmap"].items() if v in glyphs}
    saved(path, order, glyphs, cmap)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def layout_seeds(corpus):
    for tag in ("GSUB", "GPOS"):
        os.makedirs(os.path.join(corpus, tag.lower()), exist_ok=True)
    for name, path, face, text in LAYOUT_SUBSETS:
        reader = TTFont(io.BytesIO(subset_bytes(path, face, text, layout=True))).reader
        for tag in ("GSUB", "GPOS"):
            if tag in reader:
                with open(os.path.join(corpus, tag.lower(), name + "." + tag.lower()), "wb") as f:
                    f.write(reader[tag])


def main():
    corpus = sys.argv[1]
    fonts_dir = os.path.join(corpus, "fonts")
    cmap_dir = os.path.join(corpus, "cmap")
    os.makedirs(fonts_dir, exist_ok=True)
    os.makedirs(cmap_dir, exist_ok=True)
    seeds = [(name, subset_bytes(path, face, text)) for name, path, face, text in SUBSETS]
    if len(sys.argv) > 2:
        seeds.append(("twemoji-colr", subset_bytes(sys.argv[2], 0, "😀👍")))
    seeds.append(("fixture-composites", fixture_bytes(fonts_dir)))
    for name, data in seeds:
        with open(os.path.join(fonts_dir, name + ".ttf"), "wb") as f:
            f.write(data)
        cmap = TTFont(io.BytesIO(data)).reader["cmap"]
        with open(os.path.join(cmap_dir, name + ".cmap"), "wb") as f:
            f.write(cmap)
    layout_seeds(corpus)


if __name__ == "__main__":
    main()
