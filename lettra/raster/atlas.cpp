/*
 * Packs glyph bitmaps into fixed-size texture pages, kept in two lists, one for alpha and one for
 * RGBA. Packing goes through the pages from the oldest, takes the first shelf with room, and adds
 * a page only when none has any. The pixels are then copied in, the page's dirty rectangle grows
 * to cover them, and the slot tells the caller the page, texture coordinates and size. Space is
 * never given back glyph by glyph: shelf cursors only advance until the whole atlas is destroyed.
 */
#include "lettra/raster/atlas.h"

#include <cstring>

#include "lettra/raster/limits.h"

namespace raster {

Atlas atlas_make(uint16_t page_w, uint16_t page_h, Allocator a) {
    Atlas atlas;
    atlas.allocator = a;
    atlas.page_w = page_w;
    atlas.page_h = page_h;
    // Room for one page each; a failure only defers the allocation to the
    // first pack, and atlas_ok tells.
    (void)base::buf_reserve(atlas.pages_alpha, a, 1);
    (void)base::buf_reserve(atlas.pages_color, a, 1);
    return atlas;
}

bool atlas_ok(const Atlas& atlas) { return atlas.pages_alpha.cap != 0 && atlas.pages_color.cap != 0; }

namespace {

void page_destroy(Atlas_Page& p, Allocator a) {
    base::mem_free_array(a, p.pixels);
    base::buf_free(p.shelves, a);
    p = Atlas_Page{};
}

void pages_destroy(base::Buf<Atlas_Page>& pages, Allocator a) {
    // Each page owns its pixels and shelves, so these go before the array that holds the pages.
    for (Atlas_Page& p : pages.span()) page_destroy(p, a);
    base::buf_free(pages, a);
}

// Finds room for w × h in the page, opening a shelf below the last one when
// no shelf takes it. False: the page is full for this glyph (or a new
// shelf's record could not be stored).
[[nodiscard]] bool page_try_pack(Atlas_Page& page, Allocator a, uint16_t w, uint16_t h, uint16_t& x,
                   uint16_t& y) {
    for (Shelf& s : page.shelves.span()) {
        // A shelf's height is fixed by the glyph that opened it. On a page 256 wide, a shelf of
        // height 20 with its cursor at 250 refuses a 10 × 12 glyph, since 260 > 256, and the
        // search moves on. The sum is taken in 32 bits so that it cannot wrap.
        if (s.height >= h && uint32_t(s.x_cursor) + w <= page.width) {
            x = s.x_cursor;
            y = s.y;
            s.x_cursor = uint16_t(s.x_cursor + w);
            return true;
        }
    }
    uint32_t top = 0;
    if (page.shelves.len) {
        // Shelves are stacked in order, so the last one ends lowest: with y 20 and height 16, the
        // next opens at 36.
        const Shelf& last = page.shelves[page.shelves.len - 1];
        top = uint32_t(last.y) + last.height;
    }
    if (top + h > page.height || w > page.width) return false;
    // The cursor starts at w because this glyph already takes the shelf's left end.
    if (!base::buf_push(page.shelves, a, Shelf{uint16_t(top), h, w})) return false;
    x = 0;
    y = uint16_t(top);
    return true;
}

// On false the page owns nothing, so the caller has nothing to destroy.
[[nodiscard]] bool page_make(Atlas_Page& page, const Atlas& atlas, Atlas_Format f) {
    page = Atlas_Page{};
    size_t bytes = size_t(atlas.page_w) * atlas.page_h * atlas_bytes_per_pixel(f);
    page.pixels = base::mem_array<uint8_t>(atlas.allocator, bytes);
    if (page.pixels.empty()) return false;
    if (!base::buf_reserve(page.shelves, atlas.allocator, ATLAS_SHELVES_START)) {
        base::mem_free_array(atlas.allocator, page.pixels);
        return false;
    }
    page.width = atlas.page_w;
    page.height = atlas.page_h;
    page.format = f;
    return true;
}

}  // namespace

void atlas_destroy(Atlas& atlas) {
    pages_destroy(atlas.pages_alpha, atlas.allocator);
    pages_destroy(atlas.pages_color, atlas.allocator);
    // The allocator outlives the reset, but the page size does not: it returns to the defaults of
    // Atlas.
    Allocator a = atlas.allocator;
    atlas = Atlas{};
    atlas.allocator = a;
}

// Expects rows packed without padding, in the page's own pixel format, and a rectangle already
// reserved inside the page.
void page_copy_into(Atlas_Page& page, base::Span<const uint8_t> pixels, uint16_t width,
                    uint16_t height, uint16_t x, uint16_t y) {
    const size_t b = atlas_bytes_per_pixel(page.format);
    const size_t row = size_t(width) * b;
    for (size_t i = 0; i < height; i++) {
        size_t to = ((size_t(y) + i) * page.width + x) * b;
        memcpy(page.pixels.slice(to, to + row).ptr, pixels.slice(i * row, (i + 1) * row).ptr, row);
    }
    uint16_t x1 = uint16_t(x + width), y1 = uint16_t(y + height);
    // The dirty rectangle is half-open, and its old bounds count only while is_dirty is set. With
    // (0,0)–(10,12) dirty, a 5 × 8 glyph at (10,0) widens it to (0,0)–(15,12).
    if (!page.is_dirty) {
        page.dirty_min[0] = x;
        page.dirty_min[1] = y;
        page.dirty_max[0] = x1;
        page.dirty_max[1] = y1;
    } else {
        if (x < page.dirty_min[0]) page.dirty_min[0] = x;
        if (y < page.dirty_min[1]) page.dirty_min[1] = y;
        if (x1 > page.dirty_max[0]) page.dirty_max[0] = x1;
        if (y1 > page.dirty_max[1]) page.dirty_max[1] = y1;
    }
    page.is_dirty = true;
}

Error atlas_pack(Atlas& atlas, base::Span<const uint8_t> pixels, uint16_t w, uint16_t h,
                 Atlas_Format format, const float (&bearing)[2], Atlas_Slot& slot) {
    slot = Atlas_Slot{};
    if (w > atlas.page_w || h > atlas.page_h) return Error::Malformed;
    // An empty glyph succeeds with the blank slot and takes no space.
    if (w == 0 || h == 0) return Error::None;
    base::Buf<Atlas_Page>& pages =
        format == Atlas_Format::RGBA8 ? atlas.pages_color : atlas.pages_alpha;

    // An index equal to the page count means no page took the glyph; it is also the index a page
    // pushed below will get.
    size_t index = pages.len;
    uint16_t x = 0, y = 0;
    for (size_t i = 0; i < pages.len; i++) {
        if (page_try_pack(pages[i], atlas.allocator, w, h, x, y)) {
            index = i;
            break;
        }
    }
    if (index == pages.len) {
        if (pages.len >= ATLAS_MAX_PAGES) return Error::Out_Of_Memory;
        Atlas_Page page;
        if (!page_make(page, atlas, format)) return Error::Out_Of_Memory;
        if (!page_try_pack(page, atlas.allocator, w, h, x, y) ||
            !base::buf_push(pages, atlas.allocator, page)) {
            // The push failed or never ran, so the list does not own the page and it is freed
            // here.
            page_destroy(page, atlas.allocator);
            return Error::Out_Of_Memory;
        }
    }
    // Taken only after the push, which may move the array.
    Atlas_Page& page = pages[index];
    page_copy_into(page, pixels, w, h, x, y);

    slot.page_index = uint16_t(index);
    slot.uv_rect[0] = float(x) / float(page.width);
    slot.uv_rect[1] = float(y) / float(page.height);
    slot.uv_rect[2] = float(x + w) / float(page.width);
    slot.uv_rect[3] = float(y + h) / float(page.height);
    slot.px_size[0] = w;
    slot.px_size[1] = h;
    slot.bearing[0] = bearing[0];
    slot.bearing[1] = bearing[1];
    slot.is_color = format == Atlas_Format::RGBA8;
    return Error::None;
}

namespace {

Error pack_checked(Atlas& atlas, base::Span<const uint8_t> pixels, int32_t w, int32_t h,
                   Atlas_Format f, Atlas_Slot& slot, const float (&bearing)[2]) {
    slot = Atlas_Slot{};
    // Tested before narrowing to 16 bits, where a width of 65546 would turn into 10.
    if (w < 0 || h < 0 || w > atlas.page_w || h > atlas.page_h) return Error::Malformed;
    return atlas_pack(atlas, pixels, uint16_t(w), uint16_t(h), f, bearing, slot);
}

}  // namespace

Error atlas_pack_alpha(Atlas& atlas, base::Span<const uint8_t> pixels, int32_t width,
                       int32_t height, Atlas_Slot& slot, const float (&bearing)[2]) {
    return pack_checked(atlas, pixels, width, height, Atlas_Format::Alpha8, slot, bearing);
}

Error atlas_pack_rgba(Atlas& atlas, base::Span<const uint8_t> pixels, int32_t width,
                      int32_t height, Atlas_Slot& slot, const float (&bearing)[2]) {
    return pack_checked(atlas, pixels, width, height, Atlas_Format::RGBA8, slot, bearing);
}

}  // namespace raster
