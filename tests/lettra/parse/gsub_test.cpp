#include "lettra/parse/gsub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lettra/parse/reader.h"
#include "tests/lettra/parse/layout_test_util.h"

namespace parse {
namespace {

using test::Test_Font;
using test::tag_of;

struct Fixture {
    Test_Font font;
    Gsub gsub;
    Fixture() {
        EXPECT_TRUE(font.load(test::fixture_path("gsub.ttf")));
        gsub = font.gsub();
    }
};

struct Applied {
    std::string names;
    std::vector<uint32_t> origins;
    bool complete = false;
};

Applied apply(const Fixture& f, const std::string& text, const char* feature, const char* script = "latn") {
    auto a = base::heap_allocator();
    base::Buf<uint16_t> glyphs;
    for (uint16_t g : f.font.glyphs_of(text)) EXPECT_TRUE(base::buf_push(glyphs, a, g));
    base::Buf<uint32_t> origins;
    Applied out;
    out.complete = gsub_apply_feature(f.gsub, glyphs, tag_of(script), tag_of(feature), a, &origins);
    out.names = f.font.names(glyphs.span());
    out.origins.assign(origins.ptr, origins.ptr + origins.len);
    base::buf_free(glyphs, a);
    base::buf_free(origins, a);
    return out;
}

TEST(Gsub, EachLookupTypeOnItsFixture) {
    Fixture f;
    struct Row { const char* feature; const char* text; const char* want; std::vector<uint32_t> origins; };
    const Row rows[] = {
        {"sgl1", "abc", "b c c", {0, 1, 2}},          // format 1: one pass, b is not taken twice
        {"sglm", "e", "d", {0}},                      // delta 0xFFFF: glyph 5 becomes glyph 4
        {"sgl2", "abc", "x z c", {0, 1, 2}},          // format 2
        {"liga", "ffi", "f_f_i", {0}},                // the longest ligature, though f f is listed first
        {"liga", "ffia", "f_f_i a", {0, 3}},
        {"liga", "ff", "f_f", {0}},
        {"liga", "fl", "f_l.1", {0}},                 // same length: the first in the set
        {"liga", "xy", "x y", {0, 1}},                // x y z would run past the end
        {"liga", "f\u0301fi", "f acute f i", {0, 1, 2, 3}},  // a mark blocks, IgnoreMarks or not
        // The nested ligature shrinks the 3-glyph match to 2: the pass goes on at the next x.
        {"ctx1", "xyzxyz", "x_y z x_y z", {0, 2, 3, 5}},
        {"ctx2", "xyz", "x y a", {0, 1, 2}},
        {"ctx2", "xzz", "x z z", {0, 1, 2}},
        {"ctx3", "xy", "a y", {0, 1}},
        {"ctx3", "xz", "x z", {0, 1}},
        {"chn1", "axyz", "a x a z", {0, 1, 2, 3}},
        {"chn1", "bxyz", "b x y z", {0, 1, 2, 3}},    // backtrack differs
        {"chn1", "axy", "a x y", {0, 1, 2}},          // lookahead past the end
        {"chn2", "axyz", "a a y z", {0, 1, 2, 3}},
        {"chn2", "xyz", "x y z", {0, 1, 2}},          // backtrack before the run start
        {"chn3", "axyz", "a a y z", {0, 1, 2, 3}},
        {"chn3", "xyz", "x y z", {0, 1, 2}},
        {"chn3", "axy", "a x y", {0, 1, 2}},
        {"chn0", "xy", "x y", {0, 1}},                // a match without records still covers y
        {"chn0", "y", "a", {0}},
        {"mult", "a", "a", {0}},                      // multiple, alternate, extension and
        {"alte", "a", "a", {0}},                      // reverse chaining lookups never apply
        {"extn", "a", "a", {0}},
        {"rvrs", "a", "a", {0}},
        {"dp16", "x", "a", {0}},                      // 16 nested levels still apply
        {"dp17", "x", "x", {0}},                      // the 17th does not
    };
    for (const Row& r : rows) {
        Applied got = apply(f, r.text, r.feature);
        EXPECT_EQ(got.names, r.want) << r.feature << " " << r.text;
        EXPECT_EQ(got.origins, r.origins) << r.feature << " " << r.text;
        EXPECT_TRUE(got.complete);
    }
    // Scripts the font lacks use DFLT.
    EXPECT_EQ(apply(f, "ffi", "liga", "grek").names, "f_f_i");
}

TEST(Gsub, OriginsKeepPerGlyphFlagsOnTheirGlyphs) {
    // Man, joiner, woman, joiner, girl, thumbs up; the joiners are ignorable.
    Fixture f;
    const std::string text = "\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F44D";
    const bool ignorable[] = {false, true, false, true, false, false};
    Applied got = apply(f, text, "emoj");
    EXPECT_EQ(got.names, "family thumbs");
    ASSERT_EQ(got.origins, (std::vector<uint32_t>{0, 5}));
    // Mapped through the origins, thumbs keeps its own flag; cutting the flag
    // array to the new length would have handed it the first joiner's.
    EXPECT_FALSE(ignorable[got.origins[1]]);
    EXPECT_TRUE(ignorable[1]);
}

TEST(Gsub, SelfRecursiveContextEndsWithinTheBudget) {
    // Eight records re-entering their own lookup: 8^16 attempts without a budget.
    Fixture f;
    auto start = std::chrono::steady_clock::now();
    Applied got = apply(f, "xxxx", "deep");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(got.complete);
    EXPECT_EQ(got.names, "x x x x");  // the rest of the pass, and the x -> a lookup after it, are skipped
    EXPECT_EQ(got.origins, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_LT(seconds, 5.0);
    // Glyphs the lookup does not cover cost next to nothing.
    EXPECT_TRUE(apply(f, "abc", "deep").complete);
}

TEST(Gsub, SequenceRecordsThatApplyNothingStillCost) {
    // 60,000 SubstLookupRecords: half point past the match, half at lookups
    // the (empty) lookup list lacks. Free, they let a nested rule cost
    // records^depth within one budget.
    std::vector<uint8_t> table(4 * 60000);
    for (size_t i = 0; i < 60000; i++) table[4 * i + 1] = i % 2 ? 0 : 9;  // sequenceIndex 0 or 9
    base::Buf<uint16_t> glyphs;
    auto a = base::heap_allocator();
    ASSERT_TRUE(base::buf_push(glyphs, a, uint16_t(1)));
    Gsub_Apply c;
    c.data = Bytes(table.data(), table.size());
    c.lookup_list_off = uint32_t(table.size());  // no lookup list inside the data
    c.glyphs = &glyphs;
    c.ops_left = 1000;
    EXPECT_EQ(apply_seq_lookups(c, 0, 1, 0, 60000, 0), 1u);
    EXPECT_LT(c.ops_left, 0) << "the records spent the budget and stopped";
    base::buf_free(glyphs, a);
}

TEST(Gsub, DispatchReturnsTheShrunkMatchAndSingleWrapsTheDelta) {
    Fixture f;
    auto a = base::heap_allocator();
    auto lookups = resolve_feature_lookups(f.gsub.h.data, f.gsub.h.script_list_off, f.gsub.h.feature_list_off,
                                           tag_of("latn"), tag_of("ctx1"), a);
    ASSERT_EQ(lookups.len, 1u);
    auto info = gsub_get_lookup(f.gsub, lookups[0], a);
    ASSERT_TRUE(info.ok());
    base::Buf<uint16_t> glyphs;
    for (uint16_t g : f.font.glyphs_of("xyzz")) EXPECT_TRUE(base::buf_push(glyphs, a, g));
    Gsub_Apply c;
    c.data = f.gsub.h.data;
    c.lookup_list_off = f.gsub.h.lookup_list_off;
    c.glyphs = &glyphs;
    c.ops_left = 1000;
    EXPECT_EQ(gsub_dispatch_lookup(c, info.value, 0, 0), 2u);
    EXPECT_EQ(f.font.names(glyphs.span()), "x_y z z");
    EXPECT_EQ(gsub_dispatch_lookup(c, info.value, 1, 0), 0u);
    EXPECT_EQ(gsub_dispatch_lookup(c, info.value, 9, 0), 0u);  // outside the run
    lookup_info_destroy(info.value, a);
    base::buf_free(lookups, a);

    // deltaGlyphID 0xFFFF on glyph 5.
    auto sglm = resolve_feature_lookups(f.gsub.h.data, f.gsub.h.script_list_off, f.gsub.h.feature_list_off,
                                        tag_of("latn"), tag_of("sglm"), a);
    auto single = gsub_get_lookup(f.gsub, sglm[0], a);
    ASSERT_TRUE(single.ok());
    uint32_t st = single.value.subtables[0];
    EXPECT_EQ(be16(f.gsub.h.data.ptr + st + 4), 0xFFFF);
    uint16_t run[] = {5};
    EXPECT_TRUE(apply_single(f.gsub.h.data, st, base::Span<uint16_t>(run), 0));
    EXPECT_EQ(run[0], 4);
    EXPECT_FALSE(apply_single(f.gsub.h.data, st, base::Span<uint16_t>(run), 0));  // 4 is not covered
    lookup_info_destroy(single.value, a);
    base::buf_free(sglm, a);
    base::buf_free(glyphs, a);
}

TEST(Gsub, SingleSubstitutesMustLieWhollyInsideTheTable) {
    // SingleSubstFormat2 over glyph 5 (coverage at 10): the substitute array
    // announced with two entries, then with nine of which two are present.
    auto table = [](uint16_t count) {
        std::vector<uint8_t> out;
        for (uint16_t w : {uint16_t(2), uint16_t(10), count, uint16_t(50), uint16_t(51), uint16_t(1), uint16_t(1),
                           uint16_t(5)})
            out.push_back(uint8_t(w >> 8)), out.push_back(uint8_t(w));
        return out;
    };
    struct Row { uint16_t count; uint16_t glyph_after; };
    const Row rows[] = {{2, 50}, {9, 5}};
    for (const Row& r : rows) {
        std::vector<uint8_t> t = table(r.count);
        uint16_t run[] = {5};
        EXPECT_EQ(apply_single(Bytes(t.data(), t.size()), 0, base::Span<uint16_t>(run), 0), r.glyph_after == 50);
        EXPECT_EQ(run[0], r.glyph_after) << r.count;
    }
}

TEST(Gsub, RealFontsFinishEveryFeatureWithinTheBudget) {
    // The budget must never cut real work short: every feature of each
    // script, over a long run of the font's own characters.
    struct Font_Text { const char* path; const char* script; std::string text; };
    std::string latin, arabic, devanagari;
    for (int i = 0; i < 20; i++) latin += "office affluent fjord \u00e9t\u00e9 ";
    for (int i = 0; i < 20; i++) arabic += "\u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u0644\u0627 ";
    for (int i = 0; i < 20; i++) devanagari += "\u0915\u094D\u0937\u093F \u0930\u094D\u092E ";
    const Font_Text fonts[] = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "latn", latin},
        {"/usr/share/fonts/opentype/inter/Inter-Regular.otf", "latn", latin},
        {"/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", "arab", arabic},
        {"/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf", "dev2", devanagari},
    };
    auto a = base::heap_allocator();
    for (const Font_Text& ft : fonts) {
        Test_Font f;
        ASSERT_TRUE(f.load(ft.path));
        Gsub g = f.gsub();
        hb_tag_t tags[512];
        unsigned n = 512;
        hb_ot_layout_table_get_feature_tags(f.face, HB_OT_TAG_GSUB, 0, &n, tags);
        for (unsigned i = 0; i < n; i++) {
            base::Buf<uint16_t> glyphs;
            for (uint16_t gl : f.glyphs_of(ft.text)) EXPECT_TRUE(base::buf_push(glyphs, a, gl));
            base::Buf<uint32_t> origins;
            EXPECT_TRUE(gsub_apply_feature(g, glyphs, tag_of(ft.script), tags[i], a, &origins)) << ft.path;
            EXPECT_EQ(origins.len, glyphs.len);
            base::buf_free(glyphs, a);
            base::buf_free(origins, a);
        }
    }
}

}  // namespace
}  // namespace parse
