#!/usr/bin/python3
"""Writes the seed corpus of the paragraph fuzz target: hostile text, each
file three option bytes (direction, em size, wrap width; see
paragraph_fuzz.cpp) and then the paragraph's bytes.

usage: make_paragraph_seeds.py CORPUS_DIR

CORPUS_DIR gets paragraph/. The committed corpus is what this writes, and
what the fuzzer found since (merged small, see run_fuzz.sh).
"""
import os
import sys
import unicodedata

AUTO, LTR, RTL = 0, 1, 2


def opts(direction, size_px, width_px):
    """The option bytes for an em size of size_px and a wrap width (0: none)."""
    return bytes([direction, int(size_px * 2) - 1, width_px])


ZWJ, ZWNJ, VS16, KEYCAP = "\u200d", "\u200c", "\ufe0f", "\u20e3"
LRE, RLE, PDF, LRI, RLI, FSI, PDI = "\u202a", "\u202b", "\u202c", "\u2066", "\u2067", "\u2068", "\u2069"


def name_255(start, unit):
    """start, then unit repeated up to 255 bytes, the longest file name:
    the last repetition is cut off where the 255 bytes end."""
    b, u = start.encode(), unit.encode()
    return (b + u * 255)[:255]


def ri(code):
    return "".join(chr(0x1F1E6 + ord(c) - ord("A")) for c in code)


FAMILY = ZWJ.join(["\U0001F468", "\U0001F469", "\U0001F467", "\U0001F466"])
KISS = "\U0001F469\U0001F3FD" + ZWJ + "\u2764" + VS16 + ZWJ + "\U0001F48B" + ZWJ + "\U0001F468\U0001F3FF"
SCOTLAND = "\U0001F3F4" + "".join(chr(0xE0000 + ord(c)) for c in "gbsct") + "\U000E007F"
PERSIAN = "\u0645\u06cc" + ZWNJ + "\u062e\u0648\u0627\u0647\u0645"  # "I want", with its ZWNJ

INVALID = (b"\x80" * 8 + b"\xff\xfe" + b"\xc0\xaf" + b"\xe0\x80\xaf" + b"\xed\xa0\x80" + b"\xed\xbf\xbf"
           + b"\xf4\x90\x80\x80" + b"\xf0\x9f\x98" + b"\xe2\x80" + b"\xcc" + b"\xf8\x88\x80\x80\x80")

