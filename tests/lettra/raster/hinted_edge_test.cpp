// With the vertical hinting on, the flat and round zone edges of H, x and o
// land on whole pixel rows at small sizes: nothing spills past the snapped
// x height, cap height or baseline, ink starts right at them, and the flat
// tops and feet of H's stems fill their rows as fully as the rows inside.
// The same checks fail somewhere without the map, so they measure the map.
#include <gtest/gtest.h>

#include <cmath>

#include "lettra/raster/raster.h"
#include "tests/lettra/raster/ft_outline.h"

namespace raster {
namespace {

struct Zones {
    float v[HINT_ZONES];
    bool valid;
};

// The font's zones, sampled from these outlines the way the font loader
// measures them (highest or lowest y of the glyph box of p, o/O, x, H, l).
Zones sample_zones(raster_test::Ft_Font& f) {
    parse::Outline o = parse::outline_make(base::heap_allocator());
    auto box = [&](char c, bool top) {
        raster_test::ft_outline(f, FT_Get_Char_Index(f.face, c), o);
        return float(top ? o.y_max : o.y_min);
    };
    Zones z{{box('p', false), box('o', false), 0, box('x', true), box('o', true), box('H', true),
             box('O', true), box('l', true)},
            true};
    parse::outline_destroy(o);
    return z;
}

struct Rows {
    Bitmap bm;
    int32_t ox, oy;
    // Coverage at (x, y) in glyph pixels (y down); 0 outside the bitmap.
    int at(int32_t x, int32_t y) const {
        x -= ox, y -= oy;
        if (x < 0 || y < 0 || x >= bm.width || y >= bm.height) return 0;
        return bm.pixels[size_t(y) * bm.width + x];
    }
    int row_max(int32_t y) const {
        int m = 0;
        for (int32_t x = ox; x < ox + bm.width; x++) m = std::max(m, at(x, y));
        return m;
    }
    int row_diff(int32_t y0, int32_t y1) const {
        int m = 0;
        for (int32_t x = ox; x < ox + bm.width; x++) m = std::max(m, std::abs(at(x, y0) - at(x, y1)));
        return m;
    }
};

// Checks one glyph; returns the failures as text (empty: on whole rows).
std::string check_glyph(const Rows& r, int32_t top_row, char ch) {
    std::string why;
    // top_row: the first pixel row below the top zone line, y down; the
    // baseline is the line above row 0.
    if (r.row_max(top_row - 1) > 2) why += " ink above the zone line;";
    if (r.row_max(0) > 2) why += " ink below the baseline;";
    if (r.row_max(top_row) < 128) why += " no ink in the row under the zone line;";
    if (r.row_max(-1) < 128) why += " no ink in the row over the baseline;";
    if (ch == 'H') {
        if (r.row_diff(top_row, top_row + 1) > 2) why += " stem tops fill part of their row;";
        if (r.row_diff(-1, -2) > 2) why += " stem feet fill part of their row;";
    }
    return why;
}

TEST(Hinted_Edges, XHeightCapHeightAndBaselineLandOnWholeRows) {
    const char* fonts[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/opentype/inter/Inter-Regular.otf"};
    Edge_List edges = edge_list_make(base::heap_allocator(), 256);
    parse::Outline o = parse::outline_make(base::heap_allocator());
    for (const char* path : fonts) {
        raster_test::Ft_Font f;
        ASSERT_TRUE(raster_test::ft_open(f, path));
        Zones z = sample_zones(f);
        for (float size : {11.0f, 13.0f}) {
            Hint_Map map = hint_map_make(z.v, z.valid, f.units_per_em, size);
            int unhinted_failures = 0;
            for (char ch : {'H', 'x', 'o'}) {
                Hint_Zone top = ch == 'H' ? Hint_Zone::Cap_Height : Hint_Zone::X_Height;
                int32_t top_row = -int32_t(map.to[int(top)]);
                ASSERT_TRUE(raster_test::ft_outline(f, FT_Get_Char_Index(f.face, uint32_t(ch)), o));
                for (const Hint_Map* m : {static_cast<const Hint_Map*>(&map), static_cast<const Hint_Map*>(nullptr)}) {
                    Rows r;
                    ASSERT_EQ(rasterize(o, f.units_per_em, edges, 0, base::heap_allocator(), size, m, r.bm, r.ox, r.oy),
                              Error::None);
                    std::string why = check_glyph(r, top_row, ch);
                    if (m)
                        EXPECT_EQ(why, "") << path << " " << size << " px '" << ch << "'";
                    else
                        unhinted_failures += !why.empty();
                    bitmap_destroy(r.bm);
                }
            }
            // Where the design already sits on the grid (Inter at 11 px: x
            // height 6.0, cap height 8.0, an overshoot under one sample line) the
            // map moves nothing visible.
            bool moved = false;
            for (Hint_Zone zn : {Hint_Zone::X_Height, Hint_Zone::Round_X_Height, Hint_Zone::Cap_Height})
                moved |= std::fabs(map.from[int(zn)] - map.to[int(zn)]) >= 0.25f;
            if (moved) {
                EXPECT_GT(unhinted_failures, 0) << path << " " << size << ": the checks must see the map's work";
            }
        }
        raster_test::ft_close(f);
    }
    parse::outline_destroy(o);
    edge_list_destroy(edges);
}

}  // namespace
}  // namespace raster
