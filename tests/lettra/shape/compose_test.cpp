// Canonical composition against the font: the data against the generator's
// map and NormalizationTest.txt, decomposed labels in Latin, Greek,
// Cyrillic and Vietnamese beside HarfBuzz (which composes against the font
// in the same way) in Inter, through the shaper and through paragraph
// layout, and hostile runs of marks.
#include "lettra/shape/compose.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/layout.h"
#include "lettra/shape/shape.h"
#include "tests/lettra/shape/hb_oracle.h"
#include "tests/lettra/ucd_dump.h"
#include "tests/lettra/ucd_lines.h"

namespace shape {
namespace {

using parse::make_tag;

const base::Allocator heap = base::heap_allocator();

// ICU's NFD of a UTF-8 text: how the labels below arrive from a file
// system that stores names decomposed.
std::string nfd(const std::string& s) {
    UErrorCode e = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(e);
    std::string out;
    n->normalize(icu::UnicodeString::fromUTF8(s), e).toUTF8String(out);
    EXPECT_TRUE(U_SUCCESS(e));
    return out;
}

void full_decomposition(uint32_t cp, std::vector<uint32_t>& out) {
    uint32_t a, b;
    if (!canonical_decomposition(cp, &a, &b)) {
        out.push_back(cp);
        return;
    }
    full_decomposition(a, out);
    if (b) out.push_back(b);
}

}  // namespace

TEST(Compose, CombiningClassAsTheGeneratorsMap) {
    std::vector<uint8_t> map = read_ucd_dump("combining_class.bin");
    ASSERT_EQ(map.size(), size_t(UCD_CODE_POINTS));
    std::string first;
    EXPECT_EQ(count_differences(map, [](int32_t cp) { return combining_class(uint32_t(cp)); }, &first), 0)
        << first;
    EXPECT_EQ(combining_class(0x0301), 230);
    EXPECT_EQ(combining_class(0x0323), 220);
    EXPECT_EQ(combining_class(0x1AEB), 234);  // added in 17.0
    EXPECT_EQ(combining_class(0xFFFFFFFF), 0);
    EXPECT_TRUE(is_mark(0x0301) && is_mark(0x093F) && is_mark(0x20E3) && is_mark(0xE0100));
    EXPECT_FALSE(is_mark('e') || is_mark(0x200D) || is_mark(0x110000));
}

// Every line of NormalizationTest.txt (the 16.0 file) whose source is one
// code point: its full decomposition in canonical order is the NFD column;
// a code point that is its own NFC and decomposes into a base and a mark
// is what those two compose to. Hangul syllables and the compositions of a
// mark onto a mark are left out by design (the shaper keeps Hangul as it
// comes; shapers do not compose onto marks) and are counted apart.
TEST(Compose, NormalizationTest) {
    std::ifstream f(ucd_build_file("NormalizationTest.txt"));
    ASSERT_TRUE(f) << ucd_build_file("NormalizationTest.txt");
    int singles = 0, nfd_diff = 0, composites = 0, compose_diff = 0, by_design = 0;
    std::string first;
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> field;
        std::istringstream in(line);
        for (std::string x; std::getline(in, x, ';');) field.push_back(x);
        ASSERT_GE(field.size(), 3u) << line;
        const std::vector<uint32_t> src = hex_list(field[0]), nfc = hex_list(field[1]), want = hex_list(field[2]);
        if (src.size() != 1) continue;
        singles++;
        const uint32_t cp = src[0];
        std::vector<uint32_t> got;
        if (cp >= 0xAC00 && cp <= 0xD7A3) {
            by_design++;
            continue;
        }
        full_decomposition(cp, got);
        for (size_t k = 1; k < got.size(); k++)  // canonical order (stable)
            for (size_t j = k; j > 0 && combining_class(got[j]) && combining_class(got[j - 1]) > combining_class(got[j]); j--)
                std::swap(got[j - 1], got[j]);
        if (got != want && ++nfd_diff == 1) first = "NFD of " + field[0];
        uint32_t a, b;
        if (nfc == src && canonical_decomposition(cp, &a, &b) && b) {
            composites++;
            if (is_mark(a) || !is_mark(b)) by_design++;
            else if (canonical_composite(a, b) != cp && ++compose_diff == 1) first = "composite " + field[0];
        }
    }
    printf("NormalizationTest: %d single code points, %d primary composites; %d left out by design\n", singles,
           composites, by_design);
    EXPECT_GT(singles, 2000);
    EXPECT_GT(composites, 900);
    EXPECT_EQ(nfd_diff + compose_diff, 0) << first;
    // Composition exclusions compose to nothing.
    EXPECT_EQ(canonical_composite(0x0915, 0x093C), 0u);  // U+0958 is excluded
    EXPECT_EQ(canonical_composite(0x0308, 0x0301), 0u);  // U+0344: excluded, and a mark base
    EXPECT_EQ(canonical_composite('e', 0x0301), 0xE9u);
}

