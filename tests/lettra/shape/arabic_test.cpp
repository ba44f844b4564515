// Arabic joining on fixture fonts whose glyph names say which form feature
// substituted them.
#include "lettra/shape/arabic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/lettra/shape/driver.h"
#include "tests/lettra/test_alloc.h"

namespace shape {
namespace {

const base::Allocator heap = base::heap_allocator();

std::string fixture(const char* name) { return std::string(COMPLEX_FIXTURES_DIR) + "/" + name; }

// Glyph names after the Arabic step alone (no common features).
std::string arabic_names(const test::Both_Font& f, const std::vector<uint32_t>& cps, base::Allocator a) {
    std::vector<uint16_t> glyphs;
    for (uint32_t cp : cps) glyphs.push_back(parse::cmap_lookup(f.font._cmap, int32_t(cp)));
    arabic_shape(f.font._gsub, base::Span<uint16_t>(glyphs.data(), glyphs.size()),
                 base::Span<const uint32_t>(cps.data(), cps.size()), a);
    return f.names(glyphs);
}

constexpr uint32_t BEH = 0x0628, ALEF = 0x0627, FATHA = 0x064E, ZWJ = 0x200D, SPACE = 0x20;

TEST(Arabic, FormsAndTheirGlyphs) {
    test::Both_Font f(fixture("arabic.ttf"));
    ASSERT_TRUE(f.ok);
    struct Case {
        std::vector<uint32_t> cps;
        const char* forms;  // per code point: s isol, i init, m medi, f fina
        const char* glyphs;
    };
    const Case cases[] = {
        {{BEH, BEH, BEH}, "imf", "beh.init beh.medi beh.fina"},
        {{BEH, ALEF}, "if", "beh.init alef.fina"},
        // ALEF joins only backward: nothing joins.
        {{ALEF, BEH}, "ss", "alef.isol beh.isol"},
        // The mark is transparent: it keeps isol and does not break the join.
        {{BEH, FATHA, BEH}, "isf", "beh.init fatha.isol beh.fina"},
        // ZWJ is join-causing.
        {{BEH, ZWJ}, "if", "beh.init zwj.fina"},
        // The space stops joining.
        {{BEH, SPACE, BEH}, "sss", "beh.isol space beh.isol"},
        {{BEH, BEH, ALEF, BEH}, "imfs", "beh.init beh.medi alef.fina beh.isol"},
        {{ALEF, BEH, BEH, SPACE}, "sifs", "alef.isol beh.init beh.fina space"},
        {{BEH}, "s", "beh.isol"},
    };
    for (const Case& c : cases) {
        std::vector<Joining_Form> forms(c.cps.size(), Joining_Form::Medi);
        arabic_joining_forms(base::Span<const uint32_t>(c.cps.data(), c.cps.size()),
                             base::Span<Joining_Form>(forms.data(), forms.size()));
        std::string got;
        for (Joining_Form jf : forms) got += "simf"[int(jf) & 3];
        EXPECT_EQ(got, c.forms) << c.glyphs;
        EXPECT_EQ(arabic_names(f, c.cps, heap), c.glyphs);
    }
}

// The ligature lookup listed first in `init` is not one the step applies:
// the single substitution after it is.
TEST(Arabic, OnlySingleSubstitutionsApply) {
    test::Both_Font f(fixture("arabic_lig.ttf"));
    ASSERT_TRUE(f.ok);
    // No medi or fina feature: those glyphs stay as mapped.
    EXPECT_EQ(arabic_names(f, {BEH, BEH, BEH}, heap), "beh.init beh beh");
}

TEST(Arabic, ShortArraysAndFailedAllocations) {
    test::Both_Font f(fixture("arabic.ttf"));
    ASSERT_TRUE(f.ok);
    // More code points than glyphs: only the glyphs present change.
    const uint32_t cps[] = {BEH, BEH, BEH};
    uint16_t glyphs[2] = {f.named("beh"), f.named("beh")};
    arabic_shape(f.font._gsub, glyphs, cps, heap);
    EXPECT_EQ(f.name_of(glyphs[0]), "beh.init");
    EXPECT_EQ(f.name_of(glyphs[1]), "beh.medi");
    arabic_shape(f.font._gsub, {}, cps, heap);

    // Every allocation failing in turn: the run is either untouched or fully
    // shaped, and nothing leaks.
    for (long allow = 0; allow < 8; allow++) {
        test_alloc::Failing fa;
        fa.allow = allow;
        uint16_t g[3] = {f.named("beh"), f.named("beh"), f.named("beh")};
        arabic_shape(f.font._gsub, g, cps, test_alloc::failing_allocator(&fa));
        EXPECT_EQ(fa.live, 0);
        std::string got = f.name_of(g[0]);
        EXPECT_TRUE(got == "beh" || got == "beh.init") << allow << " " << got;
    }
}

}  // namespace
}  // namespace shape
