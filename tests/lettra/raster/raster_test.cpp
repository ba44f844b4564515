#include "lettra/raster/raster.h"

#include <gtest/gtest.h>

#include <ctime>
#include <cmath>
#include <limits>

#include "base/arena.h"
#include "lettra/raster/limits.h"
#include "tests/lettra/raster/reference.h"
#include "tests/lettra/test_alloc.h"

namespace raster {
namespace {

using raster_test::make_outline;
using raster_test::Pt;

struct Drawn {
    Error err;
    Bitmap bm;
    int32_t ox = 0, oy = 0;
    uint8_t at(int32_t x, int32_t y) const { return bm.pixels[size_t(y) * bm.width + x]; }
};

Drawn draw(const parse::Outline& o, uint16_t upem, float size, uint8_t phase = 0,
           const Hint_Map* map = nullptr) {
    Edge_List edges = edge_list_make(base::heap_allocator(), 16);
    Drawn d;
    d.err = rasterize(o, upem, edges, phase, base::heap_allocator(), size, map, d.bm, d.ox, d.oy);
    edge_list_destroy(edges);
    return d;
}

// The library's filler and the plain one agree to the bit.
void expect_same_as_reference(const parse::Outline& o, uint16_t upem, float size, uint8_t phase,
                              const Hint_Map* map) {
    Drawn d = draw(o, upem, size, phase, map);
    raster_test::Ref_Bitmap r = raster_test::reference_rasterize(o, upem, phase, size, map);
    ASSERT_EQ(int(d.err), r.result);
    ASSERT_EQ(d.bm.width, r.width);
    ASSERT_EQ(d.bm.height, r.height);
    EXPECT_EQ(d.ox, r.origin_x);
    EXPECT_EQ(d.oy, r.origin_y);
    size_t diffs = 0;
    for (size_t i = 0; i < r.pixels.size(); i++) diffs += d.bm.pixels[i] != r.pixels[i];
    EXPECT_EQ(diffs, 0u) << "size " << size << " phase " << int(phase);
    bitmap_destroy(d.bm);
}

const std::vector<Pt> SQUARE = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
const std::vector<Pt> SQUARE_CCW = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(Rasterize, SquareFillsItsBoxAndPhaseTwoSplitsTheSideColumns) {
    parse::Outline sq = make_outline({SQUARE});
    struct Case {
        uint8_t phase;
        int32_t width;
        uint8_t side;  // first and last column
    } cases[] = {{0, 10, 255}, {2, 11, 128}, {6, 11, 128} /* only the low two bits count */};
    for (const Case& c : cases) {
        Drawn d = draw(sq, 10, 10, c.phase);
        ASSERT_EQ(d.err, Error::None);
        ASSERT_EQ(d.bm.width, c.width);
        ASSERT_EQ(d.bm.height, 10);
        EXPECT_EQ(d.ox, 0);
        EXPECT_EQ(d.oy, -10);
        for (int32_t y = 0; y < 10; y++) {
            EXPECT_EQ(d.at(0, y), c.side);
            EXPECT_EQ(d.at(c.width - 1, y), c.side);
            for (int32_t x = 1; x < c.width - 1; x++) ASSERT_EQ(d.at(x, y), 255) << x << "," << y;
        }
        bitmap_destroy(d.bm);
    }
    parse::outline_destroy(sq);
}

TEST(Rasterize, NonZeroWindingFillsRepeatsOnceAndOppositeNestingLeavesAHole) {
    std::vector<Pt> inner = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};  // same direction as SQUARE
    std::vector<Pt> inner_rev = {{3, 3}, {7, 3}, {7, 7}, {3, 7}};
    struct Case {
        const char* name;
        std::vector<std::vector<Pt>> contours;
        uint8_t centre;
    } cases[] = {
        {"drawn twice", {SQUARE, SQUARE}, 255},
        {"same direction nested", {SQUARE, inner}, 255},
        {"opposite nested", {SQUARE, inner_rev}, 0},
        {"opposite outer", {SQUARE_CCW, inner}, 0},
    };
    for (const Case& c : cases) {
        parse::Outline o = make_outline(c.contours);
        Drawn d = draw(o, 10, 10);
        ASSERT_EQ(d.err, Error::None) << c.name;
        EXPECT_EQ(d.at(5, 5), c.centre) << c.name;
        EXPECT_EQ(d.at(1, 1), 255) << c.name;
        EXPECT_EQ(d.at(8, 8), 255) << c.name;
        bitmap_destroy(d.bm);
        parse::outline_destroy(o);
    }
}

TEST(Rasterize, FourControlPointsMakeAClosedRoundShape) {
    // Control points at the corners: the implied midpoints (50, 0), (100,
    // 50), ... lie on the curve, which is a closed round shape.
    parse::Outline o = make_outline({{{0, 0, false}, {0, 100, false}, {100, 100, false}, {100, 0, false}}});
    Drawn d = draw(o, 100, 20);
    ASSERT_EQ(d.err, Error::None);
    ASSERT_EQ(d.bm.width, 20);
    ASSERT_EQ(d.bm.height, 20);
    EXPECT_EQ(d.at(10, 10), 255);
    EXPECT_EQ(d.at(0, 0), 0);
    EXPECT_EQ(d.at(19, 19), 0);
    // Closed: every row through the middle has ink on both halves, and the
    // shape is symmetric.
    for (int32_t y = 2; y < 18; y++) {
        EXPECT_GT(d.at(3, y), 0);
        EXPECT_GT(d.at(16, y), 0);
        for (int32_t x = 0; x < 20; x++) EXPECT_NEAR(d.at(x, y), d.at(19 - x, y), 1);
    }
    bitmap_destroy(d.bm);
    expect_same_as_reference(o, 100, 20, 1, nullptr);
    parse::outline_destroy(o);
}

TEST(Rasterize, SideOf4096IsDrawnAnd4097Refused) {
    struct Case {
        int16_t top;
        Error err;
        int32_t height;
    } cases[] = {{4096, Error::None, 4096}, {4097, Error::Out_Of_Memory, 0}};
    for (const Case& c : cases) {
        parse::Outline o = make_outline({{{0, 0}, {0, c.top}, {1, c.top}, {1, 0}}});
        Drawn d = draw(o, 1024, 1024);
        EXPECT_EQ(d.err, c.err);
        EXPECT_EQ(d.bm.height, c.height);
        if (d.err == Error::None) {
            EXPECT_EQ(d.at(0, 0), 255);
            EXPECT_EQ(d.at(0, 4095), 255);
        } else {
            EXPECT_TRUE(d.bm.pixels.empty());
            EXPECT_EQ(d.ox, 0);
            EXPECT_EQ(d.oy, 0);
        }
        bitmap_destroy(d.bm);
        parse::outline_destroy(o);
    }
}

TEST(Rasterize, SinglePointContourAddsNothing) {
    parse::Outline alone = make_outline({SQUARE});
    parse::Outline with_point = make_outline({SQUARE, {{5, 5}}, {{2, 8, false}}});
    Drawn a = draw(alone, 10, 10), b = draw(with_point, 10, 10);
    ASSERT_EQ(b.err, Error::None);
    ASSERT_EQ(a.bm.pixels.len, b.bm.pixels.len);
    EXPECT_EQ(memcmp(a.bm.pixels.ptr, b.bm.pixels.ptr, a.bm.pixels.len), 0);
    bitmap_destroy(a.bm);
    bitmap_destroy(b.bm);
    parse::outline_destroy(alone);
    parse::outline_destroy(with_point);
}

TEST(Rasterize, BadSizesAndBoxesGiveErrorsOrNothingNeverUndefinedBehaviour) {
    parse::Outline sq = make_outline({SQUARE});
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint16_t upem;
        float size;
        Error err;
    } cases[] = {
        {0, 10, Error::Malformed},          {10, 0, Error::Malformed},
        {10, -3, Error::Malformed},         {10, nan, Error::Malformed},
        {10, inf, Error::Malformed},        {10, 3e38f, Error::Out_Of_Memory},
    };
    for (const Case& c : cases) {
        Drawn d = draw(sq, c.upem, c.size);
        EXPECT_EQ(d.err, c.err) << c.upem << " " << c.size;
        EXPECT_TRUE(d.bm.pixels.empty());
        EXPECT_EQ(d.ox, 0);
        EXPECT_EQ(d.oy, 0);
    }
    // A vanishing size still rounds the box out to one empty pixel.
    Drawn tiny = draw(sq, 16384, 1e-30f);
    EXPECT_EQ(tiny.err, Error::None);
    ASSERT_EQ(tiny.bm.pixels.len, 1u);
    EXPECT_EQ(tiny.at(0, 0), 0);
    bitmap_destroy(tiny.bm);
    // A box of the extreme 16-bit coordinates at a huge size saturates.
    parse::Outline wide = make_outline({{{-32768, -32768}, {-32768, 32767}, {32767, 32767}, {32767, -32768}}});
    EXPECT_EQ(draw(wide, 16, 1e6f).err, Error::Out_Of_Memory);
    // A map whose heights are all infinite makes the box not a number.
    Hint_Map bad;
    bad.valid = true;
    for (int i = 0; i < HINT_ZONES; i++) bad.from[i] = bad.to[i] = inf;
    EXPECT_EQ(draw(sq, 10, 10, 0, &bad).err, Error::Malformed);
    parse::outline_destroy(sq);
    parse::outline_destroy(wide);
}

