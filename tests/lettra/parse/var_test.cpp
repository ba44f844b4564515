// Variation tables on hand-made bytes: header acceptance, tuple weights,
// packed point numbers and deltas, glyph deltas on an outline, advance deltas
// through the item variation store, and the default instance computing
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "lettra/parse/avar.h"
#include "lettra/parse/fvar.h"
#include "lettra/parse/gvar.h"
#include "lettra/parse/hvar.h"
#include "lettra/parse/ivs.h"
#include "lettra/parse/mvar.h"
#include "tests/lettra/bench/bytes.h"
#include "tests/lettra/test_alloc.h"

namespace parse {
namespace {

using bench::Be;
using Coords = std::vector<float>;

// Feeds tables assembled byte by byte to the variation parsers and compares the results with
// values worked out by hand. Builder functions return a byte buffer, which a test can shorten or
// patch before parsing to turn a good table into a bad one. For glyph deltas, one_tuple makes the
// data of a glyph, gvar_bytes wraps it in a table, and apply runs it over a Test_Outline whose
// points have known positions. Allocation tests swap the shared heap allocator for one that counts
// live blocks and can fail.
base::Span<const float> span(const Coords& c) { return base::Span<const float>(c.data(), c.size()); }

const Allocator heap = base::heap_allocator();

// Runs `attempt` with an allocator that fails after 0, 1, 2, ... allocations
// until it succeeds; every failing run must report Out_Of_Memory and leave
// nothing allocated.
template <typename F>
void every_allocation_fails(F attempt) {
    // A parser that needs two allocations fails at 0 and 1 and succeeds at 2, so each point of
    // failure is visited once. The state f is new in each round.
    for (long allow = 0;; allow++) {
        test_alloc::Failing f;
        f.allow = allow;
        Error e = attempt(test_alloc::failing_allocator(&f));
        // This is checked after the successful run too, so `attempt` has to destroy its own result
        // before it returns.
        EXPECT_EQ(f.live, 0) << "after " << allow << " allocations";
        if (e == Error::None) break;
        ASSERT_EQ(e, Error::Out_Of_Memory) << "after " << allow << " allocations";
        // Ends the loop for an attempt that keeps reporting Out_Of_Memory however much it may
        // allocate.
        ASSERT_LT(allow, 100);
    }
}

// fvar ----------------------------------------------------------------------

Be fvar_bytes(uint32_t version, uint16_t axis_size, uint16_t axis_count = 2) {
    Be b;
    // The header is 16 bytes long, which is also the offset it gives for the axes. axis_count
    // changes only this field: both axis records are written regardless.
    b.u32(version).u16(16).u16(2).u16(axis_count).u16(axis_size).u16(0).u16(8);
    auto axis = [&](const char (&tag)[5], int32_t lo, int32_t def, int32_t hi, uint16_t name) {
        b.tag(tag).u32(uint32_t(lo)).u32(uint32_t(def)).u32(uint32_t(hi)).u16(0).u16(name);
        // A record takes 20 bytes, and larger sizes are filled up with zeros. With a size of 18
        // the record stays 20 bytes long and only the header claims less.
        if (axis_size > 20) b.zeros(axis_size - 20u);
    };
    axis("wght", 100 << 16, 400 << 16, 900 << 16, 256);
    axis("wdth", 0x004B8000, 100 << 16, 100 << 16, 257);  // 75.5
    return b;
}

TEST(Fvar, ReadsTheAxes) {
    // Size 24 proves that the parser steps by the size in the header. A fixed step of 20 would
    // read the second tag from the four padding bytes.
    for (uint16_t size : {20, 24}) {
        Be b = fvar_bytes(0x00010000, size);
        auto r = parse_fvar(b.span(), heap);
        ASSERT_EQ(r.err, Error::None) << size;
        ASSERT_EQ(r.value.axes.len, 2u);
        const Variation_Axis& w = r.value.axes[0];
        EXPECT_EQ(w.tag, make_tag("wght"));
        EXPECT_EQ(w.min_value, 100.0f);
        EXPECT_EQ(w.default_value, 400.0f);
        EXPECT_EQ(w.max_value, 900.0f);
        EXPECT_EQ(w.name_id, 256);
        EXPECT_EQ(r.value.axes[1].tag, make_tag("wdth"));
        EXPECT_EQ(r.value.axes[1].min_value, 75.5f);
        fvar_destroy(r.value, heap);
    }
}

TEST(Fvar, RejectsBadHeaders) {
    struct Case {
        const char* what;
        Be bytes;
        Error want;
    };
    Be cut = fvar_bytes(0x00010000, 20);
    // 55 of 56 bytes remain. The first axis is still complete, yet the whole table has to be
    // refused.
    cut.b.resize(cut.size() - 1);  // the second axis loses its last byte
    Be short_header = fvar_bytes(0x00010000, 20);
    short_header.b.resize(15);
    std::vector<Case> cases = {
        {"axisSize 18", fvar_bytes(0x00010000, 18), Error::Malformed},
        {"version 1.1", fvar_bytes(0x00010001, 20), Error::Unsupported},
        {"version 2.0", fvar_bytes(0x00020000, 20), Error::Unsupported},
        {"axis cut off", cut, Error::Malformed},
        {"header of 15 bytes", short_header, Error::Malformed},
        {"three bytes", Be().u16(1).u8(0), Error::Malformed},
    };
    for (Case& c : cases) {
        test_alloc::Failing f;
        auto r = parse_fvar(c.bytes.span(), test_alloc::failing_allocator(&f));
        EXPECT_EQ(r.err, c.want) << c.what;
        EXPECT_TRUE(r.value.axes.empty()) << c.what;
        // The allocator is used here for its count: a rejected table must leave nothing behind for
        // the caller to free.
        EXPECT_EQ(f.live, 0) << c.what;
    }
    // A count of 0 is valid and gives an empty list, although axis records follow the header.
    auto none = parse_fvar(fvar_bytes(0x00010000, 20, 0).span(), heap);
    EXPECT_EQ(none.err, Error::None);
    EXPECT_TRUE(none.value.axes.empty());
}

TEST(Fvar, AllocationFailure) {
    Be b = fvar_bytes(0x00010000, 20);
    // The result is destroyed even when parsing failed, so fvar_destroy has to accept the value
    // that comes with an error.
    every_allocation_fails([&](Allocator a) {
        auto r = parse_fvar(b.span(), a);
        fvar_destroy(r.value, a);
        return r.err;
    });
}

// avar ----------------------------------------------------------------------

Be avar_bytes(uint32_t version) {
    Be b;
    // Three axes follow, whose maps hold 3, 0 and 2 segments. Since the maps have no fixed length,
    // the third is found only if the empty one advances the reader by just its two count bytes.
    b.u32(version).u16(0).u16(3);
    b.u16(3).i16(-16384).i16(-16384).i16(0).i16(0).i16(16384).i16(16384);
    b.u16(0);  // an empty map
    b.u16(2).i16(0).i16(0).i16(8192).i16(4096);
    return b;
}

TEST(Avar, ReadsTheMaps) {
    auto r = parse_avar(avar_bytes(0x00010000).span(), heap);
    ASSERT_EQ(r.err, Error::None);
    ASSERT_EQ(r.value.segment_maps.len, 3u);
    EXPECT_EQ(r.value.segment_maps[0].len, 3u);
    EXPECT_EQ(r.value.segment_maps[0][0].from, -1.0f);
    EXPECT_EQ(r.value.segment_maps[1].len, 0u);
    EXPECT_EQ(r.value.segment_maps[2][1].from, 0.5f);
    EXPECT_EQ(r.value.segment_maps[2][1].to, 0.25f);
    avar_destroy(r.value, heap);
}

TEST(Avar, RejectsAndFrees) {
    Be cut = avar_bytes(0x00010000);
    // Takes away the last `to` value. By then the earlier maps have been read, so this case also
    // checks that they are freed on the way out.
    cut.b.resize(cut.size() - 2);
    struct Case {
        const char* what;
        Be bytes;
        Error want;
    } cases[] = {
        {"version 2", avar_bytes(0x00020000), Error::Unsupported},
        {"version 1.1", avar_bytes(0x00010001), Error::Unsupported},
        {"last map cut off", cut, Error::Malformed},
        {"no axis count", Be().u32(0x00010000).u16(0), Error::Malformed},
    };
    for (Case& c : cases) {
        test_alloc::Failing f;
        auto r = parse_avar(c.bytes.span(), test_alloc::failing_allocator(&f));
        EXPECT_EQ(r.err, c.want) << c.what;
        EXPECT_TRUE(r.value.segment_maps.empty()) << c.what;
        EXPECT_EQ(f.live, 0) << c.what;
    }
    Be b = avar_bytes(0x00010000);
    every_allocation_fails([&](Allocator a) {
        auto r = parse_avar(b.span(), a);
        avar_destroy(r.value, a);
        return r.err;
    });
}

// MVAR ----------------------------------------------------------------------

TEST(Mvar, KeepsTheHeader) {
    Be b;
    // Five records of 8 bytes after a 12-byte header put the store at 12 + 40 = 52. The buffer
    // ends after the header, so parsing must succeed without looking at the records.
    b.u32(0x00010000).u16(0).u16(8).u16(5).u16(52);
    auto r = parse_mvar(b.span());
    ASSERT_EQ(r.err, Error::None);
    EXPECT_EQ(r.value.value_record_size, 8);
    EXPECT_EQ(r.value.value_record_count, 5);
    EXPECT_EQ(r.value.value_records_off, 12u);
    EXPECT_EQ(r.value.ivs_off, 52);
    b.put32(0, 0x00010001);
    EXPECT_EQ(parse_mvar(b.span()).err, Error::Unsupported);
    // These 8 bytes stop before the record count and the store offset.
    EXPECT_EQ(parse_mvar(Be().u32(0x00010000).u16(0).u16(8).span()).err, Error::Malformed);
}

// Tuple weights -------------------------------------------------------------

TEST(TupleWeight, Cases) {
    // Start and end matter only for intermediate tuples. Without them the weight is coordinate /
    // peak, so 0.25 / 0.5 = 0.5. With them the rising side gives (0.375 - 0.25) / (0.5 - 0.25) =
    // 0.5 and the falling side (1 - 0.75) / (1 - 0.5) = 0.5.
    struct Case {
        float peak, start, end, coord;
        bool intermediate;
        float want;
    } cases[] = {
        {0.5f, 0.5f, 1.0f, 0.5f, true, 1.0f},    // start = peak = coordinate
        {0.5f, 0, 0, 0.8f, false, 0.0f},         // beyond the peak
        {0.5f, 0, 0, 0.25f, false, 0.5f},
        {0.5f, 0, 0, 0.5f, false, 1.0f},
        {-1.0f, 0, 0, -0.25f, false, 0.25f},
        {0.5f, 0, 0, -0.25f, false, 0.0f},       // opposite signs
        {0.0f, 0, 0, 0.7f, false, 1.0f},         // a peak of 0 skips the axis
        {0.5f, 0, 0, 0.0f, false, 0.0f},
        {0.5f, 0.25f, 1.0f, 0.375f, true, 0.5f}, // rising ramp
        {0.5f, 0.25f, 1.0f, 0.75f, true, 0.5f},  // falling ramp
        {0.5f, 0.25f, 1.0f, 0.25f, true, 0.0f},  // at the start
        {0.5f, 0.25f, 1.0f, 1.0f, true, 0.0f},   // at the end
    };
    // The expected weights are exact binary fractions, which is why they can be compared without a
    // tolerance.
    for (const Case& c : cases) {
        Coords peak{c.peak}, start{c.start}, end{c.end}, coord{c.coord};
        EXPECT_EQ(compute_tuple_weight(span(peak), span(start), span(end), span(coord), c.intermediate), c.want)
            << "peak " << c.peak << " coordinate " << c.coord;
    }
    // Two axes multiply; one zero factor zeroes the whole tuple.
    Coords peak{1.0f, 0.5f}, none{0, 0};
    // The factors are 0.5 / 1 and 0.25 / 0.5, and their product is 0.25.
    EXPECT_EQ(compute_tuple_weight(span(peak), span(none), span(none), span(Coords{0.5f, 0.25f}), false), 0.25f);
    EXPECT_EQ(compute_tuple_weight(span(peak), span(none), span(none), span(Coords{0.5f, 0.0f}), false), 0.0f);
}

// Packed point numbers and deltas ----------------------------------------------

TEST(PackedPoints, Cases) {
    // Each stored number is a step from the point before it. In the "two-byte count" row 0x80 0x03
    // means three points, 0x02 opens a run of three bytes, and the steps 1, 2, 3 add up to 1, 3,
    // 6. The final 9 is not consumed. Success with an empty list stands for all points.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        std::vector<uint16_t> points;
        size_t consumed;
    } cases[] = {
        {"no bytes", {}, false, {}, 0},
        {"all points", {0x00, 0x07}, true, {}, 1},
        {"two-byte count", {0x80, 0x03, 0x02, 1, 2, 3, 9}, true, {1, 3, 6}, 6},
        {"word run", {0x02, 0x81, 0x00, 0x05, 0x01, 0x00}, true, {5, 261}, 6},
        {"stops inside a run", {0x02, 0x05, 1, 2}, true, {1, 3}, 4},
        {"three runs", {0x03, 0x00, 4, 0x80, 0x00, 0x10, 0x00, 0x01}, true, {4, 20, 21}, 8},
        {"16-bit total wraps", {0x02, 0x81, 0xFF, 0xFF, 0x00, 0x02}, true, {65535, 1}, 6},
        {"runs out", {0x03, 0x02, 1, 2}, false, {}, 0},
        {"second count byte missing", {0x80}, false, {}, 0},
        {"no run after the count", {0x01}, false, {}, 0},
    };
    // One buffer serves all rows, so each successful call must replace what the previous one left
    // in it.
    base::Buf<uint16_t> points;
    for (const Case& c : cases) {
        auto r = decode_packed_points(bench::span_of(c.bytes), points, heap);
        EXPECT_EQ(r.ok(), c.ok) << c.what;
        if (!c.ok) continue;
        // The consumed length is part of the result because the next piece of data, such as the
        // deltas, starts right there.
        EXPECT_EQ(r.value, c.consumed) << c.what;
        EXPECT_EQ(std::vector<uint16_t>(points.ptr, points.ptr + points.len), c.points) << c.what;
    }
    base::buf_free(points, heap);
}

TEST(PackedDeltas, Cases) {
    // Unlike point numbers, deltas are not summed. The low six bits of a control byte hold the run
    // length minus one: 0x82 gives three zeros with no data bytes, and 0x41 gives two 16-bit
    // values. The caller supplies the count, so a run may be longer than what is wanted.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t count;
        bool ok;
        std::vector<int16_t> deltas;
        size_t consumed;
    } cases[] = {
        {"count 0", {}, 0, true, {}, 0},
        {"control 0xC0", {0xC0, 0, 0, 0, 1}, 1, false, {}, 0},
        {"zeros", {0x82, 0x55}, 3, true, {0, 0, 0}, 1},
        {"words", {0x41, 0x01, 0x00, 0xFF, 0xFE}, 2, true, {256, -2}, 5},
        {"stops inside a byte run", {0x03, 1, 0xFF}, 2, true, {1, -1}, 3},
        {"bytes then zeros", {0x00, 5, 0x80}, 2, true, {5, 0}, 3},
        {"runs out", {0x01, 5}, 2, false, {}, 0},
        {"no control byte", {}, 1, false, {}, 0},
    };
    base::Buf<int16_t> deltas;
    for (const Case& c : cases) {
        auto r = decode_packed_deltas(bench::span_of(c.bytes), c.count, deltas, heap);
        EXPECT_EQ(r.ok(), c.ok) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(r.value, c.consumed) << c.what;
        EXPECT_EQ(std::vector<int16_t>(deltas.ptr, deltas.ptr + deltas.len), c.deltas) << c.what;
    }
    base::buf_free(deltas, heap);
}

