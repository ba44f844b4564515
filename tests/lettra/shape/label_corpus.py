#!/usr/bin/python3
"""Writes file-name labels made from real word lists, one per line (UTF-8).

Usage: label_corpus.py OUT_FILE [COUNT]

Words of the American English, French and German lists (wamerican, wfrench,
wngerman) are joined the way people name files: spaces, dashes, underscores
and dots between words, dates and counters, a version, an extension, a
bracketed copy number. Every label is written in NFC or, for one in three,
in NFD, so accents arrive both precomposed and as base letter plus marks.
One label in eight also takes a Vietnamese or Yoruba word from a short
list below: their stacked accents and dots below leave combining marks that
the font has no precomposed glyph for, so marks get positioned. The choice
is seeded: the same lists give the same corpus.
"""
import random
import sys
import unicodedata

LISTS = ["/usr/share/dict/american-english", "/usr/share/dict/french", "/usr/share/dict/ngerman"]
EXTENSIONS = ["pdf", "txt", "odt", "docx", "jpg", "jpeg", "png", "tar.gz", "zip", "mp3", "flac",
              "ods", "xlsx", "html", "md", "py", "cpp", "svg", "mkv", "webm", "desktop", "iso"]
# Stacked diacritics: Vietnamese tone marks over circumflexes and breves,
# Yoruba tones over dotted vowels (no precomposed form exists for those);
# the bars of statistics (x̄, p̄ charts) and of medieval abbreviations (m̄, q̄),
# which only exist as letter plus combining macron.
MARKED = ["Nguyễn", "Trần", "Phạm", "Hoàng", "Huỳnh", "Vũ", "Võ", "Đặng", "Bùi", "Đỗ", "Hồ", "Ngô",
          "Dương", "Hà Nội", "Sài Gòn", "Huế", "Đà Nẵng", "tiếng Việt", "người", "nước", "trường",
          "học", "phở", "bánh mì", "cà phê", "ảnh", "tài liệu", "báo cáo", "hợp đồng", "thư mục",
          "mới", "bản sao", "Yorùbá", "Ọjọ́", "ẹ̀kọ́", "Ìbàdàn", "Ọ̀yọ́", "Èkó", "ọmọ", "àṣẹ", "ẹ̀gbọ́n",
          "Ṣàngó", "Ọ̀ṣun", "Ògún", "ilé-ẹ̀kọ́", "ìwé", "x̄", "x̄-Karte", "p̄-Karte", "x̄ und s", "X̄",
          "m̄", "n̄", "q̄", "ē", "ī"]
SEPARATORS = [" ", " ", " ", "-", "_", ".", " - ", "–"]


def words(path):
    out = []
    with open(path, encoding="utf-8", errors="strict") as f:
        for line in f:
            w = line.strip()
            if w and "'" not in w and len(w) < 20:
                out.append(w)
    return out


def number(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return "%04d-%02d-%02d" % (rng.randrange(1990, 2030), rng.randrange(1, 13), rng.randrange(1, 29))
    if kind == 1:
        return "%d" % rng.randrange(1, 100)
    if kind == 2:
        return "v%d.%d" % (rng.randrange(10), rng.randrange(20))
    if kind == 3:
        return "(%d)" % rng.randrange(1, 10)
    if kind == 4:
        return "IMG_%04d" % rng.randrange(10000)
    return "%03d" % rng.randrange(1000)


def label(rng, lists):
    words_of = rng.choice(lists)
    parts = []
    for _ in range(rng.randrange(1, 5)):
        w = rng.choice(words_of)
        style = rng.randrange(5)
        if style == 0:
            w = w.capitalize()
        elif style == 1 and rng.randrange(4) == 0:
            w = w.upper()
        parts.append(w)
    if rng.randrange(8) == 0:
        parts.insert(rng.randrange(len(parts) + 1), rng.choice(MARKED))
    if rng.randrange(3) == 0:
        parts.insert(rng.randrange(len(parts) + 1), number(rng))
    text = parts[0]
    sep = rng.choice(SEPARATORS)
    for p in parts[1:]:
        text += (sep if rng.randrange(4) else rng.choice(SEPARATORS)) + p
    if rng.randrange(6) != 0:
        text += "." + rng.choice(EXTENSIONS)
    if rng.randrange(12) == 0:
        text = "." + text  # a hidden file
    form = "NFD" if rng.randrange(3) == 0 else "NFC"
    return unicodedata.normalize(form, text)


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 6000
    rng = random.Random(20240519)
    lists = [words(p) for p in LISTS]
    seen = set()
    labels = []
    while len(labels) < count:
        t = label(rng, lists)
        if t not in seen:
            seen.add(t)
            labels.append(t)
    with open(out, "w", encoding="utf-8") as f:
        for t in labels:
            f.write(t + "\n")


if __name__ == "__main__":
    main()
