// View trees drawn offscreen on the real driver and read back: a contain-fit
// image, opacity, clipping and a shadowed overlay, each against the
// shader's formulas within 2/255.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/vitral/gpu_offscreen.h"
#include "tests/vitral/view_images.h"
#include "vitral/render_view.h"
#include "vitral/view.h"

namespace vitral {
namespace {

using test::Px;

constexpr uint32_t W = 200, H = 160;
constexpr float TOL = 2.0f;
const Px CLEAR{0, 0, 0, 0};

struct View_Pixels : ::testing::Test {
    test::Offscreen off;
    test::Image_Dir dir;
    std::vector<uint8_t> px;

    void SetUp() override { ASSERT_TRUE(off.init(W, H)); }
    void TearDown() override { off.destroy(); }
    // Draws root over the whole window, runs the frame (and its overlay
    // pass) and reads the pixels back.
    void draw(const View& root) {
        ASSERT_TRUE(off.begin());
        render_view(&off.r, root, {0, 0}, {(float)W, (float)H});
        px = off.end_and_read();
        ASSERT_EQ(px.size(), (size_t)W * H * 4);
    }
    void expect(uint32_t x, uint32_t y, Px want, const char* what) {
        Px got = test::px_at(px, W, x, y);
        EXPECT_LE(test::px_diff(got, want), TOL)
            << what << " at " << x << "," << y << ": got " << test::px_str(got) << ", want "
            << test::px_str(want);
    }
};

TEST_F(View_Pixels, A_Contain_Image_Sits_Centred_In_Its_Box) {
    // 200 x 100 in a 100 x 100 box at (20, 20): drawn 100 x 50 at y 45.
    std::string p = dir.solid("wide.png", 200, 100, 200, 100, 50);
    View_Image im{};
    im.path = p;
    im.size = {100, 100};
    im.fit = Image_Fit::Contain;
    im.tint = {1, 1, 1, 1};
    View root = View_Stack{Stack_Direction::Column, 0, 20, 0, 0, {}, {}, {}, 0, 0, {}, 0,
                           view_slice({im})};
    draw(root);
    const Px img{200, 100, 50, 255};
    struct Probe {
        uint32_t x, y;
        Px want;
        const char* what;
    } probes[] = {
        {70, 70, img, "centre"},        {20, 45, img, "top-left texel"},
        {119, 94, img, "bottom-right"}, {70, 44, CLEAR, "above the image, inside the box"},
        {70, 95, CLEAR, "below it"},    {19, 70, CLEAR, "left of the box"},
        {120, 70, CLEAR, "right of the box"},
    };
    for (const Probe& p : probes) expect(p.x, p.y, p.want, p.what);
}

TEST_F(View_Pixels, Opacity_Halves_Alpha) {
    View white = View_Rect{{60, 40}, {1, 1, 1, 1}, 0};
    View red = View_Rect{{60, 40}, {1, 0, 0, 0.8f}, 0};
    View half = View_Opacity{0.5f, &white};
    View clamped = View_Opacity{3, &red};
    View_Stack s{};
    s.direction = Stack_Direction::Row;
    s.spacing = 10;
    View root = row(s, {half, clamped});
    draw(root);
    expect(30, 20, test::over_clear(1, 1, 1, 0.5f), "white at half opacity");
    expect(100, 20, test::over_clear(1, 0, 0, 0.8f), "factor 3 draws as 1");
    expect(65, 20, CLEAR, "the gap");
}

TEST_F(View_Pixels, A_Clip_Cuts_Its_Child) {
    View big = View_Rect{{0, 0}, {0, 1, 0, 1}, 0};
    View clip = View_Clip{{30, 20}, &big};
    View_Stack s{};
    s.padding = 40;
    View root = col(s, {clip});
    draw(root);
    expect(40, 40, {0, 255, 0, 255}, "inside, top left");
    expect(69, 59, {0, 255, 0, 255}, "inside, bottom right");
    expect(70, 50, CLEAR, "right of the clip");
    expect(50, 60, CLEAR, "below the clip");
    expect(39, 50, CLEAR, "left of it");
}

TEST_F(View_Pixels, A_Shadowed_Overlay_Is_Drawn_Last_At_Its_Opacity) {
    // A pinned 80 x 40 panel at (60, 60) over a blue rectangle, queued
    // before the rectangle (200 x 80 at the origin) is drawn; its shadow (radius 8, blur 16, offset
    // (0, 4), black at 0.28) lies under it, all at opacity 0.5.
    View_Overlay o{};
    o.anchor = {60, 60, 0, 0};
    o.pin = true;
    o.opacity = 0.5f;
    View over = overlay(o, View_Rect{{80, 40}, {0, 1, 0, 1}, 0});
    View below = View_Rect{{200, 80}, {0, 0, 1, 1}, 0};
    View root = col(View_Stack{}, {over, below});
    draw(root);
    // Blue first, then the half-transparent shadow and panel over it.
    auto shadow_alpha = [](float y) {
        float d = std::fmax(0.0f, y - 104);  // below the shadow box (64..104)
        float t = std::fmin(d / 16, 1.0f);
        return 0.28f * (1 - t) * (1 - t) * 0.5f;
    };
    // Panel over blue: green at 0.5 over (shadow at 0.14 over blue).
    {
        float sa = shadow_alpha(70.5f);
        float lin_b = 1 - sa;  // blue after the black shadow
        float b = lin_b * 0.5f, g = 0.5f;
        expect(100, 70, {0, test::srgb_encode(g) * 255, test::srgb_encode(b) * 255, 255},
               "panel over shadow over blue");
    }
    // Below the blue: the panel over the shadow over the clear background.
    expect(100, 90, {0, test::srgb_encode(0.5f) * 255, 0, (0.5f + shadow_alpha(90.5f) * 0.5f) * 255},
           "panel over shadow over nothing");
    for (float y : {102.0f, 110.0f, 118.0f}) {
        float a = shadow_alpha(y + 0.5f);
        expect(100, (uint32_t)y, test::over_clear(0, 0, 0, a), "shadow below the panel");
    }
    expect(100, 125, CLEAR, "past the blur");
    expect(30, 30, {0, 0, 255, 255}, "blue away from the overlay");
}

}  // namespace
}  // namespace vitral
