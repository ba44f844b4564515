// CFF tables: INDEX and DICT reading and the table reader, on hand-built bytes.
#include "lettra/parse/cff.h"

#include <gtest/gtest.h>

#include "tests/lettra/parse/cff_builder.h"
#include "tests/lettra/test_alloc.h"

namespace parse {
namespace {

using cff_test::cat;
using cff_test::d32;
using cff_test::dop;
using cff_test::index;

// Tests the CFF reader from the bottom up: INDEX structures first, then subroutine bias and DICT
// operands, then whole tables through new_cff. Input comes from small builders or literal bytes,
// so a case can break one field at a time. Failing cases also check that nothing stays allocated,
// either by looking for empty offset arrays or by counting live blocks. This helper only wraps a
// vector's memory, so the vector must outlive the view and what is read through it.
Bytes view(const cff_test::Bytes& b) { return Bytes(b.data(), b.size()); }

const Allocator heap = base::heap_allocator();

// The three entries have lengths 3, 0 and 1, so the stored offsets are 1, 4, 4, 5: one more than
// there are entries, counted from 1. Each offset width from 1 to 4 bytes is tried with both the
// short and the long count.
TEST(Cff_Index, CountFormsAndOffsetSizes) {
    std::vector<cff_test::Bytes> entries = {{1, 2, 3}, {}, {4}};
    for (bool long_count : {false, true}) {
        for (int off_size = 1; off_size <= 4; off_size++) {
            SCOPED_TRACE(testing::Message() << "long " << long_count << " offSize " << off_size);
            cff_test::Bytes b = index(entries, long_count, off_size);
            b.push_back(0xEE);  // whatever follows the INDEX
            int64_t end = -1;
            auto r = read_cff_index(view(b), 0, long_count, heap, &end);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value.count, 3);
            // end must point just past the INDEX, at the 0xEE byte, because the next structure of
            // a table is read from there.
            EXPECT_EQ(end, int64_t(b.size()) - 1);
            auto e0 = cff_index_get(r.value, 0), e1 = cff_index_get(r.value, 1), e2 = cff_index_get(r.value, 2);
            ASSERT_TRUE(e0.ok() && e1.ok() && e2.ok());
            EXPECT_EQ(e0.value.len, 3u);
            EXPECT_EQ(e0.value[2], 3);
            EXPECT_EQ(e1.value.len, 0u);
            EXPECT_EQ(e2.value[0], 4);
            // Valid numbers run from 0 to count - 1, so the count itself and -1 are both refused.
            EXPECT_EQ(cff_index_get(r.value, 3).err, Error::Malformed);
            EXPECT_EQ(cff_index_get(r.value, -1).err, Error::Malformed);
            cff_index_destroy(r.value, heap);
            // Destroying also empties the array, so the value keeps no pointer to freed memory.
            EXPECT_TRUE(r.value.offsets.empty());
        }
    }
}

TEST(Cff_Index, EmptyIndexEndsAfterItsCount) {
    for (bool long_count : {false, true}) {
        cff_test::Bytes b = index({}, long_count);
        int64_t end = -1;
        auto r = read_cff_index(view(b), 0, long_count, heap, &end);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value.count, 0);
        // An empty INDEX is its count and nothing more: no offset size, no offsets. Reading an
        // offset size here would put every later structure one byte off.
        EXPECT_EQ(end, long_count ? 4 : 2);
        EXPECT_EQ(cff_index_get(r.value, 0).err, Error::Malformed);
    }
}

