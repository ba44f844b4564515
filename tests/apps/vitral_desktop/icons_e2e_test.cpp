// kelta-desktop on headless sway with a fixture Desktop of images,
// application entries (an icon from Debian's hicolor theme, an SVG-only
// icon, a missing icon), plain files and CJK file names: screenshots show
// the thumbnails and theme icons in their tiles, the placeholder only
// where nothing was found, and CJK labels drawn with the system CJK font;
// a double-click on an application entry reaches the launcher.
//
// KELTA_SHOT_DIR=<folder> keeps the last screenshot, for inspection.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/apps/vitral_desktop/desktop_rig.h"

namespace {

using namespace desktop_rig;

// Medium size: a 52-pixel icon above a label pill, centred in the tile.
constexpr int ICON = 52;
// The middle of the icon square in the tile, and a box inside it.
struct Pt {
    int x, y;
};
Pt icon_centre(int col, int row) {
    Box t = cell_box(col, row);
    return {t.x + TILE_W / 2, t.y + 41};
}
Box icon_inner(int col, int row, int half = 14) {
    Pt c = icon_centre(col, row);
    return {c.x - half, c.y - half, 2 * half, 2 * half};
}
Box label_box(int col, int row) {
    Box t = cell_box(col, row);
    return {t.x, t.y + 14 + ICON + 4, TILE_W, 22};
}

bool near(rig::Pixel p, rig::Pixel q, int tol) {
    return abs(p.r - q.r) <= tol && abs(p.g - q.g) <= tol && abs(p.b - q.b) <= tol;
}

// The share of the box's pixels within tol of colour c.
double share_near(const rig::Image& img, Box b, rig::Pixel c, int tol) {
    long n = 0, all = 0;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++, all++) n += near(rig::image_pixel(img, x, y), c, tol);
    return all ? (double)n / (double)all : 0;
}

// Light pixels: label ink (white text on the dark pill).
long ink(const rig::Image& img, Box b) {
    long n = 0;
    for (int y = b.y; y < b.y + b.h; y++)
        for (int x = b.x; x < b.x + b.w; x++) {
            rig::Pixel p = rig::image_pixel(img, x, y);
            n += p.r > 150 && p.g > 150 && p.b > 150;
        }
    return n;
}

class Desktop_Icons : public Fixture {};

