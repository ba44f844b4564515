// CFF2 tables: the header, font DICTs, FDSelect, the variation store summary
// and region scalars, on hand-built bytes.
#include "lettra/parse/cff2.h"

#include <gtest/gtest.h>

#include "tests/lettra/parse/cff_builder.h"
#include "tests/lettra/test_alloc.h"

namespace parse {
namespace {

using cff_test::cat;
using cff_test::d32;
using cff_test::dop;

Bytes view(const cff_test::Bytes& b) { return Bytes(b.data(), b.size()); }

const Allocator heap = base::heap_allocator();

// The smallest table the tests start from: two glyphs, the second with an empty charstring, and
// one font DICT with one local subroutine. Tests overwrite the fields they care about before
// building.
cff_test::Cff2_Parts simple_parts() {
    cff_test::Cff2_Parts p;
    p.charstrings = {{139, 139, 21}, {}};
    p.fd_subrs = {{{11}}};
    return p;
}

TEST(Cff2_Table, ReadsFontDictsAndDefaults) {
    cff_test::Cff2_Parts p = simple_parts();
    p.global_subrs = {{11}, {11}, {11}};
    // The second font DICT gets an empty subroutine list, which is the case checked through
    // fdarray[1] below.
    p.fd_subrs = {{{11}, {11}}, {}};
    cff_test::Bytes t = cff_test::build_cff2(p);
    auto r = new_cff2(view(t), heap);
    ASSERT_TRUE(r.ok());
    const Cff2& c = r.value;
    EXPECT_EQ(c.num_glyphs, 2);
    EXPECT_EQ(c.global_subrs.count, 3);
    // The bias depends on the subroutine count and is 107 for counts below 1240, so 3 global and 2
    // local subroutines both give it.
    EXPECT_EQ(c.global_subr_bias, 107);
    ASSERT_EQ(c.fdarray.len, 2u);
    EXPECT_EQ(c.fdarray[0].local_subrs.count, 2);
    EXPECT_EQ(c.fdarray[0].local_subr_bias, 107);
    EXPECT_EQ(c.fdarray[1].local_subrs.count, 0);  // no Private DICT: no error
    // Without a variation store blend works with one region.
    EXPECT_EQ(c.default_num_regions, 1);
    // Offset 0 marks a part the table does not have; the tests that supply a variation store or an
    // FDSelect check for a nonzero offset instead.
    EXPECT_EQ(c.ivs_body_off, 0u);
    EXPECT_EQ(c.fdselect_off, 0u);
    cff2_destroy(r.value, heap);
    // c refers to r.value, so it sees the destroyed state as well. Destroying must reset the
    // length, not just release the memory.
    EXPECT_EQ(r.value.fdarray.len, 0u);
}

TEST(Cff2_Table, HeaderAndTopDictFailures) {
    cff_test::Bytes good = cff_test::build_cff2(simple_parts());
    // Applies one edit to a fresh copy of the good table, so a case fails for that edit alone and
    // the cases can't affect each other.
    auto edited = [&](auto edit) {
        cff_test::Bytes b = good;
        edit(b);
        return b;
    };
    struct Case {
        const char* what;
        cff_test::Bytes bytes;
        Error want;
    };
    cff_test::Cff2_Parts v1 = simple_parts();
    v1.major = 1;
    // Only the version case expects Unsupported; damaged structure is Malformed. Setting b[3], the
    // high byte of the big-endian topDictLength, makes the length at least 0xFF00, far past this
    // small table. In the last case the CharStrings offset is 15: 5 header bytes, 6 of Top DICT
    // and 4 for the empty global subroutine INDEX.
    const Case cases[] = {
        {"major version 1", cff_test::build_cff2(v1), Error::Unsupported},
        {"4 bytes", {2, 0, 5, 0}, Error::Malformed},
        {"headerSize 4", edited([](auto& b) { b[2] = 4; }), Error::Malformed},
        {"topDictLength past the end", edited([](auto& b) { b[3] = 0xFF; }), Error::Malformed},
        {"cut-off top DICT operand", cat({cff_test::Bytes{2, 0, 5, 0, 2, 28, 1}}), Error::Malformed},
        {"no CharStrings",
         cat({cff_test::Bytes{2, 0, 5, 0, 6}, d32(20), dop(1236), cff_test::index({}, true)}), Error::Malformed},
        {"no FDArray",
         cat({cff_test::Bytes{2, 0, 5, 0, 6}, d32(15), dop(17), cff_test::index({}, true),
              cff_test::index({{14}}, true)}),
         Error::Malformed},
    };
    for (const Case& c : cases) {
        auto r = new_cff2(view(c.bytes), heap);
        // The value is examined and destroyed even though the parse failed: a failed result has to
        // hold no offsets and still be fit for cff2_destroy.
        EXPECT_EQ(r.err, c.want) << c.what;
        EXPECT_EQ(r.value.charstrings_index.offsets.len, 0u) << c.what;
        cff2_destroy(r.value, heap);
    }
}

// Font DICTs, twelve glyphs and the FDSelect bytes given, at the table's end.
Cff2 with_fdselect(const cff_test::Bytes& fdselect, size_t font_dicts, cff_test::Bytes* keep) {
    cff_test::Cff2_Parts p;
    // With FDSelect last, a cut-off one runs into the end of the table. Anywhere else, the bytes
    // of the next structure would be read as its missing entries.
    p.fdselect_last = true;
    p.charstrings.assign(12, cff_test::Bytes{14});
    p.fd_subrs.assign(font_dicts, {});
    p.fdselect = fdselect;
    *keep = cff_test::build_cff2(p);
    // The table is built into the caller's buffer, not a local one, so that its bytes outlive this
    // function while the returned Cff2 is in use. The caller also has to destroy that Cff2.
    auto r = new_cff2(view(*keep), heap);
    EXPECT_TRUE(r.ok());
    return r.value;
}

cff_test::Bytes ranges(int format, std::initializer_list<std::pair<uint32_t, uint32_t>> rs, uint32_t sentinel,
                       int claimed = -1) {
    // Format 4 doubles the field widths of format 3: count, first glyph and sentinel take 4 bytes
    // instead of 2, the font DICT index 2 instead of 1. For example, ranges(3, {{0, 1}}, 12) gives
    // the bytes 3, 0 1, 0 0, 1, 0 12.
    cff_test::Bytes b{uint8_t(format)};
    int w = format == 4 ? 4 : 2;
    // A claimed count of 0 or more replaces the real one, which lets a case announce 40 ranges and
    // supply one.
    cff_test::put_be(b, claimed >= 0 ? uint32_t(claimed) : uint32_t(rs.size()), w);
    for (auto [first, fd] : rs) {
        cff_test::put_be(b, first, w);
        cff_test::put_be(b, fd, w / 2);
    }
    cff_test::put_be(b, sentinel, w);
    return b;
}

TEST(Cff2_FdSelect, FormatsBadIndexesAndUncoveredGlyphs) {
    struct Case {
        const char* what;
        cff_test::Bytes fdselect;
        size_t font_dicts;
        std::vector<uint32_t> want;  // glyphs 0..11
    };
    // Whatever can't be resolved selects font DICT 0. In the first format 3 case, glyphs 0-2 get 1
    // and 3-4 get 2; 5-7 name DICT 9 of 3 and fall to 0; 8-9 get 1; 10 and 11 lie at or past the
    // sentinel and get 0. Cut-off data differs by format: format 0 still serves the glyphs whose
    // bytes are there, while format 3 with too few ranges serves none, not even glyph 0.
    const Case cases[] = {
        {"format 0", {0, 1, 2, 2, 7, 1, 0, 1, 2, 1, 1, 2, 2}, 3, {1, 2, 2, 0, 1, 0, 1, 2, 1, 1, 2, 2}},
        {"format 0 cut off", {0, 2, 1}, 3, {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"format 3", ranges(3, {{0, 1}, {3, 2}, {5, 9}, {8, 1}}, 10), 3, {1, 1, 1, 2, 2, 0, 0, 0, 1, 1, 0, 0}},
        {"format 3 starting at glyph 2", ranges(3, {{2, 2}, {6, 1}}, 12), 3, {0, 0, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1}},
        {"format 3 without ranges", ranges(3, {}, 12), 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"format 3 cut off", ranges(3, {{0, 1}}, 5, 40), 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"format 4", ranges(4, {{0, 2}, {4, 300}, {6, 1}}, 11), 3, {2, 2, 2, 2, 0, 0, 1, 1, 1, 1, 1, 0}},
        {"format 5", {5, 0, 1, 0, 0, 1, 0, 12}, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // One font DICT: FDSelect is not consulted.
        {"one font DICT", ranges(3, {{0, 1}}, 12), 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        cff_test::Bytes keep;
        Cff2 cff2 = with_fdselect(c.fdselect, c.font_dicts, &keep);
        // Shows that FDSelect was found, so the zeros expected below come from the selection and
        // not from a table without one.
        EXPECT_NE(cff2.fdselect_off, 0u) << c.what;
        for (uint32_t g = 0; g < 12; g++) EXPECT_EQ(cff2_select_fd(cff2, g), c.want[g]) << c.what << " glyph " << g;
        // A glyph far past the twelve, and too large for 16 bits, must also give 0.
        EXPECT_EQ(cff2_select_fd(cff2, 70000), 0u) << c.what;
        cff2_destroy(cff2, heap);
    }
}

cff_test::Bytes one_axis_store() {
    using R = cff_test::Region;
    // Each region lists its start, peak and end, with one value per axis in each.
    std::vector<R> regions = {
        R{{0}, {1}, {1}},         // 0: the positive side
        R{{-1}, {-1}, {0}},       // 1: the negative side
        R{{0}, {0.5}, {1}},       // 2: peak at 0.5
        R{{0.2}, {0.5}, {0.8}},   // 3: intermediate
        R{{-1}, {0}, {1}},        // 4: peak 0: always 1
    };
    // Three ItemVariationData: the first uses all five regions plus index 9, which does not exist,
    // the second only region 2, the third none.
    return cff_test::item_variation_store(regions, 1, {{0, 1, 2, 3, 4, 9}, {2}, {}});
}

TEST(Cff2_Varstore, SummaryOfTheItemVariationData) {
    cff_test::Cff2_Parts p = simple_parts();
    p.vstore = one_axis_store();
    cff_test::Bytes t = cff_test::build_cff2(p);
    auto r = new_cff2(view(t), heap);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value.region_counts.len, 3u);
    // The count takes in the nonexistent region 9, hence 6 and not 5. The first ItemVariationData
    // also supplies default_num_regions.
    EXPECT_EQ(r.value.region_counts[0], 6);
    EXPECT_EQ(r.value.region_counts[1], 1);
    EXPECT_EQ(r.value.region_counts[2], 0);
    EXPECT_EQ(r.value.default_num_regions, 6);
    EXPECT_NE(r.value.ivs_body_off, 0u);
    ASSERT_EQ(r.value.ivd_offsets.len, 3u);
    EXPECT_GT(r.value.ivd_offsets[1], r.value.ivd_offsets[0]);
    cff2_destroy(r.value, heap);

    // An ItemVariationData offset past the store's length: the summary stays empty.
    cff_test::Bytes bad = one_axis_store();
    // Byte 8 is the high byte of the first ItemVariationData offset, which becomes at least
    // 0x7F000000. The font must still parse, falling back to one region as if it had no store.
    bad[8] = 0x7F;
    p.vstore = bad;
    t = cff_test::build_cff2(p);
    r = new_cff2(view(t), heap);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.region_counts.len, 0u);
    EXPECT_EQ(r.value.default_num_regions, 1);
    cff2_destroy(r.value, heap);

    // The first ItemVariationData with no regions still blends with one.
    p.vstore = cff_test::item_variation_store({}, 1, {{}});
    t = cff_test::build_cff2(p);
    r = new_cff2(view(t), heap);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value.default_num_regions, 1);
    cff2_destroy(r.value, heap);
}

TEST(Cff2_Varstore, RegionScalars) {
    cff_test::Cff2_Parts p = simple_parts();
    p.vstore = one_axis_store();
    cff_test::Bytes t = cff_test::build_cff2(p);
    auto r = new_cff2(view(t), heap);
    ASSERT_TRUE(r.ok());
    struct Case {
        float coord;
        std::vector<float> want;  // regions 0, 1, 2, 3, 4 and the out-of-range 9
    };
    // A scalar rises linearly from start to peak and falls from peak to end. At 0.25, region 2
    // gives 0.25 / 0.5 = 0.5 and region 3 gives (0.25 - 0.2) / (0.5 - 0.2). At 0.9, region 2 gives
    // (1 - 0.9) / (1 - 0.5) = 0.2 and region 3 has already ended at 0.8. The missing region 9
    // yields 0 but keeps its slot, so later scalars would not shift.
    const Case cases[] = {
        {0.5f, {0.5f, 0, 1, 1, 1, 0}},
        {0.25f, {0.25f, 0, 0.5f, 0.05f / 0.3f, 1, 0}},
        {0.9f, {0.9f, 0, 0.2f, 0, 1, 0}},
        {-0.5f, {0, 0.5f, 0, 0, 1, 0}},
        {1.0f, {1, 0, 0, 0, 1, 0}},
    };
    // One buffer serves all the calls, so each must overwrite what the last one left; it is freed
    // at the end with the allocator passed to them.
    base::Buf<float> s;
    for (const Case& c : cases) {
        float coords[] = {c.coord};
        ASSERT_EQ(cff2_compute_scalars(r.value, 0, base::Span<const float>(coords, 1), s, heap), Error::None);
        ASSERT_EQ(s.len, c.want.size());
        // F2Dot14 region bounds: 0.2 is stored as 0.19995.
        for (size_t j = 0; j < s.len; j++) EXPECT_NEAR(s[j], c.want[j], 1e-3) << c.coord << " region " << j;
    }
    // Two coordinates for a one-axis region list: every scalar is 0.
    float two[] = {0.5f, 0.5f};
    ASSERT_EQ(cff2_compute_scalars(r.value, 0, base::Span<const float>(two, 2), s, heap), Error::None);
    for (size_t j = 0; j < s.len; j++) EXPECT_EQ(s[j], 0.0f);
    // vsindex 1 resizes; a vsindex without data leaves the scalars alone.
    float half[] = {0.5f};
    // The buffer shrinks from 6 scalars to 1, for region 2, whose peak is exactly at 0.5.
    ASSERT_EQ(cff2_compute_scalars(r.value, 1, base::Span<const float>(half, 1), s, heap), Error::None);
    ASSERT_EQ(s.len, 1u);
    EXPECT_EQ(s[0], 1.0f);
    // The store has data for vsindex 0 to 2, so 3 is the first without; the call still reports no
    // error.
    ASSERT_EQ(cff2_compute_scalars(r.value, 3, base::Span<const float>(half, 1), s, heap), Error::None);
    ASSERT_EQ(s.len, 1u);
    base::buf_free(s, heap);
    cff2_destroy(r.value, heap);
}

TEST(Cff2_Varstore, ScalarsMultiplyOverAxes) {
    using R = cff_test::Region;
    cff_test::Cff2_Parts p = simple_parts();
    // Region 0 peaks at 1 on both axes, so 0.5 and 0.25 multiply to 0.125. Region 1 covers -1 to 0
    // on its second axis; 0.25 lies outside, and that one factor of 0 clears the product.
    p.vstore = cff_test::item_variation_store({R{{0, 0}, {1, 1}, {1, 1}}, R{{0, -1}, {1, -1}, {1, 0}}}, 2, {{0, 1}});
    cff_test::Bytes t = cff_test::build_cff2(p);
    auto r = new_cff2(view(t), heap);
    ASSERT_TRUE(r.ok());
    base::Buf<float> s;
    float coords[] = {0.5f, 0.25f};
    ASSERT_EQ(cff2_compute_scalars(r.value, 0, base::Span<const float>(coords, 2), s, heap), Error::None);
    ASSERT_EQ(s.len, 2u);
    EXPECT_FLOAT_EQ(s[0], 0.125f);
    EXPECT_EQ(s[1], 0.0f);
    base::buf_free(s, heap);
    cff2_destroy(r.value, heap);
}

// Font DICTs that all name one Subrs INDEX would each hold a copy of its
// offsets; together they may hold no more than the table could store.
TEST(Cff2_Table, SharedSubrsIndexIsNotCopiedWithoutBound) {
    cff_test::Cff2_Parts p;
    p.charstrings = {{14}};
    p.fd_subrs.assign(3, {});
    p.fd_subrs[0].assign(200, cff_test::Bytes{});
    p.shared_private = true;
    cff_test::Bytes t = cff_test::build_cff2(p);
    // An INDEX of 200 subroutines has 201 offsets. A table under 2 * 201 bytes has room for one
    // copy but not two, so this guards the setup the counts below rely on.
    ASSERT_LT(t.size(), 2u * 201);
    auto r = new_cff2(view(t), heap);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value.fdarray.len, 3u);
    EXPECT_EQ(r.value.fdarray[0].local_subrs.count, 200);
    // Font DICTs over the limit are left without local subroutines, and the table as a whole still
    // parses.
    EXPECT_EQ(r.value.fdarray[1].local_subrs.count, 0);
    EXPECT_EQ(r.value.fdarray[2].local_subrs.count, 0);
    cff2_destroy(r.value, heap);
}

TEST(Cff2_Table, AllocationFailuresFreeEverything) {
    cff_test::Cff2_Parts p = simple_parts();
    p.global_subrs = {{11}};
    p.fd_subrs = {{{11}}, {{11}}};
    p.vstore = one_axis_store();
    cff_test::Bytes t = cff_test::build_cff2(p);
    // The allowance grows with each pass, moving the failure to a later allocation; a pass with
    // enough of them may succeed.
    for (long allow = 0; allow < 12; allow++) {
        test_alloc::Failing f{allow};
        Allocator a = test_alloc::failing_allocator(&f);
        auto r = new_cff2(view(t), a);
        // Only a successful result is destroyed here. After a failure new_cff2 must have released
        // its own allocations, or f.live stays above 0.
        if (r.ok()) cff2_destroy(r.value, a);
        else EXPECT_EQ(r.err, Error::Out_Of_Memory) << allow;
        EXPECT_EQ(f.live, 0) << allow;
    }
}

}  // namespace
}  // namespace parse
