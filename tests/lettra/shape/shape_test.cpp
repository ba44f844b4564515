// The shaper on real fonts and a fixture: decoding and clusters, missing
// glyphs and advances, default ignorables, clusters through ligatures
// (HarfBuzz as the oracle for the ligature cases).
#include "lettra/shape/shape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/arena.h"
#include "tests/lettra/shape/hb_oracle.h"

namespace shape {
namespace {

using parse::make_tag;

const base::Allocator heap = base::heap_allocator();
constexpr float SIZE = 11;

const std::string INTER = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string fixture(const char* name) { return std::string(SHAPE_FIXTURES_DIR) + "/" + name; }

std::vector<Shaped_Glyph> shape(const lettra::Font& f, std::string_view text,
                                parse::Tag script = make_tag("latn")) {
    base::Buf<Shaped_Glyph> b = shape_run(&f, text, script, SIZE, false, heap);
    std::vector<Shaped_Glyph> out(b.ptr, b.ptr + b.len);
    base::buf_free(b, heap);
    base::arena_reset(base::g_scratch);
    return out;
}

float px(const lettra::Font& f, int32_t units) { return float(units) * SIZE / float(f.units_per_em); }
uint16_t glyph_of(const lettra::Font& f, uint32_t cp) { return parse::cmap_lookup(f._cmap, int32_t(cp)); }
float advance_of(const lettra::Font& f, uint16_t g) { return px(f, parse::hmtx_advance(f._hmtx, g)); }

std::string clusters(const std::vector<Shaped_Glyph>& gs) {
    std::string s;
    for (const Shaped_Glyph& g : gs) s += (s.empty() ? "" : " ") + std::to_string(g.cluster);
    return s;
}

// Decoding: one glyph per character, clusters at the first byte of each,
// a malformed byte one U+FFFD of its own; unmapped characters are glyph 0
// with glyph 0's advance.
TEST(Shape, DecodingClustersAndMissingGlyphs) {
    test::Both_Font inter(INTER);
    ASSERT_TRUE(inter.ok);
    const lettra::Font& f = inter.font;
    const uint16_t fffd = glyph_of(f, 0xFFFD);  // Inter has none: 0
    struct Case {
        std::string text;
        std::vector<uint16_t> glyphs;
        const char* clusters;
    };
    const Case cases[] = {
        {"\xc3\xa9x", {glyph_of(f, 0xE9), glyph_of(f, 'x')}, "0 2"},
        {"\xffx", {fffd, glyph_of(f, 'x')}, "0 1"},
        // A sequence cut short: each of its bytes is malformed on its own.
        {"\xe2\x82x", {fffd, fffd, glyph_of(f, 'x')}, "0 1 2"},
        // An encoded surrogate is malformed too.
        {"\xed\xa0\x80", {fffd, fffd, fffd}, "0 1 2"},
        // Hebrew is missing from Inter.
        {"a\xd7\x90", {glyph_of(f, 'a'), 0}, "0 1"},
    };
    for (const Case& c : cases) {
        std::vector<Shaped_Glyph> got = shape(f, c.text);
        ASSERT_EQ(got.size(), c.glyphs.size()) << c.text;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].glyph_id, c.glyphs[i]) << c.text << " glyph " << i;
            if (got[i].glyph_id == 0) {
                EXPECT_NEAR(got[i].x_advance, advance_of(f, 0), 1e-4) << c.text << " glyph " << i;
            }
        }
        EXPECT_EQ(clusters(got), c.clusters) << c.text;
    }
    EXPECT_TRUE(shape(f, "").empty());
}

// Default ignorables draw nothing: in a font with a space they become that
// empty glyph with no advance and no offset, keeping their cluster; in the
// emoji font, which has no space (its glyph 0 is a visible box), they leave
// no glyph at all.
TEST(Shape, IgnorablesDrawNothing) {
    test::Both_Font inter(INTER), emoji(bench::twemoji_path());
    ASSERT_TRUE(inter.ok);
    ASSERT_TRUE(emoji.ok);
    const uint16_t space = glyph_of(inter.font, ' ');
    ASSERT_NE(space, 0);
    ASSERT_NE(glyph_of(inter.font, 0xAD), 0);  // Inter's own soft hyphen has ink
    for (std::string mid : {"\xc2\xad", "\xe2\x80\x8d", "\xef\xb8\x8f", "\xe2\x80\xae", "\xcd\x8f",
                            "\xf3\xa0\x80\x81"}) {
        std::vector<Shaped_Glyph> got = shape(inter.font, "a" + mid + "b");
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[1].glyph_id, space);
        EXPECT_EQ(got[1].x_advance, 0);
        EXPECT_EQ(got[1].x_offset, 0);
        EXPECT_EQ(got[1].y_offset, 0);
        EXPECT_EQ(clusters(got), "0 1 " + std::to_string(1 + mid.size()));
    }

    ASSERT_EQ(glyph_of(emoji.font, ' '), 0);
    // What per-character font choice hands the emoji font out of "❤️",
    // "©️" and "☀️": the selector alone.
    EXPECT_TRUE(shape(emoji.font, "\xef\xb8\x8f").empty());
    for (std::string base : {"\xe2\x9d\xa4", "\xc2\xa9", "\xe2\x98\x80"}) {
        std::vector<Shaped_Glyph> got = shape(emoji.font, base + "\xef\xb8\x8f");
        ASSERT_EQ(got.size(), 1u) << base;
        EXPECT_EQ(got[0].glyph_id, glyph_of(emoji.font, base == "\xc2\xa9" ? 0xA9 : base == "\xe2\x98\x80" ? 0x2600 : 0x2764));
        EXPECT_GT(got[0].x_advance, 0);
        EXPECT_EQ(got[0].cluster, 0u);
    }
}