// Glyph deltas ----------------------------------------------------------------

// A gvar of one axis and one glyph whose variation data is `glyph`, with
// the given shared tuples (F2Dot14 peaks).
Be gvar_bytes(const std::vector<uint8_t>& glyph, std::vector<int16_t> shared = {}, uint16_t axes = 1) {
    Be b;
    // 20 bytes of header, then two 4-byte glyph offsets. One glyph needs two offsets, since its
    // length is the difference between neighbours.
    uint32_t shared_off = 20 + 8;
    uint32_t data_off = shared_off + uint32_t(shared.size()) * 2;
    // A shared tuple has one peak per axis, hence the division. The flag value 1 selects the
    // 32-bit offsets written on the next line.
    b.u32(0x00010000).u16(axes).u16(uint32_t(shared.size()) / axes).u32(shared_off).u16(1).u16(1).u32(data_off);
    b.u32(0).u32(uint32_t(glyph.size()));
    for (int16_t s : shared) b.i16(s);
    b.bytes(glyph);
    return b;
}

// Glyph variation data with one tuple of `index` flags, its peak embedded
// unless the tuple names a shared one, and the intermediate start and end in
// extra_header.
std::vector<uint8_t> one_tuple(uint16_t index, const std::vector<uint8_t>& serialized, int16_t peak = 0x4000,
                               std::vector<int16_t> extra_header = {}) {
    Be h;
    bool embedded = index & 0x8000;
    // Also the offset at which the serialized data begins. An embedded peak with a start and an
    // end gives 4 + 4 + 2 + 4 = 14. One peak value is enough only for a table with one axis.
    uint16_t header_size = uint16_t(4 + 4 + (embedded ? 2 : 0) + 2 * extra_header.size());
    h.u16(1).u16(header_size).u16(uint32_t(serialized.size())).u16(index);
    if (embedded) h.i16(peak);
    // These values are written whether or not 0x4000 is set in `index`, so a caller passing them
    // has to set that flag as well.
    for (int16_t v : extra_header) h.i16(v);
    h.bytes(serialized);
    return h.b;
}

