/*
 * Packs solid-filled glyph bitmaps into atlas pages and checks where each one lands, which pixels
 * change and which rectangle is marked for upload. The helper `pack` hides the choice between
 * coverage and colour and returns the error together with the slot, whose texture coordinates the
 * tests scale back to pixels. Placement depends on all earlier packs into the same atlas, so the
 * order of calls within a test matters. The fixture gives each of its tests a fresh atlas of 1024
 * by 1024 pages, while the allocation test builds a small one on a failing allocator.
 */
#include "lettra/raster/atlas.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/lettra/test_alloc.h"

namespace raster {
namespace {

const float NO_BEARING[2] = {0, 0};

struct Packed {
    Error err;
    Atlas_Slot slot;
};

Packed pack(Atlas& a, int32_t w, int32_t h, uint8_t fill = 0x7f, Atlas_Format f = Atlas_Format::Alpha8) {
    // Negative sizes count as 0 here, since converting -1 to size_t would ask for a huge buffer.
    // The bitmap dies on return, so pixels that tests read later must have been copied into the
    // page.
    std::vector<uint8_t> px(size_t(w > 0 ? w : 0) * (h > 0 ? h : 0) * atlas_bytes_per_pixel(f), fill);
    base::Span<const uint8_t> s(px.data(), px.size());
    Packed p;
    p.err = f == Atlas_Format::RGBA8 ? atlas_pack_rgba(a, s, w, h, p.slot, NO_BEARING)
                                     : atlas_pack_alpha(a, s, w, h, p.slot, NO_BEARING);
    return p;
}

// Used for refused, failed and empty glyphs alike, so the caller gets a cleared slot in each of
// these cases.
void expect_zero(const Atlas_Slot& s) {
    EXPECT_EQ(s.page_index, 0);
    for (float v : s.uv_rect) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(s.px_size[0], 0);
    EXPECT_EQ(s.px_size[1], 0);
    EXPECT_EQ(s.bearing[0], 0.0f);
    EXPECT_EQ(s.bearing[1], 0.0f);
    EXPECT_FALSE(s.is_color);
}

struct Atlas_Fixture : ::testing::Test {
    Atlas atlas = atlas_make(1024, 1024, base::heap_allocator());
    ~Atlas_Fixture() override { atlas_destroy(atlas); }
    const Atlas_Page& page(size_t i) { return atlas.pages_alpha[i]; }
};

TEST_F(Atlas_Fixture, ShelvesOpenBelowAndShorterGlyphsReuseTallerShelves) {
    struct Step {
        int32_t w, h;
        uint16_t x, y;
        size_t shelves;
    } steps[] = {
        {20, 10, 0, 0, 1},     // opens a shelf of 10 at 0
        {20, 12, 0, 10, 2},    // too tall for it: a shelf of 12 at 10
        {20, 10, 20, 0, 2},    // back on the first shelf
        {20, 11, 20, 10, 2},   // fits the 12 shelf, not the 10 one
        {1000, 9, 0, 22, 3},   // wider than the room left on both
    };
    // The steps build on each other. After four of them both shelves are filled to x = 40, leaving
    // 984 columns, so the glyph 1000 wide opens a third shelf at 10 + 12 = 22 although its height
    // would fit either.
    for (const Step& s : steps) {
        Packed p = pack(atlas, s.w, s.h);
        ASSERT_EQ(p.err, Error::None);
        EXPECT_EQ(p.slot.page_index, 0);
        EXPECT_FLOAT_EQ(p.slot.uv_rect[0] * 1024, s.x);
        EXPECT_FLOAT_EQ(p.slot.uv_rect[1] * 1024, s.y);
        EXPECT_FLOAT_EQ(p.slot.uv_rect[2] * 1024, s.x + s.w);
        EXPECT_FLOAT_EQ(p.slot.uv_rect[3] * 1024, s.y + s.h);
        EXPECT_EQ(p.slot.px_size[0], s.w);
        EXPECT_EQ(p.slot.px_size[1], s.h);
        EXPECT_FALSE(p.slot.is_color);
        EXPECT_EQ(page(0).shelves.len, s.shelves);
    }
    // The 11-row glyph placed on this shelf leaves its height at 12.
    EXPECT_EQ(page(0).shelves[1].height, 12);
    EXPECT_EQ(page(0).shelves[1].x_cursor, 40);
}

TEST_F(Atlas_Fixture, FullPageOpensTheNextEvenWhenAShorterGlyphWouldStillFit) {
    ASSERT_EQ(pack(atlas, 1024, 1000).err, Error::None);
    Packed tall = pack(atlas, 10, 30);  // no shelf takes it, 24 rows left below
    ASSERT_EQ(tall.err, Error::None);
    EXPECT_EQ(tall.slot.page_index, 1);
    EXPECT_EQ(atlas.pages_alpha.len, 2u);
    // The search goes back to page 0 even though page 1 is already open: 20 rows fit into the 24
    // below the first shelf.
    Packed small = pack(atlas, 10, 20);  // still fits page 0 below its shelf
    EXPECT_EQ(small.slot.page_index, 0);
    EXPECT_FLOAT_EQ(small.slot.uv_rect[1] * 1024, 1000);
}

TEST_F(Atlas_Fixture, PageSizedGlyphFillsAPageAndLargerOnesAreRefused) {
    Packed whole = pack(atlas, 1024, 1024, 9);
    ASSERT_EQ(whole.err, Error::None);
    EXPECT_EQ(whole.slot.uv_rect[2], 1.0f);
    EXPECT_EQ(whole.slot.uv_rect[3], 1.0f);
    EXPECT_EQ(page(0).pixels[1024 * 1024 - 1], 9);
    // One column too wide, one row too high, and a negative width. Refusal must come before a page
    // is opened, as the page count below shows.
    for (auto [w, h] : {std::pair{1025, 1}, std::pair{1, 1025}, std::pair{-1, 4}}) {
        Packed p = pack(atlas, w, h);
        EXPECT_EQ(p.err, Error::Malformed);
        expect_zero(p.slot);
    }
    EXPECT_EQ(atlas.pages_alpha.len, 1u);
    // Page 0 is full by now, so an empty glyph that needed room would open a second page.
    Packed empty = pack(atlas, 0, 0);
    EXPECT_EQ(empty.err, Error::None);
    expect_zero(empty.slot);
    EXPECT_EQ(atlas.pages_alpha.len, 1u);
}

TEST_F(Atlas_Fixture, DirtyRectangleIsTheUnionOfCopiesUntilUploaded) {
    ASSERT_EQ(pack(atlas, 10, 10).err, Error::None);
    ASSERT_EQ(pack(atlas, 5, 20).err, Error::None);  // opens a shelf below: (0, 10)
    // The page as the design's example leaves it: copies at (0, 0) 10 × 10
    // and at (10, 0) 5 × 20 into a clean page.
    Atlas_Page& p = atlas.pages_alpha[0];
    // Only the flag is cleared; the old rectangle, which reached down to row 30, stays in the
    // fields. The first copy into a clean page must replace it, or dirty_max[1] would be 30 below
    // instead of 20.
    p.is_dirty = false;
    std::vector<uint8_t> a(10 * 10, 1), b(5 * 20, 2);
    // Copies straight into the page without going through the shelves, so the first shelf's cursor
    // stays at 10 for the pack at the end.
    page_copy_into(p, base::Span<const uint8_t>(a.data(), a.size()), 10, 10, 0, 0);
    EXPECT_TRUE(p.is_dirty);
    EXPECT_EQ(p.dirty_max[0], 10);
    page_copy_into(p, base::Span<const uint8_t>(b.data(), b.size()), 5, 20, 10, 0);
    EXPECT_EQ(p.dirty_min[0], 0);
    EXPECT_EQ(p.dirty_min[1], 0);
    // The maximum is exclusive: columns 10 to 14 give 15 and rows 0 to 19 give 20.
    EXPECT_EQ(p.dirty_max[0], 15);
    EXPECT_EQ(p.dirty_max[1], 20);
    EXPECT_EQ(p.pixels[19 * 1024 + 14], 2);
    EXPECT_EQ(p.pixels[9 * 1024 + 9], 1);
    EXPECT_EQ(p.pixels[10 * 1024 + 4], 0x7f);  // the earlier 5 × 20 glyph at (0, 10)
    // After an upload the toolkit clears it; the next copy starts afresh.
    p.is_dirty = false;
    p.dirty_min[0] = p.dirty_min[1] = p.dirty_max[0] = p.dirty_max[1] = 0;
    ASSERT_EQ(pack(atlas, 3, 4).err, Error::None);  // on the 10 shelf at (10, 0)
    // Joining the new copy with the zeroed rectangle would give 0 here.
    EXPECT_EQ(p.dirty_min[0], 10);
    EXPECT_EQ(p.dirty_max[0], 13);
    EXPECT_EQ(p.dirty_max[1], 4);
}

TEST_F(Atlas_Fixture, ColourAndCoverageGlyphsKeepSeparatePageLists) {
    Packed a = pack(atlas, 8, 8);
    Packed c = pack(atlas, 8, 8, 0x40, Atlas_Format::RGBA8);
    ASSERT_EQ(c.err, Error::None);
    EXPECT_TRUE(c.slot.is_color);
    EXPECT_EQ(c.slot.page_index, 0);
    EXPECT_EQ(a.slot.page_index, 0);
    EXPECT_EQ(c.slot.uv_rect[0], 0.0f);  // not beside the coverage glyph
    ASSERT_EQ(atlas.pages_color.len, 1u);
    EXPECT_EQ(atlas.pages_color[0].pixels.len, 1024u * 1024 * 4);
    // A row is 1024 * 4 = 4096 bytes, and byte 31 is the last one of the eighth pixel, so this is
    // the glyph's bottom right corner.
    EXPECT_EQ(atlas.pages_color[0].pixels[7 * 4096 + 31], 0x40);
    EXPECT_EQ(atlas.pages_color[0].format, Atlas_Format::RGBA8);
    // Takes exactly the 1016 rows left under the 8-row shelf. The next glyph is 9 high, too tall
    // for that shelf, and has to open page 1.
    ASSERT_EQ(pack(atlas, 1024, 1016, 1, Atlas_Format::RGBA8).slot.page_index, 0);
    EXPECT_EQ(pack(atlas, 8, 9, 1, Atlas_Format::RGBA8).slot.page_index, 1);
    EXPECT_EQ(atlas.pages_alpha.len, 1u);
}

TEST(Atlas, FailedPageAllocationGivesOutOfMemoryAndATryLaterSucceeds) {
    // A negative `allow` sets no limit, so making the atlas succeeds before the limit drops to 0.
    test_alloc::Failing f{-1};
    Atlas atlas = atlas_make(64, 64, test_alloc::failing_allocator(&f));
    f.allow = 0;
    Packed p = pack(atlas, 4, 4);
    EXPECT_EQ(p.err, Error::Out_Of_Memory);
    expect_zero(p.slot);
    EXPECT_EQ(atlas.pages_alpha.len, 0u);
    f.allow = 1;  // the pixels, but not the shelf list
    EXPECT_EQ(pack(atlas, 4, 4).err, Error::Out_Of_Memory);
    // A page whose setup fails halfway must not enter the list. Its pixels have to be released
    // too, which the live count at the end confirms.
    EXPECT_EQ(atlas.pages_alpha.len, 0u);
    f.allow = -1;
    p = pack(atlas, 4, 4, 3);
    EXPECT_EQ(p.err, Error::None);
    EXPECT_EQ(atlas.pages_alpha[0].pixels[3 * 64 + 3], 3);
    atlas_destroy(atlas);
    EXPECT_EQ(f.live, 0);
}

}  // namespace
}  // namespace raster
