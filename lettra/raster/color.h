// Colour glyphs: a glyph drawn as a stack of other glyphs' outlines, each
// filled with a palette colour or a gradient, composited into one RGBA bitmap
// that goes into a colour page of the atlas.
//
// Not drawn yet: every glyph reports no colour layers, so a colour glyph
// packs nothing and leaves an all-zero slot (nothing to draw) with result 0.
#pragma once

#include <cstdint>

#include "lettra/lettra.h"
#include "lettra/raster/atlas.h"

namespace raster {

// The colour path of the glyph entry, for glyphs with a version 0 colour
// record. Colour layers ignore the subpixel phase and the vertical grid
// fitting. Results as for raster_glyph; the slot is all zero unless packed.
Error raster_color_glyph(const lettra::Font& font, uint16_t glyph_id, Atlas& atlas, Atlas_Slot& slot,
                         float size);

}  // namespace raster
