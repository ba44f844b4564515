// Colour glyphs on fonts made by color_fixtures.py, whose layers are squares
// on whole pixels at 20 px (units_per_em 1000: 50 units a pixel), so every
// expected pixel below is worked out by hand. Glyph boxes at 20 px, y down:
// sqA x 0..10, y -10..0; sqB x 5..15, y -15..-5; sqC x 2..4, y -18..0;
// sqFull x 0..20, y -20..0. Palette 0: red, green, blue, yellow at alpha
// 0x66 (102).
#include "lettra/raster/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "base/arena.h"
#include "lettra/parse/colr_v1.h"
#include "lettra/raster/glyph.h"
#include "tests/lettra/raster/loaded_font.h"

namespace raster {
namespace {

using raster_test::Loaded_Font;

const Rgba8 RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, BLACK{0, 0, 0, 255}, NONE{};

std::string str(Rgba8 c) {
    char b[40];
    std::snprintf(b, sizeof b, "(%d, %d, %d, %d)", c.r, c.g, c.b, c.a);
    return b;
}

// The colour glyphs of color_cases.ttf, by their private-use code points.
enum Case_Glyph : uint32_t {
    V0_THREE = 0xE000, V0_BLACK, V0_HALF, V0_FAR, V0_BLANK,
    V1_ONLY, LIN_COINCIDE, LINEAR, RADIAL, SWEEP, SRC_IN, SKEW_ONLY,
};

struct Cases_Font : Loaded_Font {
    Cases_Font() : Loaded_Font(bench::fixture_path("color_cases.ttf")) {}
};

// A packed colour glyph as it lies in its page.
struct Canvas {
    int32_t w = 0, h = 0, left = 0, top = 0;
    std::vector<Rgba8> px;
    // The pixel at glyph position (x, y), y down from the origin; NONE outside.
    Rgba8 at(int32_t x, int32_t y) const {
        x -= left, y -= top;
        if (x < 0 || y < 0 || x >= w || y >= h) return NONE;
        return px[size_t(y) * size_t(w) + size_t(x)];
    }
};
Canvas read_slot(const Atlas& atlas, const Atlas_Slot& slot) {
    Canvas c;
    if (!slot.is_color || slot.page_index >= atlas.pages_color.len) return c;
    const Atlas_Page& page = atlas.pages_color[slot.page_index];
    const uint32_t x = uint32_t(slot.uv_rect[0] * float(page.width) + 0.5f);
    const uint32_t y = uint32_t(slot.uv_rect[1] * float(page.height) + 0.5f);
    c.w = slot.px_size[0], c.h = slot.px_size[1];
    c.left = int32_t(slot.bearing[0]), c.top = int32_t(slot.bearing[1]);
    for (int32_t r = 0; r < c.h; r++)
        for (int32_t k = 0; k < c.w; k++) {
            const size_t at = ((y + uint32_t(r)) * page.width + x + uint32_t(k)) * 4;
            c.px.push_back({page.pixels[at], page.pixels[at + 1], page.pixels[at + 2], page.pixels[at + 3]});
        }
    return c;
}

bool slot_is_zero(const Atlas_Slot& s) {
    return s.page_index == 0 && s.uv_rect[0] == 0 && s.uv_rect[1] == 0 && s.uv_rect[2] == 0 &&
           s.uv_rect[3] == 0 && s.px_size[0] == 0 && s.px_size[1] == 0 && s.bearing[0] == 0 &&
           s.bearing[1] == 0 && !s.is_color;
}

struct Px {
    int32_t x, y;  // glyph pixels, y down
    Rgba8 want;
};

// Every colour glyph of the fixture through the colour path: the box and a
// few pixels each. Version 1 glyphs are reached only by calling the colour
// path directly (the glyph entry draws them monochrome, below).
TEST(Color_Glyph, HandComputedPixels) {
    Cases_Font f;
    ASSERT_TRUE(f.ok() && f.font._has_colr);
    ASSERT_EQ(f.font._colr.version, 1);
    struct Case {
        const char* what;
        uint32_t ch;
        int32_t w, h, left, top;  // 0 × 0: nothing drawn
        std::vector<Px> pixels;
    };
    const Case cases[] = {
        {"v0, three layers: the union box, the top layer wins", V0_THREE, 15, 18, 0, -18,
         {{1, -1, RED}, {6, -7, GREEN}, {3, -12, BLUE}, {3, -5, BLUE}, {12, -12, GREEN}, {12, -2, NONE},
          {0, -17, NONE}}},
        {"v0, palette index 0xFFFF: opaque black", V0_BLACK, 10, 10, 0, -10, {{0, -1, BLACK}, {9, -10, BLACK}}},
        // Yellow at alpha 0.4 over opaque red: red 0.4 + 0.6, green 0.4.
        {"v0, translucent layer", V0_HALF, 15, 15, 0, -15,
         {{6, -7, {255, 102, 0, 255}}, {12, -12, {255, 255, 0, 102}}, {1, -1, RED}}},
        {"v0, layer glyph without contours", V0_BLANK, 0, 0, 0, 0, {}},
        {"v1, solid", V1_ONLY, 10, 10, 0, -10, {{4, -4, GREEN}}},
        {"v1, linear gradient with coinciding points: the brush's own colour", LIN_COINCIDE, 10, 10, 0, -10,
         {{0, -1, RED}, {9, -9, RED}}},
        // t = (x + 0.5) / 20 from red to blue.
        {"v1, linear gradient", LINEAR, 20, 20, 0, -20,
         {{0, -1, {249, 0, 6, 255}}, {5, -10, {185, 0, 70, 255}}, {19, -20, {6, 0, 249, 255}}}},
        // Circles (4, -10) and (16, -10), both of radius 2: rows farther
        // than 2 pixels from y = -10 have no real root and keep the green
        // layer below. At (10.5, -10.5): a = 144, b = -156, k = 38.5,
        // t = (156 + sqrt(2160)) / 288 = 0.70304.
        {"v1, radial gradient; no root leaves the pixel", RADIAL, 20, 20, 0, -20,
         {{10, -11, {76, 0, 179, 255}}, {10, -20, GREEN}, {10, -13, GREEN}, {3, -1, GREEN}}},
        // Centre (10, -10), 0 to 90 degrees counter-clockwise in font space:
        // up and right of the centre at 45 degrees is t = 0.5; atan2(2.5,
        // 5.5) gives t = 0.27161; below the centre pads to the last stop.
        {"v1, sweep gradient", SWEEP, 20, 20, 0, -20,
         {{15, -16, {128, 0, 128, 255}}, {15, -13, {186, 0, 69, 255}}, {15, -5, BLUE}, {4, -16, BLUE}}},
        // Blue in red's place where both lie; blue at alpha 0 where red
        // does not (coverage outside the source is left alone).
        {"v1, composite source-in", SRC_IN, 15, 15, 0, -15,
         {{6, -7, BLUE}, {1, -1, RED}, {12, -12, {0, 0, 255, 0}}}},
        {"v1, nothing below a skew", SKEW_ONLY, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Atlas atlas = atlas_make(256, 256, base::heap_allocator());
        Atlas_Slot slot;
        ASSERT_EQ(raster_color_glyph(f.font, f.glyph(c.ch), atlas, slot, 20), Error::None);
        if (c.w == 0) {
            EXPECT_TRUE(slot_is_zero(slot));
            EXPECT_EQ(atlas.pages_color.len, 0u);
        } else {
            EXPECT_TRUE(slot.is_color);
            EXPECT_EQ(atlas.pages_alpha.len, 0u);
            Canvas got = read_slot(atlas, slot);
            EXPECT_EQ(got.w, c.w);
            EXPECT_EQ(got.h, c.h);
            EXPECT_EQ(got.left, c.left);
            EXPECT_EQ(got.top, c.top);
            for (const Px& p : c.pixels)
                EXPECT_EQ(str(got.at(p.x, p.y)), str(p.want)) << "at (" << p.x << ", " << p.y << ")";
        }
        atlas_destroy(atlas);
        base::arena_reset(base::g_scratch);
    }
}

// The glyph entry: only a version 0 record makes a colour glyph, and colour
// glyphs ignore the phase.
TEST(Color_Glyph, EntryChoosesThePath) {
    Cases_Font f;
    Loaded_Font cff(bench::fixture_path("color_cff.otf"));
    ASSERT_TRUE(f.ok() && cff.ok() && cff.font._has_colr && cff.font._has_cff);
    Atlas atlas = atlas_make(256, 256, base::heap_allocator());
    Atlas_Slot s0, s2, mono, none;

    ASSERT_EQ(raster_glyph(f.font, f.glyph(V0_THREE), 0, atlas, s0, 20), Error::None);
    ASSERT_EQ(raster_glyph(f.font, f.glyph(V0_THREE), 2, atlas, s2, 20), Error::None);
    EXPECT_TRUE(s0.is_color && s2.is_color);
    EXPECT_NE(s0.uv_rect[0], s2.uv_rect[0]);
    EXPECT_EQ(read_slot(atlas, s0).px, read_slot(atlas, s2).px);
    EXPECT_EQ(s0.bearing[0], s2.bearing[0]);

    // In the version 1 list only: the base glyph's own 300-unit square, as coverage.
    ASSERT_EQ(raster_glyph(f.font, f.glyph(V1_ONLY), 0, atlas, mono, 20), Error::None);
    EXPECT_FALSE(mono.is_color);
    EXPECT_EQ(mono.px_size[0], 6);
    EXPECT_EQ(mono.px_size[1], 6);
    EXPECT_EQ(raster_test::slot_pixels(atlas, mono), std::vector<uint8_t>(36, 255));

    // A CFF colour font: its layers have no glyf outlines, so nothing is drawn.
    EXPECT_EQ(raster_glyph(cff.font, cff.glyph(0xE000), 0, atlas, none, 20), Error::None);
    EXPECT_TRUE(slot_is_zero(none));
    EXPECT_EQ(atlas.pages_color.len, 1u);
    EXPECT_EQ(atlas.pages_alpha.len, 1u);
    atlas_destroy(atlas);
    base::arena_reset(base::g_scratch);
}

TEST(Color_Glyph, Failures) {
    Cases_Font f;
    ASSERT_TRUE(f.ok());
    lettra::Font no_em = f.font;
    no_em.units_per_em = 0;
    lettra::Font records_outside = f.font;
    records_outside._colr.layer_records_off = uint32_t(records_outside._colr.data.len);
    struct Case {
        const char* what;
        const lettra::Font& font;
        uint32_t ch;
        float size;
        uint16_t page;
        Error err;
    };
    const Case cases[] = {
        {"units_per_em 0, version 0", no_em, V0_THREE, 20, 256, Error::Malformed},
        {"units_per_em 0, version 1", no_em, LINEAR, 20, 256, Error::Malformed},
        {"layer records outside the table", records_outside, V0_THREE, 20, 256, Error::Malformed},
        // sqA is 700 px, sqFar lies at 4200..4900: each layer fits, their union does not.
        {"canvas above 4096 pixels", f.font, V0_FAR, 1400, 4096, Error::Malformed},
        {"canvas larger than a page", f.font, V0_THREE, 20, 16, Error::Malformed},
        {"canvas at a page's size", f.font, V0_THREE, 20, 18, Error::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Atlas atlas = atlas_make(c.page, c.page, base::heap_allocator());
        Atlas_Slot slot;
        slot.px_size[0] = 7;  // must be cleared
        EXPECT_EQ(raster_color_glyph(c.font, f.glyph(c.ch), atlas, slot, c.size), c.err);
        EXPECT_EQ(slot_is_zero(slot), c.err != Error::None);
        EXPECT_EQ(atlas.pages_color.len, c.err == Error::None ? 1u : 0u);
        atlas_destroy(atlas);
        base::arena_reset(base::g_scratch);
    }
}

parse::Cpal test_palette(std::vector<uint8_t>& bytes) {
    // Version 0, 4 entries, 1 palette: red, green, blue, yellow at 0x66 (BGRA records).
    bytes = {0, 0, 0, 4, 0, 1, 0, 4, 0, 0, 0, 14, 0, 0,
             0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 255, 0x66};
    return parse::new_cpal(parse::Bytes(bytes.data(), bytes.size())).value;
}

TEST(Color_Glyph, InterpolateStops) {
    std::vector<uint8_t> bytes;
    parse::Cpal cpal = test_palette(bytes);
    ASSERT_EQ(cpal.num_entries, 4);
    using S = parse::Color_Stop;
    struct Case {
        const char* what;
        std::vector<S> stops;
        float t;
        Rgba8 want;
    };
    const Case cases[] = {
        {"no stops", {}, 0.5f, NONE},
        {"red to blue at 0.5", {{0, 0, 1}, {1, 2, 1}}, 0.5f, {128, 0, 128, 255}},
        {"before the first stop", {{0.25f, 0, 1}, {1, 2, 1}}, 0.1f, RED},
        {"after the last stop", {{0, 0, 1}, {0.75f, 2, 1}}, 0.9f, BLUE},
        {"stop alpha scales the palette's", {{0, 0, 0.5f}, {1, 2, 1}}, 0, {255, 0, 0, 128}},
        {"stop alpha on a translucent entry", {{0, 3, 0.5f}}, 0.3f, {255, 255, 0, 51}},
        {"alpha is mixed straight", {{0, 0, 0}, {1, 1, 1}}, 0.25f, {191, 64, 0, 64}},
        {"0xFFFF is black", {{0, 0xFFFF, 1}, {1, 0, 1}}, 0, BLACK},
        {"entry outside the palette is transparent", {{0, 9, 1}}, 0, NONE},
        {"equal offsets: the first pair that encloses", {{0, 0, 1}, {0.5f, 1, 1}, {0.5f, 2, 1}, {1, 0, 1}}, 0.5f,
         GREEN},
        {"three stops", {{0, 0, 1}, {0.5f, 1, 1}, {1, 2, 1}}, 0.75f, {0, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t got = interpolate_stops(c.t, base::Span<const S>(c.stops.data(), c.stops.size()), cpal);
        EXPECT_EQ(str(rgba8(got)), str(c.want));
    }
}

TEST(Color_Glyph, BrushColour) {
    std::vector<uint8_t> bytes;
    parse::Cpal cpal = test_palette(bytes);
    parse::Color_Stop rb[2] = {{0, 0, 1}, {1, 2, 1}};
    auto brush = [&](parse::Brush_Kind k, uint16_t entry, float alpha, std::vector<float> g, bool stops) {
        parse::Brush b;
        b.kind = k, b.palette_index = entry, b.alpha = alpha;
        g.resize(8);
        b.x0 = g[0], b.y0 = g[1], b.x1 = g[2], b.y1 = g[3], b.r0 = g[4], b.r1 = g[5];
        b.start_angle = g[6], b.end_angle = g[7];
        if (stops) b.stops = base::Span<parse::Color_Stop>(rb, 2);
        return b;
    };
    using K = parse::Brush_Kind;
    const float PI = 3.14159265f;
    struct Case {
        const char* what;
        parse::Brush b;
        float x, y;  // pixel centre, glyph pixels; scale 1
        bool paints;
        Rgba8 want;
    };
    const Case cases[] = {
        {"solid", brush(K::Solid, 1, 1, {}, false), 0, 0, true, GREEN},
        {"solid at alpha 0.5", brush(K::Solid, 1, 0.5f, {}, false), 0, 0, true, {0, 255, 0, 128}},
        {"solid 0xFFFF", brush(K::Solid, 0xFFFF, 1, {}, false), 0, 0, true, BLACK},
        {"gradient without stops: its palette colour", brush(K::Linear, 1, 1, {0, 0, 10, 0}, false), 5, 0, true,
         GREEN},
        {"linear, coinciding points", brush(K::Linear, 0, 1, {3, 3, 3, 3}, true), 7, 1, true, RED},
        {"linear, y up in font units", brush(K::Linear, 0, 1, {0, 0, 0, 10}, true), 0, -5, true,
         {128, 0, 128, 255}},
        {"linear, padded past the end", brush(K::Linear, 0, 1, {0, 0, 10, 0}, true), 50, 0, true, BLUE},
        // Concentric circles of radius 0 and 10: t is the distance over 10.
        {"radial", brush(K::Radial, 0, 1, {0, 0, 0, 0, 0, 10}, true), 0, 5, true, {128, 0, 128, 255}},
        {"radial, no real root", brush(K::Radial, 0, 1, {0, 0, 10, 0, 1, 1}, true), 5, 5, false, NONE},
        // Equal radii along d = 0: a = 0 and b = 0.
        {"radial, one circle: solid", brush(K::Radial, 1, 1, {2, 2, 2, 2, 4, 4}, true), 0, 0, true, GREEN},
        {"sweep, half way", brush(K::Sweep, 0, 1, {0, 0, 0, 0, 0, 0, 0, PI}, true), 0, -3, true,
         {128, 0, 128, 255}},
        {"sweep, equal angles: solid", brush(K::Sweep, 1, 1, {0, 0, 0, 0, 0, 0, 1, 1}, true), 3, 3, true, GREEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t got = 0;
        EXPECT_EQ(brush_color(c.b, cpal, 1, c.x, c.y, &got), c.paints);
        if (c.paints) {
            EXPECT_EQ(str(rgba8(got)), str(c.want));
        }
    }
}

// Half-transparent red onto opaque blue (and onto nothing), by mode.
TEST(Color_Glyph, CompositeModes) {
    const float red[3] = {1, 0, 0};
    struct Case {
        uint8_t mode;
        Rgba8 on_blue, on_nothing;
    };
    const Case cases[] = {
        {0, NONE, NONE},                                     // clear
        {1, {255, 0, 0, 128}, {255, 0, 0, 128}},             // source
        {2, BLUE, NONE},                                     // destination
        {3, {128, 0, 128, 255}, {255, 0, 0, 128}},           // source-over
        {4, BLUE, {255, 0, 0, 128}},                         // destination-over
        {5, {255, 0, 0, 128}, {255, 0, 0, 0}},               // source-in
        {6, {0, 0, 255, 128}, NONE},                         // destination-in
        {7, {255, 0, 0, 0}, {255, 0, 0, 128}},               // source-out
        {8, {0, 0, 255, 128}, NONE},                         // destination-out
        {9, {128, 0, 128, 255}, NONE},                       // source-atop: nothing below stays
        {10, {0, 0, 255, 128}, {255, 0, 0, 128}},            // destination-atop
        {11, {0, 0, 255, 128}, {255, 0, 0, 128}},            // xor
        {12, {255, 0, 255, 255}, {255, 0, 0, 128}},          // plus
        {13, {128, 0, 255, 255}, {255, 0, 0, 128}},          // screen
        {15, {0, 0, 128, 255}, {255, 0, 0, 128}},            // darken
        {16, {128, 0, 255, 255}, {255, 0, 0, 128}},          // lighten
        {21, {128, 0, 255, 255}, {255, 0, 0, 128}},          // difference
        {23, {0, 0, 128, 255}, {255, 0, 0, 128}},            // multiply
        // SetLum(blue, 0.3) = (0.19, 0.19, 1.19) clipped to (0.2135, 0.2135, 1).
        {27, {27, 27, 255, 255}, {255, 0, 0, 128}},          // luminosity
        {200, {128, 0, 128, 255}, {255, 0, 0, 128}},         // unknown: source-over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(str(composite_pixel(c.mode, red, 0.5f, BLUE)), str(c.on_blue));
        EXPECT_EQ(str(composite_pixel(c.mode, red, 0.5f, NONE)), str(c.on_nothing));
    }
    // A transparent source changes nothing, except under clear.
    for (uint8_t mode : {1, 3, 5, 7, 12, 14, 24}) EXPECT_EQ(composite_pixel(mode, red, 0, BLUE), BLUE) << int(mode);
    EXPECT_EQ(composite_pixel(0, red, 0, BLUE), NONE);
    // Every blend mode keeps the pixel in range, whatever the colours.
    const float grey[3] = {0.3f, 0.6f, 0.9f};
    for (uint8_t mode = 13; mode <= 27; mode++) {
        Rgba8 p = composite_pixel(mode, grey, 0.7f, {200, 10, 90, 180});
        EXPECT_GT(p.a, 180) << int(mode);
    }
}

// A real COLRv1 font (Noto Color Emoji, gradients and composites): every
// glyph of its base glyph list draws through the brush compositor, within the
// bounds, with the same result twice.
TEST(Color_Glyph, NotoColorEmojiDraws) {
    Loaded_Font f(bench::fixture_path("NotoColorEmoji.ttf"));
    ASSERT_TRUE(f.ok() && f.font._has_colr && f.font._colr.version == 1);
    size_t drawn = 0, listed = 0, gradient_pixels = 0;
    for (uint32_t gid = 0; gid < f.font.num_glyphs; gid++) {
        uint64_t off;
        if (!parse::find_base_glyph_paint(f.font._colr, uint16_t(gid), &off)) continue;
        listed++;
        Atlas atlas = atlas_make(64, 64, base::heap_allocator());
        Atlas_Slot a, b;
        ASSERT_EQ(raster_color_glyph(f.font, uint16_t(gid), atlas, a, 24), Error::None) << gid;
        ASSERT_EQ(raster_color_glyph(f.font, uint16_t(gid), atlas, b, 24), Error::None) << gid;
        Canvas ca = read_slot(atlas, a);
        EXPECT_EQ(ca.px, read_slot(atlas, b).px) << gid;
        if (a.px_size[0] > 0) drawn++;
        for (const Rgba8& p : ca.px) gradient_pixels += p.a > 0 && p.a < 255;
        atlas_destroy(atlas);
        base::arena_reset(base::g_scratch);
    }
    std::printf("NotoColorEmoji 24 px: %zu of %zu listed glyphs drawn\n", drawn, listed);
    EXPECT_GT(listed, 1000u);
    EXPECT_GT(drawn, listed * 9 / 10);
    EXPECT_GT(gradient_pixels, 0u);
}

}  // namespace
}  // namespace raster
