// The glyph atlas: rasterised glyphs packed into CPU-side pages of one fixed
// size, with a shelf allocator, one page list per pixel format. Each page
// records the rectangle changed since its last upload; the toolkit uploads
// that rectangle, then clears it. Glyphs and pages live as long as the atlas.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "lettra/parse/parse.h"

namespace raster {

using base::Allocator;
using parse::Error;

// Stable numbers: the toolkit picks its texture formats by them.
enum class Atlas_Format : uint8_t {
    Alpha8 = 0,  // one coverage byte per pixel
    RGBA8 = 1,   // red, green, blue, alpha; straight alpha
};

// One row of glyphs in a page.
struct Shelf {
    uint16_t y;         // top of the shelf
    uint16_t height;    // set by the glyph that opened it; never shrinks
    uint16_t x_cursor;  // next free x
};

struct Atlas_Page {
    uint16_t width = 0;
    uint16_t height = 0;
    Atlas_Format format = Atlas_Format::Alpha8;
    base::Span<uint8_t> pixels;  // width × height × bytes per pixel, top row first
    base::Buf<Shelf> shelves;    // top to bottom, in opening order
    uint16_t dirty_min[2] = {};  // changed region: top-left x, y
    uint16_t dirty_max[2] = {};  // and exclusive bottom-right x, y
    bool is_dirty = false;
};

struct Atlas {
    Allocator allocator;  // page pixels, shelves and both lists
    uint16_t page_w = 0;  // size of every page
    uint16_t page_h = 0;
    base::Buf<Atlas_Page> pages_alpha;
    base::Buf<Atlas_Page> pages_color;
};

// Where one packed glyph lies. All zero: nothing to draw.
struct Atlas_Slot {
    uint16_t page_index = 0;  // into pages_alpha, or pages_color when is_color
    float uv_rect[4] = {};    // u0, v0, u1, v1: the rectangle over the page size
    uint16_t px_size[2] = {};  // width, height in pixels
    float bearing[2] = {};    // bitmap's top-left from the glyph origin, x right, y down
    bool is_color = false;
};

// atlas_ok: atlas_make could make room for the first page of each format
// (without it, packing still tries again and may fail for want of memory).
Atlas atlas_make(uint16_t page_w, uint16_t page_h, Allocator a);
[[nodiscard]] bool atlas_ok(const Atlas& atlas);
void atlas_destroy(Atlas& atlas);

// Packs a tightly packed w × h bitmap (w × bytes-per-pixel per row). A side
// larger than the page gives Malformed; a page that cannot be allocated gives
// Out_Of_Memory. Failures leave a zero slot and the atlas as it was. An empty
// bitmap packs nothing and leaves a zero slot.
Error atlas_pack(Atlas& atlas, base::Span<const uint8_t> pixels, uint16_t width, uint16_t height,
                 Atlas_Format format, const float (&bearing)[2], Atlas_Slot& slot);
Error atlas_pack_alpha(Atlas& atlas, base::Span<const uint8_t> pixels, int32_t width,
                       int32_t height, Atlas_Slot& slot, const float (&bearing)[2]);
Error atlas_pack_rgba(Atlas& atlas, base::Span<const uint8_t> pixels, int32_t width,
                      int32_t height, Atlas_Slot& slot, const float (&bearing)[2]);

// Copies a bitmap into the page at (x, y) and grows the dirty rectangle.
void page_copy_into(Atlas_Page& page, base::Span<const uint8_t> pixels, uint16_t width,
                    uint16_t height, uint16_t x, uint16_t y);

inline size_t atlas_bytes_per_pixel(Atlas_Format f) { return f == Atlas_Format::RGBA8 ? 4 : 1; }

}  // namespace raster
