// Draw batches: every drawing call of a frame appends quads (four vertices,
// six indices) to the current target's batch. The batch is cut into ranges,
// each drawn with one scissor and one descriptor set; a range that has no
// indices yet ("open") is reused instead of appending another, so clip
// changes without drawing in between cost nothing.
//
// Everything here works on r->cur and does nothing without a current
// target. Colours are straight alpha; each primitive multiplies the alpha
// by the target's alpha_multiplier. A quad that cannot get memory is
// dropped and the batch's `failed` flag is set.
#pragma once

#include <cstdint>
#include <vulkan/vulkan.h>

#include "vitral/list.h"
#include "vitral/pipeline.h"
#include "vitral/types.h"

namespace vitral {

struct Renderer;

struct Batch_Range {
    uint32_t clip[4];             // scissor in device pixels: x, y, w, h; all 0 when empty
    uint32_t index_start;         // first index; the range ends where the next begins
    VkDescriptorSet bind_group;   // null: the target's default set (glyph atlas)
};

struct Batch {
    List<Vertex> vertices;        // every vertex of the frame, in emission order
    List<uint32_t> indices;       // six per quad
    List<Batch_Range> ranges;     // in index order; frame begin opens the first
    List<Rect> clip_stack;        // pushed clips in logical pixels; top is active
    bool failed = false;          // some quad or range could not get memory
};

// Empties the four lists (capacity kept).
void batch_reset(Batch* b);
// Empties r->cur's batch and opens its first range: the pixel clip of
// (0, 0, fb_size), index 0, the default set.
void batch_begin(Renderer* r);
void batch_destroy(Batch* b);

void draw_rect(Renderer* r, Vec2 pos, Vec2 size, Color color, float radius);
void draw_shadow(Renderer* r, Vec2 pos, Vec2 size, float radius, float blur, Color color,
                 Vec2 offset);
// Moves a colour towards contrast: light colours darken, dark ones lighten.
Color color_tint(Color c, float amount);

// A glyph quad (alpha texture) into the last range, normally drawn with the
// default set.
void batch_push_glyph(Renderer* r, float x0, float y0, float x1, float y1, float s0, float t0,
                      float s1, float t1, Color color);
// One glyph quad of batch_push_glyphs: corners in logical pixels and the
// texture rectangle.
struct Glyph_Quad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};
// The quads in order, exactly as batch_push_glyph would push them one by
// one, with room made for all of them at once: a label's glyphs go in with
// one call.
void batch_push_glyphs(Renderer* r, base::Span<const Glyph_Quad> quads, Color color);
// A glyph quad drawn with `set` in a range of its own.
void batch_push_glyph_paged(Renderer* r, VkDescriptorSet set, float x0, float y0, float x1,
                            float y1, float s0, float t0, float s1, float t1, Color color);
// An image quad drawn with `set` in a range of its own; radius > 0 rounds
// and anti-aliases its corners.
void batch_push_image(Renderer* r, VkDescriptorSet set, Vec2 pos, Vec2 size, Vec2 uv0, Vec2 uv1,
                      Color color, float radius);
// Four ready-made vertices (top left, top right, bottom right, bottom left)
// as one quad into the last range; the caller has applied the alpha
// multiplier. Used for gradients.
void batch_push_quad(Renderer* r, const Vertex (&v)[4]);
// Triangles from ready-made vertices; `idx` counts from the first of
// `verts` (each below verts.len). Used for strokes and strips (kind 3).
void batch_push_triangles(Renderer* r, base::Span<const Vertex> verts,
                          base::Span<const uint32_t> idx);

// Multiplies in the alpha of every colour the primitives emit, from now on.
float alpha_multiplier(Renderer* r);
void set_alpha_multiplier(Renderer* r, float a);

// Rescales the texture coordinates of the glyph quads drawn so far with the
// default set by (sx, sy): the glyph atlas grew while the frame was built.
void batch_rescale_atlas_uv(Renderer* r, float sx, float sy);

}  // namespace vitral
