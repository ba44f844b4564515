// Indic syllables: segmentation, base and reph on code points alone, then
// the whole step on fixture fonts whose glyph names show what each feature
// and move did.
#include "lettra/shape/indic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lettra/shape/shape.h"
#include "tests/lettra/shape/hb_oracle.h"
#include "tests/lettra/test_alloc.h"

namespace shape {
namespace {

using parse::make_tag;

const base::Allocator heap = base::heap_allocator();

std::string fixture(const char* name) { return std::string(COMPLEX_FIXTURES_DIR) + "/" + name; }

constexpr uint32_t KA = 0x0915, SSA = 0x0937, RA = 0x0930, VIRAMA = 0x094D, SIGN_I = 0x093F,
                   LETTER_A = 0x0905, ML_KA = 0x0D15, ML_RA = 0x0D30, ML_VIRAMA = 0x0D4D,
                   GU_KA = 0x0A15, GU_RA = 0x0A30, GU_VIRAMA = 0x0A4D, ZWJ = 0x200D;

// "start-end:base" per syllable, "r" after a reph.
std::string describe(base::Span<const Indic_Syllable> syls) {
    std::string s;
    for (const Indic_Syllable& y : syls) {
        if (!s.empty()) s += " ";
        s += std::to_string(y.start) + "-" + std::to_string(y.end) + ":" + std::to_string(y.base);
        if (y.has_reph) s += "r";
    }
    return s;
}

TEST(Indic, SyllablesBasesAndReph) {
    struct Case {
        std::vector<uint32_t> cps;
        parse::Tag script;
        const char* want;
    };
    const Case cases[] = {
        // KA is followed by a virama: a half form, not the base.
        {{KA, VIRAMA, SSA}, make_tag("deva"), "0-3:2"},
        {{RA, VIRAMA, KA}, make_tag("deva"), "0-3:2r"},
        {{RA, VIRAMA, KA}, make_tag("dev2"), "0-3:2r"},
        {{KA, SIGN_I}, make_tag("deva"), "0-2:0"},
        // Malayalam and Gurmukhi form no reph; RA before the virama is a half form.
        {{ML_RA, ML_VIRAMA, ML_KA}, make_tag("mlym"), "0-3:2"},
        {{GU_RA, GU_VIRAMA, GU_KA}, make_tag("guru"), "0-3:2"},
        // A consonant after a base without a virama starts a syllable.
        {{KA, KA}, make_tag("deva"), "0-1:0 1-2:1"},
        {{LETTER_A, KA}, make_tag("deva"), "0-1:0 1-2:1"},
        // Latin is Other: a run of it is a syllable of its own, before a
        // consonant as after a base.
        {{'a', KA, 'b'}, make_tag("deva"), "0-1:0 1-2:1 2-3:2"},
        {{KA, 'a', 'b'}, make_tag("deva"), "0-1:0 1-3:1"},
        {{'a', 'b'}, make_tag("deva"), "0-2:0"},
        // A space ends a syllable without a base too, and the next starts after it.
        {{' ', KA, SIGN_I}, make_tag("deva"), "0-1:0 1-3:1"},
        {{VIRAMA, ' ', KA}, make_tag("deva"), "0-1:0 1-2:1 2-3:2"},
        {{KA, ' ', RA, VIRAMA, KA}, make_tag("deva"), "0-1:0 1-2:1 2-5:4r"},
        // A reph with nothing after it has no base; one without a reph falls
        // back to its start.
        {{RA, VIRAMA}, make_tag("deva"), "0-2:-1r"},
        {{VIRAMA, VIRAMA}, make_tag("deva"), "0-2:0"},
        // Every candidate is followed by a virama: the first one is the base.
        {{KA, VIRAMA, SSA, VIRAMA}, make_tag("deva"), "0-4:0"},
        {{}, make_tag("deva"), ""},
    };
    for (const Case& c : cases) {
        auto syls = indic_syllables(base::Span<const uint32_t>(c.cps.data(), c.cps.size()), c.script, heap);
        EXPECT_EQ(describe(syls.span()), c.want) << c.want;
        base::buf_free(syls, heap);
    }
}

TEST(Indic, ScriptsAndNewerTags) {
    EXPECT_EQ(indic_newer_tag(make_tag("deva")), make_tag("dev2"));
    EXPECT_EQ(indic_newer_tag(make_tag("mymr")), make_tag("mym2"));
    EXPECT_EQ(indic_newer_tag(make_tag("knd2")), make_tag("knd2"));
    EXPECT_EQ(indic_newer_tag(make_tag("khmr")), make_tag("khmr"));
    EXPECT_TRUE(indic_script(make_tag("tml2")));
    EXPECT_TRUE(indic_script(make_tag("khmr")));
    EXPECT_FALSE(indic_script(make_tag("sinh")));
    EXPECT_FALSE(indic_script(make_tag("latn")));
}

struct Step_Result {
    std::vector<uint16_t> glyphs;
    std::vector<uint32_t> clusters;
    std::vector<bool> ignorable;
};

// The step over cps with byte-like clusters (3 per code point) and the
// ignorable flag on ZWJ.
Step_Result indic_run(const test::Both_Font& f, const std::vector<uint32_t>& cps, parse::Tag script,
              base::Allocator scratch, base::Span<Indic_Syllable>* reordered = nullptr) {
    base::Buf<uint16_t> g;
    base::Buf<uint32_t> cl;
    base::Buf<bool> ig;
    for (size_t k = 0; k < cps.size(); k++) {
        EXPECT_TRUE(base::buf_push(g, heap, parse::cmap_lookup(f.font._cmap, int32_t(cps[k]))));
        EXPECT_TRUE(base::buf_push(cl, heap, uint32_t(3 * k)));
        EXPECT_TRUE(base::buf_push(ig, heap, cps[k] == ZWJ));
    }
    base::Span<const uint32_t> cp(cps.data(), cps.size());
    if (reordered) {
        auto syls = indic_syllables(cp, script, heap);
        indic_reorder(syls.span(), cp, script, g.span(), cl.span(), ig.span());
        *reordered = base::Span<Indic_Syllable>(new Indic_Syllable[syls.len], syls.len);
        for (size_t k = 0; k < syls.len; k++) (*reordered)[k] = syls[k];
        base::buf_free(syls, heap);
    } else {
        indic_shape(f.font._gsub, script, g, cl, ig, cp, scratch);
    }
    Step_Result r;
    for (size_t k = 0; k < g.len; k++) r.glyphs.push_back(g[k]);
    for (size_t k = 0; k < cl.len; k++) r.clusters.push_back(cl[k]);
    for (size_t k = 0; k < ig.len; k++) r.ignorable.push_back(ig[k]);
    base::buf_free(g, heap);
    base::buf_free(cl, heap);
    base::buf_free(ig, heap);
    return r;
}

std::string join(const std::vector<uint32_t>& v) {
    std::string s;
    for (uint32_t x : v) s += (s.empty() ? "" : " ") + std::to_string(x);
    return s;
}

TEST(Indic, ReorderingAndFeatures) {
    test::Both_Font f(fixture("indic.ttf"));
    ASSERT_TRUE(f.ok);
    struct Case {
        std::vector<uint32_t> cps;
        parse::Tag script;
        const char* glyphs;
        const char* clusters;
    };
    const Case cases[] = {
        {{KA, VIRAMA, SSA}, make_tag("deva"), "k_ssa", "0"},
        // The reph moves after its base, then rphf forms it there.
        {{RA, VIRAMA, KA}, make_tag("deva"), "ka reph", "6 0"},
        {{KA, SIGN_I}, make_tag("deva"), "isign ka", "3 0"},
        {{RA, VIRAMA, KA, SIGN_I}, make_tag("deva"), "isign ka reph", "9 6 0"},
        // No reph in Malayalam: RA + virama keeps its place.
        {{ML_RA, ML_VIRAMA, ML_KA}, make_tag("mlym"), "ml_reph ml_ka", "0 6"},
        {{KA, VIRAMA, KA}, make_tag("deva"), "ka.half ka", "0 6"},
        {{KA, KA}, make_tag("deva"), "ka ka", "0 3"},
        {{'a', KA, 'b'}, make_tag("deva"), "a ka b", "0 3 6"},
        // Glyphs after a ligature keep their own clusters.
        {{KA, VIRAMA, SSA, KA, ZWJ}, make_tag("deva"), "k_ssa ka zwj", "0 9 12"},
    };
    for (const Case& c : cases) {
        Step_Result r = indic_run(f, c.cps, c.script, heap);
        EXPECT_EQ(f.names(r.glyphs), c.glyphs);
        EXPECT_EQ(join(r.clusters), c.clusters) << c.glyphs;
        ASSERT_EQ(r.ignorable.size(), r.glyphs.size());
        for (size_t k = 0; k < r.glyphs.size(); k++)
            EXPECT_EQ(r.ignorable[k], f.name_of(r.glyphs[k]) == "zwj") << c.glyphs << " at " << k;
    }
}

TEST(Indic, BaseIndexAfterTheMoves) {
    test::Both_Font f(fixture("indic.ttf"));
    ASSERT_TRUE(f.ok);
    struct Case {
        std::vector<uint32_t> cps;
        const char* glyphs;
        int32_t base;
    };
    const Case cases[] = {
        {{RA, VIRAMA, KA}, "ka ra virama", 0},
        {{KA, SIGN_I}, "isign ka", 1},
        {{RA, VIRAMA, KA, SIGN_I}, "isign ka ra virama", 1},
        {{KA, VIRAMA, SSA}, "ka virama ssa", 2},
    };
    for (const Case& c : cases) {
        base::Span<Indic_Syllable> syls;
        Step_Result r = indic_run(f, c.cps, make_tag("deva"), heap, &syls);
        EXPECT_EQ(f.names(r.glyphs), c.glyphs);
        ASSERT_EQ(syls.len, 1u) << c.glyphs;
        EXPECT_EQ(syls[0].base, c.base) << c.glyphs;
        delete[] syls.ptr;
    }
}

// A pre-base character that is itself the base (a Myanmar medial RA is a
// base candidate) moves with the base index; one before the moved matra
// stays where it is.
TEST(Indic, BaseIndexFollowsItsGlyph) {
    struct Case {
        std::vector<uint32_t> cps;
        parse::Tag script;
        const char* order;  // code point indices in glyph order
        int32_t base;
    };
    const Case cases[] = {
        {{0x1000, 0x103C}, make_tag("mymr"), "1 0", 0},
        {{KA, SIGN_I}, make_tag("deva"), "1 0", 1},
        {{KA, VIRAMA, SSA, SIGN_I}, make_tag("deva"), "3 0 1 2", 3},
    };
    for (const Case& c : cases) {
        base::Span<const uint32_t> cp(c.cps.data(), c.cps.size());
        std::vector<uint16_t> g;
        std::vector<uint32_t> cl;
        for (size_t k = 0; k < c.cps.size(); k++) {
            g.push_back(uint16_t(k));
            cl.push_back(uint32_t(k));
        }
        bool ig[8] = {};
        auto syls = indic_syllables(cp, c.script, heap);
        ASSERT_EQ(syls.len, 1u);
        indic_reorder(syls.span(), cp, c.script, base::Span<uint16_t>(g.data(), g.size()),
                      base::Span<uint32_t>(cl.data(), cl.size()), base::Span<bool>(ig, c.cps.size()));
        EXPECT_EQ(join(cl), c.order);
        EXPECT_EQ(syls[0].base, c.base) << c.order;
        base::buf_free(syls, heap);
    }
}

// Lookups under 'deva' and DFLT only: each feature runs under 'dev2' (which
// falls back to DFLT), and again under 'deva' only when the count held.
TEST(Indic, FontForTheOlderModel) {
    test::Both_Font f(fixture("deva_only.ttf"));
    ASSERT_TRUE(f.ok);
    struct Case {
        std::vector<uint32_t> cps;
        parse::Tag script;
        const char* glyphs;
    };
    const Case cases[] = {
        {{KA}, make_tag("deva"), "ka.deva"},       // DFLT, then deva
        {{KA}, make_tag("dev2"), "ka.dflt"},       // the newer tag passed: no second run
        {{KA, VIRAMA}, make_tag("deva"), "ka.half"},  // DFLT shrank the run: deva skipped
        {{SSA, VIRAMA}, make_tag("deva"), "ssa.half"},  // only deva has it
    };
    for (const Case& c : cases) EXPECT_EQ(f.names(indic_run(f, c.cps, c.script, heap).glyphs), c.glyphs);
}

// Failed scratch allocations anywhere: the arrays stay parallel, every glyph
// keeps a cluster of its run, nothing leaks.
TEST(Indic, FailedAllocations) {
    test::Both_Font f(fixture("indic.ttf"));
    ASSERT_TRUE(f.ok);
    for (long allow = 0; allow < 64; allow++) {
        test_alloc::Failing fa;
        fa.allow = allow;
        Step_Result r = indic_run(f, {RA, VIRAMA, KA, SIGN_I, KA, VIRAMA, SSA}, make_tag("deva"),
                          test_alloc::failing_allocator(&fa));
        EXPECT_EQ(fa.live, 0) << allow;
        EXPECT_EQ(r.clusters.size(), r.glyphs.size()) << allow;
        EXPECT_EQ(r.ignorable.size(), r.glyphs.size()) << allow;
        for (uint32_t c : r.clusters) EXPECT_TRUE(c % 3 == 0 && c < 21) << allow;
    }
}

// Devanagari words after spaces, punctuation, digits and Latin, shaped here
// and by HarfBuzz in Noto Sans Devanagari: the same glyphs with the same
// advances and clusters, in the same order. None of the syllables is broken
// (HarfBuzz would add a dotted circle the shaper does not).
TEST(Indic, WordsAfterOtherCharactersAsHarfBuzz) {
    test::Both_Font noto("/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf");
    ASSERT_TRUE(noto.ok);
    test::Hb_Oracle hb(noto.hb, noto.font.units_per_em);
    const char* labels[] = {
        "\u0939\u093F \u0939\u093F",                       // हि हि: the matra stays in its word
        "\u0915 \u0930\u094D\u0915",                       // क र्क: reph after a space
        "\u0915\u093F \u0930\u094D\u0915\u093F",         // कि र्कि
        "a \u0939\u093F",                                   // a हि
        "a\u0939\u093F",                                    // aहि
        "\u0939\u093Fa",                                    // हिa
        "(\u0939\u093F)",                                   // (हि)
        "\"\u0930\u094D\u092E\"",                          // "र्म"
        "\u0967 \u0939\u093F",                              // १ हि
        "1 \u0930\u094D\u0915",                             // 1 र्क
        "\u0939\u093F, \u0915\u093F.",                     // हि, कि.
        "\u0915\u094D\u0937\u093F \u0930\u094D\u092E",  // क्षि र्म
        "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",  // नमस्ते दुनिया
        "  \u0939\u093F",                                   // two spaces, हि
        "\u0939\u093F-\u0939\u093F",                       // हि-हि
        "\u0930\u094D\u0915\u093F_\u0930\u094D\u0915\u093F.txt",  // र्कि_र्कि.txt
    };
    for (const char* label : labels) {
        const std::vector<test::Hb_Glyph> want = hb.shape(label, HB_SCRIPT_DEVANAGARI, HB_DIRECTION_LTR);
        base::Buf<Shaped_Glyph> got =
            shape_run(&noto.font, label, make_tag("deva"), float(noto.font.units_per_em), false, heap);
        std::string ours, theirs;
        for (const Shaped_Glyph& g : got.span())
            ours += std::to_string(g.glyph_id) + "=" + std::to_string(g.cluster) + "+" +
                    std::to_string(int(g.x_advance)) + " ";
        for (const test::Hb_Glyph& g : want)
            theirs += std::to_string(g.glyph) + "=" + std::to_string(g.cluster) + "+" +
                      std::to_string(g.x_advance) + " ";
        EXPECT_EQ(ours, theirs) << label;
        base::buf_free(got, heap);
    }
}

}  // namespace
}  // namespace shape
