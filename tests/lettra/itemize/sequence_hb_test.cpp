// Font choice by sequence on the toolkit's stack (Inter, the colour emoji
// font, the CJK fallback): each row is a label with the font runs the
// itemiser must cut (an emoji presentation sequence whole in one font),
// and the glyphs layout_paragraph places for it must be HarfBuzz's for the
// same runs in the same fonts: glyph ids, clusters, advances and offsets,
// in visual order. HarfBuzz decides what a sequence becomes in the font
// that was chosen (a keycap ligature, a flag, a family).
//
// HarfBuzz runs as in the shaper's own comparisons (the shaper's features,
// character clusters, no composition), over exactly the runs the itemiser
// cut, each in the direction of its first character's level, so the kept
// rules (a leading Common run of its own, no cut by direction) never make a
// row differ. Visual order comes from FriBidi's levels for each glyph's
// character, reordered by rule L2 here; the Hebrew rows draw Inter's
// missing glyph for each letter (no font of the stack has Hebrew), in the
// order a right-to-left paragraph gives them.
#include <fribidi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/cache.h"
#include "lettra/itemize/runs.h"
#include "lettra/layout.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/shape/hb_oracle.h"

namespace itemize {
namespace {

constexpr float SIZE = 11;
constexpr float TOLERANCE = 0.01f;  // pixels at SIZE
const char* const DROID = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

struct Row {
    const char* what;
    std::string text;
    const char* runs;  // "font start-end" per run; I Inter, E emoji, C CJK
};

// clang-format off
const Row ROWS[] = {
    // Keycaps: base, optional selector 16, U+20E3.
    {"keycap label", "1\uFE0F\u20E3 one.txt", "E 0-7, I 7-15"},
    {"keycap #", "#\uFE0F\u20E3", "E 0-7"},
    {"keycap *", "*\uFE0F\u20E3", "E 0-7"},
    {"keycap without selector", "0\u20E3", "E 0-4"},
    {"digit before a keycap", "12\uFE0F\u20E3", "I 0-1, E 1-8"},
    {"two keycaps", "1\uFE0F\u20E32\uFE0F\u20E3", "E 0-14"},
    {"keycap inside a word", "a9\uFE0F\u20E3b", "I 0-1, E 1-8, I 8-9"},
    // Selector 15 keeps the digit in text; the keycap mark, which Inter
    // lacks, goes to the font that draws it.
    {"selector 15 then keycap", "1\uFE0E\u20E3", "I 0-4, E 4-7"},
    // Selector 16 asks for the colour font, selector 15 for a text font.
    {"double exclamation", "\u203C\uFE0F", "E 0-6"},
    {"copyright", "\u00A9\uFE0F 2024", "E 0-5, I 5-10"},
    {"registered", "brand\u00AE\uFE0F", "I 0-5, E 5-10"},
    {"heart", "\u2764\uFE0F", "E 0-6"},
    {"smiley", "\u263A\uFE0Fx", "E 0-6, I 6-7"},
    {"trade mark", "\u2122\uFE0F", "E 0-6"},
    {"plain copyright", "\u00A9 2024", "I 0-7"},
    {"text heart", "\u2764\uFE0E", "I 0-6"},
    {"text copyright", "\u00A9\uFE0E", "I 0-5"},
    {"text grinning face: no text font has it", "\U0001F600\uFE0E", "E 0-7"},
    // Emoji ZWJ sequences.
    {"heart on fire", "\u2764\uFE0F\u200D\U0001F525", "E 0-13"},
    {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467", "E 0-18"},
    {"rainbow flag", "\U0001F3F3\uFE0F\u200D\U0001F308", "E 0-14"},
    {"technologist label", "\U0001F9D1\u200D\U0001F4BB code", "E 0-11, I 11-16"},
    {"technologist with tone", "\U0001F469\U0001F3FD\u200D\U0001F4BB", "E 0-15"},
    {"black cat", "\U0001F408\u200D\u2B1B", "E 0-10"},
    {"kiss with tones",
     "\U0001F9D1\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F9D1\U0001F3FC", "E 0-35"},
    // Modifier sequences; a lone modifier goes to the font that draws it.
    {"thumbs up", "\U0001F44D\U0001F3FD", "E 0-8"},
    {"waving hand label", "\U0001F44B\U0001F3FF hi", "E 0-8, I 8-11"},
    {"victory hand", "\u270C\U0001F3FC", "E 0-7"},
    {"lone modifier after a letter", "a\U0001F3FB", "I 0-1, E 1-5"},
    // Flags: regional indicator pairs.
    {"flag", "\U0001F1EB\U0001F1F7", "E 0-8"},
    {"flag label", "Trip to Paris\U0001F1EB\U0001F1F7 2024.txt", "I 0-13, E 13-21, I 21-30"},
    {"two flags", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", "E 0-16"},
    {"lone indicator", "\U0001F1EB", "E 0-4"},
    {"three indicators", "\U0001F1EB\U0001F1F7\U0001F1E9", "E 0-12"},
    // Tag sequences.
    {"Scotland", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", "E 0-28"},
    {"England label", "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F England.txt",
     "E 0-28, I 28-40"},
    // Continuation code points stay where they can.
    {"decomposed letter", "e\u0301te\u0301.txt", "I 0-11"},
    {"joiner between letters", "a\u200Db", "I 0-5"},
    {"selector 16 after a letter", "a\uFE0Fb", "I 0-5"},
    {"CJK name", "\u62A5\u544A.txt", "C 0-6, I 6-10"},
    {"selector after an ideograph", "\u4E00\uFE0F", "C 0-6"},
    // Right-to-left paragraphs around sequences.
    {"Hebrew then keycap", "\u05E9\u05DC\u05D5\u05DD 1\uFE0F\u20E3", "I 0-9, E 9-16"},
    {"heart on fire then Hebrew", "\u2764\uFE0F\u200D\U0001F525 \u05D0\u05E9", "E 0-13, I 13-18"},
    {"Hebrew, flag, extension", "\u05D3\u05D2\u05DC \U0001F1EB\U0001F1F7.txt", "I 0-7, E 7-15, I 15-19"},
    {"thumbs up then Hebrew", "\U0001F44D\U0001F3FD \u05D8\u05D5\u05D1", "E 0-8, I 8-15"},
};
// clang-format on

struct Stack_Fixture : ::testing::Test {
    shape::test::Both_Font inter{shape::test::INTER_REGULAR};
    shape::test::Both_Font emoji{bench::twemoji_path()};
    shape::test::Both_Font cjk{DROID};
    const lettra::Font* stack[3] = {&inter.font, &emoji.font, &cjk.font};

    void SetUp() override { ASSERT_TRUE(inter.ok && emoji.ok && cjk.ok); }
    void TearDown() override { base::arena_reset(base::g_scratch); }

    char letter(const lettra::Font* f) const { return f == &inter.font ? 'I' : f == &emoji.font ? 'E' : 'C'; }
    shape::test::Both_Font& both(const lettra::Font* f) { return f == &inter.font ? inter : f == &emoji.font ? emoji : cjk; }
};

std::string name(Tag t) { return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)}; }

hb_script_t hb_script(Tag script) {
    if (script == parse::make_tag("Comn") || script == parse::make_tag("Zinh") || script == parse::make_tag("Zzzz"))
        return HB_SCRIPT_LATIN;  // what the shaper gets for them too
    return hb_script_from_string(name(script).c_str(), 4);
}

// FriBidi's level of the character at each byte offset (automatic
// paragraph direction).
std::vector<uint8_t> fribidi_levels(const std::string& text) {
    std::vector<FriBidiChar> cps;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < text.size();) {
        offsets.push_back(i);
        cps.push_back(base::utf8_next(text, &i));
    }
    std::vector<FriBidiCharType> types(cps.size());
    std::vector<FriBidiBracketType> brackets(cps.size());
    std::vector<FriBidiLevel> levels(cps.size());
    fribidi_get_bidi_types(cps.data(), FriBidiStrIndex(cps.size()), types.data());
    fribidi_get_bracket_types(cps.data(), FriBidiStrIndex(cps.size()), types.data(), brackets.data());
    FriBidiParType dir = FRIBIDI_PAR_ON;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), FriBidiStrIndex(cps.size()), &dir,
                                             levels.data()))
        ADD_FAILURE() << "FriBidi failed on " << text;
    std::vector<uint8_t> out(text.size(), 0);
    for (size_t k = 0; k < cps.size(); k++) {
        size_t end = k + 1 < cps.size() ? offsets[k + 1] : text.size();
        for (size_t b = offsets[k]; b < end; b++) out[b] = uint8_t(levels[k]);
    }
    return out;
}

