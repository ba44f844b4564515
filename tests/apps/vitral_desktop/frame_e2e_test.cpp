// The desktop end to end on headless sway: two outputs, two instances
// sharing one HOME and one layout file. Screenshots show each instance's
// tiles at the cells the geometry gives, the entries recorded for each
// output only on that output, unlisted entries only on the primary, a new
// file appearing after the change check, an outside edit of the layout file
// moving a tile, an elided label and a file name that is not UTF-8. Tiles
// show the icon theme's pictures where the system has them, letter
// placeholders elsewhere; either counts as the tile's icon.
//
// KELTA_SHOT_DIR=<folder> keeps every screenshot taken, for inspection.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/apps/vitral_desktop/pointer_log.h"
#include "tests/rig/rig.h"
#include "tests/rig/rig_gtest.h"

namespace {

using desktop_rig::PEER_WAIT_MS;

std::string desktop_bin() { return rig::build_path("apps/kelta-desktop"); }

void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Medium geometry: tile origin of a cell and the tile size.
constexpr int TILE_W = 96, TILE_H = 104, COL_PITCH = 114, ROW_PITCH = 120, MARGIN = 14;
int tile_x(int col) { return MARGIN + col * COL_PITCH; }
int tile_y(int row) { return MARGIN + row * ROW_PITCH; }

// The icon square: 52 pixels, centred across the tile above the label pill
// (a theme icon, or the accent-coloured letter placeholder when the theme
// has none). Drawn when a good part of it stands out from the darkened tile.
bool icon_drawn(const rig::Image& img, int col, int row);
// The compositor's background, where no output has anything: the bottom
// right corner (the desktop's own surface is transparent there).
rig::Pixel background(const rig::Image& img) { return rig::image_pixel(img, img.w - 3, img.h - 3); }
bool near(rig::Pixel a, rig::Pixel b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
bool background_at(const rig::Image& img, int x, int y) { return near(rig::image_pixel(img, x, y), background(img), 6); }
// Brightest channel sum in a rectangle (label text is near white).
int brightest(const rig::Image& img, int x0, int y0, int x1, int y1) {
    int best = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, img.h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, img.w); x++) {
            rig::Pixel p = rig::image_pixel(img, x, y);
            best = std::max(best, p.r + p.g + p.b);
        }
    return best;
}

// A tile at (col, row): its icon square is drawn and its label has text.
bool tile_shown(const rig::Image& img, int col, int row) {
    int x = tile_x(col), y = tile_y(row);
    return icon_drawn(img, col, row) && brightest(img, x, y + 70, x + TILE_W, y + TILE_H) > 450;
}

bool icon_drawn(const rig::Image& img, int col, int row) {
    rig::Pixel bg = background(img);
    int bg_sum = bg.r + bg.g + bg.b, lit = 0, all = 0;
    int x0 = tile_x(col) + 22, y0 = tile_y(row) + 16;
    for (int y = y0 + 4; y < y0 + 48; y++)
        for (int x = x0 + 4; x < x0 + 48; x++) {
            rig::Pixel p = rig::image_pixel(img, x, y);
            all++;
            if (p.r + p.g + p.b > bg_sum + 60) lit++;
        }
    return lit * 10 >= all * 3;
}

// Nothing drawn in the tile rectangle of (col, row), shadows included.
bool cell_empty(const rig::Image& img, int col, int row) {
    rig::Pixel bg = background(img);
    for (int y = tile_y(row); y < tile_y(row) + TILE_H; y++)
        for (int x = tile_x(col); x < tile_x(col) + TILE_W; x++)
            if (!near(rig::image_pixel(img, x, y), bg, 6)) return false;
    return true;
}

struct Desktop_E2E : rig::Sway_Test {
    std::string home;
    int shots = 0;
    void SetUp() override {
        rig::Sway_Test::SetUp();
        char t[] = "/tmp/kelta-e2e-home-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        home = t;
    }
    void TearDown() override {
        system(("rm -rf '" + home + "'").c_str());
        rig::Sway_Test::TearDown();
    }
    std::vector<std::string> env(const char* output) {
        std::vector<std::string> e = rig::sway_env(sway);
        e.push_back("HOME=" + home);
        e.push_back(std::string("KELTA_DESKTOP_OUTPUT=") + output);
        e.push_back("KELTA_DESKTOP_OUTPUTS=HEADLESS-1,HEADLESS-2");
        return e;
    }
    bool shot(const char* output, rig::Image& img) {
        std::string err;
        const char* keep = getenv("KELTA_SHOT_DIR");
        if (keep && keep[0]) {
            std::string path = std::string(keep) + "/" + output + "-" + std::to_string(shots++) + ".png";
            return rig::grim_shot_file(sway, output, path, &err) && rig::png_load(path, img, &err);
        }
        return rig::grim_shot(sway, output, img, &err);
    }
    // Takes screenshots until ok holds for one (or the deadline passes).
    bool wait_for(const char* output, const std::function<bool(const rig::Image&)>& ok, int timeout_ms,
                  rig::Image* last) {
        int64_t end = rig::now_ms() + timeout_ms;
        for (;;) {
            if (shot(output, *last) && ok(*last)) return true;
            if (rig::now_ms() > end) return false;
            rig::sleep_ms(150);
        }
    }
};

}  // namespace

