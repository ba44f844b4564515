// Cut labels on headless sway: a label whose 14th character falls inside a
// grapheme cluster is drawn exactly like the label of a file that is named
// as the cut: the decomposed "Photos_de_José.txt" as "Photos_de_Jos…", and
// "Trip to Paris🇫🇷 2024.txt" as "Trip to Paris…", pixel for pixel; the cut
// that would drop the accent ("Photos_de_Jose…") looks different.
//
// The tiles stand in every other column of one row, so that each label
// has the same surroundings (no neighbour's shadow) and the same
// sub-pixel phase.
//
// KELTA_SHOT_DIR=<folder> keeps the screenshot.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/rig/rig.h"
#include "tests/rig/rig_gtest.h"

namespace {

// Medium geometry: tile origin of a cell and the tile size.
constexpr int TILE_W = 96, TILE_H = 104, COL_PITCH = 114, MARGIN = 14;
int tile_x(int col) { return MARGIN + col * COL_PITCH; }
constexpr int ROW_Y = MARGIN;
// The label band: below the icon square, across the tile and half of each
// gap (a label may overflow its tile a little).
constexpr int BAND_X0 = -9, BAND_X1 = TILE_W + 9, BAND_Y0 = 70, BAND_Y1 = TILE_H;

void write_file(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// The label band of the tile in column col.
std::vector<rig::Pixel> band(const rig::Image& img, int col) {
    std::vector<rig::Pixel> out;
    for (int y = ROW_Y + BAND_Y0; y < ROW_Y + BAND_Y1; y++)
        for (int x = tile_x(col) + BAND_X0; x < tile_x(col) + BAND_X1; x++) out.push_back(rig::image_pixel(img, x, y));
    return out;
}

bool same(const std::vector<rig::Pixel>& a, const std::vector<rig::Pixel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
    return true;
}

// Brightest channel sum of a band (label text is near white).
int brightest(const std::vector<rig::Pixel>& px) {
    int best = 0;
    for (const rig::Pixel& p : px) best = std::max(best, p.r + p.g + p.b);
    return best;
}

struct Cut_Labels : rig::Sway_Test {
    std::string home;
    void SetUp() override {
        rig::Sway_Test::SetUp();
        char t[] = "/tmp/kelta-cut-home-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        home = t;
    }
    void TearDown() override {
        system(("rm -rf '" + home + "'").c_str());
        rig::Sway_Test::TearDown();
    }
};

TEST_F(Cut_Labels, CutInsideAClusterDrawsAsTheNamedCut) {
    struct Tile {
        std::string name;
        int col;
    };
    const Tile tiles[] = {
        {"Photos_de_Jose\xCC\x81.txt", 1},                              // decomposed é
        {"Photos_de_Jos\xE2\x80\xA6", 3},                               // named as the cut
        {"Trip to Paris\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 2024.txt", 5},  // a flag at the 14th
        {"Trip to Paris\xE2\x80\xA6", 7},
        {"Photos_de_Jose\xE2\x80\xA6", 9},                              // the accent dropped
    };
    const std::string desk = home + "/Desktop", cfg = home + "/.config/kelta";
    ASSERT_EQ(mkdir(desk.c_str(), 0755), 0);
    ASSERT_EQ(system(("mkdir -p '" + cfg + "'").c_str()), 0);
    std::string layout = "# desktop icon positions (name = col row [output]); managed by kelta-desktop\n"
                         "_size = medium\n";
    for (const Tile& t : tiles) {
        write_file(desk + "/" + t.name, "x");
        layout += t.name + " = " + std::to_string(t.col) + " 0 HEADLESS-1\n";
    }
    write_file(cfg + "/desktop-layout.conf", layout);

    std::vector<std::string> env = rig::sway_env(sway);
    env.push_back("HOME=" + home);
    env.push_back("KELTA_DESKTOP_OUTPUT=HEADLESS-1");
    env.push_back("KELTA_DESKTOP_OUTPUTS=HEADLESS-1");
    std::string err;
    rig::Child_Scope app;
    app.child = rig::child_start({rig::build_path("apps/kelta-desktop")}, env, {}, &err);
    ASSERT_TRUE(rig::child_wait_for_output(app.child, "vitral: gpu", 20000)) << app.child.err;

    // Screenshots until every label is drawn and two shots in a row agree
    // (the first frames may still be loading icons).
    rig::Image img, prev;
    bool settled = false;
    for (int64_t end = rig::now_ms() + 30000; rig::now_ms() < end && !settled; rig::sleep_ms(200)) {
        const char* keep = getenv("KELTA_SHOT_DIR");
        bool ok = keep && keep[0] ? rig::grim_shot_file(sway, "HEADLESS-1", std::string(keep) + "/cut-labels.png", &err) &&
                                        rig::png_load(std::string(keep) + "/cut-labels.png", img, &err)
                                  : rig::grim_shot(sway, "HEADLESS-1", img, &err);
        if (!ok) continue;
        bool all = true;
        for (const Tile& t : tiles) all = all && brightest(band(img, t.col)) > 450;
        settled = all && prev.w == img.w && same(band(prev, 1), band(img, 1)) && same(band(prev, 5), band(img, 5));
        prev = img;
    }
    ASSERT_TRUE(settled) << "labels not drawn: " << err << app.child.err;

    EXPECT_TRUE(same(band(img, 1), band(img, 3))) << "decomposed \"Photos_de_José.txt\" against \"Photos_de_Jos…\"";
    EXPECT_TRUE(same(band(img, 5), band(img, 7))) << "\"Trip to Paris🇫🇷 2024.txt\" against \"Trip to Paris…\"";
    EXPECT_FALSE(same(band(img, 1), band(img, 9))) << "the cut keeps the accent's letter out";
    EXPECT_TRUE(rig::child_running(app.child)) << app.child.err;
    rig::child_signal(app.child, SIGTERM);
}

}  // namespace
