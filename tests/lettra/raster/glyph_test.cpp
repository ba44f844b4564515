// The glyph entry on real fonts: TrueType (DejaVu Sans), CFF (Inter) and a
// font without Latin letters, hence without hint metrics (Noto Sans Hebrew).
// What it packs is checked against the rasteriser run by hand on the font's
// own outline and hint map.
#include "lettra/raster/glyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/arena.h"
#include "lettra/raster/raster.h"
#include "tests/lettra/raster/loaded_font.h"

namespace raster {
namespace {

using raster_test::Loaded_Font;

const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* INTER = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
const char* INTER_BOLD = "/usr/share/fonts/opentype/inter/Inter-Bold.otf";
const char* HEBREW = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";

// The bitmap the entry should have packed: the font's outline through its
// hint map (none without hint metrics) and the rasteriser.
struct Expected {
    Error err = Error::None;
    int32_t w = 0, h = 0, ox = 0, oy = 0;
    std::vector<uint8_t> pixels;
};
Expected by_hand(const lettra::Font& font, uint16_t gid, uint8_t phase, float size) {
    Expected e;
    parse::Outline o = parse::outline_make(base::heap_allocator());
    Edge_List edges = edge_list_make(base::heap_allocator(), 16);
    e.err = lettra::font_glyph_outline(font, gid, o);
    if (e.err == Error::None && o.contour_ends.len > 0) {
        Hint_Map map = font_hint_map(font, size);
        Bitmap bm;
        e.err = rasterize(o, font.units_per_em, edges, phase, base::heap_allocator(), size,
                          map.valid ? &map : nullptr, bm, e.ox, e.oy);
        e.w = bm.width, e.h = bm.height;
        e.pixels.assign(bm.pixels.ptr, bm.pixels.ptr + bm.pixels.len);
        bitmap_destroy(bm);
    }
    edge_list_destroy(edges);
    parse::outline_destroy(o);
    return e;
}

bool slot_is_zero(const Atlas_Slot& s) {
    return s.page_index == 0 && s.uv_rect[0] == 0 &&
           s.uv_rect[1] == 0 && s.uv_rect[2] == 0 && s.uv_rect[3] == 0 && s.px_size[0] == 0 && s.px_size[1] == 0 &&
           s.bearing[0] == 0 && s.bearing[1] == 0 && !s.is_color;
}

TEST(Raster_Glyph, Cases) {
    Loaded_Font dejavu(DEJAVU), inter(INTER), hebrew(HEBREW);
    ASSERT_TRUE(dejavu.ok() && inter.ok() && hebrew.ok());
    ASSERT_TRUE(dejavu.font._hint_metrics.valid && inter.font._hint_metrics.valid);
    ASSERT_FALSE(hebrew.font._hint_metrics.valid);
    const float NaN = std::numeric_limits<float>::quiet_NaN(), INF = std::numeric_limits<float>::infinity();
    // Glyph ids below are code points unless marked: COUNT is the font's
    // glyph count, MAX the largest id.
    const uint32_t COUNT = 0x110000, MAX = 0x110001;
    struct Case {
        const char* what;
        const Loaded_Font& f;
        uint32_t ch;
        float size;
        uint16_t page;  // atlas page side
        Error err;
        bool packed;
    };
    const Case cases[] = {
        {"size 0", dejavu, 'H', 0.0f, 1024, Error::Malformed, false},
        {"negative size", dejavu, 'H', -13.0f, 1024, Error::Malformed, false},
        {"size above 1e6", dejavu, 'H', 1000001.0f, 1024, Error::Malformed, false},
        {"NaN size", inter, 'H', NaN, 1024, Error::Malformed, false},
        {"infinite size", inter, 'H', INF, 1024, Error::Malformed, false},
        // Accepted size, but a box far above 4096 pixels.
        {"size 1e6", dejavu, 'H', 1000000.0f, 1024, Error::Malformed, false},
        {"space, TrueType", dejavu, ' ', 13.0f, 1024, Error::None, false},
        {"space, CFF", inter, ' ', 13.0f, 1024, Error::None, false},
        {"id = glyph count, TrueType", dejavu, COUNT, 13.0f, 1024, Error::Not_Found, false},
        {"id = glyph count, CFF", inter, COUNT, 13.0f, 1024, Error::Not_Found, false},
        {"id 65535, TrueType", dejavu, MAX, 13.0f, 1024, Error::Not_Found, false},
        {"larger than a page", dejavu, 'H', 48.0f, 16, Error::Malformed, false},
        {"H, TrueType", dejavu, 'H', 13.0f, 1024, Error::None, true},
        {"g, CFF", inter, 'g', 11.0f, 1024, Error::None, true},
        {"at a page's size", inter, 'g', 11.0f, 0, Error::None, true},  // page = the glyph's box
        {"no hint metrics", hebrew, 0x05D0, 16.0f, 1024, Error::None, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const lettra::Font& font = c.f.font;
        uint16_t gid = c.ch == COUNT ? font.num_glyphs : c.ch == MAX ? uint16_t(0xFFFF) : c.f.glyph(c.ch);
        ASSERT_TRUE(gid != 0 || c.ch == COUNT);
        Expected want = by_hand(font, gid, 0, std::isfinite(c.size) && c.size > 0 ? c.size : 1);
        uint16_t page = c.page ? c.page : uint16_t(std::max(want.w, want.h));
        Atlas atlas = atlas_make(page, page, base::heap_allocator());
        Atlas_Slot slot;
        slot.px_size[0] = 7;  // must be cleared
        EXPECT_EQ(raster_glyph(font, gid, 0, atlas, slot, c.size), c.err);
        EXPECT_EQ(atlas.pages_alpha.len, c.packed ? 1u : 0u);
        EXPECT_EQ(atlas.pages_color.len, 0u);
        if (!c.packed) {
            EXPECT_TRUE(slot_is_zero(slot));
        } else {
            ASSERT_EQ(want.err, Error::None);
            EXPECT_EQ(slot.page_index, 0);
            EXPECT_FALSE(slot.is_color);
            EXPECT_EQ(slot.px_size[0], want.w);
            EXPECT_EQ(slot.px_size[1], want.h);
            EXPECT_EQ(slot.bearing[0], float(want.ox));
            EXPECT_EQ(slot.bearing[1], float(want.oy));
            EXPECT_EQ(raster_test::slot_pixels(atlas, slot), want.pixels);
        }
        atlas_destroy(atlas);
        base::arena_reset(base::g_scratch);
    }
}

// Phases are separate glyphs: each call packs its own copy, and a shift of
// half a pixel moves coverage; the box gains or loses at most one column.
TEST(Raster_Glyph, PhasesZeroAndTwoGiveTwoSlots) {
    for (const char* path : {DEJAVU, INTER}) {
        Loaded_Font f(path);
        ASSERT_TRUE(f.ok()) << path;
        Atlas atlas = atlas_make(256, 256, base::heap_allocator());
        for (uint32_t ch : {'o', 'H', 'l'}) {
            SCOPED_TRACE(std::string(path) + " '" + char(ch) + "'");
            Atlas_Slot s0, s2, again;
            ASSERT_EQ(raster_glyph(f.font, f.glyph(ch), 0, atlas, s0, 13), Error::None);
            ASSERT_EQ(raster_glyph(f.font, f.glyph(ch), 2, atlas, s2, 13), Error::None);
            ASSERT_EQ(raster_glyph(f.font, f.glyph(ch), 0, atlas, again, 13), Error::None);
            EXPECT_NE(s0.uv_rect[0], s2.uv_rect[0]);
            EXPECT_NE(s0.uv_rect[0], again.uv_rect[0]);  // no cache of its own
            EXPECT_EQ(raster_test::slot_pixels(atlas, s0), raster_test::slot_pixels(atlas, again));
            EXPECT_NE(raster_test::slot_pixels(atlas, s0), raster_test::slot_pixels(atlas, s2));
            EXPECT_LE(std::abs(int(s2.px_size[0]) - int(s0.px_size[0])), 1);
            EXPECT_EQ(s2.px_size[1], s0.px_size[1]);
            EXPECT_EQ(s2.bearing[1], s0.bearing[1]);
            Expected want = by_hand(f.font, f.glyph(ch), 2, 13);
            EXPECT_EQ(raster_test::slot_pixels(atlas, s2), want.pixels);
            EXPECT_EQ(s2.bearing[0], float(want.ox));
        }
        atlas_destroy(atlas);
        base::arena_reset(base::g_scratch);
    }
}

// What the charstring walk learns of a size's sample lines it keeps for
// later glyphs. Two faces of one em, with their own hint maps, drawn in turn
// glyph by glyph at two sizes (each glyph's box top met many times, by both
// faces) still each get their own outline's coverage.
TEST(Raster_Glyph, CffCoverageDoesNotDependOnTheGlyphsDrawnBefore) {
    Loaded_Font regular(INTER), bold(INTER_BOLD);
    ASSERT_TRUE(regular.ok() && bold.ok());
    ASSERT_EQ(regular.font.units_per_em, bold.font.units_per_em);
    Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
    for (float size : {13.0f, 16.0f}) {
        for (uint32_t ch = 'A'; ch <= 'z'; ch++) {
            for (const Loaded_Font* f : {&regular, &bold}) {
                SCOPED_TRACE(std::string(f == &regular ? "regular" : "bold") + " '" + char(ch) + "' " +
                             std::to_string(size));
                const uint16_t gid = f->glyph(ch);
                const uint8_t phase = uint8_t(ch & 3);
                Expected want = by_hand(f->font, gid, phase, size);
                Atlas_Slot slot;
                ASSERT_EQ(raster_glyph(f->font, gid, phase, atlas, slot, size), Error::None);
                ASSERT_EQ(want.err, Error::None);
                EXPECT_EQ(slot.px_size[0], want.w);
                EXPECT_EQ(slot.px_size[1], want.h);
                EXPECT_EQ(slot.bearing[1], float(want.oy));
                EXPECT_EQ(raster_test::slot_pixels(atlas, slot), want.pixels);
                base::arena_reset(base::g_scratch);
                if (atlas.pages_alpha.len > 1) {
                    atlas_destroy(atlas);
                    atlas = atlas_make(1024, 1024, base::heap_allocator());
                }
            }
        }
    }
    atlas_destroy(atlas);
}

}  // namespace
}  // namespace raster