TEST(Cff_Index, RejectsBadHeadersAndDataAreas) {
    struct Case {
        const char* what;
        cff_test::Bytes bytes;
    };
    // Each case breaks one thing. With offset size 5 the bytes are complete for 5-byte offsets, so
    // only the size is at fault. "Data past the end" has offsets 1 and 3, which ask for two bytes
    // of data where one is present.
    const Case cases[] = {
        {"offSize 0", {0, 1, 0, 1, 1}},
        {"offSize 5", {0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 9}},
        {"offsets cut off", {0, 2, 1, 1, 2}},
        {"last offset 0", {0, 1, 1, 1, 0}},
        {"data past the end", {0, 1, 1, 1, 3, 9}},
        {"count cut off", {0}},
        {"no offSize", {0, 1}},
    };
    for (const Case& c : cases) {
        auto r = read_cff_index(view(c.bytes), 0, false, heap);
        EXPECT_EQ(r.err, Error::Malformed) << c.what;
        // The caller does not destroy a failed result here, so it must hold no offsets.
        EXPECT_TRUE(r.value.offsets.empty()) << c.what;
    }
    // A negative position (an offset read as a negative DICT operand).
    cff_test::Bytes ok = index({{1}});
    EXPECT_EQ(read_cff_index(view(ok), -2, false, heap).err, Error::Malformed);
}

TEST(Cff_Index, EntriesWithBadOffsetsAreRefusedOneByOne) {
    // Offsets 1, 0, 3, 2, 9 over a data area of 3 bytes.
    cff_test::Bytes b = {0, 4, 1, 1, 0, 3, 2, 4, 'a', 'b', 'c'};
    // The last offset alone sizes the data area: 4 - 1 = 3 bytes, which are there, so the INDEX as
    // a whole is accepted. The inner offsets 1, 0, 3, 2 are judged only when an entry is asked
    // for, and one bad entry doesn't spoil the others.
    auto r = read_cff_index(view(b), 0, false, heap);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(cff_index_get(r.value, 0).err, Error::Malformed);  // ends at offset 0
    EXPECT_EQ(cff_index_get(r.value, 1).err, Error::Malformed);  // starts at offset 0
    EXPECT_EQ(cff_index_get(r.value, 2).err, Error::Malformed);  // decreasing
    auto last = cff_index_get(r.value, 3);                       // 2..4: "bc"
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(last.value.len, 2u);
    cff_index_destroy(r.value, heap);

    // Offsets 1, 9, 3: the last one gives a data area of two bytes, so the INDEX reads well, but
    // entry 0 would run up to offset 9.
    cff_test::Bytes past = {0, 2, 1, 1, 9, 3, 'a', 'b'};
    r = read_cff_index(view(past), 0, false, heap);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(cff_index_get(r.value, 0).err, Error::Malformed);  // offset 9 beyond the data area
    cff_index_destroy(r.value, heap);
}

TEST(Cff_Index, AllocationFailureIsReported) {
    // The allocator refuses from the first request, and the INDEX needs memory for its offsets, so
    // the error must come from there and not be taken for bad input.
    test_alloc::Failing f{0};
    cff_test::Bytes b = index({{1}});
    EXPECT_EQ(read_cff_index(view(b), 0, false, test_alloc::failing_allocator(&f)).err, Error::Out_Of_Memory);
}

TEST(Cff_Bias, ThresholdsOfTheSubroutineCount) {
    // The pairs sit on both sides of each threshold: 107 below 1240 subroutines, 1131 below 33900,
    // 32768 from there on. A charstring's operand plus the bias is the subroutine number, so a
    // wrong bias calls the wrong one.
    const int64_t cases[][2] = {{0, 107}, {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}};
    for (const auto& c : cases) EXPECT_EQ(cff_subr_bias(c[0]), c[1]) << c[0];
    // Read from a table: a global Subr INDEX of 1239 and of 1240 entries.
    for (int n : {1239, 1240}) {
        cff_test::Cff_Parts p;
        // 14 is endchar and 11 is return, the shortest valid glyph and subroutine.
        p.charstrings = {{14}};
        p.global_subrs.assign(size_t(n), cff_test::Bytes{11});
        cff_test::Bytes t = cff_test::build_cff(p);
        auto cff = new_cff(view(t), heap);
        ASSERT_TRUE(cff.ok());
        EXPECT_EQ(cff.value.global_subr_bias, n == 1239 ? 107 : 1131);
        cff_destroy(cff.value, heap);
    }
}

