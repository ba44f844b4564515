// draw_text into a CPU-side batch (no GPU: the batch is plain memory), and
// the Renderer-to-Text_Env conversion that measuring uses.
#include <vector>

#include <gtest/gtest.h>

#include "tests/vitral/ui_support.h"
#include "vitral/draw.h"
#include "vitral/fontstash.h"
#include "vitral/renderer.h"
#include "vitral/text.h"

namespace vitral {
namespace {

int g_updates = 0;
void count_update(void*, const int*, const uint8_t*) { g_updates++; }

struct VitralDrawText : ::testing::Test {
    Renderer r;
    Window_Target t;
    void SetUp() override {
        r.text.fs = fons::create(fons::Params{1024, 1024, nullptr, nullptr, count_update});
        ASSERT_EQ(fons::add_font_mem(r.text.fs, "mono", test::test_font("mono.ttf")), 0);
        t.fb_size[0] = 400;
        t.fb_size[1] = 300;
        t.fb_size_px[0] = 400;
        t.fb_size_px[1] = 300;
        t.scale = 1;
        t.frame_valid = true;
        r.cur = &t;
        batch_begin(&r);
        g_updates = 0;
    }
    void TearDown() override {
        batch_destroy(&t.batch);
        fons::destroy(r.text.fs);
        base::arena_reset(base::g_scratch);
    }
    // The quads the glyph-atlas iterator yields for text at (x, y) in
    // device pixels with the size in device pixels.
    std::vector<fons::Quad> expected(base::Str text, float x, float y, float size) {
        std::vector<fons::Quad> out;
        fons::reset_state(r.text.fs, 0, size);
        fons::Text_Iter it;
        fons::Quad q;
        if (!fons::text_iter_init(r.text.fs, &it, x, y, text, fons::Bitmap::Required)) return out;
        while (fons::text_iter_next(r.text.fs, &it, &q))
            if (it.visible) out.push_back(q);
        return out;
    }
};

TEST_F(VitralDrawText, one_glyph_quad_per_code_point_at_the_pen) {
    const Color white{1, 1, 1, 1};
    draw_text(&r, "AB", {10, 20}, 10, white, 0);
    EXPECT_EQ(g_updates, 1) << "the new glyphs were reported";
    std::vector<fons::Quad> want = expected("AB", 10, 20, 10);
    ASSERT_EQ(want.size(), 2u);
    ASSERT_EQ(t.batch.vertices.len, 8u);
    ASSERT_EQ(t.batch.indices.len, 12u);
    for (size_t i = 0; i < want.size(); i++) {
        const Vertex* v = &t.batch.vertices[4 * i];
        EXPECT_FLOAT_EQ(v[0].pos.x, want[i].x0);
        EXPECT_FLOAT_EQ(v[0].pos.y, want[i].y0);
        EXPECT_FLOAT_EQ(v[2].pos.x, want[i].x1);
        EXPECT_FLOAT_EQ(v[2].pos.y, want[i].y1);
        EXPECT_FLOAT_EQ(v[0].uv.x, want[i].s0);
        EXPECT_FLOAT_EQ(v[2].uv.y, want[i].t1);
        EXPECT_EQ(v[0].kind, 1.0f) << "glyph quads";
        EXPECT_EQ(v[0].color.a, 1.0f);
    }
    // The second glyph's pen starts one advance (5 px) later.
    EXPECT_FLOAT_EQ(t.batch.vertices[4].pos.x - t.batch.vertices[0].pos.x, 5);
    // The glyph sits on the baseline: the box of mono reaches up 70% of the
    // ascent (5.6 px at size 10) from y = 20.
    EXPECT_LT(t.batch.vertices[0].pos.y, 20 - 4);
    EXPECT_GE(t.batch.vertices[2].pos.y, 20);
}

TEST_F(VitralDrawText, the_scale_draws_at_device_size_in_logical_units) {
    t.scale = 2;
    draw_text(&r, "A", {10, 20}, 10, Color{1, 1, 1, 1}, 0);
    std::vector<fons::Quad> want = expected("A", 20, 40, 20);
    ASSERT_EQ(t.batch.vertices.len, 4u);
    EXPECT_FLOAT_EQ(t.batch.vertices[0].pos.x, want[0].x0 / 2);
    EXPECT_FLOAT_EQ(t.batch.vertices[2].pos.y, want[0].y1 / 2);
    EXPECT_FLOAT_EQ(t.batch.vertices[0].uv.x, want[0].s0);
}

TEST_F(VitralDrawText, an_unknown_font_draws_nothing) {
    draw_text(&r, "AB", {0, 10}, 10, Color{1, 1, 1, 1}, 99);
    EXPECT_EQ(t.batch.vertices.len, 0u);
    Renderer bare;  // no text context, no target
    draw_text(&bare, "AB", {0, 10}, 10, Color{1, 1, 1, 1}, 0);
}

TEST_F(VitralDrawText, invalid_utf8_draws_the_rest) {
    draw_text(&r, base::Str("a\xFF" "b\xC3", 4), {0, 10}, 10, Color{1, 1, 1, 1}, 0);
    EXPECT_EQ(t.batch.vertices.len, 16u) << "a, U+FFFD, b, U+FFFD";
}

TEST_F(VitralDrawText, measuring_through_the_renderer) {
    Vec2 m = measure_text(&r, "abc", 10, 0);
    EXPECT_FLOAT_EQ(m.x, 15);
    EXPECT_FLOAT_EQ(m.y, 12.5f);
    t.scale = 2;
    EXPECT_FLOAT_EQ(measure_text(&r, "abc", 10, 0).x, 15);
    // The frame's wrap memo hangs on the renderer while the frame is valid.
    EXPECT_EQ(r.wrap_cache, nullptr);
    base::Str s = "abc def";
    auto a = wrap_text(&r, s, 20, 10, 0);
    EXPECT_NE(r.wrap_cache, nullptr);
    EXPECT_EQ(wrap_text(&r, s, 20, 10, 0).data(), a.data());
    t.frame_valid = false;
    r.wrap_cache = nullptr;
    EXPECT_NE(wrap_text(&r, s, 20, 10, 0).data(), wrap_text(&r, s, 20, 10, 0).data());
    EXPECT_EQ(r.wrap_cache, nullptr);
}

}  // namespace
}  // namespace vitral