TEST(Rasterize, PointsFarOutsideTheBoxAreClippedWithBoundedWork) {
    // The box says 10 × 10 but two control points lie two billion units
    // away: the pieces out there are never split, so the glyph costs a
    // handful of edges, and pixels inside still get coverage.
    parse::Outline o = make_outline({{{0, 0}, {2000000000, 5, false}, {10, 10}, {-2000000000, 5, false}}});
    raster_test::set_box(o, 0, 0, 10, 10);
    Edge_List edges = edge_list_make(base::heap_allocator(), 16);
    Bitmap bm;
    int32_t ox, oy;
    // This thread's own CPU time: a descheduled test is not a slow one.
    timespec t0, t1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    Error err = rasterize(o, 10, edges, 0, base::heap_allocator(), 10, nullptr, bm, ox, oy);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    double ms = (double)(t1.tv_sec - t0.tv_sec) * 1e3 + (double)(t1.tv_nsec - t0.tv_nsec) / 1e6;
    ASSERT_EQ(err, Error::None);
    EXPECT_LT(edges.edges.len, 2000u);
    EXPECT_LT(ms, 1000);
    EXPECT_EQ(bm.width, 10);
    EXPECT_EQ(bm.height, 10);
    bitmap_destroy(bm);
    edge_list_destroy(edges);
    parse::outline_destroy(o);
}