// Point i sits at (100 * i, 50 * i) in a single contour, so a test can tell from a coordinate
// which point moved and how far. The outline is released with the object.
struct Test_Outline {
    Outline o = outline_make(heap);
    explicit Test_Outline(int n) {
        for (int i = 0; i < n; i++) EXPECT_TRUE(base::buf_push(o.points, heap, Outline_Point{100 * i, 50 * i, 1}));
        EXPECT_TRUE(base::buf_push(o.contour_ends, heap, uint16_t(n - 1)));
    }
    ~Test_Outline() { outline_destroy(o); }
    Outline_Point at(int i) const { return o.points[size_t(i)]; }
};

// Private points 0 and 5; x deltas 10, -20; y deltas 7, 3.
const std::vector<uint8_t> POINTS_0_AND_5 = {0x02, 0x01, 0x00, 0x05, 0x01, 10, 0xEC, 0x01, 7, 3};

// Parsing is expected to work even for bad glyph data, so an error returned here comes from
// applying the deltas and not from the header. Only glyph 0 is used.
Error apply(const Be& gvar, const Coords& coords, Outline& o) {
    auto g = parse_gvar(gvar.span(), heap);
    EXPECT_EQ(g.err, Error::None);
    Error e = apply_glyph_variations(g.value, 0, span(coords), o);
    gvar_destroy(g.value, heap);
    return e;
}

