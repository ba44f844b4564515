// Colour glyphs: a glyph drawn as a stack of other glyphs' outlines, each
// filled with a palette colour or a gradient, composited into one RGBA bitmap
// (straight alpha) that goes into a colour page of the atlas.
//
// The layers come from the version 1 paint graph when the glyph has one (as
// brush layers, which keep gradients and composite modes, or, when the graph
// yields none, flattened into solid layers), and otherwise from the version 0
// layer records. Each layer's glyph is outlined straight from glyf and loca
// (no CFF outlines, no variations) and rasterised at phase 0 without grid
// fitting; a layer that cannot be outlined or rasterised, or whose bitmap is
// empty, is dropped. The canvas is the union of the layers' boxes.
//
// Colours are 8-bit RGBA from palette 0, red in the lowest byte; entry
// 0xFFFF (the text colour) is drawn opaque black. Transforms, skews, clip
// boxes and gradient extend modes of version 1 are not applied (gradients
// pad). Sweep angles are measured counter-clockwise in font space, as the
// table stores them, in [0, 2π).
//
// Contract: the font is outside input. Every failure leaves an all-zero
// slot; so does a glyph with nothing to draw, together with result 0. All
// working memory (layer lists, layer bitmaps, the canvas) comes from the
// per-frame scratch arena and is handed back before returning; only the atlas
// page keeps the result.
#pragma once

#include <cstdint>

#include "lettra/lettra.h"
#include "lettra/parse/colr.h"
#include "lettra/parse/cpal.h"
#include "lettra/raster/atlas.h"

namespace raster {

// The palette entry that stands for the text colour.
inline constexpr uint16_t PALETTE_FOREGROUND = 0xFFFF;

// An RGBA canvas: width × height × 4 bytes, straight alpha, top row first.
struct Color_Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    base::Span<uint8_t> pixels;  // width × height × 4, all zero (transparent) at creation
    Allocator alloc;             // what pixels came from
};

// False (and an empty bitmap) for a side ≤ 0 or a failed allocation.
[[nodiscard]] bool color_bitmap_make(Color_Bitmap& out, int32_t width, int32_t height, Allocator a);
void color_bitmap_destroy(Color_Bitmap& b);

// One straight-alpha pixel.
struct Rgba8 {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

inline Rgba8 rgba8(uint32_t c) {
    return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
}

// The colour of a palette 0 entry; PALETTE_FOREGROUND is opaque black, an
// entry outside the palette transparent black.
uint32_t palette_color(const parse::Cpal& cpal, uint16_t entry);

// The colour at t along a colour line, stops in their stored order: before
// the first stop its colour, from the last stop on its colour, in between a
// straight-alpha linear mix of the first enclosing pair (the last stop's
// colour when no pair encloses t). Each stop's alpha scales its palette
// alpha. No stops: 0 (transparent).
uint32_t interpolate_stops(float t, base::Span<const parse::Color_Stop> stops, const parse::Cpal& cpal);

// The colour of a brush at the pixel centre (px, py) in glyph pixels (y down,
// from the glyph origin), with scale = pixels per font unit. False when the
// brush paints nothing there (a radial gradient without a real root).
[[nodiscard]] bool brush_color(const parse::Brush& brush, const parse::Cpal& cpal, float scale, float px, float py,
                 uint32_t* rgba);

// Composites a source (straight colour cs in 0..1, alpha as in 0..1) onto one
// canvas pixel by a COLR composite mode (0 clear .. 27 luminosity; other
// numbers are source-over). A source of alpha 0 leaves the pixel unchanged,
// except for clear.
Rgba8 composite_pixel(uint8_t mode, const float (&cs)[3], float as, Rgba8 dst);

// The two compositors: the layers (bottom first) rasterised at em size
// `size`, composited and packed into a colour page.
//   None: packed, or no layer drew anything (slot all zero).
//   Malformed: units_per_em 0, a canvas side above COLOR_MAX_CANVAS_SIDE or
//              layers past COLOR_MAX_LAYER_PIXELS, a failed canvas, or the
//              atlas refused it.
// Solid layers are drawn source-over with their palette colour.
Error rasterize_colr_layers(const lettra::Font& font, base::Span<const parse::Color_Layer> layers, float size,
                            Atlas& atlas, Atlas_Slot& slot);
Error rasterize_colr_brush_layers(const lettra::Font& font, base::Span<const parse::Brush_Layer> layers,
                                  float size, Atlas& atlas, Atlas_Slot& slot);

// The colour path of the glyph entry, for glyphs with a version 0 colour
// record. Colour layers ignore the subpixel phase and the vertical grid
// fitting. Results as for the compositors, and Out_Of_Memory when the version
// 0 layer list cannot be allocated, Malformed when a layer record lies
// outside the table. A font without COLR and CPAL draws nothing.
Error raster_color_glyph(const lettra::Font& font, uint16_t glyph_id, Atlas& atlas, Atlas_Slot& slot,
                         float size);

}  // namespace raster