// Rule L2 over items with levels: from the highest level down to the
// lowest odd one, every maximal stretch at or above it is reversed.
template <typename T>
void reorder_l2(std::vector<T>& items, const std::vector<uint8_t>& levels) {
    if (items.empty()) return;
    uint8_t hi = *std::max_element(levels.begin(), levels.end());
    uint8_t lo_odd = 255;
    for (uint8_t l : levels) if (l & 1) lo_odd = std::min(lo_odd, l);
    std::vector<uint8_t> lv = levels;
    for (int level = hi; level >= lo_odd && level > 0; level--) {
        for (size_t i = 0; i < items.size();) {
            if (lv[i] < level) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < items.size() && lv[j] >= level) j++;
            std::reverse(items.begin() + long(i), items.begin() + long(j));
            std::reverse(lv.begin() + long(i), lv.begin() + long(j));
            i = j;
        }
    }
}

TEST_F(Stack_Fixture, Sequences_Take_One_Font_And_Shape_As_HarfBuzz) {
    const base::Allocator heap = base::heap_allocator();
    lettra::Cache cache = lettra::cache_make(heap, 4096);
    size_t glyphs = 0, reordered = 0;  // rows whose visual order is not the logical one
    for (const Row& row : ROWS) {
        // The font runs, adjacent runs of one font merged (a script change
        // alone does not change the font).
        base::Buf<Text_Run> runs = itemize_runs(row.text, stack, heap);
        std::string got;
        for (size_t k = 0; k < runs.len; k++) {
            if (k > 0 && runs[k - 1].font == runs[k].font) {
                got.erase(got.rfind('-') + 1);
                got += std::to_string(runs[k].end);
                continue;
            }
            if (!got.empty()) got += ", ";
            got += std::string(1, letter(runs[k].font)) + " " + std::to_string(runs[k].start) + "-" +
                   std::to_string(runs[k].end);
        }
        EXPECT_EQ(got, row.runs) << row.what;

        // HarfBuzz over the same runs in the same fonts.
        struct Want {
            const lettra::Font* font;
            shape::test::Hb_Glyph g;
        };
        std::vector<Want> want;
        const std::vector<uint8_t> levels = fribidi_levels(row.text);
        for (const Text_Run& run : runs.span()) {
            shape::test::Both_Font& f = both(run.font);
            shape::test::Hb_Oracle hb(f.hb, f.font.units_per_em);
            const hb_direction_t dir = levels[run.start] & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
            for (shape::test::Hb_Glyph g : hb.shape(std::string_view(row.text).substr(run.start, run.end - run.start),
                                                     hb_script(run.script), dir)) {
                g.cluster += run.start;
                want.push_back({run.font, g});
            }
        }
        base::buf_free(runs, heap);
        // Logical order to visual: each glyph at its character's level. A
        // right-to-left run's glyphs come back from HarfBuzz in logical
        // order, so L2 turns them as it turns their characters.
        std::vector<uint8_t> glyph_levels;
        for (const Want& w : want) glyph_levels.push_back(levels[w.g.cluster]);
        reorder_l2(want, glyph_levels);
        for (size_t k = 1; k < want.size(); k++)
            if (want[k].g.cluster < want[k - 1].g.cluster) {
                reordered++;
                break;
            }

        lettra::Layout_Params p;
        p.fonts = stack;
        p.size = SIZE;
        lettra::Layout_Result r = lettra::layout_paragraph(row.text, &p, &cache, heap);
        ASSERT_EQ(r.err, lettra::Error::None) << row.what;
        ASSERT_EQ(r.lines.len, 1u) << row.what;
        base::Span<lettra::Layout_Glyph> line = r.lines[0].glyphs;
        EXPECT_EQ(line.size(), want.size()) << row.what;
        for (size_t k = 0; k < line.size() && k < want.size(); k++) {
            const lettra::Layout_Glyph& g = line[k];
            const Want& w = want[k];
            const float s = SIZE / float(w.font->units_per_em);
            EXPECT_EQ(letter(g.font), letter(w.font)) << row.what << " glyph " << k;
            EXPECT_EQ(g.glyph_id, w.g.glyph) << row.what << " glyph " << k;
            EXPECT_EQ(g.cluster, w.g.cluster) << row.what << " glyph " << k;
            EXPECT_NEAR(g.x_advance, float(w.g.x_advance) * s, TOLERANCE) << row.what << " glyph " << k;
            EXPECT_NEAR(g.x_offset, float(w.g.x_offset) * s, TOLERANCE) << row.what << " glyph " << k;
            EXPECT_NEAR(g.y_offset, float(w.g.y_offset) * s, TOLERANCE) << row.what << " glyph " << k;
        }
        glyphs += line.size();
        lettra::layout_free(r.lines, heap);
    }
    lettra::cache_destroy(&cache);
    EXPECT_GT(glyphs, 100u);
    EXPECT_EQ(reordered, 4u) << "the four right-to-left rows";
}

