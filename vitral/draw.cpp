/*
 * Turns boxes, shadows, glyphs, images and loose triangles into vertices and indices in the batch
 * of the renderer's current target. The index list is cut into ranges, each with a scissor and a
 * descriptor set; a range stores only its start and runs to the start of the next one or to the
 * end of the list. batch_begin has to come first, since plain quads join whatever range is last.
 * Running out of room drops geometry and raises the batch's failed flag, which stays up until the
 * batch is reset or destroyed. Without a current target the drawing calls do nothing.
 */
#include "vitral/draw.h"

#include <cmath>

#include "vitral/clip.h"
#include "vitral/renderer.h"

namespace vitral {

// The clip stack is emptied too, so a push left without its pop does not reach into the next
// batch.
void batch_reset(Batch* b) {
    list_clear(b->vertices);
    list_clear(b->indices);
    list_clear(b->ranges);
    list_clear(b->clip_stack);
    b->failed = false;
}

void batch_destroy(Batch* b) {
    list_free(b->vertices);
    list_free(b->indices);
    list_free(b->ranges);
    list_free(b->clip_stack);
    b->failed = false;
}

// Lays down a range clipped to the whole framebuffer before the first quad, because emit_quad
// never opens one itself.
void batch_begin(Renderer* r) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    batch_reset(&t->batch);
    Batch_Range first{};
    clip_pixel_rect(Rect{0, 0, (float)t->fb_size[0], (float)t->fb_size[1]}, t->scale,
                    t->fb_size_px, first.clip);
    if (!list_push(t->batch.ranges, first)) t->batch.failed = true;
}

// True while the last range holds no indices yet, so its clip and set can still change without
// affecting anything drawn. After one image of 6 indices the trailing range starts at 6 and the
// index count is 6: open.
static bool last_range_open(const Batch& b) {
    return b.ranges.len > 0 && b.ranges[b.ranges.len - 1].index_start == b.indices.len;
}

// Appends {clip, number of indices, set}.
static void append_range(Batch& b, const uint32_t clip[4], VkDescriptorSet set) {
    Batch_Range rg{{clip[0], clip[1], clip[2], clip[3]}, b.indices.len, set};
    if (!list_push(b.ranges, rg)) b.failed = true;
}

// Appends the quad's four vertices and six indices, or nothing.
// A quad's two triangles over its corners in quad_corners' order.
static constexpr uint32_t QUAD_INDICES[6] = {0, 1, 2, 0, 2, 3};

static void emit_quad(Batch& b, const Vertex (&v)[4]) {
    uint32_t base = b.vertices.len;
    // The limits are tested first so that neither sum can wrap, and both lists are reserved before
    // either is written, so a failure cannot leave vertices without their indices.
    if (base > UINT32_MAX - 4 || b.indices.len > UINT32_MAX - 6 ||
        !list_reserve(b.vertices, base + 4) || !list_reserve(b.indices, b.indices.len + 6)) {
        b.failed = true;
        return;
    }
    for (const Vertex& x : v) b.vertices.ptr[b.vertices.len++] = x;
    for (uint32_t i : QUAD_INDICES) b.indices.ptr[b.indices.len++] = base + i;
}

// The multiplier is baked into the vertices when a quad is emitted, so changing it later affects
// only what is drawn afterwards.
static Color with_alpha(const Window_Target* t, Color c) {
    c.a *= t->alpha_multiplier;
    return c;
}

// Vertices of an axis-aligned quad from (x0, y0) to (x1, y1) in the order
// top left, top right, bottom right, bottom left.
static void quad_corners(Vertex (&v)[4], float x0, float y0, float x1, float y1) {
    v[0].pos = {x0, y0};
    v[1].pos = {x1, y0};
    v[2].pos = {x1, y1};
    v[3].pos = {x0, y1};
}

// Sets everything except the position and zeroes uv, so callers that need uv must write it after
// this call.
static void fill_common(Vertex (&v)[4], Color c, Vec2 center, Vec2 half, float radius,
                        float kind) {
    for (Vertex& x : v) {
        x.color = c;
        x.center = center;
        x.half_size = half;
        x.radius = radius;
        x.kind = kind;
        x.uv = {0, 0};
    }
}

