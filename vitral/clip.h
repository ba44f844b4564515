// Clip rectangles: a stack of logical rectangles, each the intersection of
// the one pushed with the one below; the top becomes the scissor of the
// range the next quads go into.
#pragma once

#include <cstdint>

#include "vitral/types.h"

namespace vitral {

struct Renderer;

void push_clip(Renderer* r, Vec2 pos, Vec2 size);
// Nothing happens on an empty stack.
void pop_clip(Renderer* r);
// Makes (pos, size) the clip of the range the next quads go into.
void clip_open_range(Renderer* r, Vec2 pos, Vec2 size);

// The top of the clip stack, or (0, 0, fb_size) when it is empty.
Rect clip_active(Renderer* r);

// A logical rectangle as a device-pixel scissor within (0, 0, fb_px):
// x, y, w, h, all 0 when nothing is left. Values that do not fit a 32-bit
// integer (and NaN) are clamped before the conversion.
void clip_pixel_rect(Rect rc, float scale, const uint32_t fb_px[2], uint32_t out[4]);

// Rounds toward zero into a signed 32-bit integer; out-of-range values
// saturate and NaN gives 0.
int32_t trunc_i32(float v);

}  // namespace vitral