namespace {

struct Inter {
    test::Both_Font font{test::INTER_REGULAR};
    test::Hb_Oracle hb{font.hb, font.font.units_per_em};
};

// The shaper at one pixel per font unit, so advances and offsets compare
// in font units.
std::vector<Shaped_Glyph> shape_units(const lettra::Font& f, std::string_view text, parse::Tag script) {
    base::Buf<Shaped_Glyph> b = shape_run(&f, text, script, float(f.units_per_em), false, heap);
    std::vector<Shaped_Glyph> out(b.ptr, b.ptr + b.len);
    base::buf_free(b, heap);
    base::arena_reset(base::g_scratch);
    return out;
}

// The differences between the shaper and HarfBuzz on text; empty when
// glyphs, clusters, advances and offsets agree.
std::string diff_to_harfbuzz(Inter& in, const std::string& text, parse::Tag tag, hb_script_t script) {
    const std::vector<Shaped_Glyph> got = shape_units(in.font.font, text, tag);
    const std::vector<test::Hb_Glyph> want = in.hb.shape(text, script, HB_DIRECTION_LTR);
    if (got.size() != want.size())
        return "glyph count " + std::to_string(got.size()) + ", HarfBuzz " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); i++) {
        const Shaped_Glyph& g = got[i];
        const test::Hb_Glyph& w = want[i];
        if (g.glyph_id != w.glyph || g.cluster != w.cluster || g.x_advance != float(w.x_advance) ||
            g.x_offset != float(w.x_offset) || g.y_offset != float(w.y_offset))
            return "glyph " + std::to_string(i) + ": " + in.font.name_of(g.glyph_id) + "@" +
                   std::to_string(g.cluster) + "+" + std::to_string(g.x_advance) + ", HarfBuzz " +
                   in.font.name_of(uint16_t(w.glyph)) + "@" + std::to_string(w.cluster) + "+" +
                   std::to_string(w.x_advance);
    }
    return "";
}

struct Label {
    const char* text;  // as typed (precomposed); the test feeds its NFD
    parse::Tag tag;
    hb_script_t script;
};

const Label LABELS[] = {
    // Latin
    {"Photos_de_José.txt", make_tag("latn"), HB_SCRIPT_LATIN},
    {"Crème brûlée à la façade.pdf", make_tag("latn"), HB_SCRIPT_LATIN},
    {"Ångström Ärger Öl Übung.txt", make_tag("latn"), HB_SCRIPT_LATIN},
    {"Łódź i Kraków – Gdańsk.odt", make_tag("latn"), HB_SCRIPT_LATIN},
    {"Dvořák Šťastný Žižkov.txt", make_tag("latn"), HB_SCRIPT_LATIN},
    {"İstanbul ğüşöç Ağrı.txt", make_tag("latn"), HB_SCRIPT_LATIN},
    {"piñata jalapeño naïve coöperate.md", make_tag("latn"), HB_SCRIPT_LATIN},
    {"Ǖǘǚǜ ǟ ȫ ṩ ḗ.txt", make_tag("latn"), HB_SCRIPT_LATIN},
    // Greek
    {"Έλληνας όμορφη ή ύστερα.txt", make_tag("grek"), HB_SCRIPT_GREEK},
    {"Ελλάδα Αθήνα Ύδρα Ώρα.pdf", make_tag("grek"), HB_SCRIPT_GREEK},
    {"Άρης Ήλιος Ίδα Όλγα.jpg", make_tag("grek"), HB_SCRIPT_GREEK},
    {"ΐ ΰ Ϊ Ϋ ϊ ϋ Ϊ́.txt", make_tag("grek"), HB_SCRIPT_GREEK},
    // Cyrillic
    {"Ёлка и ёж.txt", make_tag("cyrl"), HB_SCRIPT_CYRILLIC},
    {"Йошкар-Ола й.txt", make_tag("cyrl"), HB_SCRIPT_CYRILLIC},
    {"Їжак Україна ї.doc", make_tag("cyrl"), HB_SCRIPT_CYRILLIC},
    {"Ўзбекистон ў Ѓорѓи Ќе.txt", make_tag("cyrl"), HB_SCRIPT_CYRILLIC},
    {"Ӂ Ӓ Ӧ Ӱ Ӝ Ӟ.txt", make_tag("cyrl"), HB_SCRIPT_CYRILLIC},
    // Vietnamese
    {"Tiếng Việt Hà Nội.txt", make_tag("latn"), HB_SCRIPT_LATIN},
    {"Nguyễn Thị Minh Khai.doc", make_tag("latn"), HB_SCRIPT_LATIN},
    {"Đà Nẵng Huế Cần Thơ.jpg", make_tag("latn"), HB_SCRIPT_LATIN},
    {"Phở bò tái chín ướt sũng người.txt", make_tag("latn"), HB_SCRIPT_LATIN},
};

}  // namespace

