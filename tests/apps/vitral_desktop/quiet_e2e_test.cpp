// kelta-desktop on headless sway, counted from its protocol log
// (WAYLAND_DEBUG): pointer moves that change nothing on screen commit no
// frame, while a move that changes the hover commits one at once; and a
// keycap emoji in a label is drawn in colour, as a keycap, not as a text
// digit beside an empty frame.
//
// Nothing here waits for a time to pass: each step waits (with a generous
// bound) for the desktop to have received the motion in its log, and the
// commits are counted between two such marks.
//
// KELTA_SHOT_DIR=<folder> keeps the keycap screenshot, for inspection.
#include <gtest/gtest.h>

#include "tests/apps/vitral_desktop/desktop_rig.h"

namespace {

using namespace desktop_rig;

class Desktop_Quiet : public Fixture {
protected:
    static size_t motions(const rig::Child& c) { return count(c.err, ".motion("); }
    // Moves the pointer and waits until the desktop has the motion.
    void move_to(rig::Child& c, int x, int y) {
        size_t before = motions(c);
        ASSERT_TRUE(rig::pointer_set(sway, x, y));
        ASSERT_TRUE(wait_until(c, [&] { return motions(c) > before; }, PEER_WAIT_MS)) << "no motion for " << x << "," << y;
    }
    // Waits until the pointer reaches the desktop's surface. The surface
    // may not be mapped yet when the desktop has started, and a motion
    // over nothing is lost, so the cursor goes back and forth over empty
    // space until the desktop reads an enter or a motion.
    void reach_surface(rig::Child& c) {
        auto reached = [&] {
            for (size_t at = c.err.find("wl_pointer@"); at != std::string::npos; at = c.err.find("wl_pointer@", at + 1)) {
                size_t eol = c.err.find('\n', at);
                std::string line = c.err.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
                if (line.find(".enter(") != std::string::npos || line.find(".motion(") != std::string::npos) return true;
            }
            return false;
        };
        int64_t end = rig::now_ms() + PEER_WAIT_MS;
        for (int k = 0; !reached() && rig::now_ms() < end; k++) {
            ASSERT_TRUE(rig::pointer_set(sway, k % 2 ? 700 : 701, 600));
            rig::child_poll(c, 50);
        }
        ASSERT_TRUE(reached()) << "the pointer never reached the desktop";
    }
    void moves_inside_a_tile(std::vector<std::string> env);
};

// The commit requests in the log after byte `from` (before byte `to`).
size_t commits_between(const std::string& log, size_t from, size_t to) {
    return count(log.substr(from, to - from), ".commit()");
}

// Twenty moves inside one tile, between a move onto it and a move onto
// the next tile.
void Desktop_Quiet::moves_inside_a_tile(std::vector<std::string> env) {
    ASSERT_TRUE(stubs::write_file(desk + "/a.txt", "a"));
    ASSERT_TRUE(stubs::write_file(desk + "/b.txt", "b"));
    ASSERT_TRUE(stubs::write_file(layout_file(), "_size = medium\na.txt = 0 0\nb.txt = 1 0\n"));
    rig::Child& d = start_desktop("HEADLESS-1", env);
    if (::testing::Test::HasFatalFailure()) return;
    const Box a = cell_box(0, 0), b = cell_box(1, 0);
    reach_surface(d);
    if (::testing::Test::HasFatalFailure()) return;

    // Into tile a: the hover tint is drawn, so a commit follows.
    size_t entered = d.err.size();
    move_to(d, a.x + 10, a.y + 10);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(wait_until(d, [&] { return commits_between(d.err, entered, d.err.size()) > 0; }, PEER_WAIT_MS))
        << "hovering a tile drew nothing";

    // Twenty moves inside the tile: the hover stays, nothing changes. The
    // count starts at the log's first motion of the series, so frames
    // still owed to the hover above are not counted against it.
    size_t series = std::string::npos;
    for (int k = 0; k < 20; k++) {
        size_t at = d.err.size();
        move_to(d, a.x + 12 + 3 * k, a.y + 14 + 2 * k);
        if (::testing::Test::HasFatalFailure()) return;
        if (k == 0) series = d.err.find(".motion(", at);
    }
    ASSERT_NE(series, std::string::npos);

    // Onto tile b: the hover moves, and a frame is committed after it.
    size_t before = d.err.size();
    move_to(d, b.x + 20, b.y + 20);
    if (::testing::Test::HasFatalFailure()) return;
    size_t moved = d.err.find(".motion(", before);
    ASSERT_NE(moved, std::string::npos);
    ASSERT_GT(moved, series);
    EXPECT_EQ(commits_between(d.err, series, moved), 0u)
        << "moves inside one tile committed frames";
    EXPECT_TRUE(wait_until(d, [&] { return commits_between(d.err, moved, d.err.size()) > 0; }, PEER_WAIT_MS))
        << "changing the hover drew nothing";
}

TEST_F(Desktop_Quiet, Moves_That_Change_Nothing_Commit_Nothing) { moves_inside_a_tile({}); }

// The same when every frame is drawn in full (no retained image): the
// batch's digest decides.
TEST_F(Desktop_Quiet, Moves_That_Change_Nothing_Commit_Nothing_In_Full_Redraws) {
    moves_inside_a_tile({"VITRAL_FULL_REDRAW=1"});
}

// Under the validation layers, synchronisation included: an image held over
// frames that changed nothing, then output resizes, which give the held
// image up with its swapchain, and frames drawn after them.
TEST_F(Desktop_Quiet, Held_Images_Pass_Validation) {
    moves_inside_a_tile({"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation",
                         "VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"});
    if (HasFatalFailure()) return;
    rig::Child& d = desks.back()->child;
    // The layer is really loaded into the desktop.
    EXPECT_NE(stubs::read_file("/proc/" + std::to_string(d.pid) + "/maps").find("VkLayer_khronos_validation"),
              std::string::npos);
    const Box b = cell_box(1, 0), a = cell_box(0, 0);
    for (const char* size : {"1024x768", "1280x720"}) {
        for (int k = 0; k < 3; k++) {
            move_to(d, b.x + 30 + k, b.y + 30 + k);  // nothing changes: the image is held
            if (HasFatalFailure()) return;
        }
        size_t before = d.err.size();
        ASSERT_EQ(rig::swaymsg(sway, {"output", "HEADLESS-1", "resolution", size}), 0);
        ASSERT_TRUE(wait_until(d, [&] { return commits_between(d.err, before, d.err.size()) > 0; }, PEER_WAIT_MS))
            << "nothing drawn after the resize to " << size;
    }
    size_t before = d.err.size();
    move_to(d, a.x + 30, a.y + 30);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(wait_until(d, [&] { return commits_between(d.err, before, d.err.size()) > 0; }, PEER_WAIT_MS));
    rig::child_poll(d, 0);
    EXPECT_TRUE(rig::child_running(d));
    EXPECT_EQ(d.out.find("Validation"), std::string::npos) << d.out.substr(0, 4000);
    EXPECT_EQ(d.err.find("Validation"), std::string::npos);
}

// Saturated pixels: label ink is white or grey, a keycap is blue.
long coloured(const rig::Image& img, Box box) {
    long n = 0;
    for (int y = box.y; y < box.y + box.h; y++)
        for (int x = box.x; x < box.x + box.w; x++) {
            rig::Pixel p = rig::image_pixel(img, x, y);
            int hi = std::max({p.r, p.g, p.b}), lo = std::min({p.r, p.g, p.b});
            n += hi - lo > 80;
        }
    return n;
}

TEST_F(Desktop_Quiet, Keycap_Label_Is_Drawn_In_Colour) {
    const std::string keycap = "1\xEF\xB8\x8F\xE2\x83\xA3 one.txt", plain = "1 one.txt";
    ASSERT_TRUE(stubs::write_file(desk + "/" + keycap, "x"));
    ASSERT_TRUE(stubs::write_file(desk + "/" + plain, "x"));
    ASSERT_TRUE(stubs::write_file(layout_file(), "_size = medium\n" + keycap + " = 0 0\n" + plain + " = 0 1\n"));
    rig::Child& d = start_desktop("HEADLESS-1");
    if (HasFatalFailure()) return;
    // The lower part of each tile: the label pill, below the icon square.
    auto label = [](int row) {
        Box t = cell_box(0, row);
        return Box{t.x, t.y + 69, TILE_W, TILE_H - 69};
    };
    rig::Image img;
    int64_t end = rig::now_ms() + PEER_WAIT_MS;
    long key = 0;
    while (shot("HEADLESS-1", img) && (key = coloured(img, label(0))) < 20 && rig::now_ms() < end) {
        rig::child_poll(d, 0);
        rig::sleep_ms(200);
    }
    if (const char* keep = getenv("KELTA_SHOT_DIR"))
        rig::grim_shot_file(sway, "HEADLESS-1", std::string(keep) + "/keycap.png");
    ASSERT_FALSE(img.rgba.empty());
    EXPECT_GE(key, 20) << "the keycap is drawn in colour";
    EXPECT_LT(coloured(img, label(1)), 5) << "a plain digit label has no colour";
}

}  // namespace
