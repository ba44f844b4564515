// The glyph-atlas back end's font reading: a font's bytes checked (table
// directory, the fixed headers, the glyph locations, through the text
// engine's parser) before stb_truetype sees them, and every later read of character maps, kerning and glyph
// outlines checked or preceded by a check, so a malformed font is refused
// or draws blank glyphs; it never reads outside its bytes.
//
// A face borrows its bytes; they must outlive it.
#pragma once

#include <cstdint>

#include "base/span.h"

namespace vitral::fons {

struct Face;

// The face of a font's bytes, or null when they are not a usable font.
Face* face_open(base::Bytes data);
void face_close(Face* face);

// Ascent, descent (negative) and line gap in font units.
struct Face_Metrics {
    int ascent = 0, descent = 0, gap = 0;
};
Face_Metrics face_v_metrics(const Face* face);

// The glyph index of cp; 0 when the font has none.
uint32_t face_glyph(const Face* face, uint32_t cp);
// Whether the font has kerning data (GPOS or kern).
bool face_has_kerning(const Face* face);
// Kerning between two glyph indices, in font units.
int face_kern(const Face* face, uint32_t glyph1, uint32_t glyph2);
// Whether stb_truetype can read the glyph's outline within the font's
// bytes (checked once per glyph, remembered).
bool face_outline_ok(Face* face, uint32_t glyph);

// Pixels per font unit for a size (ascender-to-descender height) in pixels.
float face_scale(const Face* face, float pixel_height);
// The glyph's advance in font units.
int face_advance(const Face* face, uint32_t glyph);
// The glyph's bitmap box at a scale; all 0 for a glyph whose outline is not
// readable.
void face_bitmap_box(Face* face, uint32_t glyph, float scale, int* x0, int* y0, int* x1, int* y1);
// Rasterises the glyph into w x h coverage bytes at dst with the stride;
// nothing for a glyph whose outline is not readable.
void face_render(Face* face, uint8_t* dst, int w, int h, int stride, float scale, uint32_t glyph);

}  // namespace vitral::fons
