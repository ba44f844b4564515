// Pixels on the real driver: a scene of every primitive is recorded into an
// offscreen image of the swapchain format, read back and compared with the
// fragment shader's formulas, within 1/255 (and again cut by clips).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/vitral/gpu_offscreen.h"
#include "vitral/clip.h"
#include "vitral/draw.h"
#include "vitral/text_gpu.h"

namespace vitral::test {
namespace {

constexpr uint32_t W = 256, H = 256;
constexpr float TOL = 1.0f + 0.01f;  // one step of 1/255, plus float noise

// One primitive of the scene: how to draw it, the pixels it may touch, a
// clip that cuts through it, and the stored pixel the formulas give.
struct Prim {
    const char* name;
    std::function<void(Renderer*)> draw;
    uint32_t x0, y0, x1, y1;  // region to check (a margin around the shape)
    Rect clip;                // logical clip for the clipped frame
    // Expected pixels: with the fine and with the coarse derivative.
    std::function<Px(uint32_t x, uint32_t y, bool fine)> expect;
};

// The rasteriser draws a pixel of a quad when its centre lies inside; the
// edge ramp of the formulas reaches half a pixel beyond the box, where
// nothing is drawn.
bool centre_in(uint32_t x, uint32_t y, float x0, float y0, float x1, float y1) {
    float cx = x + 0.5f, cy = y + 0.5f;
    return cx >= x0 && cx < x1 && cy >= y0 && cy < y1;
}

struct Gpu_Pixels : ::testing::Test {
    Offscreen off;
    Test_Texture tex;
    std::vector<Prim> prims;

    void SetUp() override {
        ASSERT_TRUE(off.init(W, H));
        Renderer* r = &off.r;
        // A solid sRGB texture for the image quads.
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 64; i++) rgba.insert(rgba.end(), {200, 100, 50, 255});
        ASSERT_TRUE(test_texture_create(r, 8, 8, rgba, &tex));
        // A coverage ramp in a corner of the glyph atlas no glyph uses,
        // copied from the same place of an atlas-sized CPU image.
        const uint32_t aw = r->text.atlas_w;
        std::vector<uint8_t> cov((size_t)aw * r->text.atlas_h);
        for (int j = 0; j < 16; j++)
            for (int i = 0; i < 16; i++) cov[(1000 + j) * aw + 1000 + i] = (uint8_t)(j * 16 + i);
        ASSERT_TRUE(vk_upload_r8_region(r, r->text.atlas_image, 1000, 1000, 16, 16,
                                        base::Bytes(cov.data(), cov.size()), aw));
        build_scene();
    }
    void TearDown() override {
        test_texture_destroy(&off.r, &tex);
        off.destroy();
    }

