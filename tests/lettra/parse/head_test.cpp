/*
 * Checks the parsers of three fixed-layout font tables, head, maxp and hhea, on tables assembled
 * field by field in big-endian order. A valid table is built first, then one field or the length
 * is changed and the resulting error code is compared with the expected one. For a refused head or
 * maxp table the tests also require the field they look at to be zero, so a result that carries an
 * error holds no half-read number there.
 */
#include "lettra/parse/head.h"

#include <gtest/gtest.h>

#include "tests/lettra/bench/bytes.h"

namespace parse {
namespace {

// The defaults describe an acceptable table, so a row names just the field it changes.
struct Head_Fields {
    uint32_t magic = HEAD_MAGIC;
    uint16_t upem = 1000;
    int16_t loc_format = 1;
    int16_t glyph_format = 0;
};

// Writes 20 + 16 + 8 + 6 + 4 = 54 bytes, which puts loc_format at byte 50 and glyph_format at byte
// 52.
std::vector<uint8_t> head_bytes(const Head_Fields& f) {
    bench::Be b;
    b.u32(0x00010000).u32(0x00018000).u32(0xDEADBEEF).u32(f.magic).u16(0x000B).u16(f.upem);
    b.zeros(16);                                // created, modified
    b.i16(-10).i16(-200).i16(1100).i16(900);    // bounding box
    b.u16(0).u16(8).i16(2);                     // macStyle, lowestRecPPEM, fontDirectionHint
    b.i16(f.loc_format).i16(f.glyph_format);
    return b.b;
}

TEST(Head, AcceptanceRules) {
    struct Row {
        const char* what;
        Head_Fields f;
        Error err;
    } rows[] = {
        {"plain", {}, Error::None},
        {"unitsPerEm 15", {.upem = 15}, Error::Malformed},
        {"unitsPerEm 16", {.upem = 16}, Error::None},
        {"unitsPerEm 16384", {.upem = 16384}, Error::None},
        {"unitsPerEm 16385", {.upem = 16385}, Error::Malformed},
        {"bad magic", {.magic = 0x5F0F3CF4}, Error::Malformed},
        {"short loca", {.loc_format = 0}, Error::None},
        {"loca format 2", {.loc_format = 2}, Error::Malformed},
        {"loca format -1", {.loc_format = -1}, Error::Malformed},
        {"glyphDataFormat 1", {.glyph_format = 1}, Error::Malformed},
    };
    for (const Row& row : rows) {
        auto bytes = head_bytes(row.f);
        auto h = parse_head(bench::span_of(bytes));
        EXPECT_EQ(h.err, row.err) << row.what;
        // The bytes of a refused row hold a non-zero upem, such as 15, yet the result must say 0.
        if (!h.ok()) {
            EXPECT_EQ(h.value.units_per_em, 0) << row.what;
            continue;
        }
        EXPECT_EQ(h.value.units_per_em, row.f.upem);
        EXPECT_EQ(h.value.x_min, -10);
        EXPECT_EQ(h.value.y_min, -200);
        EXPECT_EQ(h.value.x_max, 1100);
        EXPECT_EQ(h.value.y_max, 900);
        EXPECT_EQ(int(h.value.index_to_loc_format), row.f.loc_format);
    }
}

TEST(Head, EveryLengthShortOf54BytesFails) {
    auto bytes = head_bytes({});
    ASSERT_EQ(bytes.size(), 54u);
    for (size_t len = 0; len < 54; len++)
        EXPECT_EQ(parse_head(parse::Bytes(bytes.data(), len)).err, Error::Malformed) << len;
}

TEST(Maxp, VersionsAndLength) {
    struct Row {
        uint32_t version;
        size_t len;
        Error err;
    } rows[] = {
        {0x00010000, 32, Error::None}, {0x00005000, 6, Error::None}, {0x00020000, 32, Error::Malformed},
        {0x00005000, 5, Error::Malformed},
    };
    // The buffer has 4 + 2 + 26 = 32 bytes and row.len decides how much of it the parser sees. The
    // glyph count ends at byte 6, so version 0x00005000 is content with 6 bytes and fails with 5.
    for (const Row& row : rows) {
        bench::Be b;
        b.u32(row.version).u16(6253).zeros(26);
        auto m = parse_maxp(parse::Bytes(b.b.data(), row.len));
        EXPECT_EQ(m.err, row.err) << std::hex << row.version << " " << row.len;
        EXPECT_EQ(m.value.num_glyphs, m.ok() ? 6253 : 0);
    }
}

TEST(Hhea, FieldsFormatAndLength) {
    auto make = [](int16_t metric_format) {
        bench::Be b;
        b.u32(0x00010000).i16(1901).i16(-483).i16(67).u16(2000);
        for (int i = 0; i < 6; i++) b.i16(i);
        b.zeros(8).i16(metric_format).u16(6238);
        return b.b;
    };
    auto good = make(0);
    ASSERT_EQ(good.size(), 36u);
    auto h = parse_hhea(bench::span_of(good));
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.value.ascender, 1901);
    EXPECT_EQ(h.value.descender, -483);
    EXPECT_EQ(h.value.line_gap, 67);
    EXPECT_EQ(h.value.number_of_h_metrics, 6238);
    // 35 bytes lose the low half of the last count; 11 bytes end inside the 2000 stored at bytes
    // 10 and 11.
    EXPECT_EQ(parse_hhea(parse::Bytes(good.data(), 35)).err, Error::Malformed);
    EXPECT_EQ(parse_hhea(parse::Bytes(good.data(), 11)).err, Error::Malformed);
    auto bad = make(1);
    EXPECT_EQ(parse_hhea(bench::span_of(bad)).err, Error::Malformed);
}

}  // namespace
}  // namespace parse