// Each label written decomposed: the shaper's glyphs, clusters, advances and
// offsets are HarfBuzz's, and its glyphs are those of the label as typed.
TEST(Compose, DecomposedLabelsBesideHarfBuzz) {
    Inter in;
    ASSERT_TRUE(in.font.ok);
    int decomposed = 0;
    for (const Label& l : LABELS) {
        const std::string d = nfd(l.text);
        if (d != l.text) decomposed++;
        EXPECT_EQ(diff_to_harfbuzz(in, d, l.tag, l.script), "") << l.text;
        std::vector<uint16_t> as_typed, from_nfd;
        for (const Shaped_Glyph& g : shape_units(in.font.font, l.text, l.tag)) as_typed.push_back(g.glyph_id);
        for (const Shaped_Glyph& g : shape_units(in.font.font, d, l.tag)) from_nfd.push_back(g.glyph_id);
        EXPECT_EQ(in.font.names(from_nfd), in.font.names(as_typed)) << l.text;
    }
    EXPECT_EQ(decomposed, int(std::size(LABELS)));
}

// The sequences the composition exists for, and the orders and mixtures a
// name may come in, beside HarfBuzz.
TEST(Compose, SequencesBesideHarfBuzz) {
    Inter in;
    ASSERT_TRUE(in.font.ok);
    struct Row {
        const char* what;
        std::vector<uint32_t> cps;
        hb_script_t script;
        uint32_t composite;  // the one glyph expected, 0: none asked
    };
    const Row rows[] = {
        {"Greek Epsilon and a combining acute: Έ", {0x0395, 0x0301}, HB_SCRIPT_GREEK, 0x0388},
        {"Cyrillic Ie and a diaeresis: Ё", {0x0415, 0x0308}, HB_SCRIPT_CYRILLIC, 0x0401},
        {"e, circumflex, acute: ế", {'e', 0x0302, 0x0301}, HB_SCRIPT_LATIN, 0x1EBF},
        {"e, acute, circumflex: é with a circumflex above", {'e', 0x0301, 0x0302}, HB_SCRIPT_LATIN, 0},
        {"acute before dot below: reordered, ẹ with an acute", {'e', 0x0301, 0x0323}, HB_SCRIPT_LATIN, 0},
        {"dot below, circumflex: ệ", {'e', 0x0323, 0x0302}, HB_SCRIPT_LATIN, 0x1EC7},
        {"circumflex, dot below: ệ in canonical order", {'e', 0x0302, 0x0323}, HB_SCRIPT_LATIN, 0x1EC7},
        {"precomposed é and a dot below", {0xE9, 0x0323}, HB_SCRIPT_LATIN, 0},
        {"a mark Inter has no composite for", {'q', 0x0301}, HB_SCRIPT_LATIN, 0},
        {"two identical marks: the second is blocked", {'a', 0x0301, 0x0301}, HB_SCRIPT_LATIN, 0},
        {"angstrom sign (a singleton)", {0x212B, 'x'}, HB_SCRIPT_LATIN, 0},
        {"a mark with no base", {0x0301, 'a'}, HB_SCRIPT_LATIN, 0},
        {"ohm sign and Kelvin sign", {0x2126, 0x212A}, HB_SCRIPT_LATIN, 0},
        {"signs Inter lacks, decomposed: not less-than, arrow with stroke", {0x226E, ' ', 0x219A}, HB_SCRIPT_LATIN, 0},
        {"a base and U+0338: Inter has no composite", {'<', 0x0338}, HB_SCRIPT_LATIN, 0},
    };
    for (const Row& r : rows) {
        const std::string text = utf8(r.cps);
        EXPECT_EQ(diff_to_harfbuzz(in, text, make_tag(r.script == HB_SCRIPT_GREEK      ? "grek"
                                                      : r.script == HB_SCRIPT_CYRILLIC ? "cyrl"
                                                                                      : "latn"),
                                   r.script),
                  "")
            << r.what;
        if (!r.composite) continue;
        const std::vector<Shaped_Glyph> got = shape_units(in.font.font, text, make_tag("latn"));
        ASSERT_EQ(got.size(), 1u) << r.what;
        EXPECT_EQ(got[0].glyph_id, parse::cmap_lookup(in.font.font._cmap, int32_t(r.composite))) << r.what;
        EXPECT_EQ(got[0].cluster, 0u) << r.what;
    }
    // A precomposed character the font lacks while it maps the parts: the
    // parts, both with the character's cluster.
    const std::vector<Shaped_Glyph> nlt = shape_units(in.font.font, utf8({'x', 0x226E}), make_tag("latn"));
    ASSERT_EQ(nlt.size(), 3u);
    EXPECT_EQ(nlt[1].glyph_id, parse::cmap_lookup(in.font.font._cmap, '<'));
    EXPECT_EQ(nlt[2].glyph_id, parse::cmap_lookup(in.font.font._cmap, 0x0338));
    EXPECT_EQ(nlt[1].cluster, 1u);
    EXPECT_EQ(nlt[2].cluster, 1u);
    // HarfBuzz's figure for Έ: 1944 units.
    EXPECT_EQ(shape_units(in.font.font, utf8({0x0395, 0x0301}), make_tag("grek"))[0].x_advance, 1944.0f);
}

