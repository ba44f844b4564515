// The shaper: one run of text in one font and one script into positioned
// glyphs. It runs only on a miss of the shaping cache (lettra/cache.h).
//
// Working memory comes from the per-frame scratch arena (base::g_scratch),
// so a caller that shapes outside a frame resets it now and then.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/parse/parse.h"

namespace lettra {
struct Font;  // the text engine's font object
}

namespace shape {

struct Shaped_Glyph {
    uint16_t glyph_id;  // glyph in the run's font
    uint32_t cluster;   // byte offset in the run's text of the source character
    float x_advance;    // pixels
    float y_advance;    // pixels, y up as in the font
    float x_offset;     // pixels
    float y_offset;     // pixels, y up
};

// The glyphs of text (UTF-8) in font for the script (a lower-case ISO 15924
// tag such as 'arab') at size pixels per em, in logical order, allocated with
// alloc. The direction matters to mark positioning.
//
// A malformed byte is one U+FFFD of its own; an unmapped character is glyph
// 0 with glyph 0's advance. Before the character map, letters and marks are
// composed canonically against the font (compose.h), except in the scripts
// whose shapers take characters as they come. Clusters follow their glyphs through every
// substitution (a ligature takes its first component's). Default-ignorable
// characters draw nothing: the font's space glyph with no advance and no
// offset, or no glyph at all in a font without a space.
base::Buf<Shaped_Glyph> shape_run(const lettra::Font* font, base::Str text, parse::Tag script,
                                  float size, bool right_to_left, base::Allocator alloc);

// U+00AD, ZWJ, variation selectors, bidi controls and the other characters
// a renderer never shows (a fixed list).
bool default_ignorable(uint32_t cp);

// The variation coordinates the shaper applies for font (one per axis);
// empty for a font without variations.
base::Span<const float> shape_axis_values(const lettra::Font* font);

}  // namespace shape