SEEDS = [
    # A file name's 255 bytes of one continuation, alone and after a base.
    ("acute-255", opts(AUTO, 11, 0), name_255("", "\u0301")),
    ("e-acute-255-wrapped", opts(LTR, 14, 40), name_255("e", "\u0301")),
    ("zwj-255", opts(AUTO, 11, 0), name_255("", ZWJ)),
    ("emoji-zwj-255", opts(AUTO, 16, 60), name_255("\U0001F469", ZWJ)),
    ("vs16-255", opts(AUTO, 11, 0), name_255("", VS16)),
    ("heart-vs16-255", opts(RTL, 11, 0), name_255("\u2764", VS16)),
    ("keycap-255", opts(AUTO, 11, 30), name_255("1", KEYCAP)),
    ("regional-indicators-255", opts(AUTO, 11, 0), name_255("", ri("F"))),
    ("regional-indicators-wrapped", opts(LTR, 20, 25), ri("FRDEJPUS") * 16 + ri("Z")),
    ("tags-255", opts(AUTO, 11, 0), name_255("\U0001F3F4", "\U000E0067")),
    # Invalid UTF-8: stray continuations, overlong forms, surrogates, beyond
    # U+10FFFF, truncated sequences, alone and between letters and emoji.
    ("invalid-utf8", opts(AUTO, 11, 0), INVALID),
    ("invalid-utf8-255", opts(AUTO, 11, 50), (INVALID * 8)[:255]),
    ("invalid-in-sequences", opts(AUTO, 11, 0), "e\u0301".encode() + b"\xcc" + FAMILY.encode()[:9] + b"\x80"
     + ri("FR").encode()[:6] + "1\ufe0f".encode() + b"\xe2\x83"),
    # Right to left with joiners and non-joiners.
    ("persian-zwnj", opts(AUTO, 13, 0), " ".join([PERSIAN] * 24)),
    ("persian-zwnj-wrapped", opts(RTL, 13, 90), " ".join([PERSIAN] * 24)),
    ("arabic-zwnj-every-letter", opts(AUTO, 11, 0), ZWNJ.join("\u0628\u064a\u062a" * 40)),
    ("hebrew-quotes", opts(AUTO, 11, 0), "\u00ab\u05e9\u05dc\u05d5\u05dd\u00bb \u2039\u0628\u064a\u062a\u203a (1)/5 <a> [b]"),
    # Decomposed names, as some systems write them.
    ("vietnamese-decomposed", opts(AUTO, 11, 0), unicodedata.normalize("NFD", "Nguyễn Thị Minh Khai, Đặng Thuỳ Trâm, Lê Quý Đôn")),
    ("labels-decomposed", opts(AUTO, 11, 0), unicodedata.normalize("NFD", "Photos_de_José.txt Ἀθῆναι.odt Ёлка.png")),
    ("marks-out-of-order", opts(LTR, 11, 0), "a\u0323\u0302\u0301\u0328\u0300\u0307" * 20),
    # Emoji presentation sequences.
    ("keycaps", opts(AUTO, 11, 0), "1" + VS16 + KEYCAP + " #" + KEYCAP + " *" + VS16 + KEYCAP + " 0" + VS16 + " \u203c" + VS16 + " \u00a9\ufe0e"),
    ("emoji-families", opts(AUTO, 16, 0), FAMILY + " " + KISS + " \u2764" + VS16 + ZWJ + "\U0001F525 " + SCOTLAND + " " + ZWJ.join([FAMILY] * 12)),
    ("emoji-modifiers", opts(AUTO, 11, 45), "\U0001F44B\U0001F3FB\U0001F3FC\U0001F3FD \U0001F3FD\U0001F44B " + "\U0001F44D\U0001F3FF" * 20),
    ("label-flag", opts(AUTO, 11, 0), "Trip to Paris" + ri("FR") + " 2024.txt"),
    # Explicit embeddings deeper than the 125 levels, and isolates that
    # never close or close what never opened.
    ("embeddings-deep", opts(AUTO, 11, 0), (RLE + LRE) * 70 + "abc \u05d0\u05d1 12" + PDF * 150),
    ("embeddings-deep-rtl", opts(RTL, 11, 60), (LRE + "x" + RLE + "\u05d0") * 70 + " 1.5" + PDF * 10),
    ("isolates-unbalanced", opts(AUTO, 11, 0), (LRI + "a" + RLI + "\u05d0" + FSI) * 40 + PDI * 7 + "z"),
    ("isolates-closing-only", opts(RTL, 11, 0), PDI * 40 + "\u05d0 b" + PDF * 40 + FSI + "\u0627"),
    # Hard breaks of every kind, and a line wrapped at a tiny width.
    ("hard-breaks", opts(AUTO, 11, 0), "a\r\nb\rc\nd\u0085e\u2028f\u2029g\x0b\x0ch" + "\n" * 20),
    ("wrap-1px", opts(LTR, 64, 1), "word " * 20 + "\u05d0\u05d1 " * 10 + FAMILY),
    ("mixed-scripts", opts(AUTO, 11, 80), "Ελληνικά русский עברית العربية हिन्दी 中文 日本語 한국어 " + "\u0939\u093f \u0915 \u0930\u094d\u0915"),
]


def main():
    out = os.path.join(sys.argv[1], "paragraph")
    os.makedirs(out, exist_ok=True)
    for name, head, text in SEEDS:
        body = text if isinstance(text, bytes) else text.encode("utf-8")
        with open(os.path.join(out, name), "wb") as f:
            f.write(head + body)


if __name__ == "__main__":
    main()