void draw_rect(Renderer* r, Vec2 pos, Vec2 size, Color color, float radius) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    Vec2 half{size.x / 2, size.y / 2};
    Vec2 center{pos.x + half.x, pos.y + half.y};
    // The radius is held to half the shorter side: a 100 by 20 box asked for radius 16 gets 10 and
    // ends in half circles.
    float er = std::fmin(std::fmin(radius, half.x), half.y);
    Vertex v[4];
    quad_corners(v, pos.x, pos.y, pos.x + size.x, pos.y + size.y);
    fill_common(v, with_alpha(t, color), center, half, er, KIND_BOX);
    emit_quad(t->batch, v);
}

void draw_shadow(Renderer* r, Vec2 pos, Vec2 size, float radius, float blur, Color color,
                 Vec2 offset) {
    Window_Target* t = r ? r->cur : nullptr;
    // Written as a negated comparison so that a NaN blur is turned away along with zero and
    // negative ones.
    if (!t || !(blur > 0)) return;
    Vec2 p{pos.x + offset.x, pos.y + offset.y};
    Vec2 half{size.x / 2, size.y / 2};
    Vec2 center{p.x + half.x, p.y + half.y};
    float er = std::fmin(std::fmin(radius, half.x), half.y);
    Vertex v[4];
    // Only the quad grows by the blur; center and half size still describe the box itself. A 100
    // by 40 box with blur 8 covers 116 by 56 and keeps a half size of 50 by 20.
    quad_corners(v, p.x - blur, p.y - blur, p.x + size.x + blur, p.y + size.y + blur);
    fill_common(v, with_alpha(t, color), center, half, er, KIND_SHADOW);
    for (Vertex& x : v) x.uv = {blur, 0};
    emit_quad(t->batch, v);
}

// Moves a dark colour towards white and a light one towards black, leaving alpha alone. With
// amount 0.15, grey 0.2 becomes 0.32 and grey 0.8 becomes 0.68; a luminance of exactly 0.5 is
// lightened.
Color color_tint(Color c, float amount) {
    float l = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
    if (l > 0.5f) return Color{c.r * (1 - amount), c.g * (1 - amount), c.b * (1 - amount), c.a};
    return Color{c.r + amount * (1 - c.r), c.g + amount * (1 - c.g), c.b + amount * (1 - c.b), c.a};
}

static void glyph_quad(Vertex (&v)[4], const Window_Target* t, float x0, float y0, float x1,
                       float y1, float s0, float t0, float s1, float t1, Color color) {
    quad_corners(v, x0, y0, x1, y1);
    fill_common(v, with_alpha(t, color), Vec2{}, Vec2{}, 0, KIND_GLYPH);
    v[0].uv = {s0, t0};
    v[1].uv = {s1, t0};
    v[2].uv = {s1, t1};
    v[3].uv = {s0, t1};
}

void batch_push_glyph(Renderer* r, float x0, float y0, float x1, float y1, float s0, float t0,
                      float s1, float t1, Color color) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    Vertex v[4];
    glyph_quad(v, t, x0, y0, x1, y1, s0, t0, s1, t1, color);
    emit_quad(t->batch, v);
}

void batch_push_glyphs(Renderer* r, base::Span<const Glyph_Quad> quads, Color color) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t || quads.empty()) return;
    Batch& b = t->batch;
    const uint64_t n = quads.size();
    // Summed in 64 bits, so the totals cannot wrap before they are compared with the 32-bit limit.
    const bool room = uint64_t(b.vertices.len) + 4 * n <= UINT32_MAX &&
                      uint64_t(b.indices.len) + 6 * n <= UINT32_MAX &&
                      list_reserve(b.vertices, uint32_t(b.vertices.len + 4 * n)) &&
                      list_reserve(b.indices, uint32_t(b.indices.len + 6 * n));
    // The failed flag is not raised here: smaller requests may still succeed, and emit_quad raises
    // it for a quad that does not fit.
    if (!room) {
        // Each quad gets or misses its own room.
        for (const Glyph_Quad& q : quads) {
            Vertex v[4];
            glyph_quad(v, t, q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1, color);
            emit_quad(b, v);
        }
        return;
    }
    // Written straight into the reserved room: the vertices of a frame are
    // its largest stream of stores.
    const base::Span<Vertex> verts(b.vertices.ptr + b.vertices.len, size_t(4 * n));
    // Both spans lie beyond the current lengths, in reserved room, and stay valid because nothing
    // below grows the lists.
    const base::Span<uint32_t> idx(b.indices.ptr + b.indices.len, size_t(6 * n));
    uint32_t base = b.vertices.len;
    size_t vi = 0, ii = 0;
    for (const Glyph_Quad& q : quads) {
        Vertex v[4];
        glyph_quad(v, t, q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1, color);
        for (const Vertex& x : v) verts[vi++] = x;
        for (uint32_t d : QUAD_INDICES) idx[ii++] = base + d;
        // Each quad's indices count from its own first vertex: starting at 100, the third quad
        // uses 108, 109, 110, 108, 110, 111.
        base += 4;
    }
    b.vertices.len += uint32_t(4 * n);
    b.indices.len += uint32_t(6 * n);
}