TEST_F(Desktop_Icons, Thumbnails_Theme_Icons_Cjk_Labels_And_Launch) {
    auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()) == 0; };
    ASSERT_TRUE(sh("/usr/bin/convert -size 300x200 xc:red '" + desk + "/photo.png'"));
    ASSERT_TRUE(sh("/usr/bin/convert -size 200x300 xc:blue '" + desk + "/picture.jpg'"));
    std::string svg_dir = home + "/.local/share/icons/hicolor/scalable/apps";
    ASSERT_TRUE(sh("mkdir -p '" + svg_dir + "'"));
    ASSERT_TRUE(stubs::write_file(svg_dir + "/kelta-e2e-vec.svg",
                                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
                                  "<rect width=\"8\" height=\"8\" fill=\"#ff00ff\"/></svg>\n"));
    auto entry = [&](const char* file, const char* name, const char* exec, const char* icon) {
        std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + exec +
                           "\nIcon=" + icon + "\n";
        ASSERT_TRUE(stubs::write_file(desk + "/" + file, text, 0755));
    };
    entry("editor.desktop", "Editor", "kelta-e2e-editor %F", "gvim");
    entry("vector.desktop", "Vector", "kelta-e2e-vector", "kelta-e2e-vec");
    entry("ghost.desktop", "Ghost", "kelta-e2e-ghost", "kelta-no-such-icon");
    ASSERT_TRUE(stubs::write_file(desk + "/notes.txt", "notes"));
    const std::string cjk = "中文字", none = "\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD";  // U+10FFFD x 3
    ASSERT_TRUE(stubs::write_file(desk + "/" + cjk, "x"));
    ASSERT_TRUE(stubs::write_file(desk + "/" + none, "x"));
    ASSERT_TRUE(stubs::write_file(layout_file(), "_size = medium\nphoto.png = 0 0\npicture.jpg = 0 1\n"
                                                 "editor.desktop = 1 0\nvector.desktop = 1 1\nghost.desktop = 1 2\n"
                                                 "notes.txt = 2 0\n" + cjk + " = 3 0\n" + none + " = 3 1\n"));

    rig::Child& d = start_desktop("HEADLESS-1");
    if (HasFatalFailure()) return;

    // The placeholder's colour, read where its letter is not: the corner
    // of the ghost entry's icon square.
    auto placeholder = [](const rig::Image& img) {
        Pt c = icon_centre(1, 2);
        return rig::image_pixel(img, c.x - ICON / 2 + 8, c.y - ICON / 2 + 8);
    };
    auto shows = [&](const rig::Image& img) {
        rig::Pixel ph = placeholder(img);
        bool thumbs = share_near(img, icon_inner(0, 0, 10), {255, 0, 0, 255}, 40) > 0.9 &&
                      share_near(img, icon_inner(0, 1, 10), {0, 0, 255, 255}, 40) > 0.9;
        bool svg = share_near(img, icon_inner(1, 1, 10), {255, 0, 255, 255}, 40) > 0.9;
        bool themed = share_near(img, icon_inner(1, 0), ph, 24) < 0.5 && share_near(img, icon_inner(2, 0), ph, 24) < 0.5;
        bool ghost = share_near(img, {icon_centre(1, 2).x - 22, icon_centre(1, 2).y - 22, 8, 8}, ph, 24) > 0.9;
        return thumbs && svg && themed && ghost;
    };
    rig::Image img;
    int64_t end = rig::now_ms() + PEER_WAIT_MS;
    bool ok = false;
    while (!(ok = shot("HEADLESS-1", img) && shows(img)) && rig::now_ms() < end) {
        rig::child_poll(d, 0);
        rig::sleep_ms(200);
    }
    if (const char* keep = getenv("KELTA_SHOT_DIR")) rig::grim_shot_file(sway, "HEADLESS-1", std::string(keep) + "/icons.png");
    ASSERT_FALSE(img.rgba.empty());
    rig::Pixel ph = placeholder(img);
    EXPECT_TRUE(ok) << "thumbnails red " << share_near(img, icon_inner(0, 0, 10), {255, 0, 0, 255}, 40)
                    << " blue " << share_near(img, icon_inner(0, 1, 10), {0, 0, 255, 255}, 40)
                    << " svg " << share_near(img, icon_inner(1, 1, 10), {255, 0, 255, 255}, 40)
                    << " hicolor vs placeholder " << share_near(img, icon_inner(1, 0), ph, 24)
                    << " text icon vs placeholder " << share_near(img, icon_inner(2, 0), ph, 24)
                    << " placeholder " << (int)ph.r << "," << (int)ph.g << "," << (int)ph.b;

    // What the scan made, and where.
    std::vector<std::string> thumbs = stubs::list_dir(home + "/.cache/kelta/desktop-thumbs");
    EXPECT_EQ(thumbs.size(), 2u);
    EXPECT_EQ(stubs::list_dir(home + "/.cache/kelta/icons"), std::vector<std::string>{"kelta-e2e-vec.png"});

    // CJK: the label has ink, and not the ink of three missing glyphs.
    long cjk_ink = ink(img, label_box(3, 0));
    EXPECT_GT(cjk_ink, 30) << "the label 中文字 is drawn";
    EXPECT_GT(changed_share_at(img, label_box(3, 0), img, label_box(3, 1)), 0.05)
        << "中文字 is drawn with real glyphs, not as missing ones";

    // A double-click on the application entry runs its command through the launcher.
    Pt e = icon_centre(1, 0);
    Pointer_Log log;
    ASSERT_TRUE(point_at(sway, d, log, e.x, e.y));
    std::vector<stubs::Record> r;
    EXPECT_TRUE(double_click_read(sway, d, log, [&] { return !(r = stubs::records(stub.rec)).empty(); }));
    ASSERT_EQ(r.size(), 1u) << d.err.substr(d.err.size() > 2000 ? d.err.size() - 2000 : 0);
    EXPECT_EQ(r[0].tag, "launch");
    EXPECT_EQ(r[0].args, std::vector<std::string>{"kelta-e2e-editor"});
}

}  // namespace