TEST_F(Desktop_E2E, TwoOutputsShareOneLayoutFile) {
    std::string desk = home + "/Desktop", cfg = home + "/.config/kelta";
    ASSERT_EQ(mkdir(desk.c_str(), 0755), 0);
    ASSERT_EQ(system(("mkdir -p '" + cfg + "'").c_str()), 0);
    for (const char* n : {"one.txt", "two.txt", "new.txt", "a very long file name indeed.txt", "bad\xFF\xFEname"})
        write_file(desk + "/" + n, "x");
    write_file(cfg + "/desktop-layout.conf",
               "# desktop icon positions (name = col row [output]); managed by kelta-desktop\n"
               "_size = medium\n"
               "one.txt = 0 0 HEADLESS-1\n"
               "two.txt = 1 1 HEADLESS-2\n"
               "a very long file name indeed.txt = 4 0 HEADLESS-1\n"
               "bad\xFF\xFEname = 6 0 HEADLESS-1\n");

    std::string err;
    rig::Child_Scope a, b;
    a.child = rig::child_start({desktop_bin()}, env("HEADLESS-1"), {}, &err);
    b.child = rig::child_start({desktop_bin()}, env("HEADLESS-2"), {}, &err);
    ASSERT_TRUE(rig::child_wait_for_output(a.child, "vitral: gpu", 20000)) << a.child.err;
    ASSERT_TRUE(rig::child_wait_for_output(b.child, "vitral: gpu", 20000)) << b.child.err;

    // The primary: its own entries at their cells, the unlisted new.txt in
    // the first free cell (0, 1); nothing of HEADLESS-2's.
    rig::Image one;
    ASSERT_TRUE(wait_for("HEADLESS-1", [](const rig::Image& i) { return tile_shown(i, 0, 0) && tile_shown(i, 0, 1); },
                         PEER_WAIT_MS, &one))
        << a.child.err;
    EXPECT_EQ(one.w, 1280);
    EXPECT_TRUE(cell_empty(one, 1, 1)) << "two.txt belongs to HEADLESS-2";
    EXPECT_TRUE(cell_empty(one, 1, 0));
    // Outside the tiles (beyond the reach of their shadows) the surface is clear.
    EXPECT_TRUE(background_at(one, tile_x(2) + 48, tile_y(0) + 41));
    EXPECT_TRUE(background_at(one, tile_x(0) + 48, tile_y(3) + 41));
    EXPECT_TRUE(background_at(one, 1270, 700));
    // The gap between two tiles is darkened only by the tiles' shadows: no
    // text or accent there.
    EXPECT_LT(brightest(one, tile_x(0) + TILE_W + 4, tile_y(0), tile_x(1) - 4, tile_y(0) + TILE_H), 300);
    // The long label is elided: it stays inside its tile instead of running
    // into the gaps on both sides.
    EXPECT_TRUE(tile_shown(one, 4, 0));
    EXPECT_LT(brightest(one, tile_x(4) - 18, tile_y(0) + 70, tile_x(4), tile_y(0) + TILE_H), 300);
    EXPECT_LT(brightest(one, tile_x(4) + TILE_W, tile_y(0) + 70, tile_x(4) + TILE_W + 18, tile_y(0) + TILE_H), 300);
    // A name that is not UTF-8 still has its tile and a label.
    EXPECT_TRUE(tile_shown(one, 6, 0));

    // The secondary: only the entry recorded for it.
    rig::Image two;
    ASSERT_TRUE(wait_for("HEADLESS-2", [](const rig::Image& i) { return tile_shown(i, 1, 1); }, PEER_WAIT_MS, &two))
        << b.child.err;
    EXPECT_EQ(two.w, 1024);
    EXPECT_TRUE(cell_empty(two, 0, 0));
    EXPECT_TRUE(cell_empty(two, 0, 1)) << "unlisted entries go to the primary only";
    EXPECT_TRUE(cell_empty(two, 4, 0));

    // A file created on the desktop shows on the primary after the change
    // check (every 1.5 s), in the next free cell.
    // Nothing but the change check rescans here.
    write_file(desk + "/later.txt", "x");
    // Cells that a scan gives to unsaved entries follow the listing order,
    // so new.txt and later.txt share rows 1 and 2 between them.
    EXPECT_TRUE(wait_for("HEADLESS-1", [](const rig::Image& i) { return tile_shown(i, 0, 1) && tile_shown(i, 0, 2); },
                         PEER_WAIT_MS, &one));

    // An outside edit of the layout file moves the tile of HEADLESS-2.
    write_file(cfg + "/desktop-layout.conf",
               "# desktop icon positions (name = col row [output]); managed by kelta-desktop\n"
               "_size = medium\n"
               "one.txt = 0 0 HEADLESS-1\n"
               "two.txt = 2 0 HEADLESS-2\n");
    EXPECT_TRUE(wait_for("HEADLESS-2", [](const rig::Image& i) { return tile_shown(i, 2, 0) && cell_empty(i, 1, 1); },
                         PEER_WAIT_MS, &two));

    EXPECT_TRUE(rig::child_running(a.child)) << a.child.err;
    EXPECT_TRUE(rig::child_running(b.child)) << b.child.err;
    rig::child_signal(a.child, SIGTERM);
    rig::child_signal(b.child, SIGTERM);
}