TEST(Rasterize, OutlinesPastTheWorkBoundsAreRefused) {
    // 60000 points listed as one contour many times over (contour ends that
    // step back restart earlier). Tall zig-zags store every edge and meet
    // the edge bound; slivers one unit apart cross no sample line, are
    // dropped, and meet the bound on flattened pieces instead.
    struct Case {
        const char* name;
        int32_t dy;  // y of odd points; even ones lie at i % 1000
        int reps;
    } cases[] = {{"tall zig-zags", 1000, 40}, {"slivers", 0, 80}};
    for (const Case& c : cases) {
        parse::Outline o = parse::outline_make(base::heap_allocator());
        for (int32_t i = 0; i < 60000; i++) {
            int32_t y = (i % 2 && c.dy) ? c.dy : i % 1000;
            EXPECT_TRUE(base::buf_push(o.points, o.alloc, parse::Outline_Point{i % 2 ? 100 : 0, y, 1}));
        }
        for (int k = 0; k < c.reps; k++) {
            EXPECT_TRUE(base::buf_push(o.contour_ends, o.alloc, uint16_t(59999)));
            EXPECT_TRUE(base::buf_push(o.contour_ends, o.alloc, uint16_t(0)));  // below its start: skipped, restarts at 1
        }
        raster_test::set_box(o, 0, 0, 100, 1000);
        Drawn d = draw(o, 1000, 100);
        EXPECT_EQ(d.err, Error::Malformed) << c.name;
        EXPECT_TRUE(d.bm.pixels.empty()) << c.name;
        bitmap_destroy(d.bm);
        parse::outline_destroy(o);
    }
}