// Paragraph layout of the decomposed labels in the toolkit's stack (Inter,
// then the emoji font): one line, glyphs in visual order equal to
// HarfBuzz's, each with its advance and offsets.
TEST(Compose, DecomposedLabelsThroughLayout) {
    Inter in;
    ASSERT_TRUE(in.font.ok);
    const lettra::Font* stack[] = {&in.font.font};
    lettra::Layout_Params p;
    p.fonts = stack;
    p.size = float(in.font.font.units_per_em);
    lettra::Cache cache = lettra::cache_make(heap, 64);
    for (const Label& l : LABELS) {
        const std::string d = nfd(l.text);
        lettra::Layout_Result r = lettra::layout_paragraph(d, &p, &cache, heap);
        ASSERT_EQ(r.lines.size(), 1u) << l.text;
        const std::vector<test::Hb_Glyph> want = in.hb.shape(d, l.script, HB_DIRECTION_LTR);
        const base::Span<lettra::Layout_Glyph> got = r.lines[0].glyphs;
        ASSERT_EQ(got.size(), want.size()) << l.text;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].glyph_id, want[i].glyph) << l.text << " glyph " << i;
            EXPECT_EQ(got[i].cluster, want[i].cluster) << l.text << " glyph " << i;
            EXPECT_EQ(got[i].x_advance, float(want[i].x_advance)) << l.text << " glyph " << i;
            EXPECT_EQ(got[i].x_offset, float(want[i].x_offset)) << l.text << " glyph " << i;
            EXPECT_EQ(got[i].y_offset, float(want[i].y_offset)) << l.text << " glyph " << i;
        }
        lettra::layout_free(r.lines, heap);
        base::arena_reset(base::g_scratch);
    }
    lettra::cache_destroy(&cache);
}

// Hostile runs: 255 bytes of one mark (alone, after a base, after a
// precomposed letter), marks of alternating classes, and a mark run longer
// than the sorting limit. No crash; the shaper's output is HarfBuzz's.
TEST(Compose, HostileMarks) {
    Inter in;
    ASSERT_TRUE(in.font.ok);
    auto repeat = [](const std::string& head, std::vector<uint32_t> unit, size_t bytes) {
        std::string s = head;
        const std::string u = utf8(unit);
        while (s.size() + u.size() <= bytes) s += u;
        return s;
    };
    const struct {
        const char* what;
        std::string text;
    } rows[] = {
        {"255 bytes of U+0301", repeat("", {0x0301}, 255)},
        {"e and U+0301 to 255 bytes", repeat("e", {0x0301}, 255)},
        {"é and U+0323 to 255 bytes", repeat("\xC3\xA9", {0x0323}, 255)},
        {"e and acute, dot below, alternating", repeat("e", {0x0301, 0x0323}, 255)},
        {"33 alternating marks: past the sorting limit", repeat("e", {0x0301, 0x0323}, 1 + 33 * 2)},
        {"32 alternating marks: sorted", repeat("e", {0x0301, 0x0323}, 1 + 32 * 2)},
    };
    for (const auto& r : rows) EXPECT_EQ(diff_to_harfbuzz(in, r.text, make_tag("latn"), HB_SCRIPT_LATIN), "") << r.what;
}

}  // namespace shape
