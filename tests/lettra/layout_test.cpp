// Paragraph layout on real font stacks: parameters, empty text, hard breaks
// with and without wrapping, overflow, right-to-left paragraphs with digits,
// the direction scan past isolates, the left-to-right shortcut, the cache,
// Hebrew file names in the visual order FriBidi gives too, and failed
// allocations reported with what could be laid out.
#include "lettra/layout.h"

#include <fribidi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/arena.h"
#include "base/utf8.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/layout_fonts.h"
#include "tests/lettra/test_alloc.h"

namespace lettra {
namespace {

using test::ARABIC_PATH;
using test::HEBREW_PATH;
using test::INTER_PATH;
using test::Loaded;

const base::Allocator heap = base::heap_allocator();
constexpr float SIZE = 11;

struct Fixture : ::testing::Test {
    Loaded inter{INTER_PATH};
    Loaded hebrew{HEBREW_PATH};
    Loaded arabic{ARABIC_PATH};
    Loaded emoji{bench::twemoji_path()};
    const Font* stack[4] = {&inter.font, &hebrew.font, &arabic.font, &emoji.font};
    Cache cache = cache_make(heap, 4096);

    void SetUp() override { ASSERT_TRUE(inter.ok && hebrew.ok && arabic.ok && emoji.ok); }
    void TearDown() override {
        cache_destroy(&cache);
        base::arena_reset(base::g_scratch);
    }

    Layout_Params params(Paragraph_Direction dir = Paragraph_Direction::Auto, float max_width = 0) {
        Layout_Params p;
        p.fonts = stack;
        p.size = SIZE;
        p.direction = dir;
        p.max_width = max_width;
        return p;
    }

