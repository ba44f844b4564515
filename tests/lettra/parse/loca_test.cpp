/*
 * Checks that loca offsets are widened to 32-bit byte offsets, that a table too short for the
 * glyph count is refused, and that memory is returned on success and failure alike.
 */
#include "lettra/parse/loca.h"

#include <gtest/gtest.h>

#include "tests/lettra/bench/bytes.h"
#include "tests/lettra/test_alloc.h"

namespace parse {
namespace {

TEST(Loca, ShortOffsetsAreHalvedLongOnesAreNot) {
    bench::Be s;
    // Three glyphs need four offsets, the last one marking the end. Doubling 0x8000 gives 65536,
    // which no longer fits in 16 bits.
    s.u16(0).u16(0x10).u16(0x8000).u16(0xFFFF);
    auto r = parse_loca(s.span(), Index_To_Loc_Format::Short, 3, base::heap_allocator());
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value.offsets.len, 4u);
    EXPECT_EQ(r.value.offsets[1], 0x20u);
    EXPECT_EQ(r.value.offsets[2], 65536u);
    EXPECT_EQ(r.value.offsets[3], 0x1FFFEu);
    loca_destroy(r.value, base::heap_allocator());
    EXPECT_TRUE(r.value.offsets.empty());

    bench::Be l;
    l.u32(0).u32(0x10).u32(0xFFFFFFFF);
    auto lr = parse_loca(l.span(), Index_To_Loc_Format::Long, 2, base::heap_allocator());
    ASSERT_TRUE(lr.ok());
    EXPECT_EQ(lr.value.offsets[2], 0xFFFFFFFFu);
    loca_destroy(lr.value, base::heap_allocator());
}

TEST(Loca, TooShortForTheGlyphCountOrNoMemory) {
    struct Row {
        Index_To_Loc_Format format;
        uint16_t glyphs;
        size_t len;
        long allow;  // allocations that succeed; -1 all
        Error err;
    } rows[] = {
        {Index_To_Loc_Format::Short, 3, 8, -1, Error::None},
        {Index_To_Loc_Format::Short, 3, 7, -1, Error::Malformed},
        {Index_To_Loc_Format::Long, 3, 15, -1, Error::Malformed},
        {Index_To_Loc_Format::Long, 0, 4, -1, Error::None},
        {Index_To_Loc_Format::Long, 0, 3, -1, Error::Malformed},
        {Index_To_Loc_Format::Long, 65535, 4 * 65536, -1, Error::None},
        {Index_To_Loc_Format::Short, 3, 8, 0, Error::Out_Of_Memory},
    };
    // One zeroed buffer serves all rows, cut to row.len. The largest row needs 65535 + 1 offsets,
    // a count that would wrap to 0 in 16 bits. With no glyphs one offset is still required, so 4
    // bytes pass and 3 fail in the long format.
    std::vector<uint8_t> zeros(4 * 65536);
    for (const Row& row : rows) {
        test_alloc::Failing f{row.allow};
        auto a = test_alloc::failing_allocator(&f);
        auto r = parse_loca(Bytes(zeros.data(), row.len), row.format, row.glyphs, a);
        EXPECT_EQ(r.err, row.err) << row.glyphs << " " << row.len;
        EXPECT_EQ(r.value.offsets.len, r.ok() ? size_t(row.glyphs) + 1 : 0);
        // Called for failed rows too, where the offsets are empty; live must be 0 either way.
        loca_destroy(r.value, a);
        EXPECT_EQ(f.live, 0);
    }
}

}  // namespace
}  // namespace parse
