/*
 * Checks how the table directory of a font is parsed and searched. Fonts are built in memory from
 * a version and a list of tagged tables, then cut short or patched in one directory field. A
 * failed parse must return no records and leave no allocation behind, while a successful one has
 * to be released with table_index_destroy.
 */
#include "lettra/parse/sfnt.h"

#include <gtest/gtest.h>

#include "tests/lettra/bench/bytes.h"
#include "tests/lettra/test_alloc.h"

namespace parse {
namespace {

using bench::build_sfnt;
using bench::span_of;

// Stops at the terminating zero and leaves it out, so "abcd" is a four-byte table.
std::vector<uint8_t> bytes_of(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

TEST(Sfnt, AcceptsTheFourVersionsAndRejectsCollections) {
    struct Row {
        uint32_t version;
        Error err;
    } rows[] = {
        {SFNT_TRUETYPE, Error::None}, {SFNT_TRUE, Error::None},  {SFNT_TYP1, Error::None},
        {SFNT_OTTO, Error::None},     {make_tag("ttcf"), Error::Unsupported},
        {0x00020000, Error::Unsupported}, {0, Error::Unsupported},
    };
    for (const Row& row : rows) {
        auto font = build_sfnt(row.version, {{"cmap", bytes_of("abcd")}});
        auto idx = parse_table_index(span_of(font), base::heap_allocator());
        EXPECT_EQ(idx.err, row.err) << std::hex << row.version;
        if (idx.ok()) {
            EXPECT_EQ(idx.value.sfnt_version, row.version);
            ASSERT_EQ(idx.value.records.len, 1u);
        } else {
            EXPECT_TRUE(idx.value.records.empty());
        }
        table_index_destroy(idx.value, base::heap_allocator());
    }
}

TEST(Sfnt, EveryRecordMustLieInsideTheDataUsedOrNot) {
    auto font = build_sfnt(SFNT_TRUETYPE, {{"cmap", bytes_of("abcd")}, {"zzzz", bytes_of("wxyz")}});
    // The last table ends exactly at the end of the data.
    auto good = parse_table_index(span_of(font), base::heap_allocator());
    ASSERT_TRUE(good.ok());
    table_index_destroy(good.value, base::heap_allocator());
    // The directory is a 12-byte header and 16-byte records with the offset at byte 8 and the
    // length at byte 12, so 12 + 16 + 12 is the length of the second record. Moving its offset to
    // size - 3 makes four bytes end at size + 1. A length of 0xFFFFFFFF added in 32 bits would
    // give offset - 1 and look valid.
    struct Row {
        const char* what;
        size_t field;  // byte of the directory to patch
        uint32_t value;
    } rows[] = {
        {"length one past the end", 12 + 16 + 12, 5},
        {"offset one past", 12 + 16 + 8, uint32_t(font.size() - 3)},
        {"offset + length wraps in 32 bits", 12 + 16 + 12, 0xFFFFFFFF},
        {"huge offset", 12 + 8, 0xFFFFFFF0},
    };
    test_alloc::Failing f;
    for (const Row& row : rows) {
        auto bad = font;
        bench::Be be{bad};
        be.put32(row.field, row.value);
        auto idx = parse_table_index(be.span(), test_alloc::failing_allocator(&f));
        EXPECT_EQ(idx.err, Error::Malformed) << row.what;
        EXPECT_TRUE(idx.value.records.empty());
        // There is no destroy call on this path, so the parser itself must have freed what it
        // took.
        EXPECT_EQ(f.live, 0) << row.what;
    }
}

TEST(Sfnt, TruncatedDirectoriesAndEmptyOnes) {
    auto font = build_sfnt(SFNT_TRUETYPE, {{"head", bytes_of("abcd")}, {"cmap", bytes_of("efgh")}});
    // A header cut short, and a directory that promises more records than it holds.
    for (size_t len : {0ul, 4ul, 11ul, 12ul + 16 + 15}) {
        auto idx = parse_table_index(Bytes(font.data(), len), base::heap_allocator());
        EXPECT_EQ(idx.err, Error::Malformed) << len;
    }
    // A directory with no tables is valid; the lookup then fails, not the parse.
    auto empty = build_sfnt(SFNT_TRUETYPE, {});
    auto idx = parse_table_index(span_of(empty), base::heap_allocator());
    EXPECT_EQ(idx.err, Error::None);
    EXPECT_TRUE(idx.value.records.empty());
    EXPECT_EQ(find_table(idx.value, span_of(empty), make_tag("head")).err, Error::Not_Found);
}

TEST(Sfnt, FindTableTakesTheFirstOfTwoRecordsAndFreesOnFailure) {
    auto font = build_sfnt(SFNT_TRUETYPE,
                           {{"head", bytes_of("H")}, {"cmap", bytes_of("first")}, {"cmap", bytes_of("second")}});
    Bytes data = span_of(font);
    auto idx = parse_table_index(data, base::heap_allocator());
    ASSERT_TRUE(idx.ok());
    auto cmap = find_table(idx.value, data, make_tag("cmap"));
    ASSERT_TRUE(cmap.ok());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cmap.value.ptr), cmap.value.len), "first");
    auto missing = find_table(idx.value, data, make_tag("glyf"));
    EXPECT_EQ(missing.err, Error::Not_Found);
    EXPECT_TRUE(missing.value.empty());
    EXPECT_TRUE(has_table(idx.value, make_tag("head")));
    table_index_destroy(idx.value, base::heap_allocator());
    EXPECT_TRUE(idx.value.records.empty());

    // With no allocation allowed the parse fails on a good font, and the result must not keep the
    // version either.
    test_alloc::Failing f{0};
    auto oom = parse_table_index(data, test_alloc::failing_allocator(&f));
    EXPECT_EQ(oom.err, Error::Out_Of_Memory);
    EXPECT_TRUE(oom.value.records.empty());
    EXPECT_EQ(oom.value.sfnt_version, 0u);
}

}  // namespace
}  // namespace parse
