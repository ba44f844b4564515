#include "lettra/parse/glyf.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/lettra/bench/bytes.h"
#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/test_alloc.h"

namespace parse {

static bool operator==(const Outline_Point& a, const Outline_Point& b) {
    return a.x == b.x && a.y == b.y && a.on_curve == b.on_curve;
}

namespace {

using bench::Be;

// A glyf table made of raw glyphs, with its offsets.
struct Glyphs {
    std::vector<uint8_t> glyf;
    std::vector<uint32_t> offsets{0};

    void add(const std::vector<uint8_t>& g) {
        glyf.insert(glyf.end(), g.begin(), g.end());
        offsets.push_back(uint32_t(glyf.size()));
    }
    Glyf table() const { return Glyf{bench::span_of(glyf)}; }
    Loca loca() { return Loca{base::Span<uint32_t>(offsets.data(), offsets.size())}; }
};

struct Pt {
    int x, y;
    bool on;
};

// A simple glyph with one flag byte per point and 16-bit deltas.
std::vector<uint8_t> simple_glyph(const std::vector<std::vector<Pt>>& contours) {
    Be b;
    b.i16(int(contours.size())).i16(-1).i16(-2).i16(30).i16(40);
    int end = -1;
    std::vector<Pt> all;
    for (const auto& c : contours) {
        end += int(c.size());
        b.u16(uint32_t(end));
        all.insert(all.end(), c.begin(), c.end());
    }
    b.u16(0);
    for (const Pt& p : all) b.u8(p.on ? 1 : 0);
    int x = 0, y = 0;
    for (const Pt& p : all) b.i16(p.x - x), x = p.x;
    for (const Pt& p : all) b.i16(p.y - y), y = p.y;
    return b.b;
}

// numberOfContours 1, bounding box, endPts, no instructions, then `rest`.
std::vector<uint8_t> raw_glyph(uint16_t last_end, const std::vector<uint8_t>& rest) {
    Be b;
    b.i16(1).zeros(8).u16(last_end).u16(0).bytes(rest);
    return b.b;
}

std::vector<Outline_Point> points_of(const Outline& o) { return {o.points.ptr, o.points.ptr + o.points.len}; }
std::vector<uint16_t> ends_of(const Outline& o) { return {o.contour_ends.ptr, o.contour_ends.ptr + o.contour_ends.len}; }

TEST(Glyf, SimpleGlyphsDecodeEveryCoordinateForm) {
    Glyphs gs;
    gs.add(simple_glyph({{{0, 0, true}, {100, -50, false}, {-32000, 32000, true}}, {{5, 5, true}}}));
    // Flags: short positive x and short negative y; x same and long y;
    // short negative x and y same; with the repeat flag covering two points.
    Be raw;
    raw.u8(0x01 | 0x02 | 0x10 | 0x04).u8(0x00 | 0x10).u8(0x01 | 0x02 | 0x20 | 0x08).u8(1);
    raw.u8(200).u8(7).u8(7);        // x: +200, (same), -7, -7
    raw.u8(9).i16(-300);            // y: -9, -300, (same), (same)
    gs.add(raw_glyph(3, raw.b));
    Loca loca = gs.loca();
    Outline o = outline_make(base::heap_allocator());
    ASSERT_EQ(glyf_outline(gs.table(), loca, 0, o), Error::None);
    EXPECT_EQ(points_of(o), (std::vector<Outline_Point>{{0, 0, 1}, {100, -50, 0}, {-32000, 32000, 1}, {5, 5, 1}}));
    EXPECT_EQ(ends_of(o), (std::vector<uint16_t>{2, 3}));
    EXPECT_EQ(o.x_min, -1);
    EXPECT_EQ(o.y_max, 40);
    outline_destroy(o);
    ASSERT_EQ(glyf_outline(gs.table(), loca, 1, o), Error::None);
    EXPECT_EQ(points_of(o), (std::vector<Outline_Point>{{200, -9, 1}, {200, -309, 0}, {193, -309, 1}, {186, -309, 1}}));
    outline_destroy(o);
}

TEST(Glyf, RangesHeadersAndTruncation) {
    auto good = simple_glyph({{{0, 0, true}, {10, 0, true}, {10, 10, true}}});
    // Three points whose flags need no coordinate bytes (x and y "same").
    auto repeat = [](uint8_t count) { return raw_glyph(2, {0x31 | 0x08, count}); };
    struct Row {
        const char* what;
        std::vector<uint8_t> glyph;
        Error err;
        size_t points;
    } rows[] = {
        {"good", good, Error::None, 3},
        {"header of 9 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 9), Error::Malformed, 0},
        {"no contours", Be().i16(0).i16(1).i16(2).i16(3).i16(4).b, Error::None, 0},
        {"numberOfContours -2", Be().i16(-2).i16(1).i16(2).i16(3).i16(4).zeros(8).b, Error::None, 0},
        {"coordinates cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), Error::Malformed, 3},
        {"flags cut short", raw_glyph(2, {0x31}), Error::Malformed, 3},
        {"repeat count missing", raw_glyph(2, {0x31 | 0x08}), Error::Malformed, 3},
        {"repeat ends on the last point", repeat(2), Error::None, 3},
        {"repeat runs one past the last point", repeat(3), Error::Malformed, 3},
        {"instructions past the glyph", Be().i16(1).zeros(8).u16(0).u16(5).u8(0).b, Error::Malformed, 0},
        {"endPts cut short", Be().i16(2).zeros(8).u16(0).b, Error::Malformed, 0},
        // A falling end would name a point the glyph does not have.
        {"contour ends falling", Be().i16(2).zeros(8).u16(50).u16(2).u16(0).u8(0x31).u8(0x31).u8(0x31).b,
         Error::Malformed, 0},
        {"contour ends equal", Be().i16(2).zeros(8).u16(2).u16(2).u16(0).u8(0x31).u8(0x31).u8(0x31).b,
         Error::Malformed, 0},
        {"contour ends rising", Be().i16(2).zeros(8).u16(0).u16(2).u16(0).u8(0x31).u8(0x31).u8(0x31).b,
         Error::None, 3},
        {"a 16-bit end of 65535: 65,536 points", raw_glyph(65535, {}), Error::Malformed, 0},
    };
    for (const Row& row : rows) {
        Glyphs gs;
        gs.add(row.glyph);
        Loca loca = gs.loca();
        Outline o = outline_make(base::heap_allocator());
        o.x_min = 77;
        EXPECT_EQ(glyf_outline(gs.table(), loca, 0, o), row.err) << row.what;
        EXPECT_EQ(o.points.len, row.points) << row.what;
        if (row.glyph.size() >= 10) {
            EXPECT_NE(o.x_min, 77) << row.what << ": the header's box is kept";
        }
        outline_destroy(o);
    }
}

TEST(Glyf, LocaRangesAndGlyphIds) {
    Glyphs gs;
    gs.add(simple_glyph({{{1, 1, true}}}));
    gs.offsets.push_back(gs.offsets.back());  // glyph 1: empty
    gs.offsets.push_back(gs.offsets[0]);      // glyph 2: ends before it starts
    gs.offsets.push_back(uint32_t(gs.glyf.size() + 1));  // glyph 3: starts at 0, ends past glyf
    Loca loca = gs.loca();
    struct Row {
        uint32_t glyph;
        Error err;
    } rows[] = {
        {0, Error::None}, {1, Error::None}, {2, Error::Bad_Glyph}, {3, Error::Malformed},
        {4, Error::Bad_Glyph},  // equal to num_glyphs
        {0xFFFFFFFF, Error::Bad_Glyph},
    };
    for (const Row& row : rows) {
        Outline o = outline_make(base::heap_allocator());
        o.y_max = 77;
        EXPECT_EQ(glyf_outline(gs.table(), loca, row.glyph, o), row.err) << row.glyph;
        if (row.glyph == 1) {
            EXPECT_EQ(o.points.len, 0u);
            EXPECT_EQ(o.contour_ends.len, 0u);
            EXPECT_EQ(o.y_max, 77) << "an empty glyph leaves the box alone";
        }
        outline_destroy(o);
    }
    Outline o = outline_make(base::heap_allocator());
    EXPECT_EQ(glyf_outline(gs.table(), Loca{}, 0, o), Error::Bad_Glyph);
}

TEST(Glyf, ShortLocaOffset0x8000IsByte65536) {
    std::vector<uint8_t> glyf(65536);
    auto g = simple_glyph({{{7, 8, true}}});
    glyf.insert(glyf.end(), g.begin(), g.end());
    glyf.resize((glyf.size() + 1) & ~size_t(1));  // short offsets are even
    Be loca_bytes;
    loca_bytes.u16(0).u16(0x8000).u16(uint32_t(glyf.size() / 2));
    auto loca = parse_loca(loca_bytes.span(), Index_To_Loc_Format::Short, 2, base::heap_allocator());
    ASSERT_TRUE(loca.ok());
    Outline o = outline_make(base::heap_allocator());
    // Glyph 0 is the 65,536 zero bytes: a glyph with no contours.
    EXPECT_EQ(glyf_outline(Glyf{bench::span_of(glyf)}, loca.value, 0, o), Error::None);
    EXPECT_EQ(o.points.len, 0u);
    ASSERT_EQ(glyf_outline(Glyf{bench::span_of(glyf)}, loca.value, 1, o), Error::None);
    EXPECT_EQ(points_of(o), (std::vector<Outline_Point>{{7, 8, 1}}));
    outline_destroy(o);
    loca_destroy(loca.value, base::heap_allocator());
}

// Points already in the outline count towards its 65,535 and shift the
// 16-bit contour ends, which must not wrap.
TEST(Glyf, ContourEndsThatWrapPast16Bits) {
    struct Row {
        size_t before;  // points already in the outline
        uint16_t last_end;
        Error err;
    } rows[] = {
        {0, 65534, Error::None},       // 65,535 points: the most an outline holds
        {1, 65533, Error::None},
        {1, 65534, Error::Malformed},  // 65,536 points in all
        {10, 65530, Error::Malformed}, // 10 + 65,530 wraps to 4
        {60000, 5534, Error::None},
        {60000, 5535, Error::Malformed},  // 65,536 points in all
        {60000, 5536, Error::Malformed},  // the end wraps to 0
    };
    for (const Row& row : rows) {
        Glyphs gs;
        // Every point's flag repeats "on curve, x and y same": no coordinate bytes.
        Be flags;
        for (uint32_t left = uint32_t(row.last_end) + 1; left > 0;) {
            uint32_t run = left < 256 ? left : 256;
            flags.u8(0x31 | 0x08).u8(run - 1);
            left -= run;
        }
        gs.add(raw_glyph(row.last_end, flags.b));
        Loca loca = gs.loca();
        Outline o = outline_make(base::heap_allocator());
        ASSERT_EQ(base::buf_grow(o.points, o.alloc, row.before).len, row.before);
        EXPECT_EQ(glyf_outline(gs.table(), loca, 0, o), row.err) << row.before << " " << row.last_end;
        if (row.err == Error::None) {
            EXPECT_EQ(o.points.len, row.before + row.last_end + 1);
            EXPECT_EQ(o.contour_ends[0], row.before + row.last_end);
        }
        outline_destroy(o);
    }
}

TEST(Glyf, FailedGrowthIsOutOfMemoryAndLeavesNothingOnceDestroyed) {
    Glyphs gs;
    gs.add(simple_glyph({{{0, 0, true}, {10, 0, true}}, {{3, 3, false}}}));
    Loca loca = gs.loca();
    for (long allow = 0;; allow++) {
        test_alloc::Failing f{allow};
        Outline o = outline_make(test_alloc::failing_allocator(&f));
        Error err = glyf_outline(gs.table(), loca, 0, o);
        outline_destroy(o);
        EXPECT_EQ(f.live, 0) << allow;
        if (err == Error::None) break;
        EXPECT_EQ(err, Error::Out_Of_Memory) << allow;
        ASSERT_LT(allow, 5);
    }
}

// A composite of one component: glyph `child` at offset (dx, dy), scaled by
// the F2Dot14 `scale` when it is not 0.
std::vector<uint8_t> one_component(uint16_t child, int16_t dx, int16_t dy, int16_t scale = 0) {
    Be b;
    b.i16(-1).zeros(8);
    b.u16(0x0002 | 0x0001 | (scale ? 0x0008 : 0)).u16(child).i16(dx).i16(dy);
    if (scale) b.i16(scale);
    return b.b;
}

// Glyph i names glyph i + 1; the last one is a simple glyph whose last
// point lies at (96000, -96000).
Glyphs chain(int composites, int16_t scale = 0) {
    Glyphs gs;
    for (int i = 0; i < composites; i++) gs.add(one_component(uint16_t(i + 1), 1, 0, scale));
    gs.add(simple_glyph({{{32000, -32000, true}, {64000, -64000, true}, {96000, -96000, true}}}));
    return gs;
}

TEST(Glyf, ComponentsNestSixteenLevelsBelowTheTopGlyph) {
    for (int levels : {16, 17}) {
        Glyphs gs = chain(levels);
        Loca loca = gs.loca();
        Outline o = outline_make(base::heap_allocator());
        Error err = glyf_outline(gs.table(), loca, 0, o);
        EXPECT_EQ(err, levels == 16 ? Error::None : Error::Malformed) << levels;
        if (err == Error::None) {
            EXPECT_EQ(points_of(o).back(), (Outline_Point{96016, -96000, 1}));
        }
        outline_destroy(o);
    }
}

// Sixteen levels of scale 1.99994 take 96,000 far past 32 bits: the
// products saturate instead of overflowing (the sanitizer build would stop
// on an overflowing conversion).
TEST(Glyf, TransformedCoordinatesSaturate) {
    Glyphs gs = chain(16, 0x7FFF);
    Loca loca = gs.loca();
    Outline o = outline_make(base::heap_allocator());
    ASSERT_EQ(glyf_outline(gs.table(), loca, 0, o), Error::None);
    ASSERT_EQ(o.points.len, 3u);
    EXPECT_EQ(o.points[2].x, INT32_MAX);
    EXPECT_EQ(o.points[2].y, INT32_MIN);
    outline_destroy(o);
}

// The fixture font's glyphs, by name, from make_fixtures.py.
struct Fixture {
    bench::Test_Font font;
    explicit Fixture(const char* file) { bench::open_font_file(font, bench::fixture_path(file)); }
    Error outline(uint32_t glyph, Outline& o) { return glyf_outline(font.glyf, font.loca, glyph, o); }
};

enum Simple_Glyph : uint32_t {
    NOTDEF, SPACE, DOT, BOX, HALF, NEST1, NEST2, NEST3, NEST4, SELF, MATCH, XYSCALE, MATRIX, WORDS, PAIR,
    BIG, BIGMANY, LOOP_A, LOOP_B, SIMPLE_GLYPHS
};

TEST(GlyfFixture, TheFontPassesEveryRequiredReader) {
    Fixture fx("simple.ttf");
    ASSERT_TRUE(fx.font.ok()) << fx.font.failed << " " << int(fx.font.err);
    EXPECT_EQ(fx.font.maxp.num_glyphs, SIMPLE_GLYPHS);
    EXPECT_EQ(fx.font.hhea.number_of_h_metrics, 4);
    EXPECT_EQ(hmtx_advance(fx.font.hmtx, DOT), 300);
    EXPECT_EQ(hmtx_advance(fx.font.hmtx, LOOP_B), 500);
    EXPECT_EQ(hmtx_advance(fx.font.hmtx, SIMPLE_GLYPHS), 0);
    EXPECT_EQ(cmap_lookup(fx.font.cmap, 0x1F600), HALF);
    EXPECT_EQ(cmap_lookup(fx.font.cmap, '.'), DOT);
    EXPECT_EQ(fx.font.cmap.format, Cmap_Format::Format_12);
}

TEST(GlyfFixture, Composites) {
    Fixture fx("simple.ttf");
    ASSERT_TRUE(fx.font.ok()) << fx.font.failed;
    using P = std::vector<Outline_Point>;
    struct Row {
        const char* what;
        uint32_t glyph;
        Error err;
        P points;
        std::vector<uint16_t> ends;
    } rows[] = {
        {"the plain component", DOT, Error::None, P{{3, 0, 1}, {10, 0, 1}, {10, 7, 0}, {3, 7, 1}}, {3}},
        // 0.5 × 3 = 1.5 truncates to 1 before the unscaled offset is added.
        {"scaled by 0.5 with offset (100, 0)", HALF, Error::None, P{{101, 0, 1}, {105, 0, 1}, {105, 3, 0}, {101, 3, 1}}, {3}},
        {"x and y scales", XYSCALE, Error::None, P{{4, 0, 1}, {15, 0, 1}, {15, -7, 0}, {4, -7, 1}}, {3}},
        // a b c d = 1 0.5 0 1: y picks up half of x, x keeps itself.
        {"two by two", MATRIX, Error::None, P{{3, 1, 1}, {10, 5, 1}, {10, 12, 0}, {3, 8, 1}}, {3}},
        {"16-bit offsets", WORDS, Error::None, P{{-297, 500, 1}, {-290, 500, 1}, {-290, 507, 0}, {-297, 507, 1}}, {3}},
        {"four levels", NEST4, Error::None, P{{43, 80, 1}, {50, 80, 1}, {50, 87, 0}, {43, 87, 1}}, {3}},
        {"contour ends count from the whole outline", PAIR, Error::None,
         P{{0, 0, 1}, {0, 100, 1}, {100, 100, 1}, {100, 0, 1}, {20, 20, 1}, {80, 20, 1}, {80, 80, 1}, {20, 80, 1},
           {203, 0, 1}, {210, 0, 1}, {210, 7, 0}, {203, 7, 1}},
         {3, 7, 11}},
        {"a composite naming itself", SELF, Error::Malformed, {}, {}},
        {"a two-glyph cycle", LOOP_A, Error::Malformed, {}, {}},
        {"point matching", MATCH, Error::Unsupported, {}, {}},
        {"three components of 30,000 points", BIGMANY, Error::Malformed, {}, {}},
    };
    for (const Row& row : rows) {
        Outline o = outline_make(base::heap_allocator());
        EXPECT_EQ(fx.outline(row.glyph, o), row.err) << row.what;
        if (row.err == Error::None) {
            EXPECT_EQ(points_of(o), row.points) << row.what;
            EXPECT_EQ(ends_of(o), row.ends) << row.what;
        }
        outline_destroy(o);
    }
    Outline o = outline_make(base::heap_allocator());
    ASSERT_EQ(fx.outline(HALF, o), Error::None);
    EXPECT_EQ(o.x_min, 101);
    EXPECT_EQ(o.y_max, 3);
    outline_destroy(o);
    ASSERT_EQ(fx.outline(BIG, o), Error::None);
    EXPECT_EQ(o.points.len, 30000u);
    outline_destroy(o);
}

// 1,000 components per level, 17 levels: without a budget on the whole
// glyph this would decode for ever.
TEST(GlyfFixture, FanOutRunsOutOfBudgetQuickly) {
    for (const char* file : {"fanout_points.ttf", "fanout_empty.ttf"}) {
        Fixture fx(file);
        ASSERT_TRUE(fx.font.ok()) << file << " " << fx.font.failed;
        uint32_t top = cmap_lookup(fx.font.cmap, 'A');
        ASSERT_NE(top, 0u);
        Outline o = outline_make(base::heap_allocator());
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(fx.outline(top, o), Error::Malformed) << file;
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(secs, 0.5) << file;
        EXPECT_LE(o.points.len, OUTLINE_MAX_POINTS);
        outline_destroy(o);
        // A glyph one level above the leaves is within budget.
        ASSERT_EQ(fx.outline(top + 16, o), Error::None) << file;
        outline_destroy(o);
    }
}

}  // namespace
}  // namespace parse