// Opens a range of its own for `set` under the active clip, emits the quad
// and appends a trailing range that returns to the default set.
static void quad_with_set(Renderer* r, Window_Target* t, VkDescriptorSet set,
                          const Vertex (&v)[4]) {
    Batch& b = t->batch;
    uint32_t clip[4];
    clip_pixel_rect(clip_active(r), t->scale, t->fb_size_px, clip);
    // An empty last range is taken over instead of being left behind. Two images in a fresh batch
    // give three ranges: the first set at 0, the second at 6 and the default at 12.
    if (last_range_open(b)) {
        Batch_Range& open = b.ranges[b.ranges.len - 1];
        for (int i = 0; i < 4; i++) open.clip[i] = clip[i];
        open.bind_group = set;
    } else {
        append_range(b, clip, set);
    }
    emit_quad(b, v);
    // Without this range, boxes and glyphs drawn next would be bound to this quad's set.
    append_range(b, clip, VK_NULL_HANDLE);
}

void batch_push_glyph_paged(Renderer* r, VkDescriptorSet set, float x0, float y0, float x1,
                            float y1, float s0, float t0, float s1, float t1, Color color) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    Vertex v[4];
    glyph_quad(v, t, x0, y0, x1, y1, s0, t0, s1, t1, color);
    quad_with_set(r, t, set, v);
}

void batch_push_image(Renderer* r, VkDescriptorSet set, Vec2 pos, Vec2 size, Vec2 uv0, Vec2 uv1,
                      Color color, float radius) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    Vertex v[4];
    if (radius > 0) {
        // Taken from the uncut position and size, so trimming an edge below does not shift the
        // rounded corners.
        Vec2 half{size.x / 2, size.y / 2};
        Vec2 center{pos.x + half.x, pos.y + half.y};
        float er = std::fmin(std::fmin(radius, half.x), half.y);
        fill_common(v, with_alpha(t, color), center, half, er, KIND_IMAGE);
    } else {
        fill_common(v, with_alpha(t, color), Vec2{}, Vec2{}, 0, KIND_IMAGE);
    }
    // The clip is the box snapped to whole pixels, so an image at a
    // fractional position pokes out of it by up to half a pixel: no pixel
    // centre, but its scissor would be needed. Such an edge is cut to the
    // clip, its texture coordinate with it. The same centres are covered,
    // and a frame drawn in runs keeps one scissor over many images.
    // (Larger overhangs, a cropped image, stay to the scissor.)
    uint32_t pc[4];
    clip_pixel_rect(clip_active(r), t->scale, t->fb_size_px, pc);
    float x0 = pos.x, y0 = pos.y, x1 = pos.x + size.x, y1 = pos.y + size.y;
    // An empty clip has no edge to cut to, and the scale is a divisor below.
    if (pc[2] > 0 && pc[3] > 0 && t->scale > 0) {
        const float s = t->scale;
        const float cx0 = (float)pc[0] / s, cy0 = (float)pc[1] / s;
        const float cx1 = (float)(pc[0] + pc[2]) / s, cy1 = (float)(pc[1] + pc[3]) / s;
        auto at = [](float a, float b, float ta, float tb, float c) {
            return ta + (tb - ta) * ((c - a) / (b - a));
        };
        // The overhang is logical and the limit is in device pixels: at scale 2, 0.2 is 0.4 pixels
        // and is cut, while 0.3 is 0.6 and stays.
        auto slight = [s](float over) { return over > 0 && over * s <= 0.5f; };
        // The second test keeps an image lying wholly outside the clip from being turned inside
        // out; together the two also ensure a non-zero width for the division in at.
        const bool left = slight(cx0 - x0) && cx0 < x1, right = slight(x1 - cx1) && x0 < cx1;
        const bool top = slight(cy0 - y0) && cy0 < y1, bottom = slight(y1 - cy1) && y0 < cy1;
        const Vec2 t0 = uv0, t1 = uv1;
        // Coordinates are worked out from the untouched edges, which move only afterwards. At
        // scale 1, an image from 10.6 to 20.6 with u from 0 to 1 and a clip starting at 11 gets u
        // 0.04 at its new left edge.
        if (left) uv0.x = at(x0, x1, t0.x, t1.x, cx0);
        if (right) uv1.x = at(x0, x1, t0.x, t1.x, cx1);
        if (top) uv0.y = at(y0, y1, t0.y, t1.y, cy0);
        if (bottom) uv1.y = at(y0, y1, t0.y, t1.y, cy1);
        if (left) x0 = cx0;
        if (right) x1 = cx1;
        if (top) y0 = cy0;
        if (bottom) y1 = cy1;
    }
    quad_corners(v, x0, y0, x1, y1);
    v[0].uv = {uv0.x, uv0.y};
    v[1].uv = {uv1.x, uv0.y};
    v[2].uv = {uv1.x, uv1.y};
    v[3].uv = {uv0.x, uv1.y};
    quad_with_set(r, t, set, v);
}

