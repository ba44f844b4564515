// Substitution filters on real fonts: wherever a filter rules a glyph out,
// the engine's own dispatch of that lookup at that glyph does nothing, with
// every other glyph of the run around it as context; and the filters are
// kept per font, rebuilt for a different font at the same address.
#include "lettra/shape/filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/arena.h"
#include "lettra/lettra.h"
#include "tests/lettra/shape/driver.h"

namespace shape {
namespace {

const base::Allocator heap = base::heap_allocator();

TEST(GsubFilters, RuledOutMeansNothingApplies) {
    const char* fonts[] = {"/usr/share/fonts/opentype/inter/Inter-Regular.otf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf"};
    for (const char* path : fonts) {
        test::Both_Font f(path);
        ASSERT_TRUE(f.ok) << path;
        const lettra::Font& font = f.font;
        ASSERT_TRUE(font._has_gsub) << path;
        Gsub_Filters filters = build_gsub_filters(font._gsub, font.num_glyphs, heap);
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
                base::Buf<uint16_t> run;
                for (uint16_t x : {left, left, uint16_t(g), right, right, left}) EXPECT_TRUE(base::buf_push(run, heap, x));
                parse::Gsub_Apply c;
                c.data = h.data;
                c.lookup_list_off = h.lookup_list_off;
                c.glyphs = &run;
                c.ops_left = int64_t(1) << 20;
                const uint32_t r = parse::gsub_dispatch_lookup(c, info.value, 2, 0);
                checked++;
                EXPECT_EQ(r, 0u) << path << " lookup " << l << " glyph " << g;
                EXPECT_EQ(run.len, 6u);
                EXPECT_EQ(run[2], g) << path << " lookup " << l << " glyph " << g;
                base::buf_free(run, heap);
            }
            parse::lookup_info_destroy(info.value, heap);
        }
        EXPECT_GT(ruled_out, 1000u) << path;  // the filters do rule things out
        base::mem_free_array(heap, filters.bits);
        base::arena_reset(base::g_scratch);
    }
}

TEST(GsubFilters, KeptPerFont) {
    gsub_filters_reset();
    test::Both_Font inter("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    test::Both_Font dejavu("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(inter.ok && dejavu.ok);
    lettra::Font slot = inter.font;
    const Gsub_Filters* a = gsub_filters(slot);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gsub_filters(slot), a);  // built once
    EXPECT_EQ(a->num_glyphs, inter.font.num_glyphs);
    // Another font in the same record (a font freed, the next loaded into
    // its memory): filters for the new tables.
    slot = dejavu.font;
    const Gsub_Filters* b = gsub_filters(slot);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->num_glyphs, dejavu.font.num_glyphs);
    Gsub_Filters own = build_gsub_filters(dejavu.font._gsub, dejavu.font.num_glyphs, heap);
    EXPECT_EQ(b->lookup_count, own.lookup_count);
    base::mem_free_array(heap, own.bits);
    gsub_filters_reset();
}

}  // namespace
}  // namespace shape