TEST(Rasterize, ContourEndsOutOfOrderOrRangeAreSkippedAsTheReferenceDoes) {
    parse::Outline o = make_outline({SQUARE, {{2, 2}, {2, 8}, {8, 8}, {8, 2}}});
    // An end below its start restarts the next contour after it; an end past
    // the points is skipped.
    const std::vector<std::vector<uint16_t>> ends = {{3, 1, 9, 7}, {3, 1, 7}, {9, 3}, {7, 3}};
    for (const auto& e : ends) {
        o.contour_ends.len = 0;
        for (uint16_t v : e) EXPECT_TRUE(base::buf_push(o.contour_ends, o.alloc, v));
        expect_same_as_reference(o, 10, 10, 0, nullptr);
    }
    parse::outline_destroy(o);
}

TEST(Rasterize, MatchesThePlainFillerOnRandomCurvesSizesPhasesAndMaps) {
    uint32_t seed = 12345;
    auto next = [&seed](int32_t lo, int32_t hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + int32_t((seed >> 8) % uint32_t(hi - lo + 1));
    };
    const float zones[HINT_ZONES] = {-210, -12, 0, 520, 532, 700, 712, 760};
    for (int round = 0; round < 120; round++) {
        std::vector<std::vector<Pt>> contours;
        int nc = next(1, 4);
        for (int c = 0; c < nc; c++) {
            std::vector<Pt> pts;
            int n = next(1, 14);
            for (int i = 0; i < n; i++) pts.push_back({next(-100, 900), next(-250, 800), next(0, 2) != 0});
            contours.push_back(pts);
        }
        parse::Outline o = make_outline(contours);
        float size = float(next(4, 120)) + float(next(0, 3)) * 0.25f;
        uint8_t phase = uint8_t(next(0, 3));
        // Every fourth round a map of random zones: out of order, repeated
        // or crossing, as a font's sampled letters can give.
        float mixed[HINT_ZONES];
        for (float& z : mixed) z = float(next(-300, 900));
        if (next(0, 1)) mixed[next(0, 7)] = mixed[next(0, 7)];
        Hint_Map map = hint_map_make(round % 4 == 3 ? mixed : zones, true, 1000, size);
        expect_same_as_reference(o, 1000, size, phase, round % 2 ? &map : nullptr);
        parse::outline_destroy(o);
    }
}

TEST(Rasterize, FailedAllocationsGiveOutOfMemoryAndLeakNothing) {
    parse::Outline sq = make_outline({SQUARE});
    test_alloc::Failing f{0};
    Drawn d;
    Edge_List edges = edge_list_make(base::heap_allocator(), 0);
    d.err = rasterize(sq, 10, edges, 0, test_alloc::failing_allocator(&f), 10, nullptr, d.bm, d.ox, d.oy);
    EXPECT_EQ(d.err, Error::Out_Of_Memory);
    EXPECT_TRUE(d.bm.pixels.empty());
    // An edge list that cannot grow.
    test_alloc::Failing g{0};
    Edge_List stuck = edge_list_make(test_alloc::failing_allocator(&g), 0);
    d.err = rasterize(sq, 10, stuck, 0, base::heap_allocator(), 10, nullptr, d.bm, d.ox, d.oy);
    EXPECT_EQ(d.err, Error::Out_Of_Memory);
    EXPECT_TRUE(d.bm.pixels.empty());
    EXPECT_EQ(g.live, 0);
    edge_list_destroy(edges);
    parse::outline_destroy(sq);
}

}  // namespace
}  // namespace raster