// Vertices go in as given; the alpha multiplier is not applied.
void batch_push_quad(Renderer* r, const Vertex (&v)[4]) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    emit_quad(t->batch, v);
}

void batch_push_triangles(Renderer* r, base::Span<const Vertex> verts,
                          base::Span<const uint32_t> idx) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    Batch& b = t->batch;
    uint32_t base = b.vertices.len;
    if (verts.size() > UINT32_MAX - base || idx.size() > UINT32_MAX - b.indices.len) {
        b.failed = true;
        return;
    }
    // Indices count from the start of verts and are checked before anything is written: one past
    // the end would, once rebased, reach vertices of another shape.
    for (uint32_t i : idx) {
        if (i >= verts.size()) {
            b.failed = true;
            return;
        }
    }
    if (!list_reserve(b.vertices, base + (uint32_t)verts.size()) ||
        !list_reserve(b.indices, b.indices.len + (uint32_t)idx.size())) {
        b.failed = true;
        return;
    }
    for (const Vertex& x : verts) b.vertices.ptr[b.vertices.len++] = x;
    for (uint32_t i : idx) b.indices.ptr[b.indices.len++] = base + i;
}

float alpha_multiplier(Renderer* r) {
    return r && r->cur ? r->cur->alpha_multiplier : 1.0f;
}

// Replaces the multiplier rather than compounding it. For a fade of 0.4 inside one of 0.5, the
// caller reads 0.5, sets 0.2 and puts 0.5 back afterwards.
void set_alpha_multiplier(Renderer* r, float a) {
    if (r && r->cur) r->cur->alpha_multiplier = a;
}

// Corrects glyphs already batched when the atlas changes size: if its height doubles, sy 0.5 takes
// a coordinate of 0.8 to 0.4, the same texel.
void batch_rescale_atlas_uv(Renderer* r, float sx, float sy) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    Batch& b = t->batch;
    for (uint32_t ri = 0; ri < b.ranges.len; ri++) {
        const Batch_Range& rg = b.ranges[ri];
        // Ranges with a set of their own sample another texture, so their coordinates must not
        // change.
        if (rg.bind_group != VK_NULL_HANDLE) continue;
        uint32_t end = ri + 1 < b.ranges.len ? b.ranges[ri + 1].index_start : b.indices.len;
        if (end <= rg.index_start) continue;
        // The range's quads own a contiguous run of vertices.
        uint32_t lo = UINT32_MAX, hi = 0;
        for (uint32_t i = rg.index_start; i < end; i++) {
            uint32_t vi = b.indices[i];
            if (vi < lo) lo = vi;
            if (vi > hi) hi = vi;
        }
        // Walks the vertices, not the indices: a quad's indices name two of its corners twice, and
        // those would be scaled twice.
        for (uint32_t vi = lo; vi <= hi; vi++) {
            Vertex& v = b.vertices[vi];
            // The kind is a float, so it is matched by a band around 1. The uv of other kinds may
            // hold something else, such as a shadow's blur.
            if (v.kind >= 0.5f && v.kind < 1.5f) {
                v.uv.x *= sx;
                v.uv.y *= sy;
            }
        }
    }
}

}  // namespace vitral
