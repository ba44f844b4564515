// Text through the text engine on headless sway, read back with grim: the
// text scene's rows (marks above their bases, kerning, bidi in the engine's
// own visual order, a CJK name through the registered fallback font), the
// desktop's start-up without fallback lines, and the glyph-atlas back end
// drawing every label when the engine is handed damaged faces.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/rig/rig.h"
#include "tests/rig/rig_gtest.h"

static ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new rig::Private_Home);

namespace {

using rig::build_path;

const char* const FALLBACK_LINES[] = {"vitral: lettra font load failed; falling back to fontstash",
                                      "vitral: lettra init failed; falling back to fontstash"};

// Ink: white text on the scene's opaque black.
bool ink(const rig::Image& img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return false;
    return rig::image_pixel(img, x, y).g > 96;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive ink bounds
    int count = 0;
    bool empty() const { return count == 0; }
    int width() const { return x1 - x0 + 1; }
};

// The ink of one row: from the baseline 70 px up to 20 px down.
Box row_box(const rig::Image& img, int baseline) {
    Box b;
    for (int y = baseline - 70; y < baseline + 20; y++)
        for (int x = 0; x < 600; x++)
            if (ink(img, x, y)) {
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
                b.count++;
            }
    return b;
}

class Text_Scene : public rig::Sway_Test {
protected:
    std::map<std::string, int> rows;  // name -> baseline
    rig::Image img;
    std::string err_lines;

    void run_scene(const std::vector<std::string>& extra) {
        std::string err;
        std::vector<std::string> argv = {build_path("tests/vitral/vitral-text-scene"), "--output", "HEADLESS-1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        rig::Child_Scope c{rig::child_start(argv, rig::sway_env(sway), {}, &err)};
        ASSERT_TRUE(rig::child_running(c.child)) << err;
        ASSERT_TRUE(rig::child_wait_for_output(c.child, "vitral-text-scene: ready", 30000)) << c.child.err;
        std::istringstream in(c.child.err);
        for (std::string line; std::getline(in, line);) {
            char name[32];
            float x, y;
            if (std::sscanf(line.c_str(), "vitral-text-scene: row %31s %f %f", name, &x, &y) == 3)
                rows[name] = int(y);
        }
        ASSERT_TRUE(rig::grim_shot(sway, "HEADLESS-1", img, &err)) << err;
        // Kept as evidence for a failing check.
        rig::grim_shot_file(sway, "HEADLESS-1", build_path("tests/vitral/text_scene_last.png"));
        rig::child_signal(c.child, SIGTERM);
        rig::Child_Result r = rig::child_wait(c.child, 10000);
        EXPECT_EQ(r.status, 0) << r.err;
        err_lines = r.err;
    }
};

TEST_F(Text_Scene, Engine_Labels_In_Pixels) {
    run_scene({});
    for (const char* line : FALLBACK_LINES) EXPECT_EQ(err_lines.find(line), std::string::npos) << err_lines;
    EXPECT_NE(err_lines.find("vitral-text-scene: engine on"), std::string::npos) << err_lines;
    ASSERT_EQ(rows.size(), 7u) << err_lines;

    // The accent: the ink of "Q" + U+0301 that "Q" alone lacks lies above the
    // Q's top, within its columns.
    Box q = row_box(img, rows["q-base"]);
    ASSERT_FALSE(q.empty());
    int dy = rows["q-base"] - rows["q"];
    Box accent;
    for (int y = rows["q"] - 70; y < rows["q"] + 20; y++)
        for (int x = 0; x < 600; x++)
            if (ink(img, x, y) && !ink(img, x, y + dy)) {
                accent.x0 = std::min(accent.x0, x), accent.x1 = std::max(accent.x1, x);
                accent.y0 = std::min(accent.y0, y), accent.y1 = std::max(accent.y1, y);
                accent.count++;
            }
    ASSERT_GT(accent.count, 20) << "the accent has ink of its own";
    EXPECT_LT(accent.y1 + dy, q.y0) << "the accent's lowest ink is above the Q's top";
    EXPECT_GE(accent.x0, q.x0);
    EXPECT_LE(accent.x1, q.x1) << "inside the Q's columns";

    // Kerning: "AV" is narrower than A and V drawn apart.
    Box av = row_box(img, rows["av"]), apart = row_box(img, rows["a-v"]);
    ASSERT_FALSE(av.empty());
    ASSERT_FALSE(apart.empty());
    EXPECT_LT(av.width(), apart.width() - 2) << av.width() << " vs " << apart.width();

    // Bidi: the label drawn whole equals its characters drawn one by one
    // where the engine's layout puts them.
    Box whole = row_box(img, rows["bidi"]);
    ASSERT_GT(whole.count, 200);
    int shift = rows["bidi-laid"] - rows["bidi"], differ = 0;
    for (int y = rows["bidi"] - 70; y < rows["bidi"] + 20; y++)
        for (int x = 0; x < 600; x++) {
            rig::Pixel a = rig::image_pixel(img, x, y), b = rig::image_pixel(img, x, y + shift);
            if (std::abs(int(a.g) - int(b.g)) > 24) differ++;
        }
    EXPECT_LT(differ, whole.count / 50) << "pixels that differ from the engine's layout";

    // CJK: 中's vertical stroke crosses its middle, which a missing-glyph
    // box leaves empty.
    Box cjk = row_box(img, rows["cjk"]);
    ASSERT_GT(cjk.count, 100);
    int cx = (cjk.x0 + cjk.x1) / 2, cy = (cjk.y0 + cjk.y1) / 2;
    bool stroke = false;
    for (int x = cx - 3; x <= cx + 3; x++) stroke = stroke || ink(img, x, cy);
    EXPECT_TRUE(stroke) << "ink at the centre of 中's box";
    EXPECT_GT(cjk.width(), 30) << "a wide glyph";
}

TEST_F(Text_Scene, Damaged_Faces_Hand_Every_Label_To_The_Glyph_Atlas) {
    run_scene({"--damaged-faces"});
    EXPECT_NE(err_lines.find(std::string(FALLBACK_LINES[0]) + "\n" + FALLBACK_LINES[1] + "\n"),
              std::string::npos)
        << err_lines;
    EXPECT_NE(err_lines.find("vitral-text-scene: engine off"), std::string::npos) << err_lines;
    ASSERT_EQ(rows.size(), 7u);
    for (const char* name : {"q", "av", "a-v", "bidi", "cjk"})
        EXPECT_GT(row_box(img, rows[name]).count, 100) << name << " is drawn";
}

// The desktop itself starts with the engine: neither fallback line.
class Text_Desktop : public rig::Sway_Test {};

TEST_F(Text_Desktop, Starts_Without_Fallback_Lines) {
    std::string err;
    rig::Child_Scope c{rig::child_start({build_path("apps/kelta-desktop")}, rig::sway_env(sway), {}, &err)};
    ASSERT_TRUE(rig::child_running(c.child)) << err;
    ASSERT_TRUE(rig::child_wait_for_output(c.child, "vitral: gpu", 20000, rig::Stream::Out)) << c.child.err;
    rig::child_poll(c.child, 2000);
    ASSERT_TRUE(rig::child_running(c.child)) << c.child.err;
    for (const char* line : FALLBACK_LINES) EXPECT_EQ(c.child.err.find(line), std::string::npos) << c.child.err;
}

}  // namespace