    void build_scene() {
        const float lin_r = srgb_decode(200 / 255.0f), lin_g = srgb_decode(100 / 255.0f),
                    lin_b = srgb_decode(50 / 255.0f);
        VkDescriptorSet set = tex.set;
        prims = {
            {"opaque rounded rectangle",
             [](Renderer* r) { draw_rect(r, {20.3f, 20.6f}, {100.2f, 60.1f}, {0.2f, 0.6f, 0.9f, 1}, 12); },
             10, 10, 130, 90, {0, 0, 70.7f, 45.2f},
             [](uint32_t x, uint32_t y, bool fine) {
                 if (!centre_in(x, y, 20.3f, 20.6f, 120.5f, 80.7f)) return Px{0, 0, 0, 0};
                 float c = box_coverage(x, y, 70.4f, 50.65f, 50.1f, 30.05f, 12, fine);
                 return over_clear(0.2f, 0.6f, 0.9f, c);
             }},
            {"50% white rectangle",
             [](Renderer* r) { draw_rect(r, {150, 20}, {60, 40}, {1, 1, 1, 0.5f}, 0); },
             145, 15, 215, 65, {170.5f, 30.5f, 100, 100},
             [](uint32_t x, uint32_t y, bool fine) {
                 if (!centre_in(x, y, 150, 20, 210, 60)) return Px{0, 0, 0, 0};
                 float c = box_coverage(x, y, 180, 40, 30, 20, 0, fine);
                 return over_clear(1, 1, 1, 0.5f * c);
             }},
            {"soft shadow",
             [](Renderer* r) { draw_shadow(r, {40, 130}, {60, 40}, 6, 16, {0.1f, 0.2f, 0.3f, 0.8f}, {0, 0}); },
             18, 108, 122, 192, {0, 150.9f, 256, 256},
             [](uint32_t x, uint32_t y, bool) {
                 float d = sd_rounded_box(x + 0.5f, y + 0.5f, 70, 150, 30, 20, 6);
                 float t = std::fmin(std::fmax(d / 16, 0.0f), 1.0f);
                 return over_clear(0.1f, 0.2f, 0.3f, 0.8f * (1 - t) * (1 - t));
             }},
            {"glyph quad",
             [](Renderer* r) {
                 batch_push_glyph(r, 150, 130, 166, 146, 1000 / 1024.0f, 1000 / 1024.0f,
                                  1016 / 1024.0f, 1016 / 1024.0f, {1, 0.5f, 0.25f, 1});
             },
             146, 126, 170, 150, {158.2f, 0, 100, 256},
             [](uint32_t x, uint32_t y, bool) {
                 if (x < 150 || x >= 166 || y < 130 || y >= 146) return Px{0, 0, 0, 0};
                 float c = (float)((y - 130) * 16 + (x - 150)) / 255.0f;
                 return over_clear(1, 0.5f, 0.25f, std::pow(c, 1 / 1.55f));
             }},
            {"image with rounded corners",
             [set](Renderer* r) {
                 batch_push_image(r, set, {180.4f, 160.3f}, {60, 60}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 20);
             },
             175, 155, 245, 225, {0, 0, 205.6f, 200.1f},
             [=](uint32_t x, uint32_t y, bool fine) {
                 if (!centre_in(x, y, 180.4f, 160.3f, 240.4f, 220.3f)) return Px{0, 0, 0, 0};
                 float c = box_coverage(x, y, 210.4f, 190.3f, 30, 30, 20, fine);
                 return over_clear(lin_r, lin_g, lin_b, c);
             }},
            {"image without corner rounding",
             [set](Renderer* r) {
                 batch_push_image(r, set, {180.3f, 100.7f}, {40, 20}, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
             },
             175, 95, 225, 125, {195.5f, 110.5f, 100, 100},
             [=](uint32_t x, uint32_t y, bool) {
                 // No edge ramp: a pixel is drawn whole when its centre is inside.
                 bool in = x >= 180 && x <= 219 && y >= 101 && y <= 120;
                 return in ? over_clear(lin_r, lin_g, lin_b, 1) : Px{0, 0, 0, 0};
             }},
        };
    }

    std::vector<uint8_t> render(bool clipped) {
        EXPECT_TRUE(off.begin());
        for (const Prim& p : prims) {
            if (clipped) push_clip(&off.r, {p.clip.x, p.clip.y}, {p.clip.w, p.clip.h});
            p.draw(&off.r);
            if (clipped) pop_clip(&off.r);
        }
        return off.end_and_read();
    }
};

// Counts the pixels of a region that match neither derivative form.
int check_region(const std::vector<uint8_t>& img, const Prim& p, const uint32_t* scissor,
                 std::string* first) {
    int bad = 0;
    for (uint32_t y = p.y0; y < p.y1; y++) {
        for (uint32_t x = p.x0; x < p.x1; x++) {
            Px got = px_at(img, W, x, y);
            bool inside = !scissor || (x >= scissor[0] && x < scissor[0] + scissor[2] &&
                                       y >= scissor[1] && y < scissor[1] + scissor[3]);
            Px fine = inside ? p.expect(x, y, true) : Px{0, 0, 0, 0};
            Px coarse = inside ? p.expect(x, y, false) : Px{0, 0, 0, 0};
            if (px_diff(got, fine) <= TOL || px_diff(got, coarse) <= TOL) continue;
            if (bad++ == 0)
                *first = std::string(p.name) + " at " + std::to_string(x) + "," + std::to_string(y) +
                         ": got " + px_str(got) + ", want " + px_str(fine) + " or " + px_str(coarse);
        }
    }
    return bad;
}

TEST_F(Gpu_Pixels, Every_Primitive_Matches_The_Formulas) {
    std::vector<uint8_t> img = render(false);
    ASSERT_EQ(img.size(), (size_t)W * H * 4);
    for (const Prim& p : prims) {
        std::string first;
        EXPECT_EQ(check_region(img, p, nullptr, &first), 0) << first;
    }
    // A few landmarks, so that a blank image cannot pass by luck of the formulas.
    EXPECT_EQ(px_at(img, W, 70, 50).a, 255);             // inside the rectangle
    EXPECT_EQ(px_at(img, W, 21, 21).a, 0);               // its cut corner
    Px edge = px_at(img, W, 20, 50);                     // its anti-aliased left edge
    EXPECT_GT(edge.a, 20);
    EXPECT_LT(edge.a, 235);
    EXPECT_NEAR(px_at(img, W, 180, 40).a, 127.5f, TOL);  // 50% white
    EXPECT_NEAR(px_at(img, W, 180, 40).r, 187.5f, TOL);
    EXPECT_EQ(px_at(img, W, 5, 5).a, 0);                 // the clear is transparent
    EXPECT_NEAR(px_at(img, W, 210, 190).r, 200, TOL);    // image texel colour
    EXPECT_EQ(px_at(img, W, 181, 161).a, 0);             // its rounded corner
}

TEST_F(Gpu_Pixels, Shadow_Fades_Over_The_Blur) {
    std::vector<uint8_t> img = render(false);
    ASSERT_FALSE(img.empty());
    // Row 150 runs through the box's middle; its right edge is at x = 100.
    for (int k : {-5, 0, 4, 8, 12, 15, 16, 20}) {
        float d = k + 0.5f;
        float t = std::fmin(std::fmax(d / 16, 0.0f), 1.0f);
        float want = 0.8f * (1 - t) * (1 - t) * 255;
        EXPECT_NEAR(px_at(img, W, 100 + k, 150).a, want, TOL) << "distance " << d;
    }
}

TEST_F(Gpu_Pixels, Glyph_Coverage_Is_Drawn_Heavier) {
    std::vector<uint8_t> img = render(false);
    ASSERT_FALSE(img.empty());
    // Texel 128 (row 8, column 0): 0.502^(1/1.55) = 0.641, not 0.502.
    EXPECT_NEAR(px_at(img, W, 150, 138).a, std::pow(128 / 255.0f, 1 / 1.55f) * 255, TOL);
    EXPECT_EQ(px_at(img, W, 150, 130).a, 0);    // texel 0
    EXPECT_EQ(px_at(img, W, 165, 145).a, 255);  // texel 255
}

TEST_F(Gpu_Pixels, A_Clip_Cuts_Each_Primitive) {
    std::vector<uint8_t> img = render(true);
    ASSERT_EQ(img.size(), (size_t)W * H * 4);
    for (const Prim& p : prims) {
        uint32_t sc[4];
        const uint32_t fb[2] = {W, H};
        clip_pixel_rect(p.clip, 1, fb, sc);
        ASSERT_GT(sc[2] * sc[3], 0u) << p.name;
        std::string first;
        EXPECT_EQ(check_region(img, p, sc, &first), 0) << first;
    }
}

TEST_F(Gpu_Pixels, Top_Left_Lands_Top_Left) {
    ASSERT_TRUE(off.begin());
    draw_rect(&off.r, {0, 0}, {10, 5}, {1, 0, 0, 1}, 0);
    std::vector<uint8_t> img = off.end_and_read();
    ASSERT_FALSE(img.empty());
    EXPECT_EQ(px_at(img, W, 0, 0).r, 255);
    EXPECT_EQ(px_at(img, W, 9, 4).r, 255);
    EXPECT_EQ(px_at(img, W, 10, 0).a, 0);
    EXPECT_EQ(px_at(img, W, 0, 5).a, 0);
    EXPECT_EQ(px_at(img, W, 0, H - 1).a, 0);
}

}  // namespace
}  // namespace vitral::test