// Operands of the one operator 17 that a DICT holds, as parse_top_dict sees them.
int64_t charstrings_operand(const cff_test::Bytes& operands, bool* ok) {
    // Operator 17 is CharStrings, which takes one plain number, so the decoded operand can be read
    // back from charstrings_off.
    cff_test::Bytes dict = cat({operands, dop(17)});
    Cff_Top_Dict top;
    *ok = parse_top_dict(view(dict), &top);
    return top.charstrings_off;
}

TEST(Cff_Dict, OperandEncodings) {
    struct Case {
        cff_test::Bytes operand;
        int64_t value;
    };
    // One byte is worth its value less 139, so 32 is -107. Two-byte forms continue from there:
    // 250, 255 is 3 * 256 + 255 + 108 = 1131, and 254, 255 is the same with a minus sign. 28 and
    // 29 lead signed big-endian numbers of two and four bytes. Reals after 30 are skipped up to
    // their end nibble and count as 0.
    const Case cases[] = {
        {{32}, -107},
        {{139}, 0},
        {{246}, 107},
        {{247, 0}, 108},
        {{250, 255}, 1131},
        {{251, 0}, -108},
        {{254, 255}, -1131},
        {{28, 0x80, 0x00}, -32768},
        {{29, 0x7F, 0xFF, 0xFF, 0xFF}, 2147483647},
        {{29, 0x80, 0, 0, 0}, -2147483648LL},
        {{30, 0x1A, 0x2F}, 0},       // 1.2
        {{30, 0xE2, 0xA2, 0x5F}, 0},  // -2.25
        {{30, 0xF0}, 0},             // ends in the high nibble
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(charstrings_operand(c.operand, &ok), c.value) << int(c.operand[0]);
        EXPECT_TRUE(ok);
    }
    // Each ends before its operand or operator is complete: {30, 0x12} never reaches the end
    // nibble, and 12 lacks the second byte of its operator. The parse must fail and not read on.
    const cff_test::Bytes cut[] = {{28, 1}, {29, 1, 2, 3}, {247}, {30, 0x12}, {12}};
    for (const auto& c : cut) {
        Cff_Top_Dict top;
        EXPECT_FALSE(parse_top_dict(view(c), &top)) << int(c[0]);
    }
}

TEST(Cff_Dict, FortyEightOperandsKeptTheFortyNinthDropped) {
    cff_test::Bytes ops;
    for (int i = 1; i <= 48; i++) ops.push_back(uint8_t(139 + i));  // 1..48
    bool ok = false;
    // CharStrings takes the topmost operand, so the result shows where the stack stopped. Had the
    // 49th been pushed, the second check would give 100.
    EXPECT_EQ(charstrings_operand(ops, &ok), 48);
    ops.push_back(139 + 100);  // a 49th operand is dropped
    EXPECT_EQ(charstrings_operand(ops, &ok), 48);
    EXPECT_TRUE(ok);
}

TEST(Cff_Dict, TopAndPrivateOperatorsTakeTheirLastOperands) {
    // Private needs two operands; one alone is ignored. ROS, FDArray and
    // FDSelect (CID-keyed fonts) are ignored.
    cff_test::Bytes dict = cat({d32(1), d32(2), d32(3), dop(1230), d32(5), dop(18), d32(7), d32(40), d32(50), dop(18),
                                d32(99), dop(1236), d32(1), d32(3), dop(1206), d32(300), dop(17)});
    // Operators from 1200 up stand for the two-byte ones that begin with 12. The lone 5 before the
    // first Private changes nothing; of 7, 40, 50 before the second, the last two become size and
    // offset, and 7 is surplus.
    Cff_Top_Dict top;
    ASSERT_TRUE(parse_top_dict(view(dict), &top));
    EXPECT_EQ(top.private_size, 40);
    EXPECT_EQ(top.private_off, 50);
    EXPECT_EQ(top.charstring_type, 3);
    EXPECT_EQ(top.charstrings_off, 300);
    // The same struct is passed again, so the type 3 left from above must be replaced by the
    // default.
    ASSERT_TRUE(parse_top_dict(view(cat({d32(300), dop(17)})), &top));
    EXPECT_EQ(top.charstring_type, 2);  // absent

    int64_t subrs = 0;
    // Subrs is operator 19 and takes 77, the nearer of its two operands; operator 6 after it is of
    // no interest and must not disturb the result.
    ASSERT_TRUE(parse_private_dict(view(cat({d32(9), d32(77), dop(19), d32(1), dop(6)})), &subrs));
    EXPECT_EQ(subrs, 77);
    EXPECT_FALSE(parse_private_dict(view(cff_test::Bytes{29, 0}), &subrs));
}

