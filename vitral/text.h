// Text drawing, measuring, splitting and wrapping, through the text engine
// when the renderer has its state, else through the glyph-atlas back end.
//
// Size convention: a text size s (logical pixels) is the face's ascender-
// to-descender height; with the target scale k (device pixels per logical
// pixel, <= 0 counts as 1) the back end works at p = s * k device pixels and
// results are divided by k again. The line height is
// p * (ascent - descent + gap) / (ascent - descent) / k with the size
// truncated to tenths of a pixel.
//
// Font handles: 0 means the default face; a handle that is not a loaded
// face measures (0, 0) and draws nothing. Every procedure that takes a text
// first replaces its tabs by four spaces; text_line_advances maps positions
// back to the bytes it was given. Invalid UTF-8 counts byte by byte as
// U+FFFD.
//
// Text engine: the paragraph is laid out (bidi, runs, shaping) with the
// face followed by the global fallback chain at the em size that makes the
// face's ascender-to-descender height the requested size; glyphs are placed
// at quarter-pixel horizontal phases and drawn from the engine's atlas
// pages; colour glyphs advance 15% further in drawing and measuring alike.
//
// Measuring reads the renderer only through a Text_Env, which a Renderer*
// converts to; tests and tools build one over a bare glyph-atlas context or
// a bare engine state, without a GPU.
#pragma once

#include <cstdint>

#include "base/arena.h"
#include "base/span.h"
#include "vitral/types.h"
#include "vitral/view.h"

namespace vitral {

namespace fons {
struct Context;
}
struct Renderer;
struct Text_Lettra;

// Key of the per-frame wrap memo: the text's identity (address and length,
// not its content), the width, the size and the resolved face.
struct Wrap_Key {
    const char* text_ptr;
    int64_t text_len;
    float max_width;
    float size;
    Font font;
};

// The per-frame wrap memo: a map from Wrap_Key to the wrapped lines, kept in
// scratch memory. A null cache is empty; frame begin nulls it.
struct Wrap_Cache;

// What measuring needs from the renderer.
struct Text_Env {
    Text_Lettra* lettra = nullptr;  // the text engine's state; null: the glyph-atlas back end
    fons::Context* fs = nullptr;  // the glyph-atlas context
    Font default_font = 0;        // the face handle 0 stands for
    Font bold_font = 0, italic_font = 0, bold_italic_font = 0;
    float scale = 1;              // device pixels per logical pixel
    // The frame's memo slot (created on first use); null outside a frame.
    Wrap_Cache** wrap_cache = nullptr;

    Text_Env() = default;
    // The current target's scale and frame state with the renderer's text.
    Text_Env(Renderer* r);
};

// The handle of the active back end that a view's font stands for (0 is
// the default face), or -1 when it names no loaded font.
Font text_resolve_font(const Text_Env& env, Font font);

// Width of one line and the line height; the empty text gives (0, line h).
Vec2 measure_text(const Text_Env& env, base::Str text, float size, Font font);
// Distance from the top of a line to its baseline.
float text_ascent(const Text_Env& env, Font font, float size);
// text.size() + 1 positions: entry i is the x of byte offset i, the last
// the full width; allocated in a.
base::Span<float> text_line_advances(const Text_Env& env, base::Str text, Font font, float size,
                                     base::Arena& a);
// Width of bytes [from, to) when the ranges of styles pick other faces or
// sizes; from >= to gives 0.
float styled_width(const Text_Env& env, base::Str text, int64_t from, int64_t to, Font font,
                   float size, base::Span<const Text_Style> styles);

// One line with its pen starting at pos.x and its baseline at pos.y
// (logical pixels) into the current target's batch. Line breaks in the text
// are not honoured: the lines continue along one baseline.
void draw_text(Renderer* r, base::Str text, Vec2 pos, float size, Color color, Font font);

// The lines between hard breaks (LF, CR, CR LF), as slices of text in
// scratch memory; the empty text is one empty line, a final break adds none.
base::Span<const base::Str> split_lines(base::Str text);
// text itself without a tab, else a scratch copy with every tab as four
// spaces.
base::Str expand_tabs(base::Str text);
// The visual lines of text at max_width (slices of its tab-expanded hard
// lines, in scratch memory); max_width <= 0 gives split_lines. Memoised per
// frame by the text's address and length.
base::Span<const base::Str> wrap_text(const Text_Env& env, base::Str text, float max_width,
                                      float size, Font font);

}  // namespace vitral