// The colour font draws each emoji presentation sequence as one glyph with
// colour layers: what HarfBuzz shaped above is a picture, not a frame
// beside a text digit.
TEST_F(Stack_Fixture, Emoji_Sequences_Are_One_Colour_Glyph) {
    const char* const texts[] = {"1\uFE0F\u20E3", "\u2764\uFE0F\u200D\U0001F525", "\u203C\uFE0F", "\u00A9\uFE0F",
                                 "\U0001F1EB\U0001F1F7", "\U0001F44D\U0001F3FD",
                                 "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F"};
    const base::Allocator heap = base::heap_allocator();
    lettra::Cache cache = lettra::cache_make(heap, 1024);
    for (const char* t : texts) {
        lettra::Layout_Params p;
        p.fonts = stack;
        p.size = SIZE;
        lettra::Layout_Result r = lettra::layout_paragraph(t, &p, &cache, heap);
        ASSERT_EQ(r.lines.len, 1u);
        base::Span<lettra::Layout_Glyph> line = r.lines[0].glyphs;
        size_t visible = 0;
        for (const lettra::Layout_Glyph& g : line) {
            EXPECT_EQ(g.font, &emoji.font) << t;
            if (g.x_advance > 0) {
                visible++;
                EXPECT_TRUE(parse::find_base_glyph_record(emoji.font._colr, g.glyph_id).found) << t;
            }
        }
        EXPECT_EQ(visible, 1u) << t;
        lettra::layout_free(r.lines, heap);
    }
    lettra::cache_destroy(&cache);
}