TEST(GlyphDeltas, ATupleListingPointsZeroAndFiveMovesOnlyThem) {
    // 0x8000 says the peak is embedded and 0x2000 that the tuple brings its own point numbers.
    Be gvar = gvar_bytes(one_tuple(0x8000 | 0x2000, POINTS_0_AND_5));
    for (float c : {0.5f, 1.0f}) {
        Test_Outline t(8);
        ASSERT_EQ(apply(gvar, {c}, t.o), Error::None);
        for (int i = 0; i < 8; i++) {
            // The cast truncates toward zero as the engine must: at 0.5 the y delta 7 gives 3.5
            // and moves point 0 by 3.
            int dx = i == 0 ? int(10 * c) : i == 5 ? int(-20 * c) : 0;
            int dy = i == 0 ? int(7 * c) : i == 5 ? int(3 * c) : 0;
            EXPECT_EQ(t.at(i).x, 100 * i + dx) << "point " << i << " at " << c;
            EXPECT_EQ(t.at(i).y, 50 * i + dy) << "point " << i << " at " << c;
        }
    }
}

TEST(GlyphDeltas, AllPointsSharedPointsAndSharedTuples) {
    // All points: 2 outline points + 4 phantom deltas, the phantoms dropped.
    std::vector<uint8_t> all = {0x05, 1, 2, 3, 4, 5, 6, 0x85};
    {
        Test_Outline t(2);
        // Neither private nor shared point numbers are present, so the deltas cover all points: x
        // is 0 + 1 and 100 + 2.
        ASSERT_EQ(apply(gvar_bytes(one_tuple(0x8000, all)), {1.0f}, t.o), Error::None);
        EXPECT_EQ(t.at(0).x, 1);
        EXPECT_EQ(t.at(1).x, 102);
        EXPECT_EQ(t.at(1).y, 50);
    }
    {
        // Shared point numbers (point 1) before the tuple's data; the tuple
        // names shared tuple 0 (peak -1) and is read at -0.5.
        Be h;
        // The top bit of the count announces shared point numbers. The data size of 4 covers just
        // the two delta runs and leaves out the three bytes of shared points before them.
        h.u16(0x8001).u16(8).u16(4).u16(0x0000);
        h.u8(0x01).u8(0x00).u8(0x01);  // shared points: one run of one value, 1
        h.u8(0x00).u8(40).u8(0x00).u8(uint8_t(-9));
        Test_Outline t(3);
        ASSERT_EQ(apply(gvar_bytes(h.b, {-16384}), {-0.5f}, t.o), Error::None);
        EXPECT_EQ(t.at(0).x, 0);
        EXPECT_EQ(t.at(1).x, 100 + 20);
        EXPECT_EQ(t.at(1).y, 50 - 4);  // -4.5 truncates toward zero
        EXPECT_EQ(t.at(2).x, 200);
    }
    {
        // An intermediate tuple with start = peak = 0.5 has its full weight
        // at 0.5.
        Test_Outline t(8);
        // With start equal to peak the rising side has no width, and its formula would divide 0 by
        // 0. The coordinate must therefore be recognised as the peak first.
        ASSERT_EQ(apply(gvar_bytes(one_tuple(0x8000 | 0x4000 | 0x2000, POINTS_0_AND_5, 0x2000, {0x2000, 0x4000})),
                        {0.5f}, t.o),
                  Error::None);
        EXPECT_EQ(t.at(0).x, 10);
        EXPECT_EQ(t.at(5).x, 500 - 20);
    }
}

