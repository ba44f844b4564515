// Paragraph layout beside HarfBuzz and FriBidi, the way the field lays out
// a bidi paragraph: FriBidi's levels, the engine's own font and script runs
// cut further wherever the level changes, each piece shaped by HarfBuzz in
// its direction (with the paragraph as context, and HarfBuzz's mirroring of
// right-to-left text), the pieces put in visual order by rule L2. HarfBuzz
// runs as the shaper's comparisons run it (the shaper's features only,
// character clusters, no composition; tests/lettra/shape/hb_oracle.h).
//
// Each row's glyphs must equal HarfBuzz's in visual order: glyph id, font,
// cluster and advance. The rows hold joiners and other removed characters
// inside Arabic, Persian and Hebrew words, and mirrored quotes, brackets
// and mathematical signs in right-to-left text.
//
// Rows marked with a kept rule may differ by it in glyph ids and advances,
// and must still agree in visual order (clusters) and fonts:
// - ONE_RUN: there is no itemisation by direction, so a font run that spans
//   levels is shaped as one, and Inter's contextual forms for brackets and
//   signs next to digits apply, where HarfBuzz, given the level runs apart,
//   sees no digit;
// - IGNORABLE: a default-ignorable character keeps its own glyph through
//   positioning, so a kerning pair with one between its letters is not
//   kerned (HarfBuzz skips it), once the character stays in its word's
//   font.
#include <fribidi.h>
#include <gtest/gtest.h>
#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/itemize/runs.h"
#include "lettra/layout.h"
#include "tests/lettra/layout_fonts.h"
#include "tests/lettra/shape/hb_oracle.h"

namespace lettra {
namespace {

const base::Allocator heap = base::heap_allocator();
constexpr float SIZE = 11;
constexpr float ADVANCE_TOLERANCE = 0.01f;  // pixels at SIZE

struct Glyph {
    const Font* font;
    uint32_t glyph, cluster;
    float x_advance;  // pixels
};

std::string describe(const std::vector<Glyph>& gs) {
    std::string s;
    for (const Glyph& g : gs) {
        char b[64];
        snprintf(b, sizeof b, "%s%u@%u+%.2f", s.empty() ? "" : " ", g.glyph, g.cluster, double(g.x_advance));
        s += b;
    }
    return s;
}

struct Fixture : ::testing::Test {
    shape::test::Both_Font inter{test::INTER_PATH}, hebrew{test::HEBREW_PATH}, arabic{test::ARABIC_PATH},
        emoji{bench::twemoji_path()};
    shape::test::Both_Font* both[4] = {&inter, &hebrew, &arabic, &emoji};
    const Font* stack[4] = {&inter.font, &hebrew.font, &arabic.font, &emoji.font};
    std::unique_ptr<shape::test::Hb_Oracle> oracle[4];
    Cache cache = cache_make(heap, 4096);

    void SetUp() override {
        for (size_t f = 0; f < 4; f++) {
            ASSERT_TRUE(both[f]->ok);
            oracle[f] = std::make_unique<shape::test::Hb_Oracle>(both[f]->hb, both[f]->font.units_per_em);
        }
    }
    void TearDown() override {
        cache_destroy(&cache);
        base::arena_reset(base::g_scratch);
    }

    std::vector<Glyph> engine(const std::string& text, Paragraph_Direction dir, size_t* lines) {
        Layout_Params p;
        p.fonts = stack;
        p.size = SIZE;
        p.direction = dir;
        Layout_Result r = layout_paragraph(text, &p, &cache, heap);
        std::vector<Glyph> out;
        for (const Layout_Line& l : r.lines)
            for (const Layout_Glyph& g : l.glyphs) out.push_back({g.font, g.glyph_id, g.cluster, g.x_advance});
        *lines = r.lines.len;
        layout_free(r.lines, heap);
        return out;
    }

