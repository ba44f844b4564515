/*
 * Keeps the clip of the current window target's batch. A push cuts the new rectangle to the top of
 * the stack, a pop falls back to the one below or to the whole framebuffer, and both hand the
 * result to clip_open_range. There it is scaled to device pixels and stored in the range that
 * starts at the present end of the indices. A list that cannot grow marks the batch failed.
 */
#include "vitral/clip.h"

#include <cmath>

#include "vitral/renderer.h"

namespace vitral {

int32_t trunc_i32(float v) {
    if (std::isnan(v)) return 0;
    // INT32_MAX has no exact float but 2^31 has, so comparing with >= keeps values that reach the
    // cast in range.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (int32_t)v;
}

void clip_pixel_rect(Rect rc, float scale, const uint32_t fb_px[2], uint32_t out[4]) {
    // Edges are truncated, not sizes: x 10.5, w 5 at scale 1.5 gives 15.75 and 23.25, so 15 to 23,
    // width 8.
    int64_t x0 = trunc_i32(rc.x * scale);
    int64_t y0 = trunc_i32(rc.y * scale);
    int64_t x1 = trunc_i32((rc.x + rc.w) * scale);
    int64_t y1 = trunc_i32((rc.y + rc.h) * scale);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > (int64_t)fb_px[0]) x1 = fb_px[0];
    if (y1 > (int64_t)fb_px[1]) y1 = fb_px[1];
    if (x1 > x0 && y1 > y0) {
        out[0] = (uint32_t)x0;
        out[1] = (uint32_t)y0;
        out[2] = (uint32_t)(x1 - x0);
        out[3] = (uint32_t)(y1 - y0);
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
}

Rect clip_active(Renderer* r) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return Rect{};
    const List<Rect>& st = t->batch.clip_stack;
    if (st.len > 0) return st[st.len - 1];
    return Rect{0, 0, (float)t->fb_size[0], (float)t->fb_size[1]};
}

void clip_open_range(Renderer* r, Vec2 pos, Vec2 size) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    Batch& b = t->batch;
    uint32_t clip[4];
    clip_pixel_rect(Rect{pos.x, pos.y, size.x, size.y}, t->scale, t->fb_size_px, clip);
    // A range without indices is rewritten in place, so a push and pop with nothing drawn between
    // add at most one range.
    if (b.ranges.len > 0 && b.ranges[b.ranges.len - 1].index_start == b.indices.len) {
        Batch_Range& open = b.ranges[b.ranges.len - 1];
        for (int i = 0; i < 4; i++) open.clip[i] = clip[i];
        return;
    }
    Batch_Range rg{{clip[0], clip[1], clip[2], clip[3]}, b.indices.len, VK_NULL_HANDLE};
    if (!list_push(b.ranges, rg)) b.failed = true;
}

void push_clip(Renderer* r, Vec2 pos, Vec2 size) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    List<Rect>& st = t->batch.clip_stack;
    Rect rc{pos.x, pos.y, size.x, size.y};
    if (st.len > 0) {
        const Rect top = st[st.len - 1];
        // fmax/fmin take the new rectangle's value where the top holds a NaN.
        float x0 = std::fmax(pos.x, top.x);
        float y0 = std::fmax(pos.y, top.y);
        float x1 = std::fmin(pos.x + size.x, top.x + top.w);
        float y1 = std::fmin(pos.y + size.y, top.y + top.h);
        // An empty intersection is pushed too, so that its pop still has an entry to remove.
        rc = (x1 > x0 && y1 > y0) ? Rect{x0, y0, x1 - x0, y1 - y0} : Rect{0, 0, 0, 0};
    }
    if (!list_push(st, rc)) {
        t->batch.failed = true;
        return;
    }
    clip_open_range(r, Vec2{rc.x, rc.y}, Vec2{rc.w, rc.h});
}

void pop_clip(Renderer* r) {
    Window_Target* t = r ? r->cur : nullptr;
    if (!t) return;
    List<Rect>& st = t->batch.clip_stack;
    if (st.len == 0) return;
    list_pop(st);
    Rect top = clip_active(r);
    clip_open_range(r, Vec2{top.x, top.y}, Vec2{top.w, top.h});
}

}  // namespace vitral