TEST(GlyphDeltas, MalformedData) {
    std::vector<uint8_t> c0 = POINTS_0_AND_5;
    // Index 4 is the control byte of the x deltas, right after the four bytes of point numbers.
    c0[4] = 0xC0;  // a run of 32-bit x deltas
    std::vector<uint8_t> past = one_tuple(0x8000 | 0x2000, POINTS_0_AND_5);
    // Byte 5 is the low half of the data size. It goes from 10 to 11 while the glyph still ends
    // after 20 bytes.
    past[5] = uint8_t(past[5] + 1);  // variationDataSize one byte longer than the data
    struct Case {
        const char* what;
        Be gvar;
        Coords coords;
    } cases[] = {
        {"control byte 0xC0", gvar_bytes(one_tuple(0x8000 | 0x2000, c0)), {0.5f}},
        {"shared tuple out of range", gvar_bytes(one_tuple(0x0001 | 0x2000, POINTS_0_AND_5), {0x4000}), {0.5f}},
        {"more coordinates than axes", gvar_bytes(one_tuple(0x8000 | 0x2000, POINTS_0_AND_5)), {0.5f, 0.5f}},
        {"points cut short", gvar_bytes(one_tuple(0x8000 | 0x2000, {0x02, 0x01, 0x00})), {0.5f}},
        {"tuple data past the glyph", gvar_bytes(past), {0.5f}},
        {"header cut off", gvar_bytes({0x00, 0x02, 0x00, 0x08, 0x00, 0x00, 0x80, 0x00}), {0.5f}},
        {"data offset past the glyph", gvar_bytes({0x00, 0x00, 0x00, 0x09, 0, 0, 0, 0}), {0.5f}},
        {"glyph data of 3 bytes", gvar_bytes({0x00, 0x00, 0x00}), {0.5f}},
    };
    for (Case& c : cases) {
        // Decoding fails even where the weight would be 0.
        for (float scale : {1.0f, -1.0f}) {
            // Negated coordinates lie on the other side of the positive peaks, so the weight is 0.
            // Bad data must be reported there as well, or the same font would fail at some
            // instances only.
            Coords coords = c.coords;
            for (float& v : coords) v *= scale;
            Test_Outline t(8);
            EXPECT_EQ(apply(c.gvar, coords, t.o), Error::Malformed) << c.what << " at " << coords[0];
        }
    }
}