TEST(Cff_Table, ReadsSubroutinesAndGlyphCount) {
    cff_test::Cff_Parts p;
    p.charstrings = {{14}, {139, 139, 21, 14}, {}};
    p.global_subrs = {{11}, {11}};
    p.local_subrs = {{11}};
    cff_test::Bytes t = cff_test::build_cff(p);
    auto cff = new_cff(view(t), heap);
    ASSERT_TRUE(cff.ok());
    // The glyph count is the number of charstrings, and the empty third one counts too.
    EXPECT_EQ(cff.value.num_glyphs, 3);
    EXPECT_EQ(cff.value.global_subrs.count, 2);
    EXPECT_EQ(cff.value.local_subrs.count, 1);
    EXPECT_EQ(cff.value.local_subr_bias, 107);
    EXPECT_EQ(cff.value.charstring_type, 2);
    cff_destroy(cff.value, heap);
}

TEST(Cff_Table, HeaderVersionAndDictFailures) {
    struct Case {
        const char* what;
        cff_test::Cff_Parts parts;
        Error want;
    };
    // Starts from a minimal valid table and applies one edit, so a case's result can be put down
    // to that edit.
    auto parts = [](auto edit) {
        cff_test::Cff_Parts p;
        p.charstrings = {{14}};
        edit(p);
        return p;
    };
    const Case cases[] = {
        {"major version 2", parts([](auto& p) { p.major = 2; }), Error::Unsupported},
        {"CharstringType 1", parts([](auto& p) { p.top_extra = cat({d32(1), dop(1206)}); }), Error::Unsupported},
        {"CharstringType 2", parts([](auto& p) { p.top_extra = cat({d32(2), dop(1206)}); }), Error::None},
        {"Private at a negative offset",
         parts([](auto& p) { p.top_extra = cat({d32(10), d32(-20), dop(18)}); }), Error::Malformed},
        {"Private past the end",
         parts([](auto& p) { p.top_extra = cat({d32(1000), d32(20), dop(18)}); }), Error::Malformed},
        // Private size 0: no Private DICT at all, not an error.
        {"Private size 0", parts([](auto& p) { p.top_extra = cat({d32(0), d32(-20), dop(18)}); }), Error::None},
    };
    for (const Case& c : cases) {
        cff_test::Bytes t = cff_test::build_cff(c.parts);
        auto cff = new_cff(view(t), heap);
        EXPECT_EQ(cff.err, c.want) << c.what;
        // Runs for failed results as well, so new_cff must return a value that can be destroyed
        // even when it reports an error.
        cff_destroy(cff.value, heap);
    }

    cff_test::Cff_Parts p;
    p.charstrings = {{14}};
    cff_test::Bytes good = cff_test::build_cff(p);
    struct Raw {
        const char* what;
        cff_test::Bytes bytes;
        Error want;
    };
    cff_test::Bytes hdr3 = good, hdr_past = good, neg_cs = good;
    // Byte 2 is the header size, which tells where the first INDEX begins. At 3 it would begin
    // inside the 4-byte header.
    hdr3[2] = 3;
    hdr_past[2] = 255;
    // The literal tables are a 4-byte header followed by the Name, Top DICT, String and global
    // Subr INDEXes. The one without CharStrings has a Top DICT of a lone operand, 139, and no
    // operator.
    const Raw raws[] = {
        {"3 bytes", {1, 0, 4}, Error::Malformed},
        {"hdrSize 3", hdr3, Error::Malformed},
        {"hdrSize past the end", cff_test::Bytes{1, 0, 200, 4, 0, 0}, Error::Malformed},
        {"no Top DICT", cat({cff_test::Bytes{1, 0, 4, 4}, index({{'T'}}), index({})}), Error::Malformed},
        {"Top DICT without CharStrings",
         cat({cff_test::Bytes{1, 0, 4, 4}, index({{'T'}}), index({{139}}), index({}), index({})}), Error::Malformed},
        {"CharStrings at a negative offset",
         cat({cff_test::Bytes{1, 0, 4, 4}, index({{'T'}}), index({cat({d32(-6), dop(17)})}), index({}), index({})}),
         Error::Malformed},
        {"cut-off Top DICT",
         cat({cff_test::Bytes{1, 0, 4, 4}, index({{'T'}}), index({{29, 0}}), index({}), index({})}), Error::Malformed},
    };
    for (const Raw& r : raws) {
        auto cff = new_cff(view(r.bytes), heap);
        EXPECT_EQ(cff.err, r.want) << r.what;
        EXPECT_EQ(cff.value.charstrings_index.offsets.len, 0u) << r.what;
    }
}

