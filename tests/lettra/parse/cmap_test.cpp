/*
 * Builds cmap tables byte by byte and checks which error parse_cmap reports and which glyph
 * cmap_lookup then gives. The fmt builders each produce one subtable, and cmap_table joins
 * subtables behind encoding records that name them by index. Many error rows start from
 * well-formed bytes and damage one place, so the expected error has a single cause. Parsed hands a
 * result back to the heap allocator when it goes out of scope, while the last two tests pass a
 * counting allocator to watch what is requested and released.
 */
#include "lettra/parse/cmap.h"

#include <gtest/gtest.h>

#include "tests/lettra/bench/bytes.h"
#include "tests/lettra/test_alloc.h"

namespace parse {
namespace {

using bench::Be;
using Sub = std::vector<uint8_t>;

// Format 4 stores its segments as parallel arrays with the ends first, so fmt4 writes these fields
// column by column, not segment by segment.
struct Seg {
    uint16_t start, end;
    int16_t delta;
    uint16_t range_offset;  // raw idRangeOffset, bytes from its own slot
};

// A format 4 subtable. extra_length is added to the length field.
Sub fmt4(const std::vector<Seg>& segs, const std::vector<uint16_t>& glyph_ids = {}, int extra_length = 0) {
    Be b;
    uint16_t n = uint16_t(segs.size());
    // The length is a placeholder until the end of the function. The three search hints after
    // segCountX2 stay 0, so these tables parse only while the reader works without them.
    b.u16(4).u16(0).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
    for (const Seg& s : segs) b.u16(s.end);
    b.u16(0);
    for (const Seg& s : segs) b.u16(s.start);
    for (const Seg& s : segs) b.i16(s.delta);
    for (const Seg& s : segs) b.u16(s.range_offset);
    for (uint16_t g : glyph_ids) b.u16(g);
    // Patched last, once the size is known. Two segments without glyph ids take 14 + 4 + 2 + 3 × 4
    // = 32 bytes, and extra_length 1 then claims 33.
    b.put16(2, uint32_t(int(b.size()) + extra_length));
    return b.b;
}

// One BMP segment mapping [lo, hi] by delta, closed by the required 0xFFFF one.
Sub fmt4_delta(uint16_t lo, uint16_t hi, int16_t delta) { return fmt4({{lo, hi, delta, 0}, {0xFFFF, 0xFFFF, 1, 0}}); }

// A nonzero count_override goes into the count field without adding groups, which lets a table
// claim more than it holds. Zero means the real count.
Sub fmt12(const std::vector<Cmap_Group>& groups, uint32_t count_override = 0) {
    Be b;
    b.u16(12).u16(0).u32(0).u32(0).u32(count_override ? count_override : uint32_t(groups.size()));
    for (const Cmap_Group& g : groups) b.u32(g.start_char).u32(g.end_char).u32(g.start_glyph);
    b.put32(4, uint32_t(b.size()));
    return b.b;
}

// The length is the 10-byte header plus two bytes for each glyph id.
Sub fmt6(uint16_t first, const std::vector<uint16_t>& gids) {
    Be b;
    b.u16(6).u16(uint32_t(10 + 2 * gids.size())).u16(0).u16(first).u16(uint32_t(gids.size()));
    for (uint16_t g : gids) b.u16(g);
    return b.b;
}

struct Rec {
    uint16_t platform, encoding;
    int sub;  // index into the subtables
};

// Offsets count from the start of the table: with two records the first subtable lies at 4 + 2 × 8
// = 20. Records are written in the given order, unsorted, and may share a subtable.
std::vector<uint8_t> cmap_table(const std::vector<Rec>& recs, const std::vector<Sub>& subs) {
    Be b;
    b.u16(0).u16(uint32_t(recs.size()));
    std::vector<uint32_t> offsets;
    uint32_t off = uint32_t(4 + 8 * recs.size());
    for (const Sub& s : subs) offsets.push_back(off), off += uint32_t(s.size());
    for (const Rec& r : recs) b.u16(r.platform).u16(r.encoding).u32(offsets.at(size_t(r.sub)));
    for (const Sub& s : subs) b.bytes(s);
    return b.b;
}

// Destroys the value after a failed parse too, so cmap_destroy has to accept what parse_cmap
// leaves behind on an error.
struct Parsed {
    Result<Cmap> r;
    ~Parsed() { cmap_destroy(r.value, base::heap_allocator()); }
};

// Callers often pass a temporary table that is gone before cmap_lookup runs, so the tests rely on
// a Cmap that keeps no pointer into the table bytes.
Result<Cmap> parse(const std::vector<uint8_t>& table) { return parse_cmap(bench::span_of(table), base::heap_allocator()); }

// Subtable 0 maps 'a' to 1, subtable 1 maps 'a' to 2, so the glyph of 'a'
// tells which record won.
TEST(Cmap, RecordPriority) {
    // The delta is 1 - 97 = -96, which takes 'a' (97) to glyph 1.
    std::vector<Sub> two = {fmt4_delta('a', 'a', 1 - 'a'), fmt12({{'a', 'a', 2}})};
    // Where one record should win by rank it is listed last, so a reader that simply took the
    // first usable record would fail. Only the row with two equal records expects the first.
    struct Row {
        const char* what;
        std::vector<Rec> recs;
        Error err;
        uint16_t glyph_of_a;
    } rows[] = {
        {"(3,10) beats an earlier (3,1)", {{3, 1, 0}, {3, 10, 1}}, Error::None, 2},
        {"two (3,1): the first", {{3, 1, 0}, {3, 1, 1}}, Error::None, 1},
        {"(3,1) beats an earlier (0,3)", {{0, 3, 1}, {3, 1, 0}}, Error::None, 1},
        {"(0,4) beats (3,1)", {{3, 1, 0}, {0, 4, 1}}, Error::None, 2},
        {"(0,6) beats (0,4)", {{0, 4, 0}, {0, 6, 1}}, Error::None, 2},
        {"(0,1) beats (0,0)", {{0, 0, 0}, {0, 1, 1}}, Error::None, 2},
        {"(0,2) beats (0,1)", {{0, 1, 0}, {0, 2, 1}}, Error::None, 2},
        {"(0,3) beats (0,2)", {{0, 2, 0}, {0, 3, 1}}, Error::None, 2},
        {"unusable records are passed over", {{1, 0, 1}, {0, 5, 1}, {0, 0, 0}}, Error::None, 1},
        {"Macintosh only", {{1, 0, 0}}, Error::Unsupported, 0},
        {"variation sequences and symbols only", {{0, 5, 0}, {3, 0, 1}, {2, 1, 0}}, Error::Unsupported, 0},
    };
    for (const Row& row : rows) {
        Parsed p{parse(cmap_table(row.recs, two))};
        EXPECT_EQ(p.r.err, row.err) << row.what;
        // Runs for the failing rows as well: a Cmap from a failed parse must answer 0.
        EXPECT_EQ(cmap_lookup(p.r.value, 'a'), row.glyph_of_a) << row.what;
    }
}

TEST(Cmap, HeaderAndChosenFormat) {
    auto good = cmap_table({{3, 1, 0}}, {fmt4_delta('a', 'z', 3)});
    // The good table has 12 bytes of header and record before its subtable. Cutting it to 11 bytes
    // loses the last byte of the record, and byte 8 is where that record's offset starts; pointing
    // it at the final byte leaves too little for a format number. The format 6 row shows that the
    // record is chosen by rank before its format is looked at, with no second try.
    struct Row {
        const char* what;
        std::vector<uint8_t> table;
        Error err;
    } rows[] = {
        {"good", good, Error::None},
        {"three bytes", {0, 0, 0}, Error::Malformed},
        {"version 1", [&] { auto t = good; t[1] = 1; return t; }(), Error::Malformed},
        {"no records", {0, 0, 0, 0}, Error::Unsupported},
        {"record list cut short", std::vector<uint8_t>(good.begin(), good.begin() + 11), Error::Malformed},
        {"subtable offset at the very end", [&] { auto t = good; Be b{t}; b.put32(8, uint32_t(t.size() - 1)); return b.b; }(),
         Error::Malformed},
        {"chosen format 6 although (0,3) has format 4",
         cmap_table({{3, 1, 0}, {0, 3, 1}}, {fmt6('a', {1, 2}), fmt4_delta('a', 'z', 3)}), Error::Unsupported},
        {"format 0", cmap_table({{3, 10, 0}}, {Sub{0, 0, 0, 6, 0, 0}}), Error::Unsupported},
    };
    for (const Row& row : rows) {
        Parsed p{parse(row.table)};
        EXPECT_EQ(p.r.err, row.err) << row.what;
        if (!p.r.ok()) {
            EXPECT_EQ(p.r.value.format, Cmap_Format::Unknown) << row.what;
        }
    }
}

TEST(Cmap, Format4Structure) {
    // With two segments, the glyph id array starts 4 bytes after slot 0. An idRangeOffset of 2
    // there lands on slot 1, inside the offsets themselves, and is refused. The row with arrays
    // cut short also rewrites the length to match the smaller size, so only the check of the
    // arrays can catch it.
    std::vector<Seg> end_ffff = {{0x20, 0x7E, 0, 0}, {0xFFFF, 0xFFFF, 1, 0}};
    struct Row {
        const char* what;
        Sub sub;
        Error err;
    } rows[] = {
        {"good", fmt4(end_ffff), Error::None},
        {"last endCode 0xFFFE", fmt4({{0x20, 0x7E, 0, 0}, {0xFFFE, 0xFFFE, 1, 0}}), Error::Malformed},
        {"length past the data", fmt4(end_ffff, {}, 1), Error::Malformed},
        {"segCountX2 0", [] { auto s = fmt4({}); return s; }(), Error::Malformed},
        {"segCountX2 odd", [&] { auto s = fmt4(end_ffff); s[7] = 3; return s; }(), Error::Malformed},
        {"arrays cut short", [&] { auto s = fmt4(end_ffff); s.resize(s.size() - 1); Be b{s}; b.put16(2, uint32_t(s.size())); return b.b; }(),
         Error::Malformed},
        {"header cut short", Sub{0, 4, 0, 12, 0, 4, 0, 0, 0, 0, 0, 0, 0}, Error::Malformed},
        {"odd idRangeOffset", fmt4({{0x20, 0x7E, 0, 5}, {0xFFFF, 0xFFFF, 1, 0}}, {1, 2, 3}), Error::Malformed},
        {"idRangeOffset before the glyph array", fmt4({{0x20, 0x7E, 0, 2}, {0xFFFF, 0xFFFF, 1, 0}}, {1}),
         Error::Malformed},
    };
    for (const Row& row : rows) {
        Parsed p{parse(cmap_table({{3, 1, 0}}, {row.sub}))};
        EXPECT_EQ(p.r.err, row.err) << row.what;
    }
}

TEST(Cmap, Format4Lookup) {
    // Segment 0 maps through the glyph id array at its start (idRangeOffset
    // 2 × segCount from slot 0), segment 1 through its delta, wrapping past
    // 65,535, segment 2 points past the end of the array.
    Sub sub = fmt4({{0x41, 0x44, 5, 2 * 4}, {0x100, 0x1FF, int16_t(-0x100 + 0x7000), 0},
                    {0x3000, 0x3003, 0, 2 * 2 + 2 * 10}, {0xFFFF, 0xFFFF, 1, 0}},
                   {10, 0, 12, 13, 14, 15});
    // Segment 1's delta, wrapping: 0x1FF - 0x100 + 0x7000.
    Parsed p{parse(cmap_table({{3, 1, 0}}, {sub}))};
    ASSERT_TRUE(p.r.ok());
    const Cmap& c = p.r.value;
    EXPECT_TRUE(c.seg_sorted);
    // Code 0x44 is entry 3 of the glyph id array, 13, plus delta 5, which gives 18. For 0x3000 the
    // offset of 24 bytes from slot 2 skips slots 2 and 3 and reaches entry 10 of an array with
    // six.
    struct Row {
        int32_t cp;
        uint16_t glyph;
    } rows[] = {
        {0x40, 0},           // below every segment's start
        {0x41, 15},          // 10 + delta 5
        {0x42, 0},           // glyph id array value 0 stays 0, delta not added
        {0x44, 18},
        {0x45, 0},           // between segments
        {0x100, 0x7000},
        {0x1FF, 0x70FF},
        {0x3000, 0},         // index past the glyph id array
        {0x3003, 0},
        {0xFFFF, 0},         // (0xFFFF + 1) mod 65536
        {0x10000, 0},        // beyond the BMP
        {-1, 0},
    };
    for (const Row& row : rows) EXPECT_EQ(cmap_lookup(c, row.cp), row.glyph) << std::hex << row.cp;

    // The closing segment may map characters itself; the structure only needs the last endCode to
    // be 0xFFFF.
    Sub wrap = fmt4({{0xFFF0, 0xFFFF, 0x20, 0}});
    Parsed w{parse(cmap_table({{3, 1, 0}}, {wrap}))};
    ASSERT_TRUE(w.r.ok());
    EXPECT_EQ(cmap_lookup(w.r.value, 0xFFF0), 0x10);  // (0xFFF0 + 0x20) mod 65536
}

TEST(Cmap, Format4SegmentsOutOfOrderAreScannedFromTheFirst) {
    // The first segment whose end is at or above the character decides, even
    // when an earlier-ending segment follows it.
    Sub sub = fmt4({{0x40, 0x50, 1, 0}, {0x20, 0x30, 2, 0}, {0xFFFF, 0xFFFF, 1, 0}});
    Parsed p{parse(cmap_table({{3, 1, 0}}, {sub}))};
    ASSERT_TRUE(p.r.ok());
    // Unordered segments are accepted, not rejected. The flag records that the ends cannot be
    // bisected.
    EXPECT_FALSE(p.r.value.seg_sorted);
    EXPECT_EQ(cmap_lookup(p.r.value, 0x25), 0);  // segment 0 ends above it but starts above it too
    // This is the lookup a bisection would miss: it would compare with the middle end, 0x30, move
    // right and never see segment 0.
    EXPECT_EQ(cmap_lookup(p.r.value, 0x45), 0x46);
}

TEST(Cmap, Format12GroupsAndLookup) {
    // A group must start strictly above the end of the one before, so sharing just 0x30 is already
    // an error. An empty list is valid and still yields Format_12.
    struct Row {
        const char* what;
        std::vector<Cmap_Group> groups;
        Error err;
    } rows[] = {
        {"good", {{0x20, 0x7E, 1}, {0x1F600, 0x1F64F, 100}}, Error::None},
        {"no groups", {}, Error::None},
        {"touching groups", {{0x20, 0x30, 1}, {0x30, 0x40, 50}}, Error::Malformed},
        {"overlapping groups", {{0x20, 0x30, 1}, {0x25, 0x40, 50}}, Error::Malformed},
        {"descending groups", {{0x50, 0x60, 1}, {0x20, 0x30, 50}}, Error::Malformed},
        {"end below start", {{0x30, 0x20, 1}}, Error::Malformed},
    };
    for (const Row& row : rows) {
        Parsed p{parse(cmap_table({{3, 10, 0}}, {fmt12(row.groups)}))};
        EXPECT_EQ(p.r.err, row.err) << row.what;
        EXPECT_EQ(p.r.value.format, p.r.ok() ? Cmap_Format::Format_12 : Cmap_Format::Unknown) << row.what;
    }

    // The glyph is start_glyph plus the distance from start_char: 0x7E gives 1 + 94 = 95. The
    // middle group starts at 0xFFF0 so that its seventeenth character, 0x110, passes 16 bits.
    Parsed p{parse(cmap_table({{3, 10, 0}}, {fmt12({{0x20, 0x7E, 1}, {0x100, 0x1FF, 0xFFF0}, {0x1F600, 0x1F64F, 100}})}))};
    ASSERT_TRUE(p.r.ok());
    struct Look {
        int32_t cp;
        uint16_t glyph;
    } looks[] = {
        {0x1F, 0}, {0x20, 1}, {0x7E, 95}, {0x7F, 0}, {0x100, 0xFFF0}, {0x110, 0},  // low 16 bits of 0x10000
        {0x1F600, 100}, {0x1F64F, 179}, {0x1F650, 0}, {0x10FFFF, 0}, {-5, 0},
    };
    for (const Look& l : looks) EXPECT_EQ(cmap_lookup(p.r.value, l.cp), l.glyph) << std::hex << l.cp;
    // A default Cmap, which no parse has filled, maps nothing.
    EXPECT_EQ(cmap_lookup(Cmap{}, 'a'), 0);
}

TEST(Cmap, Format12CountsAreCheckedBeforeAnythingIsAllocated) {
    // A size worked out in 32 bits would be 16 + 12 × 0xFFFFFFFF, which wraps to 4 and seems to
    // fit. The count therefore has to be checked without that overflow, and before it sizes an
    // allocation.
    auto huge = fmt12({{0x20, 0x7E, 1}}, 0xFFFFFFFF);
    test_alloc::Failing f;
    auto r = parse_cmap(bench::span_of(cmap_table({{3, 10, 0}}, {huge})), test_alloc::failing_allocator(&f));
    EXPECT_EQ(r.err, Error::Malformed);
    EXPECT_EQ(f.total, 0);
    auto long_len = fmt12({{0x20, 0x7E, 1}});
    Be b{long_len};
    // The length now claims 29 bytes where 28 exist.
    b.put32(4, uint32_t(long_len.size() + 1));
    EXPECT_EQ(parse(cmap_table({{3, 10, 0}}, {b.b})).err, Error::Malformed);
}

// Every allocation of both readers fails in turn: the result is Out_Of_Memory
// with nothing left allocated, and a later run with room succeeds.
TEST(Cmap, EveryFailedAllocationFreesTheRest) {
    std::vector<uint8_t> tables[] = {
        cmap_table({{3, 1, 0}}, {fmt4({{0x41, 0x44, 5, 2 * 2}, {0xFFFF, 0xFFFF, 1, 0}}, {10, 11, 12, 13})}),
        cmap_table({{3, 10, 0}}, {fmt12({{0x20, 0x7E, 1}})}),
    };
    for (const auto& t : tables) {
        // Each round permits one more allocation than the last, so the failure moves through the
        // parse step by step until nothing fails.
        for (long allow = 0;; allow++) {
            test_alloc::Failing f{allow};
            auto r = parse_cmap(bench::span_of(t), test_alloc::failing_allocator(&f));
            if (r.ok()) {
                // Success with no allocation permitted would mean that the failing allocator was
                // never used.
                EXPECT_GT(allow, 0);
                // Destroying through the same counter shows that cmap_destroy releases whatever a
                // successful parse holds.
                cmap_destroy(r.value, test_alloc::failing_allocator(&f));
                EXPECT_EQ(f.live, 0);
                break;
            }
            EXPECT_EQ(r.err, Error::Out_Of_Memory) << allow;
            EXPECT_EQ(f.live, 0) << allow;
            // The arrays are already freed at this point, so the result must not still refer to
            // them.
            EXPECT_TRUE(r.value.seg_end.empty() && r.value.groups.empty());
            // Ends the otherwise unbounded loop if a parse keeps failing with ten allocations
            // permitted.
            ASSERT_LT(allow, 10);
        }
    }
}

}  // namespace
}  // namespace parse