TEST(GlyphDeltas, DefaultInstanceComputesNothing) {
    // Variation data that fails to decode at any other instance.
    std::vector<uint8_t> c0 = POINTS_0_AND_5;
    c0[4] = 0xC0;
    Be gvar = gvar_bytes(one_tuple(0x8000 | 0x2000, c0));
    Test_Outline t(8);
    // The same data is Malformed at 0.5 in the test above. Success here shows that zero or absent
    // coordinates return before any tuple is decoded.
    EXPECT_EQ(apply(gvar, {0.0f}, t.o), Error::None);
    EXPECT_EQ(apply(gvar, {}, t.o), Error::None);
    for (int i = 0; i < 8; i++) EXPECT_EQ(t.at(i).x, 100 * i);
    // A glyph without variation data, or beyond the offsets, is left alone.
    auto g = parse_gvar(gvar.span(), heap);
    Coords half{0.5f};
    // Glyph 1 would need a third offset, and the table has two.
    EXPECT_EQ(apply_glyph_variations(g.value, 1, span(half), t.o), Error::None);
    gvar_destroy(g.value, heap);
}

TEST(GlyphDeltas, SumsSaturateAndNaNMovesNothing) {
    Be gvar = gvar_bytes(one_tuple(0x8000 | 0x2000, POINTS_0_AND_5));
    Test_Outline t(8);
    // Point 0 moves by 10 with room for 3, and point 5 by -20 with room for 3, so both sums must
    // clamp instead of overflowing.
    t.o.points[0].x = INT32_MAX - 3;
    t.o.points[5].x = INT32_MIN + 3;
    ASSERT_EQ(apply(gvar, {1.0f}, t.o), Error::None);
    EXPECT_EQ(t.at(0).x, INT32_MAX);
    EXPECT_EQ(t.at(5).x, INT32_MIN);

    Test_Outline n(8);
    ASSERT_EQ(apply(gvar, {std::numeric_limits<float>::quiet_NaN()}, n.o), Error::None);
    for (int i = 0; i < 8; i++) EXPECT_EQ(n.at(i).x, 100 * i);

    // Converting a float outside the range of int32_t is undefined in C++, as is converting NaN,
    // so the helper has to settle these inputs before the cast.
    EXPECT_EQ(trunc_sat32(3e9f), INT32_MAX);
    EXPECT_EQ(trunc_sat32(-3e9f), INT32_MIN);
    EXPECT_EQ(trunc_sat32(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(trunc_sat32(-2.75f), -2);
}

TEST(GlyphDeltas, OffsetsAreSummedIn64Bits) {
    // glyph_data_off + offset wraps in 32 bits onto the start of the table.
    Be b;
    // In 32 bits 0xFFFFFFF0 + 0x10 gives 0 and 0xFFFFFFF0 + 0x40 gives 48, a range inside this
    // 92-byte table. Summed in 64 bits, both ends lie far outside it.
    b.u32(0x00010000).u16(1).u16(0).u32(0).u16(1).u16(1).u32(0xFFFFFFF0u);
    b.u32(0x10).u32(0x40);
    b.zeros(64);
    Test_Outline t(2);
    EXPECT_EQ(apply(b, {0.5f}, t.o), Error::Malformed);
}

TEST(Gvar, Header) {
    Be b = gvar_bytes(one_tuple(0x8000, {0x80, 0x80}));
    auto r = parse_gvar(b.span(), heap);
    ASSERT_EQ(r.err, Error::None);
    EXPECT_EQ(r.value.axis_count, 1);
    ASSERT_EQ(r.value.glyph_offsets.len, 2u);
    // 4 + 4 + 2 bytes of headers and 2 bytes of data make 12.
    EXPECT_EQ(r.value.glyph_offsets[1], 12u);
    gvar_destroy(r.value, heap);

    // Short offsets are stored halved.
    Be s;
    // The stored offsets 0, 3, 5 stand for 0, 6, 10. The table ends at byte 26, where glyph data
    // would begin, so the parser accepts offsets that point past the end and leaves that check to
    // the later lookup.
    s.u32(0x00010000).u16(1).u16(0).u32(0).u16(2).u16(0).u32(26).u16(0).u16(3).u16(5);
    r = parse_gvar(s.span(), heap);
    ASSERT_EQ(r.err, Error::None);
    EXPECT_EQ(r.value.glyph_offsets[1], 6u);
    EXPECT_EQ(r.value.glyph_offsets[2], 10u);
    gvar_destroy(r.value, heap);

    Be bad = b;
    bad.put32(0, 0x00010001);
    EXPECT_EQ(parse_gvar(bad.span(), heap).err, Error::Unsupported);
    // Cuts the last offset in half, which the header parser does have to notice.
    s.b.resize(s.size() - 1);
    EXPECT_EQ(parse_gvar(s.span(), heap).err, Error::Malformed);
    every_allocation_fails([&](Allocator a) {
        auto g = parse_gvar(b.span(), a);
        gvar_destroy(g.value, a);
        return g.err;
    });
}

// Advance deltas ----------------------------------------------------------------

// HVAR over one store: region 0 peaks at +1, region 1 at -1; rows
// {100, -7} and {-51, 3} with one word column and one byte column.
Be hvar_bytes(bool with_map) {
    Be b;
    // The store follows this 20-byte header directly. The zeros are absent maps, and the first of
    // them may be filled in below.
    b.u32(0x00010000).u32(20).u32(0).u32(0).u32(0);
    size_t store = b.size();
    b.u16(1).u32(0).u16(1).u32(0);
    // Offsets inside the store count from its own start, so this is 12 and the data block below
    // lands at 28. Both are patched in once known, at bytes 2 and 8 of the store.
    uint32_t regions = uint32_t(b.size() - store);
    b.u16(1).u16(2);
    b.i16(0).i16(0x4000).i16(0x4000);
    b.i16(-0x4000).i16(-0x4000).i16(0);
    uint32_t ivd = uint32_t(b.size() - store);
    // Two rows, one word column, two columns in all, using regions 0 and 1. A row is thus 3 bytes:
    // a 16-bit delta for region 0 and an 8-bit one for region 1.
    b.u16(2).u16(1).u16(2).u16(0).u16(1);
    b.i16(100).u8(uint8_t(-7));
    b.i16(-51).u8(3);
    b.put32(store + 2, regions);
    b.put32(store + 8, ivd);
    if (with_map) {
        // Byte 8 holds the offset of the advance map. While it is 0, the glyph number itself
        // selects the row.
        b.put32(8, uint32_t(b.size()));
        // Format 0, one-byte entries, one inner bit: glyph 0 -> row 1,
        // glyph 1 -> row 0; later glyphs take the last entry.
        b.u8(0).u8(0x00).u16(2).u8(1).u8(0);
    }
    return b;
}

TEST(AdvanceDeltas, ThroughTheStore) {
    struct Case {
        bool map;
        uint16_t glyph;
        Coords coords;
        int32_t want;
    } cases[] = {
        {false, 0, {0.5f}, 50},
        {false, 1, {0.5f}, -25},   // -25.5 truncates toward zero
        {false, 0, {-0.5f}, -3},   // the byte column: -3.5
        {false, 1, {-1.0f}, 3},
        {false, 2, {0.5f}, 0},     // no such row
        {false, 0, {0.0f}, 0},     // the default instance
        {false, 0, {0.5f, 0.5f}, 0},  // the region list has one axis
        {true, 0, {0.5f}, -25},
        {true, 1, {0.5f}, 50},
        {true, 9, {0.5f}, 50},     // past the map: its last entry
    };
    for (const Case& c : cases) {
        Be b = hvar_bytes(c.map);
        auto h = parse_hvar(b.span());
        ASSERT_EQ(h.err, Error::None);
        // Glyph 0 at -0.5 is outside region 0 and halfway into region 1, so -7 * 0.5 = -3.5
        // becomes -3. With the map, glyph 0 uses row 1 instead: -51 * 0.5 = -25.5 becomes -25.
        EXPECT_EQ(hvar_advance_delta(h.value, c.glyph, span(c.coords)), c.want)
            << "glyph " << c.glyph << " map " << c.map << " at " << c.coords[0];
    }
    EXPECT_EQ(parse_hvar(Be().u32(0x00020000).u32(0).u32(0).span()).err, Error::Unsupported);
    EXPECT_EQ(parse_hvar(Be().u32(0x00010000).u32(0).span()).err, Error::Malformed);
}

TEST(AdvanceDeltas, ShortfallsGiveZero) {
    Be full = hvar_bytes(false);
    Coords half{0.5f};
    // Every truncation of the table gives 0 or the full answer.
    for (size_t n = 12; n <= full.size(); n++) {
        Be cut = full;
        cut.b.resize(n);
        auto h = parse_hvar(cut.span());
        ASSERT_EQ(h.err, Error::None);
        int32_t d = hvar_advance_delta(h.value, 0, span(half));
        // A sum over only some of the columns must not leak out. The full answer is possible
        // before the full length because the row of glyph 0 ends 3 bytes before the table does.
        EXPECT_TRUE(d == 0 || d == 50) << n << " bytes: " << d;
        if (n == full.size()) {
            // Without this check a lookup that returned 0 at each length would pass.
            EXPECT_EQ(d, 50);
        }
    }
    Be wrong_format = full;
    // Byte 20 is the format field at the start of the store. An unknown format gives a delta of 0,
    // since the lookup has no way to return an error.
    wrong_format.put16(20, 2);
    auto h = parse_hvar(wrong_format.span());
    EXPECT_EQ(hvar_advance_delta(h.value, 0, span(half)), 0);
}

}  // namespace
}  // namespace parse