    std::vector<Glyph> harfbuzz(const std::string& text, Paragraph_Direction dir) {
        std::vector<FriBidiChar> cps;
        std::vector<uint32_t> offsets;
        for (size_t i = 0; i < text.size();) {
            offsets.push_back(uint32_t(i));
            cps.push_back(base::utf8_next(text, &i));
        }
        const FriBidiStrIndex n = FriBidiStrIndex(cps.size());
        std::vector<FriBidiCharType> types(cps.size());
        std::vector<FriBidiBracketType> brackets(cps.size());
        std::vector<FriBidiLevel> levels(cps.size());
        fribidi_get_bidi_types(cps.data(), n, types.data());
        fribidi_get_bracket_types(cps.data(), n, types.data(), brackets.data());
        FriBidiParType base = dir == Paragraph_Direction::RTL   ? FRIBIDI_PAR_RTL
                              : dir == Paragraph_Direction::LTR ? FRIBIDI_PAR_LTR
                                                                : FRIBIDI_PAR_ON;
        if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()))
            ADD_FAILURE() << "FriBidi failed on " << text;

        struct Piece {
            uint32_t start, end;
            int level;
            size_t font;
            hb_script_t script;
        };
        std::vector<Piece> pieces;
        base::Buf<itemize::Text_Run> runs = itemize::itemize_runs(text, stack, heap);
        size_t k = 0;
        for (const itemize::Text_Run& run : runs.span()) {
            const size_t f = size_t(std::find(stack, stack + 4, run.font) - stack);
            const hb_script_t script = hb_ot_tag_to_script(itemize::shaping_tag(run.script));
            while (k < offsets.size() && offsets[k] < run.end) {
                const int level = levels[k];
                Piece p{offsets[k], run.end, level, f, script};
                while (k < offsets.size() && offsets[k] < run.end && levels[k] == level) k++;
                if (k < offsets.size() && offsets[k] < run.end) p.end = offsets[k];
                pieces.push_back(p);
            }
        }
        base::buf_free(runs, heap);
        // L2 over the pieces.
        int highest = 0, lowest_odd = 1000;
        for (const Piece& p : pieces) {
            highest = std::max(highest, p.level);
            if (p.level & 1) lowest_odd = std::min(lowest_odd, p.level);
        }
        for (int level = highest; level >= lowest_odd; level--)
            for (size_t i = 0; i < pieces.size();) {
                if (pieces[i].level < level) {
                    i++;
                    continue;
                }
                size_t j = i;
                while (j < pieces.size() && pieces[j].level >= level) j++;
                std::reverse(pieces.begin() + long(i), pieces.begin() + long(j));
                i = j;
            }
        std::vector<Glyph> out;
        for (const Piece& p : pieces) {
            shape::test::Hb_Oracle& o = *oracle[p.font];
            hb_buffer_clear_contents(o.buf);
            hb_buffer_set_unicode_funcs(o.buf, o.ufuncs);
            hb_buffer_set_cluster_level(o.buf, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
            hb_buffer_add_utf8(o.buf, text.data(), int(text.size()), p.start, int(p.end - p.start));
            hb_buffer_set_script(o.buf, p.script);
            hb_buffer_set_direction(o.buf, p.level & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            hb_buffer_set_language(o.buf, hb_language_from_string("en", -1));
            hb_shape(o.font, o.buf, o.features.data(), unsigned(o.features.size()));
            unsigned len = 0;
            hb_glyph_info_t* info = hb_buffer_get_glyph_infos(o.buf, &len);
            hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(o.buf, &len);
            const float s = SIZE / float(stack[p.font]->units_per_em);
            for (unsigned g = 0; g < len; g++)
                out.push_back({stack[p.font], info[g].codepoint, info[g].cluster, float(pos[g].x_advance) * s});
        }
        return out;
    }
};

struct Row {
    const char* what;
    const char* text;
    Paragraph_Direction dir;
    const char* kept = nullptr;  // the kept rule by which glyphs may differ
};

const char* const ONE_RUN = "one run across levels";
const char* const IGNORABLE = "ignorable kept through positioning";

void compare(Fixture& fx, const Row* rows, size_t count) {
    for (size_t r = 0; r < count; r++) {
        const Row& row = rows[r];
        size_t lines = 0;
        const std::vector<Glyph> got = fx.engine(row.text, row.dir, &lines);
        const std::vector<Glyph> want = fx.harfbuzz(row.text, row.dir);
        EXPECT_EQ(lines, 1u) << row.what;
        bool order = got.size() == want.size(), glyphs = order;
        for (size_t i = 0; order && i < got.size(); i++) {
            order = got[i].font == want[i].font && got[i].cluster == want[i].cluster;
            glyphs = glyphs && got[i].glyph == want[i].glyph &&
                     std::fabs(got[i].x_advance - want[i].x_advance) <= ADVANCE_TOLERANCE;
        }
        EXPECT_TRUE(order && (glyphs || row.kept))
            << row.what << " \"" << row.text << "\"\n  lettra   " << describe(got) << "\n  HarfBuzz "
            << describe(want);
        if (!glyphs && row.kept) printf("kept (%s): %s\n", row.kept, row.what);
    }
}

constexpr Paragraph_Direction AUTO = Paragraph_Direction::Auto, LTR = Paragraph_Direction::LTR,
                              RTL = Paragraph_Direction::RTL;

TEST_F(Fixture, RemovedCharactersInsideRightToLeftWords) {
    const Row rows[] = {
        {"Persian, ZWNJ", "می\u200cخواهم", AUTO},
        {"Persian, ZWNJ, in a left-to-right paragraph", "می\u200cخواهم", LTR},
        {"Persian, two ZWNJ", "نمی\u200cتوانم\u200cها", AUTO},
        {"Persian name with ZWNJ and extension", "کتاب\u200cها.pdf", AUTO},
        {"Arabic, ZWJ", "ب\u200dي\u200dت", AUTO},
        {"Arabic, ZWJ, left-to-right", "ب\u200dي\u200dت", LTR},
        {"Arabic, soft hyphen", "مكت\u00adبة", AUTO},
        {"Arabic, ZWSP", "مكت\u200bبة", AUTO},
        {"Arabic, empty LRE PDF", "مكت\u202a\u202cبة", AUTO},
        {"Arabic, empty RLE PDF, left-to-right", "مكت\u202b\u202cبة", LTR},
        {"Hebrew, ZWNJ", "של\u200cום", AUTO},
        {"Hebrew, ZWJ", "של\u200dום", LTR},
        {"Hebrew, soft hyphen", "של\u00adום", AUTO},
        {"Hebrew, soft hyphen inside a kerning pair", "שלו\u00adם.txt", AUTO, IGNORABLE},
        {"Hebrew, ZWSP", "של\u200bום", LTR},
        {"Hebrew, empty LRE PDF", "של\u202a\u202cום", AUTO},
        {"Hebrew, LRO PDF around nothing, left-to-right", "של\u202d\u202cום", LTR},
        {"Hebrew word, ZWNJ, Latin after it", "Report של\u200cום 2.pdf", AUTO},
        {"ZWNJ first and ZWJ last", "\u200cשלום\u200d", AUTO},
    };
    compare(*this, rows, std::size(rows));
}

TEST_F(Fixture, MirroredCharactersRightToLeft) {
    const Row rows[] = {
        {"Hebrew in guillemets", "«שלום»", AUTO},
        {"Arabic in single guillemets", "‹بيت›", AUTO},
        {"Arabic in guillemets", "«سلام».txt", AUTO},
        {"Hebrew, less-than or equal", "גיל ≤ שמונה", AUTO},
        {"Hebrew, greater-than or equal", "גיל ≥ שמונה", AUTO},
        {"Hebrew, less-than or equal before digits", "גיל ≤ 18", AUTO, ONE_RUN},
        {"Hebrew, greater-than or equal before digits", "גיל ≥ 18", AUTO, ONE_RUN},
        {"Hebrew, element of", "א ∈ ב", AUTO},
        {"Hebrew, not an element of", "א ∉ ב", AUTO},
        {"Hebrew, angle brackets", "<שלום>", AUTO},
        {"Hebrew, square brackets and braces", "[קובץ] {טיוטה}", AUTO},
        {"Hebrew, braces around a digit", "[קובץ] {2}", AUTO, ONE_RUN},
        {"Hebrew, copy number", "גרסה (2).txt", AUTO, ONE_RUN},
        {"Hebrew, guillemets in a left-to-right paragraph stay", "Hello «שלום» world", LTR},
        {"Latin in a right-to-left paragraph: even level, no mirror", "«abc»", RTL},
        {"Hebrew, subset and superset", "א ⊂ ב ⊃ ג", AUTO},
    };
    compare(*this, rows, std::size(rows));
}

}  // namespace
}  // namespace lettra
