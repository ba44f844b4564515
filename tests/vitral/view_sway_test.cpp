// The scene program as a child: 1,000 churning frames offscreen under the
// validation layers, and its fixed scene on headless sway captured with grim.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/rig/rig.h"
#include "tests/rig/rig_gtest.h"
#include "tests/vitral/scene_checks.h"

namespace {

using vitral::test::near;
using vitral::test::VALIDATION;

std::string scene_path() { return rig::build_path("tests/vitral/vitral-view-scene"); }

// The layers write their messages to standard output; a headless renderer
// prints nothing there itself. The labels go through the text engine, whose
// atlas gains pages, and, with the engine refused damaged faces, through the
// glyph-atlas back end, whose atlas grows.
void churn(bool glyph_atlas) {
    std::vector<std::string> argv = {scene_path(), "--headless", "--frames", "1000"};
    // The flag makes the engine refuse its built-in faces, so the same labels are drawn by the
    // other back end and the run covers its atlas instead.
    if (glyph_atlas) argv.push_back("--damaged-faces");
    rig::Child_Result r = rig::run_child(argv, VALIDATION, {}, 170000);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << r.out.substr(0, 4000);
    // Standard error is searched too, so a layer message that ends up there still fails the test.
    EXPECT_EQ(r.err.find("Validation"), std::string::npos) << r.err.substr(0, 4000);
    // The child counts a frame only after it has ended and skips those that frame_begin refuses,
    // so this text shows that all 1000 were drawn.
    EXPECT_NE(r.err.find("1000 frames"), std::string::npos) << r.err;
    // More than 256 images went through the cache, some of them waiting for
    // their frame.
    EXPECT_NE(r.err.find("256 images cached"), std::string::npos) << r.err;
    // A burst frame asks for 270 distinct images while the cache holds 256. The 270 - 256 = 14
    // that lose their place in the very frame that drew them have to wait for it. Changing the
    // burst size or the cache size changes this number.
    EXPECT_NE(r.err.find("at most 14 waiting releases"), std::string::npos) << r.err;
    std::string err = r.err;
    if (glyph_atlas) {
        const std::string lines = "vitral: lettra font load failed; falling back to fontstash\n"
                                  "vitral: lettra init failed; falling back to fontstash\n";
        // These two complaints are expected here and are cut out once, as one block, so that the
        // search for "vitral: " below meets only unexpected ones. The child's own lines begin with
        // "vitral-view-scene: " and do not match that search.
        size_t at = err.find(lines);
        EXPECT_NE(at, std::string::npos) << err;
        if (at != std::string::npos) err.erase(at, lines.size());
        EXPECT_NE(err.find("atlas 1024 -> "), std::string::npos) << err;
        // The summary prints the atlas width before and after the run, so equal numbers would mean
        // that it never grew.
        EXPECT_EQ(err.find("atlas 1024 -> 1024"), std::string::npos) << "the atlas grew: " << err;
        EXPECT_NE(err.find("engine off"), std::string::npos) << err;
    } else {
        EXPECT_NE(err.find("engine on"), std::string::npos) << err;
        // The leading comma and space keep a count such as 11 from matching.
        EXPECT_EQ(err.find(", 1 coverage pages"), std::string::npos) << "pages were made: " << err;
    }
    EXPECT_EQ(err.find("vitral: "), std::string::npos) << "no toolkit complaint: " << err;
    // The child prints this after renderer_destroy, so teardown is covered by the silence checks
    // as well.
    EXPECT_NE(err.find("shut down"), std::string::npos) << err;
}

TEST(View_Scene, Validation_Is_Silent_Over_1000_Churned_Frames) { churn(false); }

TEST(View_Scene, Validation_Is_Silent_Over_1000_Churned_Frames_Of_The_Glyph_Atlas) { churn(true); }

class View_Sway : public rig::Sway_Test {};

std::string px_str(rig::Pixel p) {
    return "(" + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ")";
}

TEST_F(View_Sway, The_Fixed_Scene_On_A_Layer_Surface) {
    std::string err;
    // After five frames the child reports ready and then only pumps events without drawing, so the
    // capture sees a picture that no longer changes.
    rig::Child_Scope c{rig::child_start({scene_path(), "--frames", "5", "--hold", "--output",
                                         "HEADLESS-1"},
                                        rig::sway_env(sway), {}, &err)};
    ASSERT_TRUE(rig::child_running(c.child)) << err;
    ASSERT_TRUE(rig::child_wait_for_output(c.child, "vitral-view-scene: ready", 20000)) << c.child.err;
    rig::Image img;
    ASSERT_TRUE(rig::grim_shot(sway, "HEADLESS-1", img, &err)) << err;
    // The probes are absolute pixel positions and hold only for an output of exactly this size.
    ASSERT_EQ(img.w, 1280);
    ASSERT_EQ(img.h, 720);
    // The background is measured rather than assumed. This point lies clear of the row, which ends
    // at x 300, and of the panel, which ends at (800, 400).
    rig::Pixel bgp = rig::image_pixel(img, 1000, 600);
    float bg[3] = {(float)bgp.r, (float)bgp.g, (float)bgp.b};
    struct Probe {
        int x, y;
        float r, g, b;
        const char* what;
    };
    // Linear 0.5 encodes to about 187.5 of 255 in sRGB, and half of the background shows through:
    // a background channel of 40 gives 187.5 + 20 = 207.5.
    const float white_half = 187.5f, half = 0.5f;
    // The image covers x 40 to 139 and y 65 to 114, so two probes sit at its corners and two in
    // the empty bands of its box. The half-white square starts at 40 + 100 + 60 = 200.
    const Probe probes[] = {
        {90, 90, 230, 60, 20, "contain-fit image, centre"},
        {41, 66, 230, 60, 20, "its top-left corner at (40, 65)"},
        {139, 114, 230, 60, 20, "its bottom-right corner"},
        {90, 60, bg[0], bg[1], bg[2], "above the image inside its box"},
        {90, 118, bg[0], bg[1], bg[2], "below it"},
        {250, 90, white_half + bg[0] * half, white_half + bg[1] * half, white_half + bg[2] * half,
         "white at opacity 0.5 over the background"},
        {700, 350, 89.9f, 218.8f, 149.1f, "the pinned overlay panel"},
        {1279, 719, bg[0], bg[1], bg[2], "nothing at the far corner"},
    };
    for (const Probe& p : probes) {
        rig::Pixel got = rig::image_pixel(img, p.x, p.y);
        EXPECT_TRUE(near(got.r, p.r) && near(got.g, p.g) && near(got.b, p.b))
            << p.what << " at " << p.x << "," << p.y << ": got " << px_str(got) << ", want (" << p.r
            << "," << p.g << "," << p.b << ")";
    }
    // The panel's shadow darkens the background just below it.
    rig::Pixel shade = rig::image_pixel(img, 700, 402);
    // The panel ends at y 400, so row 402 is just outside it. The background must not be black, or
    // nothing could be darker.
    EXPECT_LT(shade.r + shade.g + shade.b, bgp.r + bgp.g + bgp.b) << px_str(shade);
    // The signal ends the child's hold loop; it then destroys the renderer and returns 0, which
    // the status check relies on.
    rig::child_signal(c.child, SIGTERM);
    rig::Child_Result r = rig::child_wait(c.child, 10000);
    EXPECT_EQ(r.status, 0) << r.err;
    // With position 0, rfind matches only at the very start of the output.
    EXPECT_EQ(r.out.rfind("vitral: gpu llvmpipe", 0), 0u) << r.out;
}

}  // namespace
