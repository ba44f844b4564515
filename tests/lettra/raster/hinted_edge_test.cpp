// With the vertical hinting on, the flat and round zone edges of H, x and o
// land on whole pixel rows at small sizes: nothing spills past the snapped
// x height, cap height or baseline (or the round zones of o), ink starts
// right at them, and the flat tops and feet of H's stems fill their rows as
// fully as the rows inside. The glyphs go through the glyph entry with the
// font's own hint metrics and are read back out of the atlas. The same
// checks fail somewhere without the map, so they measure the map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "base/arena.h"
#include "lettra/raster/glyph.h"
#include "lettra/raster/raster.h"
#include "tests/lettra/raster/loaded_font.h"

namespace raster {
namespace {

struct Rows {
    int32_t w = 0, h = 0, ox = 0, oy = 0;
    std::vector<uint8_t> px;
    // Coverage at (x, y) in glyph pixels (y down); 0 outside the bitmap.
    int at(int32_t x, int32_t y) const {
        x -= ox, y -= oy;
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return px[size_t(y) * size_t(w) + size_t(x)];
    }
    int row_max(int32_t y) const {
        int m = 0;
        for (int32_t x = ox; x < ox + w; x++) m = std::max(m, at(x, y));
        return m;
    }
    int row_diff(int32_t y0, int32_t y1) const {
        int m = 0;
        for (int32_t x = ox; x < ox + w; x++) m = std::max(m, std::abs(at(x, y0) - at(x, y1)));
        return m;
    }
};

// Checks one glyph against its top and bottom zone lines (pixel rows, y
// down: the glyph's ink lies in rows top_line .. bottom_line - 1); returns
// the failures as text (empty: on whole rows).
std::string check_glyph(const Rows& r, int32_t top_line, int32_t bottom_line, char ch) {
    std::string why;
    if (r.row_max(top_line - 1) > 2) why += " ink above the top zone;";
    if (r.row_max(bottom_line) > 2) why += " ink below the bottom zone;";
    if (r.row_max(top_line) < 128) why += " no ink in the row under the top zone;";
    if (r.row_max(bottom_line - 1) < 128) why += " no ink in the row over the bottom zone;";
    if (ch == 'H') {
        if (r.row_diff(top_line, top_line + 1) > 2) why += " stem tops fill part of their row;";
        if (r.row_diff(bottom_line - 1, bottom_line - 2) > 2) why += " stem feet fill part of their row;";
    }
    return why;
}

TEST(Hinted_Edges, XHeightCapHeightAndBaselineLandOnWholeRows) {
    const char* fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/opentype/inter/Inter-Regular.otf"};
    Edge_List edges = edge_list_make(base::heap_allocator(), 256);
    parse::Outline o = parse::outline_make(base::heap_allocator());
    for (const char* path : fonts) {
        raster_test::Loaded_Font f(path);
        ASSERT_TRUE(f.ok()) << path;
        ASSERT_TRUE(f.font._hint_metrics.valid) << path;
        for (float size : {11.0f, 13.0f}) {
            Hint_Map map = font_hint_map(f.font, size);
            ASSERT_TRUE(map.valid);
            Atlas atlas = atlas_make(256, 256, base::heap_allocator());
            int unhinted_failures = 0;
            for (char ch : {'H', 'x', 'o'}) {
                Hint_Zone top = ch == 'H' ? Hint_Zone::Cap_Height
                                : ch == 'x' ? Hint_Zone::X_Height
                                            : Hint_Zone::Round_X_Height;
                Hint_Zone bottom = ch == 'o' ? Hint_Zone::Round_Bottom : Hint_Zone::Baseline;
                const int32_t top_line = -int32_t(map.to[int(top)]), bottom_line = -int32_t(map.to[int(bottom)]);
                const uint16_t gid = f.glyph(uint32_t(ch));
                ASSERT_NE(gid, 0);

                Atlas_Slot slot;
                ASSERT_EQ(raster_glyph(f.font, gid, 0, atlas, slot, size), Error::None);
                Rows hinted{slot.px_size[0], slot.px_size[1], int32_t(slot.bearing[0]), int32_t(slot.bearing[1]),
                            raster_test::slot_pixels(atlas, slot)};
                EXPECT_EQ(check_glyph(hinted, top_line, bottom_line, ch), "")
                    << path << " " << size << " px '" << ch << "'";

                // The same outline without the map.
                ASSERT_EQ(lettra::font_glyph_outline(f.font, gid, o), Error::None);
                Bitmap bm;
                Rows plain;
                ASSERT_EQ(rasterize(o, f.font.units_per_em, edges, 0, base::heap_allocator(), size, nullptr, bm,
                                    plain.ox, plain.oy),
                          Error::None);
                plain.w = bm.width, plain.h = bm.height;
                plain.px.assign(bm.pixels.ptr, bm.pixels.ptr + bm.pixels.len);
                bitmap_destroy(bm);
                unhinted_failures += !check_glyph(plain, top_line, bottom_line, ch).empty();
            }
            // Where the design already sits on the grid (Inter at 11 px: x
            // height 6.0, cap height 8.0, an overshoot under one sample line)
            // the map moves nothing visible.
            bool moved = false;
            for (Hint_Zone zn : {Hint_Zone::X_Height, Hint_Zone::Round_X_Height, Hint_Zone::Cap_Height})
                moved |= std::fabs(map.from[int(zn)] - map.to[int(zn)]) >= 0.25f;
            printf("%s %g px: x height %.2f -> %g, round x height %.2f -> %g, cap height %.2f -> %g, "
                   "round bottom %.2f -> %g; %d of 3 glyphs off the rows without the map\n",
                   path, double(size), double(map.from[int(Hint_Zone::X_Height)]), double(map.to[int(Hint_Zone::X_Height)]),
                   double(map.from[int(Hint_Zone::Round_X_Height)]), double(map.to[int(Hint_Zone::Round_X_Height)]),
                   double(map.from[int(Hint_Zone::Cap_Height)]), double(map.to[int(Hint_Zone::Cap_Height)]),
                   double(map.from[int(Hint_Zone::Round_Bottom)]), double(map.to[int(Hint_Zone::Round_Bottom)]),
                   unhinted_failures);
            if (moved) {
                EXPECT_GT(unhinted_failures, 0) << path << " " << size << ": the checks must see the map's work";
            }
            atlas_destroy(atlas);
            base::arena_reset(base::g_scratch);
        }
    }
    parse::outline_destroy(o);
    edge_list_destroy(edges);
}

}  // namespace
}  // namespace raster
