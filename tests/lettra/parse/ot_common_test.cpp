#include "lettra/parse/ot_common.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "lettra/parse/limits.h"
#include "lettra/parse/reader.h"
#include "tests/lettra/parse/layout_test_util.h"

namespace parse {
namespace {

using test::Test_Font;
using test::tag_of;

// Big-endian 16-bit words as table bytes.
std::vector<uint8_t> words(std::initializer_list<uint32_t> ws) {
    // Keeps just the low 16 bits of a value, so a 32-bit field has to be passed as two words, high
    // half first.
    std::vector<uint8_t> out;
    for (uint32_t w : ws) out.push_back(uint8_t(w >> 8)), out.push_back(uint8_t(w));
    return out;
}

Bytes bytes_of(const std::vector<uint8_t>& v) { return Bytes(v.data(), v.size()); }

// In the first row the offsets 10, 12 and 14 point at or past the end of a 10-byte table, yet it
// is accepted: acceptance says nothing about where the offsets lead. The nine-byte row has a
// supported version but lacks the low byte of its last offset.
TEST(LayoutHeader, AcceptsVersionsOneZeroAndOneOne) {
    struct Row { std::vector<uint8_t> data; Error err; };
    const Row rows[] = {
        {words({1, 0, 10, 12, 14}), Error::None},
        {words({1, 1, 10, 12, 14, 0, 0}), Error::None},
        {words({2, 0, 10, 12, 14}), Error::Unsupported},
        {std::vector<uint8_t>{0, 1, 0, 0, 0, 10, 0, 12, 0}, Error::Malformed},
    };
    for (const Row& r : rows) {
        auto g = new_gsub(bytes_of(r.data));
        EXPECT_EQ(g.err, r.err);
        EXPECT_EQ(new_gpos(bytes_of(r.data)).err, r.err);
        if (g.ok()) {
            EXPECT_EQ(g.value.h.lookup_list_off, 14);
        }
    }
}

// Format 1 answers with the position in the id list, so glyph 40 gives 2. Format 2 adds the
// distance into the range to the start index of that range: glyph 20 in 10 to 20 gives 0 + (20 -
// 10) = 10. A count larger than the data voids the whole table, so cut gives -1 for glyph 5
// although that id is present.
TEST(Coverage, FormatsOneAndTwoAnswerAndEverythingElseCoversNothing) {
    auto f1 = words({1, 3, 5, 9, 40});
    auto f2 = words({2, 2, 10, 20, 0, 30, 30, 11});
    auto f3 = words({3, 1, 5});
    auto cut = words({1, 3, 5, 9});  // three ids announced, two present
    struct Row { const std::vector<uint8_t>* t; uint16_t glyph; int32_t index; };
    const Row rows[] = {
        {&f1, 5, 0}, {&f1, 9, 1}, {&f1, 40, 2}, {&f1, 6, -1}, {&f1, 41, -1},
        {&f2, 10, 0}, {&f2, 20, 10}, {&f2, 30, 11}, {&f2, 21, -1}, {&f2, 9, -1},
        {&f3, 5, -1}, {&cut, 5, -1},
    };
    for (const Row& r : rows) EXPECT_EQ(coverage_index(bytes_of(*r.t), 0, r.glyph), r.index) << r.glyph;
    // The table has 10 bytes, so a header at offset 9 runs past the end.
    EXPECT_EQ(coverage_index(bytes_of(f1), 9, 5), -1);  // header outside the table
}

// Both forms give 0 for a glyph without a class, but on a damaged table class_of still says 0
// while class_def_lookup says -1. Glyph 12 lies in 10 to 20 and in 5 to 15, so the linear scan
// gives 1 and the binary search 2. f2_cut announces two ranges and holds one; it is refused even
// for glyph 12, which the present range covers.
TEST(ClassDef, SubstitutionAndPositioningFormsDifferOnPurpose) {
    // Overlapping ranges: the binary search lands on the middle record, the
    // linear scan on the first.
    auto overlap = words({2, 3, 10, 20, 1, 5, 15, 2, 30, 40, 3});
    auto f1 = words({1, 7, 2, 4, 6});
    auto f1_cut = words({1, 7, 2, 4});   // second class value missing
    auto f1_short = words({1, 7});       // header cut off
    auto f2_cut = words({2, 2, 10, 20, 1});
    auto f9 = words({9, 0, 0});
    struct Row { const std::vector<uint8_t>* t; uint16_t glyph; uint16_t gsub_class; int32_t gpos_class; };
    const Row rows[] = {
        {&overlap, 12, 2, 1}, {&overlap, 7, 2, 2}, {&overlap, 35, 3, 3}, {&overlap, 25, 0, 0},
        {&f1, 7, 4, 4}, {&f1, 8, 6, 6}, {&f1, 9, 0, 0}, {&f1, 6, 0, 0},
        {&f1_cut, 8, 0, -1}, {&f1_short, 7, 0, -1},
        {&f2_cut, 12, 0, -1}, {&f9, 1, 0, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(class_of(bytes_of(*r.t), 0, r.glyph), r.gsub_class) << r.glyph;
        EXPECT_EQ(class_def_lookup(bytes_of(*r.t), 0, r.glyph), r.gpos_class) << r.glyph;
    }
}

// An allocator that fails every allocation.
void* no_alloc(void*, size_t, size_t) { return nullptr; }
// Has nothing to release, since no_alloc hands out no memory.
void no_free(void*, void*, size_t) {}

// Subtable offsets are stored relative to their lookup and returned relative to the table, so the
// 20 in lookup 0 becomes 6 + 20 = 26. The filtering set sits after the subtable offsets.
TEST(Lookup, ReadsTypeFlagsSubtablesAndMarkFilteringSet) {
    // LookupList with two lookups; the second has flag 0x0010 and its set.
    auto t = words({2, 6, 16,                       // count, offsets
                    4, 0x0001, 2, 8, 20,            // lookup 0 at 6: type 4, two subtables
                    6, 0x0010, 1, 8, 7,             // lookup 1 at 16: type 6, set 7
                    0});
    auto a = base::heap_allocator();
    auto l0 = read_lookup_info(bytes_of(t), 0, 0, a);
    ASSERT_TRUE(l0.ok());
    EXPECT_EQ(l0.value.type, 4);
    EXPECT_EQ(l0.value.flags, 1);
    ASSERT_EQ(l0.value.subtables.len, 2u);
    EXPECT_EQ(l0.value.subtables[0], 14u);  // relative to the table: 6 + 8
    EXPECT_EQ(l0.value.subtables[1], 26u);
    lookup_info_destroy(l0.value, a);
    auto l1 = read_lookup_info(bytes_of(t), 0, 1, a);
    ASSERT_TRUE(l1.ok());
    EXPECT_EQ(l1.value.mark_filtering_set, 7);
    lookup_info_destroy(l1.value, a);

    EXPECT_EQ(read_lookup_info(bytes_of(t), 0, 2, a).err, Error::Malformed);
    // The set of lookup 1 occupies bytes 24 and 25, so the first 24 bytes keep the rest of that
    // lookup intact.
    auto cut = std::vector<uint8_t>(t.begin(), t.begin() + 24);  // lookup 1 loses its filtering set
    EXPECT_EQ(read_lookup_info(bytes_of(cut), 0, 1, a).err, Error::Malformed);
    base::Allocator failing{no_alloc, no_free, nullptr};
    EXPECT_EQ(read_lookup_info(bytes_of(t), 0, 0, failing).err, Error::Out_Of_Memory);
}

// A list whose count runs past the end of the table is unreadable as a
// whole, even where the entry asked for is inside.
TEST(Lookup, ListsMustLieWhollyInsideTheTable) {
    struct Row { std::vector<uint8_t> t; bool readable; };
    const Row rows[] = {
        {words({1, 4, 1, 0, 0}), true},        // one lookup: type 1, no subtables
        {words({0x7FFF, 4, 1, 0, 0}), false},  // 32,767 offsets announced, one present
        {words({1, 4, 1, 0, 2, 10}), false},   // two subtable offsets announced, one present
    };
    for (const Row& r : rows) {
        Lookup_Ref l;
        EXPECT_EQ(find_lookup(bytes_of(r.t), 0, 0, &l), r.readable) << r.t.size();
        EXPECT_EQ(l.type, r.readable ? 1 : 0);
    }
}

// Feature resolution on a fixture whose scripts cover the fallbacks.
TEST(FeatureLookups, ScriptsLanguageSystemsAndTheDefaultFallback) {
    Test_Font f;
    ASSERT_TRUE(f.load(test::fixture_path("scripts.ttf")));
    Gsub g = f.gsub();
    ASSERT_EQ(be16(g.h.data.ptr + 2), 1);  // version 1.1, with FeatureVariations
    struct Row { const char* script; const char* feature; std::vector<uint16_t> lookups; };
    const Row rows[] = {
        {"latn", "liga", {5, 2, 3, 5}},  // LangSys order 5, 2, 5: feature 5 first, repeats kept
        {"latn", "test", {4}},           // the default LangSys, not 'TRK '
        {"latn", "none", {}},
        {"cyrl", "test", {4}},           // no default LangSys: the 'dflt' record
        {"cyrl", "aaaa", {}},
        {"grek", "test", {1}},           // empty default LangSys: DFLT
        {"arab", "test", {1}},           // missing script: DFLT
        {"hebr", "test", {4}},           // feature index 99 is out of range and skipped
        {"DFLT", "test", {1}},           // the variation to lookup 0 is not read
    };
    auto a = base::heap_allocator();
    for (const Row& r : rows) {
        // A feature that is not found gives an empty list, not an error. The caller frees the list
        // with the same allocator.
        auto got = resolve_feature_lookups(g.h.data, g.h.script_list_off, g.h.feature_list_off,
                                           tag_of(r.script), tag_of(r.feature), a);
        EXPECT_EQ(std::vector<uint16_t>(got.ptr, got.ptr + got.len), r.lookups) << r.script << " " << r.feature;
        base::buf_free(got, a);
    }
    // This search stops at the empty default language system of 'grek' and succeeds with no
    // features. Moving on to DFLT is the work of resolve_feature_lookups, which gave {1} for the
    // same script above.
    auto feats = find_lang_feature_indices(g.h.data, g.h.script_list_off, tag_of("grek"));
    EXPECT_TRUE(feats.ok());
    EXPECT_EQ(feats.value.size(), 0u);
    // One byte of the script list is left, half of its count.
    EXPECT_EQ(find_lang_feature_indices(g.h.data.first(g.h.script_list_off + 1), g.h.script_list_off,
                                        tag_of("latn")).err,
              Error::Malformed);
}

TEST(FeatureLookups, RepeatedFeaturesStopAtTheListCap) {
    // A LangSys naming feature 0 (ten lookups) 3000 times: 30000 entries asked
    // for, the list stops at its cap.
    std::vector<uint32_t> w = {1, 0, 10, 0, 0,                    // header; list offsets patched below
                               1, 'D' << 8 | 'F', 'L' << 8 | 'T', 8, 4, 0, 0, 0xFFFF, 3000};
    for (int i = 0; i < 3000; i++) w.push_back(0);
    // 14 words come before the 3000 indices, so the feature list starts at byte 3014 * 2 = 6028,
    // which fits the 16-bit offset patched into w[3].
    uint32_t feature_list = uint32_t(w.size() * 2);
    // One record for 'liga', whose feature starts 8 bytes into the list and names lookups 0 to 9.
    std::vector<uint32_t> f = {1, 'l' << 8 | 'i', 'g' << 8 | 'a', 8, 0, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    w.insert(w.end(), f.begin(), f.end());
    w[3] = feature_list;
    auto t = words({});
    for (uint32_t v : w) t.push_back(uint8_t(v >> 8)), t.push_back(uint8_t(v));
    auto a = base::heap_allocator();
    auto got = resolve_feature_lookups(bytes_of(t), 10, feature_list, tag_of("DFLT"), tag_of("liga"), a);
    EXPECT_EQ(got.len, LAYOUT_MAX_FEATURE_LOOKUPS);
    // Entry 10 opens the second pass over the feature, so repeats are appended, not dropped.
    EXPECT_EQ(got[10], 0);
    base::buf_free(got, a);
}

// What HarfBuzz lists for one feature tag in a script's default language
// system, in LangSys order, with the same fallback to DFLT.
std::vector<uint16_t> hb_lookups(hb_face_t* face, hb_tag_t table, unsigned script_index, hb_tag_t feature) {
    // The script index is used as given; switching to DFLT is left to the caller. n goes in as the
    // capacity and comes back as the number written, so longer feature lists would be cut at 2048.
    unsigned indices[2048], n = 2048;
    hb_ot_layout_language_get_feature_indexes(face, table, script_index, HB_OT_LAYOUT_DEFAULT_LANGUAGE_INDEX,
                                              0, &n, indices);
    std::vector<uint16_t> out;
    for (unsigned i = 0; i < n; i++) {
        hb_tag_t tag;
        // Set again for each feature, because HarfBuzz overwrites it with the number of tags
        // written.
        unsigned one = 1;
        hb_ot_layout_table_get_feature_tags(face, table, indices[i], &one, &tag);
        if (tag != feature) continue;
        unsigned lookups[1024], count = 1024;
        hb_ot_layout_feature_get_lookups(face, table, indices[i], 0, &count, lookups);
        for (unsigned k = 0; k < count; k++) out.push_back(uint16_t(lookups[k]));
    }
    return out;
}

TEST(FeatureLookups, EqualHarfBuzzForEveryScriptAndFeatureOfRealFonts) {
    const char* fonts[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
        "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
        "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    };
    auto a = base::heap_allocator();
    for (const char* path : fonts) {
        Test_Font f;
        // The paths are fixed, so a machine without one of these fonts fails here; nothing is
        // skipped.
        ASSERT_TRUE(f.load(path)) << path;
        int compared = 0, differing = 0, non_empty = 0;
        for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
            // HarfBuzz packs four letters into a tag the same way as Tag, which lets table and
            // scripts[s] go to both sides unchanged.
            auto h = read_layout_header(f.table(table));
            ASSERT_TRUE(h.ok()) << path;
            hb_tag_t scripts[256], features[1024];
            unsigned n_scripts = 256, n_features = 1024;
            hb_ot_layout_table_get_script_tags(f.face, table, 0, &n_scripts, scripts);
            hb_ot_layout_table_get_feature_tags(f.face, table, 0, &n_features, features);
            std::vector<hb_tag_t> tags;  // each tag once; the feature list may repeat them
            for (unsigned i = 0; i < n_features; i++)
                if (std::find(tags.begin(), tags.end(), features[i]) == tags.end()) tags.push_back(features[i]);
            unsigned dflt_index = 0;
            bool has_dflt = hb_ot_layout_table_find_script(f.face, table, HB_TAG('D', 'F', 'L', 'T'), &dflt_index);
            for (unsigned s = 0; s < n_scripts; s++) {
                unsigned fi[2048], nfi = 2048;
                hb_ot_layout_language_get_feature_indexes(f.face, table, s, HB_OT_LAYOUT_DEFAULT_LANGUAGE_INDEX,
                                                          0, &nfi, fi);
                // Mirrors the engine's fallback: a script without features in its default language
                // system takes the list of DFLT if the table has that script. HarfBuzz is asked by
                // script index here and would otherwise report an empty list.
                unsigned from = nfi == 0 && has_dflt ? dflt_index : s;
                for (hb_tag_t feature : tags) {
                    std::vector<uint16_t> want = hb_lookups(f.face, table, from, feature);
                    auto got = resolve_feature_lookups(h.value.data, h.value.script_list_off,
                                                       h.value.feature_list_off, scripts[s], feature, a);
                    std::vector<uint16_t> have(got.ptr, got.ptr + got.len);
                    base::buf_free(got, a);
                    compared++;
                    if (have != want) differing++;
                    if (!want.empty()) non_empty++;
                    EXPECT_EQ(have, want) << path << " script " << std::hex << scripts[s] << " feature " << feature;
                }
            }
        }
        printf("%s: %d (table, script, feature) lists compared (%d not empty), %d differ\n", path, compared,
               non_empty, differing);
    }
}

}  // namespace
}  // namespace parse
