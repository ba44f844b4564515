/*
 * Turns the current target's vertices and indices back into quads and clip ranges that a test can
 * compare, and sets up the renderer state needed to fill such a batch without a device. SetUp
 * builds that state and starts a first frame; a test then draws and decodes, and may call frame
 * again to start empty. Decoding takes two passes: quads first, then ranges, which write their
 * scissor and set into the quads they cover.
 */
#include "tests/vitral/view_batch.h"

#include <cstdio>

#include "base/arena.h"
#include "tests/vitral/ui_support.h"
#include "vitral/fontstash.h"
#include "vitral/widget.h"

namespace vitral::test {

// An exact float comparison is enough, as the kind is copied from the vertex without arithmetic.
std::vector<Quad> Decoded_Batch::of_kind(float kind) const {
    std::vector<Quad> out;
    for (const Quad& q : quads)
        if (q.kind == kind) out.push_back(q);
    return out;
}

Decoded_Batch decode_batch(const Renderer& r) {
    Decoded_Batch d;
    const Batch& b = r.cur->batch;
    // Four vertices go with six indices, so 12 vertices need 18. These are EXPECT checks because
    // ASSERT cannot be used in a function that returns a value; decoding goes on after a failure.
    EXPECT_EQ(b.vertices.len % 4, 0u);
    EXPECT_EQ(b.indices.len, b.vertices.len / 4 * 6);
    // Testing the quad's last index keeps an incomplete group from being read: with 14 indices,
    // quads 0 and 1 are decoded and the last two indices are left.
    for (uint32_t q = 0; q * 6 + 5 < b.indices.len; q++) {
        uint32_t v0 = b.indices[q * 6];
        // Every quad is four consecutive vertices in the fixed index order.
        const uint32_t want[6] = {v0, v0 + 1, v0 + 2, v0, v0 + 2, v0 + 3};
        for (int i = 0; i < 6; i++) EXPECT_EQ(b.indices[q * 6 + i], want[i]) << "quad " << q;
        const Vertex& a = b.vertices[v0];
        const Vertex& c = b.vertices[v0 + 2];
        Quad out{};
        out.pos = a.pos;
        // Vertices 0 and 2 are opposite corners, so their difference is the extent.
        out.size = {c.pos.x - a.pos.x, c.pos.y - a.pos.y};
        out.color = a.color;
        for (int i = 0; i < 4; i++) out.corner[i] = b.vertices[v0 + i].color;
        out.kind = a.kind;
        out.radius = a.radius;
        out.center = a.center;
        out.half = a.half_size;
        out.uv0 = a.uv;
        out.uv1 = c.uv;
        d.quads.push_back(out);
    }
    for (uint32_t i = 0; i < b.ranges.len; i++) {
        const Batch_Range& rg = b.ranges[i];
        // A range stores just its start. It ends where the next one begins, or at the end of the
        // indices for the last.
        uint32_t end = i + 1 < b.ranges.len ? b.ranges[i + 1].index_start : b.indices.len;
        Range out{};
        for (int k = 0; k < 4; k++) out.clip[k] = rg.clip[k];
        out.set = rg.bind_group;
        out.first_quad = rg.index_start / 6;
        // With starts at 0 and 12 and 30 indices in all, the first range has quads 0 and 1 and the
        // second quads 2 to 4. The comparison keeps the unsigned subtraction from wrapping when a
        // range is empty or out of order.
        out.quads = end > rg.index_start ? (end - rg.index_start) / 6 : 0;
        for (uint32_t q = out.first_quad; q < out.first_quad + out.quads && q < d.quads.size(); q++) {
            d.quads[q].range = i;
            for (int k = 0; k < 4; k++) d.quads[q].clip[k] = rg.clip[k];
            d.quads[q].set = rg.bind_group;
        }
        d.ranges.push_back(out);
    }
    return d;
}

std::string quad_str(const Quad& q) {
    char buf[256];
    snprintf(buf, sizeof buf,
             "quad kind %.0f at (%.3f, %.3f) size (%.3f, %.3f) rgba (%.3f %.3f %.3f %.3f) radius %.3f "
             "uv (%.4f, %.4f)-(%.4f, %.4f)",
             q.kind, q.pos.x, q.pos.y, q.size.x, q.size.y, q.color.r, q.color.g, q.color.b,
             q.color.a, q.radius, q.uv0.x, q.uv0.y, q.uv1.x, q.uv1.y);
    return buf;
}

void View_Cpu::SetUp() {
    r.text.fs = fons::create(fons::Params{1024, 1024, nullptr, nullptr, nullptr});
    ASSERT_NE(r.text.fs, nullptr);
    ASSERT_EQ(fons::add_font_mem(r.text.fs, "mono", test_font("mono.ttf")), 0);
    t.widgets = widget_store_init();
    ASSERT_NE(t.widgets, nullptr);
    r.cur = &t;
    // Comes last because batch_begin is given the renderer alone, so r.cur must already point at
    // t.
    frame();
}

void View_Cpu::TearDown() {
    batch_destroy(&t.batch);
    widget_store_destroy(t.widgets);
    fons::destroy(r.text.fs);
    base::arena_reset(base::g_scratch);
}

void View_Cpu::frame(uint32_t w, uint32_t h, float scale) {
    base::arena_reset(base::g_scratch);
    t.fb_size[0] = w;
    t.fb_size[1] = h;
    // The cast drops the fraction: a width of 401 at scale 1.5 gives 601 pixels.
    t.fb_size_px[0] = (uint32_t)((float)w * scale);
    t.fb_size_px[1] = (uint32_t)((float)h * scale);
    t.scale = scale;
    t.frame_valid = true;
    t.overlays = Overlay_List{};
    t.alpha_multiplier = 1;
    r.wrap_cache = nullptr;
    batch_begin(&r);
}

}  // namespace vitral::test