// Long runs of what sequences are made of: the runs still tile the text,
// and each is in one font of the stack (the scan is linear: a sequence is
// read once from its base, never again from inside it).
TEST_F(Stack_Fixture, Hostile_Sequences) {
    auto times = [](const std::string& s, size_t n) {
        std::string out;
        for (size_t k = 0; k < n; k++) out += s;
        return out;
    };
    const std::string texts[] = {
        times("\u200D", 100000), times("\uFE0F", 100000), times("\U0001F1EB", 50000),
        times("\u0301", 100000), times("\U0001F600\u200D", 50000), times("1\uFE0F", 50000),
        "\U0001F3F4" + times("\U000E0067", 50000), times("\U000E007F", 50000), times("\xF0\x9F", 50000),
        "a" + times("\U0001F3FB\u20E3", 30000),
    };
    for (const std::string& t : texts) {
        base::Buf<Text_Run> runs = itemize_runs(t, stack, base::heap_allocator());
        ASSERT_GT(runs.len, 0u);
        uint32_t at = 0;
        for (const Text_Run& r : runs.span()) {
            EXPECT_EQ(r.start, at);
            EXPECT_LT(r.start, r.end);
            EXPECT_TRUE(r.font == &inter.font || r.font == &emoji.font || r.font == &cjk.font);
            at = r.end;
        }
        EXPECT_EQ(at, t.size());
        base::buf_free(runs, base::heap_allocator());
    }
}

}  // namespace
}  // namespace itemize
