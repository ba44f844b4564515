// Script and font runs: a paragraph cut into stretches that each use one
// font of the caller's stack and one script, because the shaper works on one
// font and one script at a time. There is no cut by direction: bidi levels
// are attached per glyph afterwards.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/parse/parse.h"

namespace lettra {
struct Font;
}

namespace itemize {

using parse::Tag;

struct Text_Run {
    const lettra::Font* font = nullptr;  // one of the stack's fonts
    uint32_t start = 0;                  // first byte in the paragraph
    uint32_t end = 0;                    // one past the last byte
    Tag script = 0;                      // ISO 15924 code as script_of gives it ('Latn', 'Comn')
};

// The runs of text in logical order (from alloc, none for an empty text or
// an empty stack). Each character takes the first font of the stack that
// maps it, else the first font; Common and Inherited characters continue the
// current run's script (at the very start they keep Common); a change of
// font or script starts a new run. A failed allocation ends the list early:
// the last run then ends before the text does.
base::Buf<Text_Run> itemize_runs(base::Str text, base::Span<const lettra::Font* const> fonts,
                                 base::Allocator alloc);

// A paragraph already decoded.
struct Decoded_Text {
    base::Span<const uint32_t> cps;      // its code points
    base::Span<const uint32_t> offsets;  // the byte offset where each starts
    uint32_t size = 0;                   // bytes of the text
};

// The same over a paragraph already decoded; a failed allocation ends the
// list early in the same way.
base::Buf<Text_Run> itemize_decoded(const Decoded_Text& text, base::Span<const lettra::Font* const> fonts,
                                    base::Allocator alloc);

// The tag the shaper and the layout tables get for a run's script: 'latn'
// for Common, Inherited and unrecognised scripts, otherwise the ISO code in
// lower case ('Arab' -> 'arab', 'Laoo' -> 'laoo').
Tag shaping_tag(Tag script);

}  // namespace itemize
