#include "lettra/parse/gpos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lettra/parse/layout_test_util.h"

namespace parse {

// For the assertions (argument-dependent lookup finds them here).
bool operator==(const Adjustment& a, const Adjustment& b) {
    return a.x_placement == b.x_placement && a.y_placement == b.y_placement && a.x_advance == b.x_advance &&
           a.y_advance == b.y_advance;
}
// Prints the fields in the order the expected values are written below, so a failure message reads
// directly against its row.
std::ostream& operator<<(std::ostream& os, const Adjustment& a) {
    return os << "{" << a.x_placement << "," << a.y_placement << "," << a.x_advance << "," << a.y_advance << "}";
}

namespace {

using test::Test_Font;
using test::tag_of;


// The run through the engine: features in order, advances from hmtx.
std::vector<Adjustment> position(const Test_Font& f, const Gpos& gpos, const std::vector<uint16_t>& glyphs,
                                 std::initializer_list<const char*> features,
                                 Direction dir = Direction::Left_To_Right, std::vector<Adjustment> adj = {},
                                 const char* script = "latn") {
    // An empty adj becomes one zero adjustment per glyph, while values passed in stay as the
    // starting state. This has to happen before the spans below are taken, since growing the
    // vector could move its storage.
    adj.resize(glyphs.size());
    std::vector<int32_t> advances;
    // These are the font's plain widths. Kerning already in adj is not added here; the engine
    // takes it from the adjustments, as the kerned base rows show: 250 - 100 - (500 + 30) = -380.
    for (uint16_t g : glyphs) advances.push_back(f.advance(g));
    Gpos_Run run;
    run.glyphs = base::Span<const uint16_t>(glyphs.data(), glyphs.size());
    run.adjustments = base::Span<Adjustment>(adj.data(), adj.size());
    run.advances = base::Span<const int32_t>(advances.data(), advances.size());
    run.direction = dir;
    // One run serves all the features, so mkmk sees where mark has put a glyph. The call returns
    // false when its work budget runs out, so the run must also finish.
    for (const char* feature : features)
        EXPECT_TRUE(gpos_apply_feature(gpos, run, tag_of(script), tag_of(feature), base::heap_allocator()));
    return adj;
}

std::vector<uint16_t> named(const Test_Font& f, std::initializer_list<const char*> names) {
    std::vector<uint16_t> out;
    for (const char* n : names) out.push_back(f.glyph_named(n));
    return out;
}

TEST(Gpos, EachLookupTypeOnItsFixture) {
    Test_Font f;
    ASSERT_TRUE(f.load(test::fixture_path("gpos.ttf")));
    Gpos g = f.gpos();
    const auto L = Direction::Left_To_Right, R = Direction::Right_To_Left;
    struct Row {
        const char* what;
        std::initializer_list<const char*> features;
        std::initializer_list<const char*> glyphs;
        Direction dir;
        std::vector<Adjustment> before;  // adjustments already there (a kerned base)
        std::vector<Adjustment> want;
    };
    // Right to left, the base's advance does not lie between the two pens, so acute on a is 250 -
    // 100 = 150, with or without kerning. The mark's own advance counts instead: grave moves from
    // -300 to 400, a gap of 700, which is the base's 500 plus its own 200. In A V A the middle
    // glyph ends one pair and starts the next, so both kerns appear.
    const Row rows[] = {
        {"pair format 1; V A is tried after A V", {"krn1"}, {"A", "V", "A"}, L, {}, {{0, 0, -80, 0}, {0, 0, -50, 0}, {}}},
        {"pair format 1, both value records", {"krn1"}, {"V", "V"}, L, {}, {{0, 0, -10, 0}, {5, 6, 0, 0}}},
        {"pair format 2", {"krn2"}, {"A", "V", "A"}, L, {}, {{0, 0, -70, 0}, {0, 0, -40, 0}, {}}},
        // Left to right the mark's pen is past the base: base anchor 250 - mark anchor 100 - advance 500.
        {"mark to base", {"mrkb"}, {"a", "acute"}, L, {}, {{}, {-350, 100, 0, 0}}},
        {"mark to base, right to left", {"mrkb"}, {"a", "acute"}, R, {}, {{}, {150, 100, 0, 0}}},
        {"mark to base, kerned base", {"mrkb"}, {"a", "acute"}, L, {{0, 0, 30, 0}, {}}, {{0, 0, 30, 0}, {-380, 100, 0, 0}}},
        {"mark to base, kerned base, right to left", {"mrkb"}, {"a", "acute"}, R, {{0, 0, 30, 0}, {}}, {{0, 0, 30, 0}, {150, 100, 0, 0}}},
        // grave is 200 wide: right to left it is drawn before the base.
        {"mark with an advance", {"mrkb"}, {"a", "grave"}, L, {}, {{}, {-300, 150, 0, 0}}},
        {"mark with an advance, right to left", {"mrkb"}, {"a", "grave"}, R, {}, {{}, {400, 150, 0, 0}}},
        {"two marks on one base", {"mrkb"}, {"a", "acute", "dotbelow"}, L, {}, {{}, {-350, 100, 0, 0}, {-360, 50, 0, 0}}},
        {"zero anchor offset", {"mrkb"}, {"b", "dotbelow"}, L, {}, {{}, {}}},
        {"neither base nor mark between", {"mrkb"}, {"a", "c", "acute"}, L, {}, {{}, {}, {}}},
        {"mark on a three-component ligature", {"mrkl"}, {"f_f_i", "acute"}, L, {}, {{}, {-300, 220, 0, 0}}},
        // The second acute hangs on the first, wherever that one went: 110 - 100 - 350.
        {"mark on mark, chained", {"mrkb", "mkmk"}, {"a", "acute", "acute"}, L, {}, {{}, {-350, 100, 0, 0}, {-340, 400, 0, 0}}},
        {"mark on a wide mark", {"mkmk"}, {"grave", "acute"}, L, {}, {{}, {-230, 260, 0, 0}}},
        {"mark on a wide mark, right to left", {"mkmk"}, {"grave", "acute"}, R, {}, {{}, {-30, 260, 0, 0}}},
        {"base between two marks", {"mkmk"}, {"acute", "a", "acute"}, L, {}, {{}, {}, {}}},
        {"mark on mark saturates", {"mkms"}, {"acute", "grave"}, L, {}, {{}, {32767, 32767, 0, 0}}},
        {"single adjustment is skipped", {"sngl"}, {"A", "V"}, L, {}, {{}, {}}},
        {"cursive attachment is skipped", {"curs"}, {"a", "b"}, L, {}, {{}, {}}},
        {"extension lookups are skipped", {"extp"}, {"A", "V"}, L, {}, {{}, {}}},
    };
    // The starting adjustments are passed by value, so a row is unchanged by its own run.
    for (const Row& r : rows) EXPECT_EQ(position(f, g, named(f, r.glyphs), r.features, r.dir, r.before), r.want) << r.what;
    // Mismatched arrays: nothing happens.
    std::vector<uint16_t> glyphs = named(f, {"A", "V"});
    Adjustment adj[1];
    // Two glyphs but room for one adjustment. The first row kerns A V by -80 with this feature, so
    // a zero here means the run was refused, not that nothing matched. The refusal still returns
    // true.
    Gpos_Run run{base::Span<const uint16_t>(glyphs.data(), 2), base::Span<Adjustment>(adj), {}, Direction::Left_To_Right};
    EXPECT_TRUE(gpos_apply_feature(g, run, tag_of("latn"), tag_of("krn1"), base::heap_allocator()));
    EXPECT_EQ(adj[0], Adjustment{});
}

// A GPOS with one 'kern' lookup in DFLT holding the given subtable.
std::vector<uint8_t> gpos_with(std::vector<uint16_t> subtable) {
    // Entries are 16-bit words but offsets count bytes, each from the start of its own table. Five
    // header words put the ScriptList at 10, ten more words put the FeatureList at 30, and seven
    // more put the LookupList at 44. A word added to one block shifts the offsets of those after
    // it.
    std::vector<uint16_t> w = {
        1, 0, 10, 30, 44,                                   // header
        1, 'D' << 8 | 'F', 'L' << 8 | 'T', 8, 4, 0,         // ScriptList, Script
        0, 0xFFFF, 1, 0,                                    // LangSys
        1, 'k' << 8 | 'e', 'r' << 8 | 'n', 8, 0, 1, 0,      // FeatureList, Feature
        1, 4, 2, 0, 1, 8,                                   // LookupList, Lookup
    };
    // The subtable goes last, so the offsets above hold whatever its length. Offsets inside it
    // count from its own first word.
    w.insert(w.end(), subtable.begin(), subtable.end());
    std::vector<uint8_t> out;
    // OpenType stores numbers with the high byte first, whatever the host's byte order.
    for (uint16_t v : w) out.push_back(uint8_t(v >> 8)), out.push_back(uint8_t(v));
    return out;
}

std::vector<Adjustment> kern(const std::vector<uint8_t>& table, std::vector<uint16_t> glyphs) {
    Gpos g = new_gpos(Bytes(table.data(), table.size())).value;
    std::vector<Adjustment> adj(glyphs.size());
    Gpos_Run run{base::Span<const uint16_t>(glyphs.data(), glyphs.size()), base::Span<Adjustment>(adj.data(), adj.size()),
                 {}, Direction::Left_To_Right};
    EXPECT_TRUE(gpos_apply_feature(g, run, tag_of("DFLT"), tag_of("kern"), base::heap_allocator()));
    return adj;
}

TEST(Gpos, PairClassesRefuseBadClassesAndFarRecords) {
    // The table builder takes unsigned words, so negative values go in as two's complement: -77 is
    // stored as 0xFFB3.
    const uint16_t minus77 = uint16_t(-77), minus55 = uint16_t(-55);
    // Format 2, 2 x 2 classes, XAdvance on the first glyph; glyph 1 is class 1
    // in ClassDef1, glyph 2 class 1 in ClassDef2 (or, broken, format 9).
    auto good = gpos_with({2, 24, 4, 0, 30, 38, 2, 2, 0, 0, 0, minus77,
                           1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1});
    auto bad = gpos_with({2, 24, 4, 0, 30, 38, 2, 2, 0, 0, 0, minus77,
                          1, 1, 1, 1, 1, 1, 1, 9, 0, 0, 0});
    // Classes 1 and 1 in a table two classes wide select record 1 * 2 + 1 = 3, the last of the
    // four and the only nonzero one.
    EXPECT_EQ(kern(good, {1, 2})[0].x_advance, -77);
    // The record for class 1 holds -77, so a zero shows that no class 1 was read from the ClassDef
    // of unknown format.
    EXPECT_EQ(kern(bad, {1, 2})[0].x_advance, 0);
    // 0x8001 x 0x8000 classes: class1 0x8000 of glyph 1 puts its record 2^32
    // bytes on, which 32-bit arithmetic would fold back onto record 0.
    auto far = gpos_with({2, 20, 4, 4, 28, 36, 0x8001, 0x8000, minus55, 0,
                          1, 2, 1, 3, 1, 1, 1, 0x8000, 1, 9, 1, 0});
    // Glyph 3 is covered but missing from ClassDef1, and glyph 2 is missing from ClassDef2, so
    // both fall into class 0. This proves the table is usable and that record 0 would be visible
    // if it were reached by mistake.
    EXPECT_EQ(kern(far, {3, 2})[0].x_advance, -55);  // class 0: record 0
    // Class 0x8000 is below the class count 0x8001, so a check on the class alone lets it through.
    // Each record takes 4 bytes, giving 0x8000 * 0x8000 * 4 = 2^32, and only a check on the full
    // offset stops the read.
    auto adj = kern(far, {1, 2});
    EXPECT_EQ(adj[0].x_advance, 0);
    EXPECT_EQ(adj[1].x_advance, 0);
}

TEST(Gpos, OrderedClassDefinitionsAreBisectedWithTheScansAnswers) {
    // Format 2, 2 x 4 classes, XAdvance on the first glyph by class2: -10,
    // -20, -30, -40 after a class 1 glyph. ClassDef1 (glyph 1, glyphs 2-3:
    // class 1) ascends; ClassDef2 overlaps: glyph 12 is class 1 by the scan
    // (10-20 comes first) and class 2 by bisection (5-15 in the middle).
    const auto neg = [](int v) { return uint16_t(v); };
    auto table = gpos_with({2, 32, 4, 0, 42, 58, 2, 4,
                            0, 0, 0, 0, neg(-10), neg(-20), neg(-30), neg(-40),
                            1, 3, 1, 2, 3,
                            2, 2, 1, 1, 1, 2, 3, 1,
                            2, 3, 10, 20, 1, 5, 15, 2, 30, 40, 3});
    const uint32_t subtable = 56, class_def1 = subtable + 42, class_def2 = subtable + 58;
    Gpos g = new_gpos(Bytes(table.data(), table.size())).value;
    base::Buf<uint32_t> ordered = gpos_ordered_class_defs(g, base::heap_allocator());
    ASSERT_EQ(ordered.len, 1u);
    EXPECT_EQ(ordered[0], class_def1);
    auto kern_with = [&](base::Span<const uint32_t> listed, std::vector<uint16_t> glyphs) {
        std::vector<Adjustment> adj(glyphs.size());
        Gpos_Run run{base::Span<const uint16_t>(glyphs.data(), glyphs.size()),
                     base::Span<Adjustment>(adj.data(), adj.size()), {}, Direction::Left_To_Right};
        EXPECT_TRUE(gpos_apply_feature(g, run, tag_of("DFLT"), tag_of("kern"), base::heap_allocator(), listed));
        return adj[0].x_advance;
    };
    struct Row { uint16_t first, second; int16_t x_advance; };
    const Row rows[] = {{1, 12, -20}, {3, 12, -20}, {2, 7, -30}, {1, 35, -40}, {1, 25, -10}, {4, 12, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(kern_with({}, {r.first, r.second}), r.x_advance) << r.first << " " << r.second;
        EXPECT_EQ(kern_with(ordered.span(), {r.first, r.second}), r.x_advance) << r.first << " " << r.second;
    }
    // Listed wrongly, the overlapping one answers by bisection: the check is what keeps the answers.
    const uint32_t wrong[] = {class_def2};
    EXPECT_EQ(kern_with(wrong, {1, 12}), -30);
    base::buf_free(ordered, base::heap_allocator());
}

TEST(Gpos, PairSetsMustLieWhollyInsideTheTable) {
    // PairPosFormat1: glyph 1 (coverage at 18) before glyph 2 gets XAdvance
    // -77 from the first record of its PairSet; announced with five records,
    // of which the table holds one, the set is unreadable.
    const uint16_t minus77 = uint16_t(-77);
    auto whole = gpos_with({1, 18, 4, 0, 1, 12, 1, 2, minus77, 1, 1, 1});
    auto cut = gpos_with({1, 18, 4, 0, 1, 12, 5, 2, minus77, 1, 1, 1});
    EXPECT_EQ(kern(whole, {1, 2})[0].x_advance, -77);
    EXPECT_EQ(kern(cut, {1, 2})[0].x_advance, 0);
}

TEST(Gpos, ManySubtablesRunOutOfBudgetInsteadOfStalling) {
    // One lookup listing the same non-matching subtable 30000 times.
    const uint16_t count = 30000;
    std::vector<uint16_t> lookup = {2, 0, count};
    // Each offset leads to the one subtable behind the list: 6 bytes of lookup header plus 2 per
    // entry, here 60006. It has to fit 16 bits, so count cannot go above 32764.
    for (uint16_t i = 0; i < count; i++) lookup.push_back(uint16_t(6 + 2 * count));
    std::vector<uint16_t> subtable = {1, 10, 0, 0, 0, 1, 0};  // PairPos 1 over an empty coverage
    lookup.insert(lookup.end(), subtable.begin(), subtable.end());
    // The same header as in gpos_with(), cut off after the LookupList's own two words because the
    // lookup that follows has its own length.
    std::vector<uint16_t> w = {1, 0, 10, 30, 44, 1, 'D' << 8 | 'F', 'L' << 8 | 'T', 8, 4, 0, 0, 0xFFFF, 1, 0,
                               1, 'k' << 8 | 'e', 'r' << 8 | 'n', 8, 0, 1, 0, 1, 4};
    w.insert(w.end(), lookup.begin(), lookup.end());
    std::vector<uint8_t> table;
    for (uint16_t v : w) table.push_back(uint8_t(v >> 8)), table.push_back(uint8_t(v));
    Gpos g = new_gpos(Bytes(table.data(), table.size())).value;
    // Nothing matches, so a glyph can try all 30000 subtables before the pass moves on: up to
    // 600,000 tries for 20 glyphs.
    std::vector<uint16_t> glyphs(20, 1);
    std::vector<Adjustment> adj(glyphs.size());
    Gpos_Run run{base::Span<const uint16_t>(glyphs.data(), glyphs.size()),
                 base::Span<Adjustment>(adj.data(), adj.size()), {}, Direction::Left_To_Right};
    EXPECT_FALSE(gpos_apply_feature(g, run, tag_of("DFLT"), tag_of("kern"), base::heap_allocator()));
    // With two glyphs the same table needs at most 60,000 tries and finishes. So the false above
    // comes from the amount of work, not from the table, and the spent budget does not carry over
    // to the next call.
    glyphs.resize(2);
    // A span keeps the length it was made with, so both are made again; otherwise the run would
    // still cover 20 glyphs.
    run.glyphs = base::Span<const uint16_t>(glyphs.data(), 2);
    run.adjustments = base::Span<Adjustment>(adj.data(), 2);
    EXPECT_TRUE(gpos_apply_feature(g, run, tag_of("DFLT"), tag_of("kern"), base::heap_allocator()));
}

// HarfBuzz's positions of a shaped text, with composition and decomposition
// turned off so the glyphs are the characters' own.
struct Hb_Glyph {
    uint16_t glyph;
    int32_t x_advance, x_offset, y_offset;
};

// Returning false tells HarfBuzz that the pair has no composed form, so e with U+0301 stays two
// glyphs and can be compared one to one.
hb_bool_t no_compose(hb_unicode_funcs_t*, hb_codepoint_t, hb_codepoint_t, hb_codepoint_t*, void*) { return false; }
hb_bool_t no_decompose(hb_unicode_funcs_t*, hb_codepoint_t, hb_codepoint_t*, hb_codepoint_t*, void*) { return false; }

std::vector<Hb_Glyph> hb_positions(const Test_Font& f, const std::u32string& text, const char* features) {
    // Built on the first call and kept for later ones. It derives from the default functions, so
    // script lookup and the other character properties still work.
    static hb_unicode_funcs_t* funcs = [] {
        hb_unicode_funcs_t* u = hb_unicode_funcs_create(hb_unicode_funcs_get_default());
        hb_unicode_funcs_set_compose_func(u, no_compose, nullptr, nullptr);
        hb_unicode_funcs_set_decompose_func(u, no_decompose, nullptr, nullptr);
        return u;
    }();
    hb_buffer_t* b = hb_buffer_create();
    hb_buffer_set_unicode_funcs(b, funcs);
    hb_buffer_add_utf32(b, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), 0, -1);
    // Derives script, language and direction from the characters, so it has to follow the text and
    // precede shaping. Arabic text becomes right to left here, which is why its glyphs come back
    // in visual order.
    hb_buffer_guess_segment_properties(b);
    std::vector<hb_feature_t> feats;
    std::string list = features;
    // Cuts the list at its commas. For "-liga,kern" the pieces start at 0 and 6, then at becomes
    // 11, past the length of 10, and the loop ends. A leading minus turns a feature off.
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        hb_feature_t ft;
        if (hb_feature_from_string(list.c_str() + at, int(end - at), &ft)) feats.push_back(ft);
        at = end + 1;
    }
    hb_shape(f.font, b, feats.data(), unsigned(feats.size()));
    unsigned n;
    // Shaping has replaced the characters in the buffer, so codepoint now holds a glyph id. Both
    // arrays belong to the buffer and have to be copied before it is destroyed.
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
    std::vector<Hb_Glyph> out;
    for (unsigned i = 0; i < n; i++)
        out.push_back({uint16_t(info[i].codepoint), pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
    hb_buffer_destroy(b);
    return out;
}

// One glyph per character in text order, without substitution; this is the sequence HarfBuzz has
// to reproduce before positions can be compared.
std::vector<uint16_t> nominal(const Test_Font& f, const std::u32string& text) {
    std::vector<uint16_t> out;
    for (char32_t c : text) out.push_back(f.glyph_of(uint32_t(c)));
    return out;
}

bool same_glyphs(const std::vector<Hb_Glyph>& hb, const std::vector<uint16_t>& glyphs) {
    if (hb.size() != glyphs.size()) return false;
    for (size_t i = 0; i < glyphs.size(); i++)
        if (hb[i].glyph != glyphs[i]) return false;
    return true;
}

// The order matters: MarkOffsetCountsTheBaseAdvance takes entry 1, and its expected offset belongs
// to that font.
const char* const KERN_FONTS[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

TEST(Gpos, KerningOfEveryLetterPairEqualsHarfBuzz) {
    std::u32string letters;
    for (char32_t c = 'A'; c <= 'Z'; c++) letters += c;
    for (char32_t c = 'a'; c <= 'z'; c++) letters += c;
    for (const char* path : KERN_FONTS) {
        Test_Font f;
        ASSERT_TRUE(f.load(path));
        Gpos g = f.gpos();
        int pairs = 0, kerned = 0, differing = 0, substituted = 0;
        for (char32_t c1 : letters) {
            for (char32_t c2 : letters) {
                std::u32string text = {c1, c2};
                std::vector<uint16_t> glyphs = nominal(f, text);
                std::vector<Hb_Glyph> hb = hb_positions(f, text, "-liga,-calt,kern");
                pairs++;
                // With other glyphs the indexes would no longer correspond, so the pair is left
                // out of the comparison. It is still counted, and the check after the loops fails
                // if there was even one.
                if (!same_glyphs(hb, glyphs)) {
                    substituted++;
                    continue;
                }
                std::vector<Adjustment> adj = position(f, g, glyphs, {"kern"});
                bool any = false, differ = false;
                for (size_t i = 0; i < 2; i++) {
                    // HarfBuzz reports the whole advance and the engine only the change, so the
                    // font's width is taken off first. A glyph 600 wide that HarfBuzz advances by
                    // 560 has an adjustment of -40.
                    int32_t hb_adjust = hb[i].x_advance - f.advance(glyphs[i]);
                    any |= hb_adjust != 0;
                    differ |= hb_adjust != adj[i].x_advance || hb[i].x_offset != adj[i].x_placement;
                }
                kerned += any;
                differing += differ;
                EXPECT_FALSE(differ) << path << " " << char(c1) << char(c2) << ": " << adj[0] << adj[1];
            }
        }
        EXPECT_EQ(substituted, 0) << path;
        printf("%s: %d pairs, %d kerned, %d differ from HarfBuzz, %d substituted\n", path, pairs, kerned,
               differing, substituted);
    }
}

}  // namespace
}  // namespace parse

namespace parse {
namespace {

// Latin bases with combining marks, one or two deep, through mark and mkmk
// only; HarfBuzz gets the same glyphs (no composition, no ccmp) and every
// other default feature off. Positions are absolute pen positions plus offsets.
struct Mark_Case {
    std::u32string text;
    size_t glyph;        // which glyph differs
    int32_t ours_x, ours_y, hb_x, hb_y;
};

std::vector<std::u32string> mark_texts() {
    const char32_t marks[] = {0x300, 0x301, 0x302, 0x303, 0x304, 0x305, 0x306, 0x307,
                              0x308, 0x30A, 0x30C, 0x323, 0x327};
    // Marks below the letter come before marks above it, which is already Unicode's canonical
    // order. HarfBuzz sorts marks into that order, so a stack written the other way round would
    // fail the glyph comparison.
    const std::u32string stacks[] = {U"\u0308\u0301", U"\u0302\u0301", U"\u0323\u0302", U"\u0327\u0301",
                                     U"\u0301\u0301", U"\u0323\u0301"};
    std::vector<std::u32string> texts;
    // The range from A to z also holds six punctuation characters, which are skipped. That leaves
    // 52 letters with 13 single marks and 6 stacks each, 988 texts.
    for (char32_t b = 'A'; b <= 'z'; b++) {
        if (b > 'Z' && b < 'a') continue;
        for (char32_t m : marks) texts.push_back(std::u32string{b, m});
        for (const std::u32string& s : stacks) texts.push_back(std::u32string{b} + s);
    }
    return texts;
}

const char* const MARKS_ONLY = "-ccmp,-locl,-rlig,-liga,-clig,-calt,-kern,-rclt,-curs,-dist,-abvm,-blwm,mark,mkmk";

// Glyphs whose position differs by more than 1 unit, ours applying `features` in order.
std::vector<Mark_Case> mark_differences(const Test_Font& f, const std::u32string& text,
                                        std::initializer_list<const char*> features) {
    std::vector<uint16_t> glyphs = nominal(f, text);
    std::vector<Hb_Glyph> hb = hb_positions(f, text, MARKS_ONLY);
    // An empty result means no difference to the callers, so this expectation is what reports a
    // glyph mismatch before the early return.
    EXPECT_TRUE(same_glyphs(hb, glyphs));
    std::vector<Mark_Case> out;
    if (!same_glyphs(hb, glyphs)) return out;
    std::vector<Adjustment> adj = position(f, f.gpos(), glyphs, features);
    // Each side keeps its own pen, so a wrong advance shows up in the glyphs after it. With a base
    // 500 wide and a mark placed at -350, the mark's absolute x is 150.
    int32_t pen = 0, hb_pen = 0;
    for (size_t i = 0; i < glyphs.size(); i++) {
        int32_t x = pen + adj[i].x_placement, y = adj[i].y_placement;
        int32_t hx = hb_pen + hb[i].x_offset, hy = hb[i].y_offset;
        if (std::abs(x - hx) > 1 || std::abs(y - hy) > 1) out.push_back({text, i, x, y, hx, hy});
        pen += f.advance(glyphs[i]) + adj[i].x_advance;
        hb_pen += hb[i].x_advance;
    }
    return out;
}

std::string show(const Mark_Case& c) {
    std::string s;
    char buf[96];
    // The comma keeps the append inside the loop body. The code points come out as "U+0071
    // U+0301", the first without a leading space.
    for (char32_t ch : c.text) snprintf(buf, sizeof buf, "%sU+%04X", s.empty() ? "" : " ", unsigned(ch)), s += buf;
    // With a 20-digit index and four 11-character numbers this takes 95 characters, so buf just
    // holds it with the terminator. A longer format needs a larger buffer, or snprintf cuts the
    // text.
    snprintf(buf, sizeof buf, ": glyph %zu at (%d, %d), HarfBuzz (%d, %d)", c.glyph, c.ours_x, c.ours_y, c.hb_x, c.hb_y);
    return s + buf;
}

TEST(Gpos, MarkOffsetCountsTheBaseAdvance) {
    // The mark is drawn from its own pen, one base advance (1255) past the
    // base's: without that the acute would sit at +1135 instead of -165.
    Test_Font f;
    ASSERT_TRUE(f.load(KERN_FONTS[1]));
    std::vector<uint16_t> glyphs = nominal(f, U"q\u0301");
    std::vector<Adjustment> adj = position(f, f.gpos(), glyphs, {"mark"});
    EXPECT_EQ(adj[1].x_placement, -165);
    // HarfBuzz is held to the same literal, so a change in the installed font fails here too,
    // while a change in the engine fails only the line above.
    EXPECT_EQ(hb_positions(f, U"q\u0301", MARKS_ONLY)[1].x_offset, -165);
}

// Differences may come only from two rules of this engine, each checked:
// - feature order: the shaper applies mark, then mkmk, each feature's lookups
//   in turn; HarfBuzz runs both features' lookups together in lookup-list
//   order, and DejaVu lists its mkmk lookups first, so there mark-to-base has
//   the last word. Ours in that order (mkmk, then mark) equals HarfBuzz.
// - no GDEF: mark-to-base steps back only over marks of the subtable's own
//   mark coverage, so a mark after a mark of another coverage (a dot below
//   before an acute) stays unattached; HarfBuzz skips every GDEF mark.
TEST(Gpos, MarkPositionsEqualHarfBuzz) {
    for (const char* path : KERN_FONTS) {
        Test_Font f;
        ASSERT_TRUE(f.load(path));
        int texts = 0, by_order = 0, by_gdef = 0, unexplained = 0;
        for (const std::u32string& text : mark_texts()) {
            texts++;
            std::vector<Mark_Case> diffs = mark_differences(f, text, {"mark", "mkmk"});
            if (diffs.empty()) continue;
            std::vector<uint16_t> glyphs = nominal(f, text);
            // Order can matter only with two marks, since mkmk needs a mark to attach to. If the
            // swapped order leaves no difference, it accounts for every differing glyph of the
            // text.
            bool order = text.size() == 3 && mark_differences(f, text, {"mkmk", "mark"}).empty();
            // The counters go up per differing glyph, so one text can add two.
            for (const Mark_Case& d : diffs) {
                std::vector<Adjustment> adj = position(f, f.gpos(), glyphs, {"mark", "mkmk"});
                bool unattached = adj[d.glyph].x_placement == 0 && adj[d.glyph].y_placement == 0;
                // Glyph 0 is the base, so index 2 is the first that can follow a mark; the test
                // also guards the lookup at index - 1. The glyph class comes from the font's GDEF
                // through HarfBuzz, independently of the engine.
                bool after_mark = d.glyph >= 2 && hb_ot_layout_get_glyph_class(f.face, glyphs[d.glyph - 1]) ==
                                                      HB_OT_LAYOUT_GLYPH_CLASS_MARK;
                if (order) {
                    by_order++;
                } else if (unattached && after_mark) {
                    by_gdef++;
                } else {
                    unexplained++;
                    ADD_FAILURE() << path << " " << show(d);
                }
            }
            // Neither rule can excuse a lone mark: one needs three characters, the other a glyph
            // at index 2. The early continue guarantees that diffs[0] exists.
            EXPECT_EQ(text.size(), 3u) << "a single mark differs: " << show(diffs[0]);
        }
        printf("%s: %d base + mark texts; positions differing: %d by feature order, %d by no GDEF, %d unexplained\n",
               path, texts, by_order, by_gdef, unexplained);
    }
}

TEST(Gpos, RightToLeftMarkPositionsEqualHarfBuzz) {
    // Arabic letters standing alone with one or two harakat. HarfBuzz returns
    // visual order; ours is logical, drawn reversed from the left.
    Test_Font f;
    ASSERT_TRUE(f.load("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"));
    const char32_t bases[] = {0x628, 0x62A, 0x62C, 0x633, 0x635, 0x639, 0x644, 0x645, 0x647, 0x64A};
    const std::u32string marks[] = {U"\u064E", U"\u064F", U"\u0650", U"\u0651", U"\u0652", U"\u064B",
                                    U"\u064D", U"\u0651\u064E", U"\u0651\u064F"};
    // The joining forms are off because nominal() gives each letter's plain glyph; an isolated
    // form picked by HarfBuzz would break the glyph comparison.
    const char* features = "-isol,-fina,-medi,-init,-rlig,-calt,-ccmp,-locl,-liga,-clig,-kern,-curs,-mset,"
                           "-stch,-dist,-abvm,-blwm,-rclt,mark,mkmk";
    int texts = 0, differing = 0;
    for (char32_t b : bases) {
        for (const std::u32string& m : marks) {
            std::u32string text = std::u32string{b} + m;
            std::vector<uint16_t> glyphs = nominal(f, text);
            std::vector<Hb_Glyph> hb = hb_positions(f, text, features);
            std::vector<uint16_t> logical;
            // Reversing the visual order gives logical order, which is how nominal() lists the
            // glyphs.
            for (auto it = hb.rbegin(); it != hb.rend(); ++it) logical.push_back(it->glyph);
            ASSERT_EQ(logical, glyphs);
            texts++;
            std::vector<Adjustment> adj = position(f, f.gpos(), glyphs, {"mark", "mkmk"}, Direction::Right_To_Left,
                                                   {}, "arab");
            int32_t pen = 0, hb_pen = 0;
            bool differ = false;
            for (size_t v = 0; v < glyphs.size(); v++) {
                // v walks HarfBuzz's glyphs from the left and i finds the same glyph in logical
                // order: with three glyphs, v = 0, 1, 2 gives i = 2, 1, 0. The marks therefore
                // come before their base, and both pens start at the left edge.
                size_t i = glyphs.size() - 1 - v;
                int32_t x = pen + adj[i].x_placement, hx = hb_pen + hb[v].x_offset;
                // Collected per text so that the summary counts a text once, however many of its
                // glyphs fail below.
                differ |= std::abs(x - hx) > 1 || std::abs(adj[i].y_placement - hb[v].y_offset) > 1;
                EXPECT_LE(std::abs(x - hx), 1) << std::hex << uint32_t(b) << " glyph " << i;
                EXPECT_LE(std::abs(adj[i].y_placement - hb[v].y_offset), 1) << std::hex << uint32_t(b) << " glyph " << i;
                pen += f.advance(glyphs[i]) + adj[i].x_advance;
                hb_pen += hb[v].x_advance;
            }
            differing += differ;
        }
    }
    printf("Noto Sans Arabic: %d base + mark texts right to left, %d differ from HarfBuzz\n", texts, differing);
}

}  // namespace
}  // namespace parse
