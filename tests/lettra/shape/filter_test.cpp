// Substitution filters on real fonts: wherever a filter rules a glyph out,
// the engine's own dispatch of that lookup at that glyph does nothing, with
// every other glyph of the run around it as context; and the filters are
// kept per font, rebuilt for a different font at the same address.
#include "lettra/shape/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/lettra.h"
#include "lettra/parse/ot_read.h"
#include "tests/lettra/shape/driver.h"

namespace shape {
namespace {

const base::Allocator heap = base::heap_allocator();

// Fonts with large GSUB and GPOS tables of different scripts.
const char* const FONTS[] = {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"};

// Whether a GSUB lookup applied at position 2 of the glyphs, as the shaper
// calls it, does nothing: no match, and the run as it was.
bool applies_nothing(const parse::Layout_Header& h, const parse::Lookup_Info& lookup,
                     const std::vector<uint16_t>& glyphs) {
    base::Buf<uint16_t> run;
    for (uint16_t x : glyphs) EXPECT_TRUE(base::buf_push(run, heap, x));
    parse::Gsub_Apply c;
    c.data = h.data;
    c.lookup_list_off = h.lookup_list_off;
    c.glyphs = &run;
    c.ops_left = int64_t(1) << 20;
    const uint32_t r = parse::gsub_dispatch_lookup(c, lookup, 2, 0);
    const bool unchanged = run.len == glyphs.size() && std::equal(glyphs.begin(), glyphs.end(), run.ptr);
    base::buf_free(run, heap);
    return r == 0 && unchanged;
}

TEST(GsubFilters, RuledOutMeansNothingApplies) {
    for (const char* path : FONTS) {
        test::Both_Font f(path);
        ASSERT_TRUE(f.ok) << path;
        const lettra::Font& font = f.font;
        ASSERT_TRUE(font._has_gsub) << path;
        Lookup_Filters filters = build_gsub_filters(font._gsub, font.num_glyphs, heap);
        ASSERT_GT(filters.lookup_count, 0u) << path;
        size_t ruled_out = 0, checked = 0;
        const parse::Layout_Header& h = font._gsub.h;
        // Context: the glyphs of a few letters on both sides.
        const uint16_t left = parse::cmap_lookup(font._cmap, 'f'), right = parse::cmap_lookup(font._cmap, 'i');
        for (uint32_t l = 0; l < filters.lookup_count; l++) {
            auto info = parse::gsub_get_lookup(font._gsub, l, heap);
            if (!info.ok()) continue;
            for (uint32_t g = 0; g < font.num_glyphs; g++) {
                if (filter_may_apply(filters, l, uint16_t(g))) continue;
                ruled_out++;
                checked++;
                EXPECT_TRUE(applies_nothing(h, info.value, {left, left, uint16_t(g), right, right, left}))
                    << path << " lookup " << l << " glyph " << g;
            }
            parse::lookup_info_destroy(info.value, heap);
        }
        EXPECT_GT(ruled_out, 1000u) << path;  // the filters do rule things out
        gsub_filters_free(filters, heap);
        base::arena_reset(base::g_scratch);
    }
}

// Where a ligature lookup's second filter rules out the next glyph (or
// there is none), the lookup does nothing at a glyph its first filter lets
// through.
TEST(GsubFilters, RuledOutSecondGlyphMeansNothingApplies) {
    const char* fonts[] = {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"};
    size_t lookups_with_seconds = 0;
    for (const char* path : fonts) {
        test::Both_Font f(path);
        ASSERT_TRUE(f.ok) << path;
        const lettra::Font& font = f.font;
        Lookup_Filters filters = build_gsub_filters(font._gsub, font.num_glyphs, heap);
        const parse::Layout_Header& h = font._gsub.h;
        const uint16_t left = parse::cmap_lookup(font._cmap, 'f'), right = parse::cmap_lookup(font._cmap, 'i');
        for (uint32_t l = 0; l < filters.lookup_count; l++) {
            if (!filters.needs_next[l]) continue;
            lookups_with_seconds++;
            auto info = parse::gsub_get_lookup(font._gsub, l, heap);
            ASSERT_TRUE(info.ok());
            int firsts = 0;
            for (uint32_t first = 0; first < font.num_glyphs && firsts < 8; first++) {
                if (!filter_may_apply(filters, l, uint16_t(first))) continue;
                firsts++;
                const std::vector<uint16_t> at_end = {left, left, uint16_t(first)};
                EXPECT_FALSE(filter_next_may_apply(filters, l, base::Span<const uint16_t>(at_end.data(), 3), 2));
                EXPECT_TRUE(applies_nothing(h, info.value, at_end)) << path << " lookup " << l << " glyph " << first << " at the end";
                for (uint32_t g = 0; g < font.num_glyphs; g++) {
                    const std::vector<uint16_t> run = {left, left, uint16_t(first), uint16_t(g), right, right};
                    if (filter_next_may_apply(filters, l, base::Span<const uint16_t>(run.data(), run.size()), 2))
                        continue;
                    EXPECT_TRUE(applies_nothing(h, info.value, run)) << path << " lookup " << l << " glyphs " << first << " " << g;
                }
            }
            parse::lookup_info_destroy(info.value, heap);
        }
        gsub_filters_free(filters, heap);
    }
    EXPECT_GT(lookups_with_seconds, 3u);
}

// Real kerning class definitions are ordered, and for every glyph the
// bisection answers as the scan in table order.
TEST(GposOrdered, RealClassDefinitionsBisectAsTheScan) {
    const char* fonts[] = {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf"};
    for (const char* path : fonts) {
        test::Both_Font f(path);
        ASSERT_TRUE(f.ok && f.font._has_gpos) << path;
        const base::Bytes d = f.font._gpos.h.data;
        base::Span<const uint32_t> ordered = gpos_ordered(f.font);
        EXPECT_GT(ordered.len, 0u) << path;
        for (uint32_t off : ordered) {
            parse::Class_Def cd;
            ASSERT_TRUE(parse::read_class_def(d, off, &cd));
            for (uint32_t g = 0; g < f.font.num_glyphs; g++)
                ASSERT_EQ(int32_t(parse::class_def_class(cd, uint16_t(g))), parse::class_def_lookup(d, off, uint16_t(g)))
                    << path << " class definition at " << off << " glyph " << g;
        }
    }
    gsub_filters_reset();
}

// A GPOS lookup positions a run the same with its filter as without: the
// positions it steps over are ones where it does nothing.
TEST(GposFilters, SteppedOverPositionsChangeNothing) {
    for (const char* path : FONTS) {
        test::Both_Font f(path);
        ASSERT_TRUE(f.ok && f.font._has_gpos) << path;
        const lettra::Font& font = f.font;
        Lookup_Filters filters = build_gpos_filters(font._gpos, font.num_glyphs, heap);
        ASSERT_GT(filters.lookup_count, 0u) << path;
        const parse::Gpos_Filter filter{gpos_filter_may_apply, &filters};
        // A base, a mark and a letter around the glyph, so pairs and attachments have something to act on.
        const uint16_t a = parse::cmap_lookup(font._cmap, 'A'), acute = parse::cmap_lookup(font._cmap, 0x0301),
                       v = parse::cmap_lookup(font._cmap, 'V');
        size_t ruled_out = 0;
        for (uint32_t l = 0; l < filters.lookup_count; l++) {
            const uint16_t lookup[] = {uint16_t(l)};
            for (uint32_t g = 0; g < font.num_glyphs; g++) {
                if (filter_may_apply(filters, l, uint16_t(g))) continue;
                ruled_out++;
                const uint16_t glyphs[] = {a, uint16_t(g), acute, v, uint16_t(g), uint16_t(g), a};
                const int32_t advances[] = {500, 400, 0, 500, 400, 400, 500};
                parse::Adjustment plain[7], filtered[7];
                parse::Gpos_Run run;
                run.glyphs = glyphs;
                run.advances = advances;
                run.adjustments = plain;
                EXPECT_TRUE(parse::gpos_apply_lookups(font._gpos, run, lookup));
                run.adjustments = filtered;
                EXPECT_TRUE(parse::gpos_apply_lookups(font._gpos, run, lookup, {}, filter));
                for (int i = 0; i < 7; i++)
                    ASSERT_TRUE(plain[i].x_placement == filtered[i].x_placement &&
                                plain[i].y_placement == filtered[i].y_placement &&
                                plain[i].x_advance == filtered[i].x_advance &&
                                plain[i].y_advance == filtered[i].y_advance)
                        << path << " lookup " << l << " glyph " << g << " at " << i;
            }
        }
        EXPECT_GT(ruled_out, 1000u) << path;
        gsub_filters_free(filters, heap);
    }
}

// Kept lookup lists answer as the resolver, also once more lists were asked
// for than are kept at once.
TEST(DerivedLookups, EqualTheResolverAndStartOverWhenFull) {
    gsub_filters_reset();
    test::Both_Font f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(f.ok && f.font._has_gsub && f.font._has_gpos);
    const parse::Tag scripts[] = {parse::make_tag("latn"), parse::make_tag("cyrl"), parse::make_tag("grek"),
                                  parse::make_tag("arab"), parse::make_tag("DFLT"), parse::make_tag("zzzz")};
    const parse::Tag features[] = {parse::make_tag("ccmp"), parse::make_tag("locl"), parse::make_tag("liga"),
                                   parse::make_tag("calt"), parse::make_tag("kern"), parse::make_tag("mark"),
                                   parse::make_tag("mkmk")};
    base::Arena arena{};
    const base::Allocator scratch = base::arena_allocator(&arena);
    size_t non_empty = 0;
    for (int round = 0; round < 2; round++) {
        for (parse::Tag s : scripts) {
            for (parse::Tag t : features) {
                for (Layout_Table table : {Layout_Table::Gsub, Layout_Table::Gpos}) {
                    const parse::Layout_Header& h = table == Layout_Table::Gsub ? f.font._gsub.h : f.font._gpos.h;
                    base::Buf<uint16_t> want =
                        parse::resolve_feature_lookups(h.data, h.script_list_off, h.feature_list_off, s, t, heap);
                    base::Span<const uint16_t> got = derived_lookups(font_derived(f.font), f.font, table, s, t, scratch);
                    ASSERT_EQ(got.len, want.len) << s << " " << t;
                    EXPECT_TRUE(std::equal(want.ptr, want.ptr + want.len, got.ptr)) << s << " " << t;
                    non_empty += want.len > 0;
                    base::buf_free(want, heap);
                }
            }
        }
    }
    EXPECT_GT(non_empty, 20u);
    base::arena_free_all(arena);
    gsub_filters_reset();
}

TEST(GsubFilters, KeptPerFont) {
    gsub_filters_reset();
    test::Both_Font inter("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    test::Both_Font dejavu("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(inter.ok && dejavu.ok);
    lettra::Font slot = inter.font;
    const Lookup_Filters* a = gsub_filters(slot);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gsub_filters(slot), a);  // built once
    EXPECT_EQ(a->num_glyphs, inter.font.num_glyphs);
    // Another font in the same record (a font freed, the next loaded into
    // its memory): filters for the new tables.
    slot = dejavu.font;
    const Lookup_Filters* b = gsub_filters(slot);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->num_glyphs, dejavu.font.num_glyphs);
    Lookup_Filters own = build_gsub_filters(dejavu.font._gsub, dejavu.font.num_glyphs, heap);
    EXPECT_EQ(b->lookup_count, own.lookup_count);
    gsub_filters_free(own, heap);
    gsub_filters_reset();
}

}  // namespace
}  // namespace shape
