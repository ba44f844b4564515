// The glyph rasterising entry: one (font, glyph, em size, quarter-pixel
// phase) into a slot of the glyph atlas.
//
// Glyphs with a colour record go to the colour path (color.h); every other
// glyph is outlined, grid-fitted vertically with the font's own hint metrics,
// rasterised and packed as coverage. Nothing is cached here: each successful
// call packs a new copy, and the toolkit keeps the slots it gets.
//
// Contract: every failure leaves an all-zero slot, which means nothing to
// draw; so does a glyph with nothing to draw (a space, an empty bitmap)
// together with result 0. Working memory, the outline included, comes from
// the per-frame scratch arena; only the atlas page keeps the result.
#pragma once

#include <cstdint>

#include "lettra/lettra.h"
#include "lettra/raster/atlas.h"
#include "lettra/raster/hint.h"

namespace raster {

// The font's vertical grid fitting at one em size; not valid (the identity)
// when the font has no hint metrics.
Hint_Map font_hint_map(const lettra::Font& font, float size);

// Rasterises and packs one glyph. phase shifts it right by phase × 0.25 pixel
// (0 to 3); size is the em size in device pixels.
//   None: packed, or nothing to draw (slot all zero).
//   Malformed: size not in (0, RASTER_MAX_EM_SIZE], or the rasteriser, the
//              atlas or the colour path refused the glyph.
//   Out_Of_Memory: the colour path could not allocate its layer list.
//   otherwise: the outline's own failure (Not_Found for a glyph id not below
//              the glyph count).
Error raster_glyph(const lettra::Font& font, uint16_t glyph_id, uint8_t phase, Atlas& atlas,
                   Atlas_Slot& slot, float size);

}  // namespace raster
