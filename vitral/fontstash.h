// The glyph-atlas text back end: fonts loaded from memory, glyphs rasterised
// with stb_truetype into one 8-bit CPU atlas that the GPU side mirrors.
#pragma once

#include <cstdint>

#include "base/span.h"

namespace vitral::fons {

struct Context;

struct Params {
    int width, height;  // initial atlas size in pixels
    void* user;         // handed back to the callbacks
    // The atlas grew to w x h; the old pixels are kept at the top left.
    void (*on_resize)(void* user, int w, int h);
    // Pixels in rect (x0, y0, x1, y1) changed; data is the whole atlas.
    void (*on_update)(void* user, const int rect[4], const uint8_t* data);
};

// A new context with an empty atlas; null when the size is not positive.
Context* create(const Params& p);
void destroy(Context* fs);
// Registers a font whose bytes outlive the context; returns its handle
// (0, 1, 2 ... in order) or -1 when the bytes are not a usable font.
int add_font_mem(Context* fs, const char* name, base::Bytes data);
// Appends fallback to base's list; false for a bad handle or a full list.
bool add_fallback(Context* fs, int base, int fallback);
// The atlas pixels, row-major, one byte per pixel.
const uint8_t* texture_data(Context* fs, int* w, int* h);
// True when pixels changed since the last call, with the changed rect in
// dirty (x0, y0, x1, y1); the rect is reset.
bool validate_texture(Context* fs, int dirty[4]);

}  // namespace vitral::fons
