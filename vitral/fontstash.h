// The glyph-atlas text back end: fonts loaded from memory, glyphs rasterised
// with stb_truetype into one 8-bit CPU atlas that the GPU side mirrors.
//
// Contract: font bytes are checked (font_read.h: table directory, the fixed
// headers, the glyph locations) before stb_truetype sees them, and every
// later read of character maps, kerning and glyph outlines is checked or
// preceded by a check, so a malformed font is refused or draws blank
// glyphs; it never reads outside its bytes. Text is UTF-8; a byte that does
// not begin a well-formed sequence stands for U+FFFD by itself and the rest
// still counts.
//
// Sizes: a size is the font's ascender-to-descender height in pixels. Glyphs
// are cached per font, code point and size in tenths of a pixel; a code point
// missing from a font is looked up once in each of its fallbacks (not in the
// fallbacks' own fallbacks), each fallback at its own scale. The pen advances
// by whole pixels: kerning (between glyphs of one font only) and advances
// are rounded as (int)(v + 0.5).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/span.h"
#include "vitral/limits.h"

namespace vitral::fons {

inline constexpr int GLYPH_PAD = 2;          // empty pixels around each glyph

struct Context;

struct Params {
    int width, height;  // initial atlas size in pixels
    void* user;         // handed back to the callbacks
    // The atlas grew to w x h; the old pixels are kept at the top left.
    void (*on_resize)(void* user, int w, int h);
    // Pixels in rect (x0, y0, x1, y1) changed; data is the whole atlas.
    void (*on_update)(void* user, const int rect[4], const uint8_t* data);
};

// A new context with an empty atlas; null when the size is not positive or
// larger than MAX_ATLAS_SIZE.
Context* create(const Params& p);
void destroy(Context* fs);
// Registers a font whose bytes outlive the context; returns its handle
// (0, 1, 2 ... in order) or -1 when the bytes are not a usable font.
[[nodiscard]] int add_font_mem(Context* fs, const char* name, base::Bytes data);
// The handle of the first font registered under name, or -1.
int find_font(Context* fs, const char* name);
int font_count(const Context* fs);
// Appends fallback to base's list; false for a bad handle or a full list.
[[nodiscard]] bool add_fallback(Context* fs, int base, int fallback);
// The atlas pixels, row-major, one byte per pixel.
const uint8_t* texture_data(Context* fs, int* w, int* h);
// True when pixels changed since the last call, with the changed rect in
// dirty (x0, y0, x1, y1); the rect is reset.
[[nodiscard]] bool validate_texture(Context* fs, int dirty[4]);
// Reports a pending change through on_update and resets the rect.
void flush(Context* fs);

// Drawing state: face and size; alignment is always left and baseline,
// with no blur and no extra spacing.
void reset_state(Context* fs, int font, float size);

// Ascender, descender (negative) and line height of the state's face at its
// size truncated to tenths of a pixel; all 0 without a valid face.
void vert_metrics(Context* fs, float* ascender, float* descender, float* lineh);

// One glyph's quad: screen rectangle (x0, y0)-(x1, y1) in pixels and its
// texture rectangle (s0, t0)-(s1, t1) in atlas fractions.
struct Quad {
    float x0 = 0, y0 = 0, s0 = 0, t0 = 0;
    float x1 = 0, y1 = 0, s1 = 0, t1 = 0;
};

enum class Bitmap : uint8_t {
    Optional = 0,  // measuring: metrics only, the atlas is not touched
    Required = 1,  // drawing: the glyph is rasterised into the atlas
};

// Walks a text one code point at a time with the current state.
struct Text_Iter {
    float x = 0, y = 0;            // pen before the current code point
    float next_x = 0, next_y = 0;  // pen after it
    int font = -1;                 // base face
    int16_t isize = 0;             // size in tenths of a pixel
    base::Str text;                // the text walked
    size_t start = 0;              // byte where the current code point starts
    size_t next = 0;               // byte after it
    uint32_t codepoint = 0;        // the current code point
    int prev_glyph = -1;           // previous glyph index, -1 for none
    int prev_font = -1;            // face the previous glyph came from
    Bitmap bitmap = Bitmap::Optional;
    bool visible = false;          // the current quad has pixels to draw
};

// False (and an iterator that yields nothing) without a valid face.
[[nodiscard]] bool text_iter_init(Context* fs, Text_Iter* it, float x, float y, base::Str text,
                    Bitmap bitmap);
// Advances to the next code point; false at the end. The quad is meaningful
// only when it->visible is set.
[[nodiscard]] bool text_iter_next(Context* fs, Text_Iter* it, Quad* q);

// Pen advance of a text with the current state from x; bounds, when not
// null, receive the union of the quads (x0, y0, x1, y1).
float text_bounds(Context* fs, float x, float y, base::Str text, float* bounds);

// Checked lookups, exposed for tests and for the text code.
// Glyph index of cp in font (no fallbacks); 0 when absent or bad handle.
int glyph_index(Context* fs, int font, uint32_t cp);
// Kerning between two glyph indices of one font, in font units.
int kern_advance(Context* fs, int font, int glyph1, int glyph2);
// Pixels per font unit for a size (ascender-to-descender height) in pixels.
float pixel_scale(Context* fs, int font, float size);

}  // namespace vitral::fons