    // The lines as text: each glyph's source character, in visual order,
    // lines joined by '|'.
    std::string visual(base::Str text, const Layout_Params& p) {
        Layout_Result r = layout_paragraph(text, &p, &cache, heap);
        EXPECT_EQ(r.err, Error::None);
        std::string out;
        for (size_t l = 0; l < r.lines.len; l++) {
            if (l) out += '|';
            for (const Layout_Glyph& g : r.lines[l].glyphs) {
                size_t i = g.cluster;
                uint32_t cp = base::utf8_next(text, &i);
                char buf[4];
                out.append(buf, size_t(base::utf8_encode(cp == '\n' || cp == '\r' ? '/' : cp, buf)));
            }
        }
        layout_free(r.lines, heap);
        return out;
    }
};

TEST_F(Fixture, BadParameters) {
    for (float size : {0.0f, -1.0f, NAN}) {
        Layout_Params p = params();
        p.size = size;
        Layout_Result r = layout_paragraph("abc", &p, &cache, heap);
        EXPECT_EQ(r.err, Error::Malformed);
        EXPECT_TRUE(r.lines.empty());
    }
    Layout_Params p = params();
    p.fonts = {};
    EXPECT_EQ(layout_paragraph("abc", &p, &cache, heap).err, Error::Malformed);
    const Font* with_null[] = {&inter.font, nullptr};
    p.fonts = with_null;
    EXPECT_EQ(layout_paragraph("abc", &p, &cache, heap).err, Error::Malformed);
}

// The line metrics are the whole stack's largest, with or without glyphs.
TEST_F(Fixture, EmptyTextAndMetrics) {
    float height = 0, ascent = 0;
    for (const Font* f : stack) {
        const float s = SIZE / float(f->units_per_em);
        height = std::max(height, (f->ascent - f->descent + f->line_gap) * s);
        ascent = std::max(ascent, f->ascent * s);
    }
    Layout_Params p = params();
    for (base::Str text : {base::Str(""), base::Str("ab")}) {
        Layout_Result r = layout_paragraph(text, &p, &cache, heap);
        ASSERT_EQ(r.err, Error::None);
        ASSERT_EQ(r.lines.len, 1u);
        EXPECT_EQ(r.lines[0].glyphs.len, text.size());
        EXPECT_FLOAT_EQ(r.lines[0].height, height);
        EXPECT_FLOAT_EQ(r.lines[0].ascent, ascent);
        float w = 0;
        for (const Layout_Glyph& g : r.lines[0].glyphs) w += g.x_advance;
        EXPECT_FLOAT_EQ(r.lines[0].width, w);
        layout_free(r.lines, heap);
    }
}

// Mandatory breaks end lines with and without wrapping; the breaking
// character's own glyph ends its line. A wrap width too wide to matter
// runs the whole line breaker and must agree with the shortcut taken
// without wrapping.
TEST_F(Fixture, HardBreaks) {
    struct Case {
        std::string text;
        const char* lines;
    };
    const Case cases[] = {
        {"ab\ncd", "ab/|cd"},
        {"ab\r\ncd", "ab//|cd"},
        {"ab\rcd", "ab/|cd"},
        {"a\n\nb", "a/|/|b"},
        {"ab\n", "ab/"},
        {"\n", "/"},
        {"a\xc2\x85" "b", "a\xc2\x85|b"},              // NEL
        {"a\xe2\x80\xa8" "b", "a\xe2\x80\xa8|b"},      // LINE SEPARATOR
        {"a\x0b" "b\x0c" "c", "a\x0b|b\x0c|c"},         // VT, FF
        {"a\xe2\x80\xa9" "b", "a\xe2\x80\xa9|b"},      // PARAGRAPH SEPARATOR
        {"a\xc2\xa0" "b\xe2\x80\x93" "c", "a\xc2\xa0" "b\xe2\x80\x93" "c"},  // NBSP, EN DASH: none
        {"a\xc0\x8a" "b", "a\xef\xbf\xbd\xef\xbf\xbd" "b"},  // an overlong LF is no LF
        {"a\n\xcc\x81" "b", "a/|\xcc\x81" "b"},          // a mark after LF still starts a line
        {"no break here", "no break here"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visual(c.text, params(Paragraph_Direction::LTR)), c.lines) << c.text;
        EXPECT_EQ(visual(c.text, params(Paragraph_Direction::LTR, 1e9f)), c.lines) << c.text;
    }
}

// Greedy wrapping: a line ends after the last break opportunity that fits;
// a word wider than the line is cut where it stops fitting (every line
// holds at least one glyph), and the next word starts at its opportunity.
TEST_F(Fixture, Wrapping) {
    Layout_Params p = params(Paragraph_Direction::LTR);
    auto width_of = [&](base::Str t) {
        Layout_Params q = params(Paragraph_Direction::LTR);
        Layout_Result r = layout_paragraph(t, &q, &cache, heap);
        float w = r.lines[0].width;
        layout_free(r.lines, heap);
        return w;
    };
    p.max_width = width_of("Holiday photos ") + 0.5f;
    EXPECT_EQ(visual("Holiday photos from Lisbon 2023.zip", p), "Holiday photos |from Lisbon |2023.zip");
    // A word wider than the line: cut where it stops fitting, every piece
    // within the width unless it is a single glyph; the next word starts a
    // line at the opportunity after the space.
    p.max_width = width_of("Supercal");
    const std::string long_word = "Supercalifragilistic photographs";
    Layout_Result r = layout_paragraph(long_word, &p, &cache, heap);
    ASSERT_GE(r.lines.len, 3u);
    std::string joined;
    bool photo_starts_line = false;
    for (const Layout_Line& l : r.lines) {
        if (l.glyphs.len > 1) {
            EXPECT_LE(l.width, p.max_width);
        }
        EXPECT_GE(l.glyphs.len, 1u);
        photo_starts_line |= long_word[l.glyphs[0].cluster] == 'p';
        for (const Layout_Glyph& g : l.glyphs) joined += long_word[g.cluster];
    }
    EXPECT_EQ(joined, long_word);
    EXPECT_TRUE(photo_starts_line) << visual(long_word, p);
    layout_free(r.lines, heap);
    // Narrower than any glyph: one glyph per line, spaces included.
    p.max_width = 1;
    EXPECT_EQ(visual("ab c", p), "a|b| |c");
    // A hard break inside a wrapped paragraph still ends the line.
    p.max_width = 1e9f;
    EXPECT_EQ(visual("one two\nthree", p), "one two/|three");
}

// Right-to-left paragraphs: Arabic with digits and a Hebrew name, by the
// direction the text starts with; digits stay left to right inside.
TEST_F(Fixture, RightToLeft) {
    const std::string arabic_text = "\xd9\x85\xd9\x84\xd9\x81 123";  // "ملف 123"
    Layout_Params p = params();
    Layout_Result r = layout_paragraph(arabic_text, &p, &cache, heap);
    ASSERT_EQ(r.lines.len, 1u);
    std::vector<uint32_t> clusters;
    std::vector<int> levels;
    for (const Layout_Glyph& g : r.lines[0].glyphs) clusters.push_back(g.cluster), levels.push_back(g.level);
    EXPECT_EQ(clusters, (std::vector<uint32_t>{7, 8, 9, 6, 4, 2, 0}));
    EXPECT_EQ(levels, (std::vector<int>{2, 2, 2, 1, 1, 1, 1}));
    // The Arabic letters are joined: three distinct positional forms.
    const Layout_Glyph* g = r.lines[0].glyphs.ptr;
    EXPECT_EQ(g[4].font, &arabic.font);
    EXPECT_NE(g[4].glyph_id, parse::cmap_lookup(arabic.font._cmap, 0x0641));  // final FEH
    EXPECT_NE(g[6].glyph_id, parse::cmap_lookup(arabic.font._cmap, 0x0645));  // initial MEEM
    layout_free(r.lines, heap);

    // Forced RTL turns even a Latin text's levels up (to 2) and keeps its order.
    p = params(Paragraph_Direction::RTL);
    r = layout_paragraph("abc", &p, &cache, heap);
    ASSERT_EQ(r.lines.len, 1u);
    for (const Layout_Glyph& x : r.lines[0].glyphs) EXPECT_EQ(x.level, 2);
    EXPECT_EQ(r.lines[0].glyphs[0].cluster, 0u);
    layout_free(r.lines, heap);
}

// Auto direction skips isolates: Hebrew inside RLI ... PDI before Latin
// letters leaves the paragraph left to right.
TEST_F(Fixture, DirectionScanSkipsIsolates) {
    const std::string text = "\xe2\x81\xa7\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xe2\x81\xa9 abc";
    Layout_Params p = params();
    Layout_Result r = layout_paragraph(text, &p, &cache, heap);
    ASSERT_EQ(r.lines.len, 1u);
    base::Span<Layout_Glyph> g = r.lines[0].glyphs;
    ASSERT_EQ(g.len, 10u);
    // RLI first, the Hebrew word reversed at level 1, PDI, then " abc" at 0.
    std::vector<uint32_t> clusters;
    for (const Layout_Glyph& x : g) clusters.push_back(x.cluster);
    EXPECT_EQ(clusters, (std::vector<uint32_t>{0, 9, 7, 5, 3, 11, 14, 15, 16, 17}));
    EXPECT_EQ(g[1].level, 1);
    EXPECT_EQ(g[9].level, 0);
    layout_free(r.lines, heap);
}

// A left-to-right text without right-to-left letters takes no bidi at all:
// an override (RLO) does not turn a Latin file name around.
TEST_F(Fixture, LeftToRightShortcut) {
    const std::string text = "invoice\xe2\x80\xae" "fdp.exe";
    for (Paragraph_Direction d : {Paragraph_Direction::Auto, Paragraph_Direction::LTR, Paragraph_Direction(7)}) {
        Layout_Params p = params(d);
        Layout_Result r = layout_paragraph(text, &p, &cache, heap);
        ASSERT_EQ(r.lines.len, 1u);
        uint32_t last = 0;
        for (const Layout_Glyph& g : r.lines[0].glyphs) {
            EXPECT_EQ(g.level, 0);
            EXPECT_GE(g.cluster, last);
            last = g.cluster;
        }
        layout_free(r.lines, heap);
    }
}

// The second layout of a label shapes nothing: every run is a cache hit.
TEST_F(Fixture, SecondCallHitsTheCache) {
    const std::string text = "Rapport \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80 2024.pdf";
    Layout_Params p = params();
    Layout_Result first = layout_paragraph(text, &p, &cache, heap);
    const size_t keys = cache.keys;
    EXPECT_GE(keys, 3u);  // Latin, Hebrew and emoji runs
    std::vector<uint32_t> order;
    for (size_t e = cache.lru_head; e; e = cache.entries[e].next) order.push_back(uint32_t(e));
    Layout_Result second = layout_paragraph(text, &p, &cache, heap);
    EXPECT_EQ(cache.keys, keys);
    EXPECT_EQ(cache.entries.len, keys + 1);  // no entry was added or replaced
    ASSERT_EQ(first.lines[0].glyphs.len, second.lines[0].glyphs.len);
    for (size_t i = 0; i < first.lines[0].glyphs.len; i++) {
        EXPECT_EQ(first.lines[0].glyphs[i].glyph_id, second.lines[0].glyphs[i].glyph_id);
        EXPECT_EQ(first.lines[0].glyphs[i].cluster, second.lines[0].glyphs[i].cluster);
    }
    layout_free(first.lines, heap);
    layout_free(second.lines, heap);
}

// Random bytes (malformed UTF-8, controls, bidi formatting characters,
// brackets, marks) in every direction, with and without wrapping: every
// glyph's cluster points into the text, every line holds a glyph unless the
// whole paragraph has none, and the lines together hold each glyph once.
TEST_F(Fixture, RandomTextHoldsTogether) {
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    const char* pieces[] = {"a", " ", "\n", "\r", "(", ")", "1", "\xd7\x90", "\xd8\xa8", "\xe2\x80\xae",
                            "\xe2\x81\xa7", "\xe2\x81\xa9", "\xcc\x81", "\xef\xb8\x8f", "\xf0\x9f\x98\x80",
                            "\xff", "\xe2\x82", "\xc2\xad", "-", "\xe0\xa4\x95", "\xe0\xa5\x8d"};
    for (int round = 0; round < 1500; round++) {
        std::string text;
        for (int n = int(next() % 24); n > 0; n--) text += pieces[next() % (sizeof pieces / sizeof *pieces)];
        Layout_Params p = params(Paragraph_Direction(next() % 4), next() % 2 ? 0 : float(next() % 40));
        Layout_Result r = layout_paragraph(text, &p, &cache, heap);
        ASSERT_EQ(r.err, Error::None);
        ASSERT_GE(r.lines.len, 1u);
        size_t glyphs = 0;
        for (const Layout_Line& l : r.lines) {
            if (r.lines.len > 1) {
                EXPECT_GT(l.glyphs.len, 0u) << text;
            }
            for (const Layout_Glyph& g : l.glyphs) EXPECT_LT(g.cluster, text.size()) << text;
            glyphs += l.glyphs.len;
        }
        Layout_Params once = params(p.direction);
        Layout_Result whole = layout_paragraph(text, &once, &cache, heap);
        size_t whole_glyphs = 0;
        for (const Layout_Line& l : whole.lines) whole_glyphs += l.glyphs.len;
        EXPECT_EQ(glyphs, whole_glyphs) << text;
        layout_free(r.lines, heap);
        layout_free(whole.lines, heap);
        if (round % 100 == 0) base::arena_reset(base::g_scratch);
    }
}

// FriBidi's visual order of text's characters (auto direction).
std::string fribidi_visual(const std::string& text) {
    std::vector<FriBidiChar> cps;
    for (size_t i = 0; i < text.size();) cps.push_back(base::utf8_next(text, &i));
    std::vector<FriBidiStrIndex> v2l(cps.size());
    std::vector<FriBidiChar> vis(cps.size());
    FriBidiParType dir = FRIBIDI_PAR_ON;
    fribidi_log2vis(cps.data(), FriBidiStrIndex(cps.size()), &dir, vis.data(), nullptr, v2l.data(), nullptr);
    std::string out;
    for (FriBidiStrIndex k : v2l) {
        char buf[4];
        out.append(buf, size_t(base::utf8_encode(cps[size_t(k)], buf)));
    }
    return out;
}

// Hebrew file names read right to left with their numbers and extensions
// where a reader expects them: the characters below are listed left to
// right as they appear on screen.
TEST_F(Fixture, HebrewFileNames) {
    struct Case {
        const char* name;
        const char* visual;
    };
    const Case cases[] = {
        // "report 2024.pdf": the extension ends up leftmost, the number reads left to right.
        {"דוח 2024.pdf", "pdf.2024 חוד"},
        {"תמונה_12.jpg", "jpg.12_הנומת"},
        {"סיכום 2023-2024.xlsx", "xlsx.2023-2024 םוכיס"},
        {"קורות חיים - Dana Levi.docx", "Dana Levi.docx - םייח תורוק"},
        // Starting with Latin: a left-to-right paragraph with a Hebrew stretch.
        {"Scan שלום 3.pdf", "Scan 3 םולש.pdf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visual(c.name, params()), c.visual) << c.name;
        EXPECT_EQ(fribidi_visual(c.name), c.visual) << c.name << " (FriBidi)";
    }
    // A copy number in brackets: right to left, each bracket is drawn with
    // its partner's glyph, so the screen shows "(2)" where the characters
    // in visual order are ")2(". Inter's contextual forms for brackets
    // beside digits apply to the mirrored brackets.
    const std::string copy = "גרסה (2).txt";
    EXPECT_EQ(visual(copy, params()), "txt.)2( הסרג");
    EXPECT_EQ(fribidi_visual(copy), "txt.)2( הסרג");
    Layout_Params p = params();
    Layout_Result r = layout_paragraph(copy, &p, &cache, heap);
    ASSERT_EQ(r.lines.len, 1u);
    base::Span<Layout_Glyph> g = r.lines[0].glyphs;
    ASSERT_EQ(g.len, 12u);
    Layout_Params q = params(Paragraph_Direction::LTR);
    Layout_Result ltr = layout_paragraph("(2)", &q, &cache, heap);
    ASSERT_EQ(ltr.lines[0].glyphs.len, 3u);
    EXPECT_EQ(g[4].glyph_id, ltr.lines[0].glyphs[0].glyph_id);  // "(" on screen
    EXPECT_EQ(g[6].glyph_id, ltr.lines[0].glyphs[2].glyph_id);  // ")" on screen
    EXPECT_NE(g[4].glyph_id, g[6].glyph_id);
    layout_free(r.lines, heap);
    layout_free(ltr.lines, heap);
}

// A character the bidi algorithm removes (a joiner, a soft hyphen, a
// zero-width space, an embedding and its PDF) inside a right-to-left word
// keeps the word whole: the word reads reversed as one, in a left-to-right
// paragraph as in a right-to-left one, as FriBidi orders it too.
TEST_F(Fixture, RemovedCharactersKeepWordsWhole) {
    auto reversed = [](const std::string& t) {
        std::vector<uint32_t> cps;
        for (size_t i = 0; i < t.size();) cps.push_back(base::utf8_next(t, &i));
        std::string out;
        for (size_t k = cps.size(); k-- > 0;) {
            char b[4];
            out.append(b, size_t(base::utf8_encode(cps[k], b)));
        }
        return out;
    };
    const char* const words[] = {
        "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85",  // Persian, ZWNJ
        "\xd8\xa8\xe2\x80\x8d\xd9\x8a\xd8\xaa",                                  // Arabic, ZWJ
        "\xd7\xa9\xd7\x9c\xc2\xad\xd7\x95\xd7\x9d",                              // Hebrew, soft hyphen
        "\xd7\xa9\xd7\x9c\xe2\x80\x8b\xd7\x95\xd7\x9d",                          // Hebrew, ZWSP
        "\xd7\xa9\xd7\x9c\xe2\x80\xaa\xe2\x80\xac\xd7\x95\xd7\x9d",              // Hebrew, LRE PDF
        "\xd8\xa8\xd9\x8a\xe2\x81\xa0\xd8\xaa",                                  // Arabic, WORD JOINER
        "\xe2\x80\x8c\xd8\xa8\xd9\x8a\xd8\xaa\xe2\x80\x8d",                      // ZWNJ first, ZWJ last
    };
    for (const char* w : words) {
        for (Paragraph_Direction d : {Paragraph_Direction::Auto, Paragraph_Direction::LTR, Paragraph_Direction::RTL})
            EXPECT_EQ(visual(w, params(d)), reversed(w)) << w << " direction " << int(d);
        EXPECT_EQ(fribidi_visual(w), reversed(w)) << w << " (FriBidi)";
    }
    // A line that starts with a removed character: it takes the level of
    // the character after it. "אב ZWNJ גד" wrapped after the space, in a
    // left-to-right paragraph: the second line reads ד ג ZWNJ on screen.
    // (The space between the Hebrew letters is at level 1 and turns with
    // them: L1 does not treat wrapped lines again.)
    Layout_Params p = params(Paragraph_Direction::LTR);
    Layout_Result first = layout_paragraph("\xd7\x90\xd7\x91 ", &p, &cache, heap);
    p.max_width = first.lines[0].width + 0.5f;
    layout_free(first.lines, heap);
    EXPECT_EQ(visual("\xd7\x90\xd7\x91 \xe2\x80\x8c\xd7\x92\xd7\x93", p),
              " \xd7\x91\xd7\x90|\xd7\x93\xd7\x92\xe2\x80\x8c");
    // A line of nothing but removed characters sits at the paragraph level.
    Layout_Params q = params(Paragraph_Direction::RTL);
    Layout_Result r = layout_paragraph("\xe2\x80\x8c\xe2\x80\x8d", &q, &cache, heap);
    ASSERT_EQ(r.lines.len, 1u);
    for (const Layout_Glyph& g : r.lines[0].glyphs) EXPECT_EQ(g.level, 1);
    layout_free(r.lines, heap);
}

// Every allocation of the caller's allocator failing in turn, alone or
// with all after it: the result says Out_Of_Memory exactly when something
// failed, then holds fewer lines or glyphs than the full layout (what could
// be laid out, in place), and nothing leaks.
TEST_F(Fixture, FailedAllocationsAreReported) {
    const std::string text = "alpha beta gamma\ndelta שלום epsilon\nzeta";
    const Layout_Params p = params(Paragraph_Direction::Auto, 60);
    struct Count {
        size_t lines = 0, glyphs = 0;
    };
    auto count = [](const Layout_Result& r) {
        Count c{r.lines.len, 0};
        for (const Layout_Line& l : r.lines) c.glyphs += l.glyphs.len;
        return c;
    };
    Layout_Result full = layout_paragraph(text, &p, &cache, heap);  // also fills the shaping cache
    ASSERT_EQ(full.err, Error::None);
    const Count want = count(full);
    ASSERT_GE(want.lines, 4u);
    layout_free(full.lines, heap);

    for (bool all_after : {false, true}) {
        for (long k = 0;; k++) {
            ASSERT_LT(k, 200) << "the layout should be done with fewer allocations";
            test_alloc::Failing fa;
            (all_after ? fa.allow : fa.fail_only) = k;
            const base::Allocator a = test_alloc::failing_allocator(&fa);
            Layout_Result r = layout_paragraph(text, &p, &cache, a);
            const bool failed = fa.total > k;
            const Count got = count(r);
            if (!failed) {
                EXPECT_EQ(r.err, Error::None) << k;
                EXPECT_EQ(got.lines, want.lines) << k;
                EXPECT_EQ(got.glyphs, want.glyphs) << k;
            } else {
                EXPECT_EQ(r.err, Error::Out_Of_Memory) << k << (all_after ? " and after" : " alone");
                EXPECT_TRUE(got.lines < want.lines || got.glyphs < want.glyphs) << k;
                for (const Layout_Line& l : r.lines) EXPECT_EQ(l.height, r.lines[0].height) << k;
            }
            layout_free(r.lines, a);
            EXPECT_EQ(fa.live, 0) << k;
            base::arena_reset(base::g_scratch);
            if (!failed) break;
        }
    }
}

// A shaping cache that cannot allocate (not at all, or not the copy of a
// run's text) answers with no glyphs: the layout says Out_Of_Memory.
TEST_F(Fixture, ShapingCacheWithoutMemoryIsReported) {
    const Layout_Params p = params();
    for (long allow : {0L, 2L}) {  // cache_make makes two allocations
        test_alloc::Failing fa;
        fa.allow = allow;
        Cache starved = cache_make(test_alloc::failing_allocator(&fa), 64);
        EXPECT_EQ(cache_ok(starved), allow > 0);
        Layout_Result r = layout_paragraph("alpha beta", &p, &starved, heap);
        EXPECT_EQ(r.err, Error::Out_Of_Memory) << allow;
        ASSERT_EQ(r.lines.len, 1u) << allow;
        EXPECT_EQ(r.lines[0].glyphs.len, 0u) << allow;
        layout_free(r.lines, heap);
        cache_destroy(&starved);
        EXPECT_EQ(fa.live, 0) << allow;
    }
}

}  // namespace
}  // namespace lettra
