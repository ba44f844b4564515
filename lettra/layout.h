// Paragraph layout: one paragraph of UTF-8 text with a stack of fonts into
// lines of positioned glyphs in visual order. The paragraph direction and
// bidi levels are resolved, the text is cut into font and script runs, each
// run is shaped through the shaping cache, mandatory breaks end lines and,
// with a maximum width, lines wrap greedily at break opportunities.
//
// Lines and their glyphs come from the allocator passed in (the toolkit
// passes its per-frame scratch memory); working memory comes from the
// per-frame scratch arena (base::g_scratch).
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/cache.h"
#include "lettra/lettra.h"

namespace lettra {

enum class Paragraph_Direction : uint8_t { Auto = 0, LTR = 1, RTL = 2 };  // other values: LTR

struct Layout_Params {
    base::Span<const Font* const> fonts;  // the stack: primary face, then fallbacks in order
    float size = 0;                       // em size in device pixels; must be > 0
    Paragraph_Direction direction = Paragraph_Direction::Auto;
    float max_width = 0;                  // wrap width in pixels; 0 or less: no wrapping
};

struct Layout_Glyph {
    const Font* font = nullptr;  // the font of the glyph's run
    uint16_t glyph_id = 0;
    uint32_t cluster = 0;        // byte offset in the paragraph of the source character
    float x_advance = 0, y_advance = 0, x_offset = 0, y_offset = 0;  // pixels, y up
    uint8_t level = 0;           // bidi embedding level
};

struct Layout_Line {
    base::Span<Layout_Glyph> glyphs;  // visual order, left to right
    float width = 0;                  // sum of the x advances, trailing spaces included
    float height = 0;                 // the paragraph's line height (the stack's largest)
    float ascent = 0;                 // the paragraph's ascent (the stack's largest)
};

struct [[nodiscard]] Layout_Result {
    base::Span<Layout_Line> lines;
    // Malformed for an empty stack, a null font or size <= 0 (no lines);
    // Out_Of_Memory when a failed allocation, here or in the shaping cache,
    // left runs, glyphs or lines out (the lines hold what could be laid out).
    Error err = Error::None;
};

// Lays out text. An empty text is one line without glyphs. Failed
// allocations give fewer runs, glyphs or lines, and Out_Of_Memory.
Layout_Result layout_paragraph(base::Str text, const Layout_Params* params, Cache* cache,
                               base::Allocator alloc);

// Frees what layout_paragraph allocated with alloc.
void layout_free(base::Span<Layout_Line>& lines, base::Allocator alloc);

}  // namespace lettra
