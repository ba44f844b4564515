#include "lettra/raster/hint.h"

#include <gtest/gtest.h>

#include "lettra/raster/raster.h"
#include "tests/lettra/raster/reference.h"

namespace raster {
namespace {

// descender, round bottom, baseline, x height, round x height, cap height,
// round cap height, ascender (font units)
const float LATIN[HINT_ZONES] = {-210, -12, 0, 520, 530, 700, 712, 760};

TEST(Hint, ZonesSnapAndOvershootsSurviveOnlyFromHalfAPixel) {
    struct Case {
        float size;
        Hint_Zone zone;
        float to;
    } cases[] = {
        {10, Hint_Zone::X_Height, 5},         // 5.2
        {10, Hint_Zone::Round_X_Height, 5},   // 5.3: overshoot 0.1 flattened
        {100, Hint_Zone::X_Height, 52},
        {100, Hint_Zone::Round_X_Height, 53},  // overshoot 1.0 kept
        {10, Hint_Zone::Round_Bottom, 0},      // 0.12 below: flattened
        {100, Hint_Zone::Round_Bottom, -1},    // 1.2 below: one pixel
        {10, Hint_Zone::Descender, -2},        // -2.1
        {25, Hint_Zone::Descender, -5},        // -5.25
        {250, Hint_Zone::Round_Cap_Height, 178},  // 175 + round(3.0)
        {10, Hint_Zone::Ascender, 8},          // 7.6
        {30, Hint_Zone::Descender, -6},        // -6.3
    };
    for (const Case& c : cases) {
        Hint_Map m = hint_map_make(LATIN, true, 1000, c.size);
        ASSERT_TRUE(m.valid);
        EXPECT_FLOAT_EQ(m.to[int(c.zone)], c.to) << c.size << " zone " << int(c.zone);
    }
}

TEST(Hint, HalvesRoundAwayFromZero) {
    // 1/64 pixel per unit: exact halves.
    const float zones[HINT_ZONES] = {-224, -224, 0, 480, 480, 736, 736, 800};
    Hint_Map m = hint_map_make(zones, true, 1024, 16);
    EXPECT_EQ(m.from[int(Hint_Zone::Descender)], -3.5f);
    EXPECT_EQ(m.to[int(Hint_Zone::Descender)], -4);
    EXPECT_EQ(m.to[int(Hint_Zone::X_Height)], 8);    // 7.5
    EXPECT_EQ(m.to[int(Hint_Zone::Cap_Height)], 12);  // 11.5
    // An overshoot of exactly half a pixel is kept.
    const float over[HINT_ZONES] = {-224, -32, 0, 480, 512, 736, 768, 800};
    Hint_Map o = hint_map_make(over, true, 1024, 16);
    EXPECT_EQ(o.to[int(Hint_Zone::Round_Bottom)], -1);     // 0.5 below
    EXPECT_EQ(o.to[int(Hint_Zone::Round_X_Height)], 9);    // 8 + round(0.5)
    EXPECT_EQ(o.to[int(Hint_Zone::Round_Cap_Height)], 13);  // 12 + round(0.5)
}

TEST(Hint, MapIsPiecewiseLinearBetweenZonesAndShiftsBeyondThem) {
    Hint_Map m = hint_map_make(LATIN, true, 1000, 10);
    struct Case {
        float v, h;
    } cases[] = {
        {5.2f, 5},       // on the x height: its target
        {0, 0},          // on the baseline
        {2.6f, 2.5f},    // halfway between baseline and x height
        {7.6f, 8},       // on the ascender
        {9.6f, 10},      // above: shifted by the ascender's rounding (+0.4)
        {-2.1f, -2},     // on the descender
        {-5.1f, -5},     // below: shifted by the descender's (+0.1)
    };
    for (const Case& c : cases) EXPECT_NEAR(hint_apply(&m, c.v), c.h, 1e-5) << c.v;
}

TEST(Hint, WithoutMetricsOrUnitsTheMapIsTheIdentity) {
    Hint_Map none = hint_map_make(LATIN, false, 1000, 10);
    Hint_Map no_units = hint_map_make(LATIN, true, 0, 10);
    EXPECT_FALSE(none.valid);
    EXPECT_FALSE(no_units.valid);
    for (float v : {-3.7f, 0.0f, 2.6f, 5.2f, 11.1f}) {
        EXPECT_EQ(hint_apply(&none, v), v);
        EXPECT_EQ(hint_apply(nullptr, v), v);
    }
}

TEST(Hint, ZonesOutOfOrderAreTakenByTheFirstPairNotBelow) {
    // A round bottom above the baseline and an x height above the cap
    // height: no sorting, the first pair whose height is not below v wins.
    const float odd[HINT_ZONES] = {-200, 30, 0, 800, 800, 700, 700, 900};
    Hint_Map m = hint_map_make(odd, true, 1000, 10);
    EXPECT_FLOAT_EQ(hint_apply(&m, 0.2f), m.to[0] + (m.to[1] - m.to[0]) * (0.2f + 2) / (0.3f + 2));
    EXPECT_FLOAT_EQ(hint_apply(&m, 8.0f), m.to[3]);   // v <= from 3 (8.0)
    EXPECT_FLOAT_EQ(hint_apply(&m, 7.5f), m.to[2] + (m.to[3] - m.to[2]) * 7.5f / 8.0f);
}

TEST(Hint, RasterisedSquareLandsOnTheSnappedRows) {
    // A bar from the baseline to the x height (5.2 px at 10 px): unhinted its
    // top row is 20% covered; hinted it ends on a whole row.
    parse::Outline bar = raster_test::make_outline({{{0, 0}, {0, 520}, {300, 520}, {300, 0}}});
    Hint_Map m = hint_map_make(LATIN, true, 1000, 10);
    Edge_List edges = edge_list_make(base::heap_allocator(), 8);
    struct Case {
        const Hint_Map* map;
        int32_t height, top;
    } cases[] = {{nullptr, 6, 64}, {&m, 5, 255}};
    for (const Case& c : cases) {
        Bitmap bm;
        int32_t ox, oy;
        ASSERT_EQ(rasterize(bar, 1000, edges, 0, base::heap_allocator(), 10, c.map, bm, ox, oy), Error::None);
        EXPECT_EQ(bm.height, c.height);
        EXPECT_EQ(oy, -c.height);
        EXPECT_EQ(bm.pixels[1], c.top);
        EXPECT_EQ(bm.pixels[size_t(bm.height - 1) * bm.width + 1], 255);
        bitmap_destroy(bm);
    }
    edge_list_destroy(edges);
    parse::outline_destroy(bar);
}

}  // namespace
}  // namespace raster
