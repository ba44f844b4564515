// Draw batches and clipping on the CPU: quads, ranges, clip intersection
// and pixel conversion, with a window target that has no GPU objects.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vitral/clip.h"
#include "vitral/draw.h"
#include "vitral/renderer.h"

namespace vitral {
namespace {

// The handles are plain integers cast to the handle type. Nothing here touches the device, so all
// they need is to be non-null and different from each other, which lets a range's bind_group be
// compared with them.
const VkDescriptorSet SET_A = reinterpret_cast<VkDescriptorSet>(uintptr_t(0xA0));
const VkDescriptorSet SET_B = reinterpret_cast<VkDescriptorSet>(uintptr_t(0xB0));
// Passed wherever a size, radius, blur or scale is expected. NaN compares false with everything,
// so a check written as a plain less-than lets it through or stops it depending on which way round
// it is written.
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Each test gets a fresh renderer and target, with one 800 x 600 frame already begun. The renderer
// only points at the target, and the batch lives in the target, so TearDown frees the batch there.
struct Gpu_Batch_Test : ::testing::Test {
    Renderer r;
    Window_Target t;

    void SetUp() override { frame(800, 600, 1.0f); }
    void TearDown() override { batch_destroy(&t.batch); }

    // What frame begin does to the target, for a window of w x h logical
    // pixels at `scale`.
    void frame(uint32_t w, uint32_t h, float scale) {
        // A test may call this again in mid-run: the batch restarts empty but keeps its
        // allocations. The pixel size is the logical size times the scale, truncated, so 640 x 480
        // at 1.5 gives 960 x 720. The alpha multiplier also goes back to 1, so a test that wants
        // another value must set it after this call.
        t.fb_size[0] = w;
        t.fb_size[1] = h;
        t.fb_size_px[0] = (uint32_t)(w * scale);
        t.fb_size_px[1] = (uint32_t)(h * scale);
        t.scale = scale;
        t.alpha_multiplier = 1;
        r.cur = &t;
        batch_begin(&r);
    }
    Batch& b() { return t.batch; }
    const Batch_Range& range(uint32_t i) { return b().ranges[i]; }
};

// A range's clip is a start and a size in framebuffer pixels, not two corners and not logical
// units.
void expect_clip(const Batch_Range& rg, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    EXPECT_EQ(rg.clip[0], x);
    EXPECT_EQ(rg.clip[1], y);
    EXPECT_EQ(rg.clip[2], w);
    EXPECT_EQ(rg.clip[3], h);
}

// SetUp has already begun a frame, so the second begin has to replace its range instead of adding
// one. The opening range has no descriptor set, which stands for the default one.
TEST_F(Gpu_Batch_Test, Frame_Opens_One_Range_Over_The_Window) {
    frame(640, 480, 1.5f);
    ASSERT_EQ(b().ranges.len, 1u);
    expect_clip(range(0), 0, 0, 960, 720);
    EXPECT_EQ(range(0).index_start, 0u);
    EXPECT_EQ(range(0).bind_group, VK_NULL_HANDLE);
}

// The first rectangle asks for a radius of 100 but gets 10, half of its shorter side: min(40, 20)
// / 2.
TEST_F(Gpu_Batch_Test, Quad_Vertices_And_Indices) {
    draw_rect(&r, {10, 20}, {40, 20}, {1, 0, 0, 1}, 100);
    draw_rect(&r, {0, 0}, {4, 4}, {0, 1, 0, 0.5f}, 1);
    ASSERT_EQ(b().vertices.len, 8u);
    ASSERT_EQ(b().indices.len, 12u);
    // A quad is two triangles that share the diagonal from corner 0 to corner 2. The indices count
    // from the start of the whole vertex array, so the second quad is the first one's pattern plus
    // 4.
    const uint32_t want[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; i++) EXPECT_EQ(b().indices[i], want[i]);
    const Vertex* v = b().vertices.ptr;
    EXPECT_FLOAT_EQ(v[0].pos.x, 10);
    EXPECT_FLOAT_EQ(v[0].pos.y, 20);
    EXPECT_FLOAT_EQ(v[1].pos.x, 50);
    EXPECT_FLOAT_EQ(v[1].pos.y, 20);
    EXPECT_FLOAT_EQ(v[2].pos.x, 50);
    EXPECT_FLOAT_EQ(v[2].pos.y, 40);
    EXPECT_FLOAT_EQ(v[3].pos.x, 10);
    EXPECT_FLOAT_EQ(v[3].pos.y, 40);
    // All four corners carry the same box description. The center is (10 + 40 / 2, 20 + 20 / 2) =
    // (30, 30) and the half size is (20, 10).
    for (int i = 0; i < 4; i++) {
        EXPECT_FLOAT_EQ(v[i].center.x, 30);
        EXPECT_FLOAT_EQ(v[i].center.y, 30);
        EXPECT_FLOAT_EQ(v[i].half_size.x, 20);
        EXPECT_FLOAT_EQ(v[i].half_size.y, 10);
        EXPECT_FLOAT_EQ(v[i].radius, 10);  // 40 x 20 with radius 100
        EXPECT_EQ(v[i].kind, KIND_BOX);
    }
    EXPECT_EQ(b().ranges.len, 1u);  // quads go into the last range
}

// A NaN radius ends up at the limit for the box, 10 / 2 = 5, and no NaN reaches the vertices. Only
// alpha is multiplied, 0.8 * 0.5 = 0.4; red stays 1, so the colors are not premultiplied at this
// point.
TEST_F(Gpu_Batch_Test, Nan_Radius_Is_Ignored_And_Alpha_Is_Multiplied) {
    t.alpha_multiplier = 0.5f;
    draw_rect(&r, {0, 0}, {30, 10}, {1, 1, 1, 0.8f}, NaN);
    ASSERT_EQ(b().vertices.len, 4u);
    EXPECT_FLOAT_EQ(b().vertices[0].radius, 5);
    EXPECT_FLOAT_EQ(b().vertices[0].color.a, 0.4f);
    EXPECT_FLOAT_EQ(b().vertices[0].color.r, 1);
}

TEST_F(Gpu_Batch_Test, Shadow_Quad_Grows_By_The_Blur) {
    draw_shadow(&r, {10, 10}, {20, 10}, 3, 0, {0, 0, 0, 1}, {0, 4});
    EXPECT_EQ(b().vertices.len, 0u);  // blur 0 draws nothing
    draw_shadow(&r, {10, 10}, {20, 10}, 3, NaN, {0, 0, 0, 1}, {0, 4});
    EXPECT_EQ(b().vertices.len, 0u);
    // The offset moves the box to (12, 14)-(32, 24), and the blur of 5 then widens the quad on
    // every side to (7, 9)-(37, 29). Center, half size and radius still describe the box before
    // widening, with the radius cut from 30 to 10 / 2 = 5. The blur itself travels in uv.x.
    draw_shadow(&r, {10, 10}, {20, 10}, 30, 5, {0, 0, 0, 1}, {2, 4});
    ASSERT_EQ(b().vertices.len, 4u);
    const Vertex* v = b().vertices.ptr;
    EXPECT_FLOAT_EQ(v[0].pos.x, 7);
    EXPECT_FLOAT_EQ(v[0].pos.y, 9);
    EXPECT_FLOAT_EQ(v[2].pos.x, 37);
    EXPECT_FLOAT_EQ(v[2].pos.y, 29);
    EXPECT_FLOAT_EQ(v[0].center.x, 22);
    EXPECT_FLOAT_EQ(v[0].center.y, 19);
    EXPECT_FLOAT_EQ(v[0].half_size.x, 10);
    EXPECT_FLOAT_EQ(v[0].radius, 5);
    EXPECT_FLOAT_EQ(v[0].uv.x, 5);
    EXPECT_EQ(v[0].kind, KIND_SHADOW);
}

// A dark color moves towards white, c + (1 - c) * amount, and a light one towards black, c * (1 -
// amount). For the third row red is 0.2 + 0.8 * 0.5 = 0.6, for the fourth 0.9 * 0.5 = 0.45. The
// choice is made once per color from L, so all three channels move the same way. Alpha comes
// through exactly, hence EXPECT_EQ for it.
TEST_F(Gpu_Batch_Test, Color_Tint) {
    struct Row {
        Color in;
        float amount;
        Color out;
    };
    const Row rows[] = {
        {{1, 1, 1, 1}, 0.15f, {0.85f, 0.85f, 0.85f, 1}},
        {{0, 0, 0, 1}, 0.15f, {0.15f, 0.15f, 0.15f, 1}},
        {{0.2f, 0.4f, 0.6f, 0.3f}, 0.5f, {0.6f, 0.7f, 0.8f, 0.3f}},  // L = 0.3726: lighten
        {{0.9f, 0.9f, 0.2f, 0.5f}, 0.5f, {0.45f, 0.45f, 0.1f, 0.5f}},  // L = 0.8499: darken
    };
    for (const Row& row : rows) {
        Color c = color_tint(row.in, row.amount);
        EXPECT_NEAR(c.r, row.out.r, 1e-6);
        EXPECT_NEAR(c.g, row.out.g, 1e-6);
        EXPECT_NEAR(c.b, row.out.b, 1e-6);
        EXPECT_EQ(c.a, row.out.a);
    }
}

TEST_F(Gpu_Batch_Test, Glyph_Quad_Texture_Corners) {
    // Unlike draw_rect, the glyph call takes two opposite corners, not a position and a size.
    // Texture corners follow the vertex order: top left, top right, bottom right, bottom left.
    batch_push_glyph(&r, 1, 2, 11, 22, 0.1f, 0.2f, 0.3f, 0.4f, {1, 1, 1, 1});
    ASSERT_EQ(b().vertices.len, 4u);
    const Vertex* v = b().vertices.ptr;
    EXPECT_FLOAT_EQ(v[0].uv.x, 0.1f);
    EXPECT_FLOAT_EQ(v[0].uv.y, 0.2f);
    EXPECT_FLOAT_EQ(v[1].uv.x, 0.3f);
    EXPECT_FLOAT_EQ(v[1].uv.y, 0.2f);
    EXPECT_FLOAT_EQ(v[2].uv.x, 0.3f);
    EXPECT_FLOAT_EQ(v[2].uv.y, 0.4f);
    EXPECT_FLOAT_EQ(v[3].uv.x, 0.1f);
    EXPECT_FLOAT_EQ(v[3].uv.y, 0.4f);
    EXPECT_EQ(v[0].kind, KIND_GLYPH);
    EXPECT_EQ(v[0].radius, 0);
}

// A bulk push leaves the batch byte for byte as pushing each quad alone,
// after a quad already there and under an alpha multiplier.
TEST_F(Gpu_Batch_Test, Bulk_Glyphs_Equal_Glyphs_Pushed_One_By_One) {
    const Glyph_Quad quads[] = {{1, 2, 11, 22, 0.1f, 0.2f, 0.3f, 0.4f},
                                {-3.5f, 0, 4, 7.25f, 0.5f, 0.5f, 0.75f, 1},
                                {100, 200, 101, 201, 0, 0, 0, 0}};
    const Color c{0.2f, 0.4f, 0.6f, 0.8f};
    auto build = [&](bool bulk) {
        // Restarting the frame makes both runs begin from the same empty batch. It also resets the
        // alpha multiplier, so the 0.5 has to be set after it.
        frame(800, 600, 1.0f);
        set_alpha_multiplier(&r, 0.5f);
        // With four vertices already in place the glyph indices must start at 4, so a bulk push
        // that counted from 0 would show up.
        draw_rect(&r, {0, 0}, {4, 4}, {0, 1, 0, 1}, 1);
        if (bulk) batch_push_glyphs(&r, quads, c);
        else
            for (const Glyph_Quad& q : quads) batch_push_glyph(&r, q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1, c);
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(b().vertices.ptr),
                                   reinterpret_cast<const uint8_t*>(b().vertices.ptr + b().vertices.len));
        // Two bytes of each index are enough, because the batch holds just 16 vertices.
        for (uint32_t i : b().indices.span()) bytes.push_back(uint8_t(i)), bytes.push_back(uint8_t(i >> 8));
        bytes.push_back(uint8_t(b().ranges.len));
        return bytes;
    };
    // The result is a copy of the bytes, as the second build overwrites the same batch storage.
    const std::vector<uint8_t> one_by_one = build(false);
    EXPECT_EQ(build(true), one_by_one);
    EXPECT_EQ(b().vertices.len, 16u);
}

// An image needs its descriptor set for itself, so it takes over the trailing range if that is
// still empty and then opens a new default one behind it. Starts move by 6 indices per quad: 0, 6,
// 12. The final glyph finds the default range already open and adds no range.
TEST_F(Gpu_Batch_Test, Two_Images_Each_Get_A_Range_And_Glyphs_Return_To_The_Default) {
    batch_push_image(&r, SET_A, {0, 0}, {10, 10}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
    // The open first range was reused; a trailing open range follows.
    ASSERT_EQ(b().ranges.len, 2u);
    EXPECT_EQ(range(0).bind_group, SET_A);
    EXPECT_EQ(range(0).index_start, 0u);
    EXPECT_EQ(range(1).bind_group, VK_NULL_HANDLE);
    EXPECT_EQ(range(1).index_start, 6u);
    batch_push_image(&r, SET_A, {20, 0}, {10, 10}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
    ASSERT_EQ(b().ranges.len, 3u);  // same set, still its own range
    EXPECT_EQ(range(1).bind_group, SET_A);
    EXPECT_EQ(range(2).index_start, 12u);
    batch_push_glyph(&r, 0, 0, 1, 1, 0, 0, 1, 1, {1, 1, 1, 1});
    ASSERT_EQ(b().ranges.len, 3u);
    EXPECT_EQ(range(2).bind_group, VK_NULL_HANDLE);
    EXPECT_EQ(b().indices.len, 18u);
}

// With radius 0 the center and half size stay zero too, so the vertex describes no rounded box.
// The second image, starting at vertex 4, asks for 100 and gets 20 / 2 = 10.
TEST_F(Gpu_Batch_Test, Image_Corners_Only_With_A_Radius) {
    batch_push_image(&r, SET_A, {10, 10}, {40, 20}, {0.25f, 0.5f}, {0.75f, 1}, {1, 1, 1, 1}, 0);
    batch_push_image(&r, SET_B, {10, 10}, {40, 20}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 100);
    const Vertex* v = b().vertices.ptr;
    EXPECT_EQ(v[0].radius, 0);
    EXPECT_EQ(v[0].half_size.x, 0);
    EXPECT_EQ(v[0].center.x, 0);
    EXPECT_FLOAT_EQ(v[1].uv.x, 0.75f);
    EXPECT_FLOAT_EQ(v[1].uv.y, 0.5f);
    EXPECT_FLOAT_EQ(v[3].uv.x, 0.25f);
    EXPECT_FLOAT_EQ(v[3].uv.y, 1);
    EXPECT_FLOAT_EQ(v[4].radius, 10);
    EXPECT_FLOAT_EQ(v[4].center.x, 30);
    EXPECT_FLOAT_EQ(v[4].half_size.y, 10);
    EXPECT_EQ(v[4].kind, KIND_IMAGE);
}

TEST_F(Gpu_Batch_Test, Paged_Glyph_In_A_Range_Of_Its_Own) {
    // The rectangle fills the first range, so the paged glyph cannot take it over and must open
    // its own at index 6. Ranges end up as default, SET_B, default.
    draw_rect(&r, {0, 0}, {5, 5}, {1, 1, 1, 1}, 0);
    batch_push_glyph_paged(&r, SET_B, 0, 0, 8, 8, 0, 0, 1, 1, {1, 1, 1, 1});
    ASSERT_EQ(b().ranges.len, 3u);
    EXPECT_EQ(range(0).bind_group, VK_NULL_HANDLE);
    EXPECT_EQ(range(1).bind_group, SET_B);
    EXPECT_EQ(range(1).index_start, 6u);
    EXPECT_EQ(range(2).bind_group, VK_NULL_HANDLE);
    EXPECT_EQ(range(2).index_start, 12u);
    EXPECT_EQ(b().vertices[4].kind, KIND_GLYPH);
}

TEST_F(Gpu_Batch_Test, Pop_On_An_Empty_Stack_Does_Nothing) {
    // Something has to be drawn first: with an empty range, a stray clip change would be written
    // in place and the range count would not reveal it.
    draw_rect(&r, {0, 0}, {5, 5}, {1, 1, 1, 1}, 0);
    pop_clip(&r);
    EXPECT_EQ(b().ranges.len, 1u);
    EXPECT_EQ(b().clip_stack.len, 0u);
}

// A clip change rewrites the last range as long as it holds no indices. Once the rectangle is in
// it, the pop has to open a second range at index 6, or the rectangle would be drawn with the
// wrong scissor.
TEST_F(Gpu_Batch_Test, Clip_Changes_Without_Drawing_Share_One_Range) {
    push_clip(&r, {10, 10}, {100, 100});
    pop_clip(&r);
    push_clip(&r, {20, 30}, {40, 50});
    ASSERT_EQ(b().ranges.len, 1u);
    expect_clip(range(0), 20, 30, 40, 50);
    draw_rect(&r, {0, 0}, {5, 5}, {1, 1, 1, 1}, 0);
    pop_clip(&r);
    ASSERT_EQ(b().ranges.len, 2u);
    expect_clip(range(1), 0, 0, 800, 600);
    EXPECT_EQ(range(1).index_start, 6u);
}

TEST_F(Gpu_Batch_Test, Clip_Open_Range_Keeps_The_Open_Set) {
    batch_push_glyph_paged(&r, SET_A, 0, 0, 8, 8, 0, 0, 1, 1, {1, 1, 1, 1});
    // The trailing range is open with no set; an image then sets it.
    batch_push_image(&r, SET_B, {0, 0}, {4, 4}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
    // The last range is empty here, so the new clip is written into it, and the count and its null
    // set stay as they were.
    uint32_t n = b().ranges.len;
    clip_open_range(&r, {1, 2}, {3, 4});
    EXPECT_EQ(b().ranges.len, n);
    expect_clip(range(n - 1), 1, 2, 3, 4);
    EXPECT_EQ(range(n - 1).bind_group, VK_NULL_HANDLE);
}

TEST_F(Gpu_Batch_Test, Nested_Clips_Intersect) {
    push_clip(&r, {10, 10}, {100, 100});
    push_clip(&r, {50, 0}, {100, 30});
    // In x, 10..110 meets 50..150, giving 50..110, so width 60. In y, 10..110 meets 0..30, giving
    // 10..30, so height 20. The stack stores this intersection, not the rectangle passed in, so
    // the top entry alone accounts for all its parents.
    expect_clip(range(0), 50, 10, 60, 20);
    EXPECT_FLOAT_EQ(b().clip_stack[1].x, 50);
    EXPECT_FLOAT_EQ(b().clip_stack[1].w, 60);
    // Entirely outside: a zero rectangle, and a zero scissor.
    push_clip(&r, {500, 500}, {10, 10});
    EXPECT_FLOAT_EQ(b().clip_stack[2].w, 0);
    expect_clip(range(0), 0, 0, 0, 0);
    // The parent's clip comes straight from the stack entry below, so an empty child leaves no
    // trace.
    pop_clip(&r);
    expect_clip(range(0), 50, 10, 60, 20);
}

// If NaN survived the intersection, it would spread to each clip nested inside. Every component
// comes from the new rectangle instead.
TEST_F(Gpu_Batch_Test, Nan_In_The_Top_Takes_The_New_Rectangle) {
    push_clip(&r, {NaN, NaN}, {NaN, NaN});
    push_clip(&r, {5, 6}, {7, 8});
    EXPECT_FLOAT_EQ(b().clip_stack[1].x, 5);
    EXPECT_FLOAT_EQ(b().clip_stack[1].y, 6);
    EXPECT_FLOAT_EQ(b().clip_stack[1].w, 7);
    EXPECT_FLOAT_EQ(b().clip_stack[1].h, 8);
}

// Start and end are scaled and truncated separately, and the size is their difference: 15.45 and
// 22.95 become 15 and 22, so width 7. In the second row x runs from -20 to 80 and is cut to 0..64.
// An empty or NaN result is four zeros, start included. In the last row both ends lie beyond int32
// and saturate to the same value, which leaves no width.
TEST(Gpu_Clip_Pixels, Conversion_Table) {
    struct Row {
        Rect rc;
        float scale;
        uint32_t fb[2];
        uint32_t want[4];
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {{10.3f, 0, 5, 5}, 1.5f, {1000, 1000}, {15, 0, 7, 7}},      // trunc(15.45), trunc(22.95)
        {{-20, -5, 100, 50}, 1, {64, 64}, {0, 0, 64, 45}},          // negative start, cut at fb
        {{700, 500, 500, 500}, 1, {800, 600}, {700, 500, 100, 100}},
        {{0, 0, 0, 10}, 1, {800, 600}, {0, 0, 0, 0}},               // no width
        {{0, 0, 1e30f, 1e30f}, 1, {800, 600}, {0, 0, 800, 600}},   // beyond int32: clamped
        {{-1e30f, -1e30f, 2e30f, 2e30f}, 1, {800, 600}, {0, 0, 800, 600}},
        {{-inf, 0, inf, 10}, 1, {800, 600}, {0, 0, 0, 0}},          // -inf + inf = NaN
        {{NaN, 0, 10, 10}, 1, {800, 600}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, NaN, {800, 600}, {0, 0, 0, 0}},
        {{1e9f, 1e9f, 1e9f, 1e9f}, 4, {800, 600}, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        // The 9s make an output that was never written fail the comparison, even where zeros are
        // wanted.
        uint32_t out[4] = {9, 9, 9, 9};
        clip_pixel_rect(row.rc, row.scale, row.fb, out);
        for (int i = 0; i < 4; i++) EXPECT_EQ(out[i], row.want[i]) << i << " of rect " << row.rc.x;
    }
}

// Converting a float outside the int range is undefined in C++, so the limits must be tested
// before the cast. 2147483648 is one past INT32_MAX, while 2147483520 is the largest float below
// it and has to convert exactly.
TEST(Gpu_Clip_Pixels, Trunc_Saturates) {
    EXPECT_EQ(trunc_i32(15.99f), 15);
    EXPECT_EQ(trunc_i32(-15.99f), -15);
    EXPECT_EQ(trunc_i32(2147483648.0f), INT32_MAX);
    EXPECT_EQ(trunc_i32(2147483520.0f), 2147483520);
    EXPECT_EQ(trunc_i32(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(trunc_i32(-1e20f), INT32_MIN);
    EXPECT_EQ(trunc_i32(std::numeric_limits<float>::infinity()), INT32_MAX);
    EXPECT_EQ(trunc_i32(NaN), 0);
}

TEST_F(Gpu_Batch_Test, Scaled_Image_Clip) {
    frame(100, 100, 1.5f);
    push_clip(&r, {10.3f, 0}, {5, 5});
    batch_push_image(&r, SET_A, {0, 0}, {4, 4}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
    expect_clip(range(0), 15, 0, 7, 7);
    // The range opened after the image must inherit the current clip, otherwise whatever is drawn
    // next would escape it.
    expect_clip(range(1), 15, 0, 7, 7);
}

TEST_F(Gpu_Batch_Test, Atlas_Growth_Rescales_Default_Set_Glyphs_Only) {
    batch_push_glyph(&r, 0, 0, 1, 1, 0.5f, 0.5f, 1, 1, {1, 1, 1, 1});
    batch_push_glyph_paged(&r, SET_A, 0, 0, 1, 1, 0.5f, 0.5f, 1, 1, {1, 1, 1, 1});
    batch_push_image(&r, SET_B, {0, 0}, {1, 1}, {0.5f, 0.5f}, {1, 1}, {1, 1, 1, 1}, 0);
    batch_push_glyph(&r, 0, 0, 1, 1, 0.5f, 0.5f, 1, 1, {1, 1, 1, 1});
    // The factors fit an atlas that kept its width and doubled its height: v 0.5 becomes 0.25 and
    // u stays. Vertices 0 and 12 begin the default-set glyphs, one before and one after the
    // others, so the rescale has to walk all ranges and not just the last.
    batch_rescale_atlas_uv(&r, 1.0f, 0.5f);
    const Vertex* v = b().vertices.ptr;
    EXPECT_FLOAT_EQ(v[0].uv.y, 0.25f);
    EXPECT_FLOAT_EQ(v[2].uv.y, 0.5f);
    EXPECT_FLOAT_EQ(v[4].uv.y, 0.5f);   // paged glyph: its own texture
    EXPECT_FLOAT_EQ(v[8].uv.y, 0.5f);   // image
    EXPECT_FLOAT_EQ(v[12].uv.y, 0.25f);
    EXPECT_FLOAT_EQ(v[12].uv.x, 0.5f);
}

TEST_F(Gpu_Batch_Test, Triangles_With_A_Bad_Index_Are_Dropped) {
    Vertex tri[3]{};
    const uint32_t good[3] = {0, 1, 2};
    // Index 3 is the first one out of range for three vertices.
    const uint32_t bad[3] = {0, 1, 3};
    batch_push_triangles(&r, tri, good);
    EXPECT_EQ(b().indices.len, 3u);
    // The whole push is refused, vertices included, and the batch is marked as failed. It still
    // accepts later pushes: the next good one starts at vertex 3, so its last index is 2 + 3 = 5.
    batch_push_triangles(&r, tri, bad);
    EXPECT_EQ(b().indices.len, 3u);
    EXPECT_EQ(b().vertices.len, 3u);
    EXPECT_TRUE(b().failed);
    batch_push_triangles(&r, tri, good);
    EXPECT_EQ(b().indices[5], 5u);
}

TEST_F(Gpu_Batch_Test, Steady_Frames_Keep_Their_Storage) {
    for (int i = 0; i < 1000; i++) draw_rect(&r, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
    // Taken after the first thousand quads, when the arrays have finished growing. Later frames of
    // the same size should only reset the lengths, so pointers and capacity must not change.
    Vertex* vp = b().vertices.ptr;
    uint32_t* ip = b().indices.ptr;
    uint32_t vcap = b().vertices.cap;
    for (int f = 0; f < 3; f++) {
        frame(800, 600, 1);
        EXPECT_EQ(b().vertices.len, 0u);
        for (int i = 0; i < 1000; i++) draw_rect(&r, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
        EXPECT_EQ(b().vertices.ptr, vp);
        EXPECT_EQ(b().indices.ptr, ip);
        EXPECT_EQ(b().vertices.cap, vcap);
    }
}

// With no current target each of these calls has to return before it touches a batch, and
// frame_end must cope with a frame that never began.
TEST(Gpu_Batch_Without_Target, Does_Nothing) {
    Renderer r;
    draw_rect(&r, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
    push_clip(&r, {0, 0}, {1, 1});
    pop_clip(&r);
    batch_push_image(&r, SET_A, {0, 0}, {1, 1}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 2);
    frame_end(&r);
    EXPECT_EQ(r.cur, nullptr);
}

}  // namespace
}  // namespace vitral