TEST(Cff_Table, UnreadablePrivatePartsLeaveNoLocalSubroutines) {
    // A real-valued Private offset reads as 0: no Private DICT, no local
    // subroutines, and no error.
    cff_test::Cff_Parts p;
    p.charstrings = {{14}};
    // The size stays at 6, so here it is the offset of 0 that rules out the Private DICT, unlike
    // the case of size 0 above.
    p.top_extra = cat({d32(6), cff_test::Bytes{30, 0x1F}, dop(18)});  // offset 1.0
    cff_test::Bytes t = cff_test::build_cff(p);
    auto cff = new_cff(view(t), heap);
    ASSERT_TRUE(cff.ok());
    EXPECT_EQ(cff.value.local_subrs.count, 0);
    cff_destroy(cff.value, heap);

    // A Subrs offset that points outside the table.
    p = cff_test::Cff_Parts{};
    p.charstrings = {{14}};
    p.local_subrs = {{11}};
    t = cff_test::build_cff(p);
    // The builder puts the Private DICT and then the local Subr INDEX at the end. That DICT is 6
    // bytes: 29, four bytes of offset and operator 19.
    size_t priv_at = t.size() - 6 - index(p.local_subrs).size();
    // Makes sure that the position computed from the builder's layout is right before a byte there
    // is changed.
    ASSERT_EQ(t[priv_at], 29);
    // Only the top byte changes, which turns the offset 6 into 0x7F000006. The font stays usable,
    // just without local subroutines.
    t[priv_at + 1] = 0x7F;  // Subrs 0x7F000006
    cff = new_cff(view(t), heap);
    ASSERT_TRUE(cff.ok());
    EXPECT_EQ(cff.value.local_subrs.count, 0);
    cff_destroy(cff.value, heap);
}

TEST(Cff_Table, AllocationFailuresFreeEverything) {
    cff_test::Cff_Parts p;
    p.charstrings = {{14}};
    p.global_subrs = {{11}};
    p.local_subrs = {{11}};
    cff_test::Bytes t = cff_test::build_cff(p);
    // Each round lets one more allocation through, so the failure moves step by step through
    // new_cff until it succeeds.
    for (long allow = 0; allow < 8; allow++) {
        test_alloc::Failing f{allow};
        Allocator a = test_alloc::failing_allocator(&f);
        auto cff = new_cff(view(t), a);
        // Only a successful result is destroyed here. After a failure new_cff must have freed its
        // own partial work, or the live count below would not be 0.
        if (cff.ok()) {
            cff_destroy(cff.value, a);
        } else {
            EXPECT_EQ(cff.err, Error::Out_Of_Memory) << allow;
        }
        EXPECT_EQ(f.live, 0) << allow;
    }
}

}  // namespace
}  // namespace parse