// Clusters and flags follow their glyphs through ligatures: the family
// emoji (five characters, one glyph) leaves the thumbs-up its own cluster
// and its own (visible) glyph; DejaVu's "ffi" leaves the following macron
// below its cluster. HarfBuzz, at character-level clusters, says the same.
TEST(Shape, ClustersThroughLigatures) {
    test::Both_Font emoji(bench::twemoji_path()), dejavu(DEJAVU);
    ASSERT_TRUE(emoji.ok);
    ASSERT_TRUE(dejavu.ok);
    struct Case {
        test::Both_Font* font;
        std::string text;
        const char* clusters;
    };
    const Case cases[] = {
        {&emoji, "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xf0\x9f\x91\x8d", "0 18"},
        // A macron below (no letter "i" has one precomposed) stays a mark.
        {&dejavu, "ffi\xcc\xb1", "0 3"},
        {&dejavu, "offi\xcc\xb1x", "0 1 4 6"},
        // A dot below composes with the "i" to "ị", which no ligature takes.
        {&dejavu, "offi\xcc\xa3x", "0 1 3 6"},
        // "i" and an acute compose to "í" (DejaVu maps it), which no
        // ligature takes: "ff" and "í".
        {&dejavu, "ffi\xcc\x81", "0 2"},
        {&dejavu, "fi\xc2\xad" "ffi", "0 2 4"},
    };
    for (const Case& c : cases) {
        std::vector<Shaped_Glyph> got = shape(c.font->font, c.text);
        EXPECT_EQ(clusters(got), c.clusters) << c.text;
        test::Hb_Oracle hb(c.font->hb, c.font->font.units_per_em);
        std::vector<test::Hb_Glyph> want = hb.shape(c.text, HB_SCRIPT_LATIN, HB_DIRECTION_LTR);
        ASSERT_EQ(want.size(), got.size()) << c.text;
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(got[i].glyph_id, want[i].glyph) << c.text << " glyph " << i;
            EXPECT_EQ(got[i].cluster, want[i].cluster) << c.text << " glyph " << i;
        }
    }
    // The thumbs-up is no ignorable: it keeps its own glyph and advance.
    std::vector<Shaped_Glyph> fam = shape(emoji.font, cases[0].text);
    ASSERT_EQ(fam.size(), 2u);
    EXPECT_EQ(fam[1].glyph_id, glyph_of(emoji.font, 0x1F44D));
    EXPECT_GT(fam[1].x_advance, 0);
}

// A font without GSUB runs no substitution, not even Arabic forms; glyphs
// past the long metrics take the last long advance.
TEST(Shape, PlainFontAndShortMetrics) {
    test::Both_Font plain(fixture("plain.ttf"));
    ASSERT_TRUE(plain.ok);
    const lettra::Font& f = plain.font;
    ASSERT_FALSE(f._has_gsub);
    ASSERT_LT(f._hmtx.number_of_h_metrics, f.num_glyphs);
    std::vector<Shaped_Glyph> got = shape(f, "\xd8\xa8\xd8\xa8\xd8\xa7z", make_tag("arab"));
    ASSERT_EQ(got.size(), 4u);
    const uint16_t beh = glyph_of(f, 0x628), alef = glyph_of(f, 0x627), z = glyph_of(f, 'z');
    EXPECT_EQ(got[0].glyph_id, beh);
    EXPECT_EQ(got[1].glyph_id, beh);
    EXPECT_EQ(got[2].glyph_id, alef);
    EXPECT_EQ(got[3].glyph_id, z);
    ASSERT_GE(z, f._hmtx.number_of_h_metrics);
    EXPECT_FLOAT_EQ(got[3].x_advance, 300 * SIZE / 1000);
    EXPECT_EQ(clusters(got), "0 2 4 6");
    // The soft hyphen between a and b: the space glyph without advance.
    got = shape(f, "a\xc2\xad" "b");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].glyph_id, glyph_of(f, ' '));
    EXPECT_EQ(got[1].x_advance, 0);
    EXPECT_EQ(got[1].cluster, 1u);
    EXPECT_FLOAT_EQ(got[2].x_advance, 510 * SIZE / 1000);
}

}  // namespace
}  // namespace shape
