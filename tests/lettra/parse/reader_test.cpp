/*
 * Checks big-endian reads through a moving reader and at explicit offsets, and the growth and
 * release of an outline's arrays.
 */
#include "lettra/parse/reader.h"

#include <gtest/gtest.h>

#include "lettra/parse/outline.h"

namespace parse {
namespace {

// The failed 32-bit read takes nothing, so the 16-bit read still starts at 0x12. One byte is then
// left, too few for read_i16 but enough for read_u8.
TEST(Reader, ShortReadLeavesThePositionAndGivesZero) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56};
    Reader r = reader_at(Bytes(bytes, 3));
    auto v32 = read_u32(r);
    EXPECT_EQ(v32.err, Error::Malformed);
    EXPECT_EQ(v32.value, 0u);
    EXPECT_EQ(r.pos, 0);
    auto v16 = read_u16(r);
    EXPECT_EQ(v16.err, Error::None);
    EXPECT_EQ(v16.value, 0x1234);
    auto i16 = read_i16(r);
    EXPECT_EQ(i16.err, Error::Malformed);
    EXPECT_EQ(read_u8(r).value, 0x56);
    EXPECT_EQ(reader_left(r), 0u);
}

TEST(Reader, OffsetFormsRefuseFieldsPastTheEndAndNegativePositions) {
    const uint8_t bytes[] = {0, 1, 2, 3};
    Bytes d(bytes, 4);
    uint32_t v = 7;
    EXPECT_TRUE(load_u32(d, 0, &v));
    EXPECT_EQ(v, 0x00010203u);
    EXPECT_FALSE(load_u32(d, 1, &v));
    EXPECT_EQ(v, 0u);
    // UINT64_MAX + 2 wraps to 1, which would pass a check written as offset + 2 <= length.
    EXPECT_FALSE(load_u16(d, UINT64_MAX, reinterpret_cast<uint16_t*>(&v)));
    Reader r = reader_at(d, -1);
    EXPECT_EQ(read_u8(r).err, Error::Malformed);
    EXPECT_EQ(make_tag("head"), 0x68656164u);
}

TEST(Outline, GrowsWithItsAllocatorAndDestroyKeepsIt) {
    Outline o = outline_make(base::heap_allocator());
    for (int i = 0; i < 1000; i++) ASSERT_TRUE(base::buf_push(o.points, o.alloc, Outline_Point{i, -i, 1}));
    ASSERT_TRUE(base::buf_push(o.contour_ends, o.alloc, uint16_t(999)));
    EXPECT_EQ(o.points[999].y, -999);
    outline_destroy(o);
    EXPECT_EQ(o.points.len, 0u);
    EXPECT_NE(o.alloc.alloc, nullptr);
}

}  // namespace
}  // namespace parse
