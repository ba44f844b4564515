// The desktop's frames through the retained path equal a full redraw: a
// table of scenes in one run (so that each frame is drawn on top of the
// one before it) on a 1280 x 720 surface on lavapipe: empty, 55 tiles,
// hover, selection, rubber band, open menu, a drag, an atlas growth, a
// resize, and 200 and 2,000 entries whose off-surface tiles pile up at the
// edges, and 2,000 as the scan places them: some 1,700 on the first cell. Once through the text engine (the growth adds coverage pages with
// textures of their own) and once through the glyph-atlas back end (the
// engine handed damaged faces; its one texture grows).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "apps/keltatheme/theme.h"
#include "apps/vitral_desktop/frame.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "tests/apps/vitral_desktop/desk_state.h"
#include "tests/vitral/gpu_offscreen.h"
#include "tests/vitral/view_images.h"
#include "vitral/render_view.h"
#include "vitral/retain.h"
#include "vitral/text_lettra.h"
#include "wl/wayland.h"

using namespace desktop;
using vitral::Frame_Mode;

namespace {

constexpr uint32_t W = 1280, H = 720;

// Some labels that need many glyphs, for the atlas to grow at a large size.
const char* const WIDE_LABELS[] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "abcdefghijklm", "nopqrstuvwxyz",
                                   "0123456789&%$", "ÀÉÎÕÜàéîõüçñß", "ΑΒΓΔΕΖΗΘΙΚΛΜΝ", "ΞΟΠΡΣΤΥΦΧΨΩαβ"};

struct Desktop_Pixels : ::testing::Test {
    vitral::test::Offscreen off;
    vitral::test::Image_Dir dir;
    keltatheme::Theme th;
    std::vector<std::string> icons;
    size_t shown = 0;  // pixels the last frame drew something into

    void SetUp() override {
        desk_test::reset_desktop_state();
        keltatheme::state_reset();
        th = keltatheme::apply_settings(keltatheme::Settings{});
        wl::width = W;
        wl::height = H;
        ASSERT_TRUE(off.init(W, H));
        ASSERT_FALSE(dir.path.empty());
        // Icons with soft alpha, so that what lies below shows through.
        for (int k = 0; k < 3; k++) {
            std::vector<uint8_t> px;
            for (uint32_t y = 0; y < 48; y++)
                for (uint32_t x = 0; x < 48; x++)
                    px.insert(px.end(), {(uint8_t)(x * 5 + k * 60), (uint8_t)(y * 5), (uint8_t)(200 - k * 50),
                                         (uint8_t)(x + y < 20 ? 0 : 128 + (x * y) % 128)});
            icons.push_back(dir.png("icon" + std::to_string(k) + ".png", 48, 48, px));
            ASSERT_FALSE(icons.back().empty());
        }
    }
    void TearDown() override {
        off.destroy();
        desk_test::reset_desktop_state();
        base::arena_reset(base::g_scratch);
    }

    // n items in column-major cells; columns past the right edge and rows
    // past the bottom are the off-surface ones that pile up at the edges.
    void items(size_t n, int64_t rows = 0) {
        g_items.clear();
        if (rows <= 0) rows = grid_rows();
        for (size_t i = 0; i < n; i++) {
            Item it;
            it.name = it.label = "file " + std::to_string(i) + ".txt";
            it.path = "/nowhere/" + it.name;
            if (i % 3 != 2) it.icon = icons[i % 3];
            it.is_dir = i % 7 == 0;
            it.col = (int64_t)i / rows;
            it.row = (int64_t)i % rows;
            g_items.push_back(it);
        }
    }
    // n items as the scan places them without a layout file.
    void scan_placed(size_t n) {
        items(n);
        for (size_t i = 0; i < n; i++) {
            Cell c = desk_test::scan_cell((int64_t)i);
            g_items[i].col = c.col;
            g_items[i].row = c.row;
        }
    }
    vitral::Vec2 centre_of(size_t i) {
        vitral::Rect t = tile_rect(g_items[i]);
        return {t.x + t.w / 2, t.y + t.h / 2};
    }
    void point_at(vitral::Vec2 p) {
        g_ptr_in = true;
        g_px = p.x;
        g_py = p.y;
    }

    // One frame of the desktop through the retained path, then the same
    // through the full redraw; the largest channel difference.
    int frame() {
        std::vector<uint8_t> px[2];
        for (int k = 0; k < 2; k++) {
            off.r.cur->full_redraw = k == 1;
            EXPECT_TRUE(off.begin());
            vitral::View root = desktop_view(th, (float)wl::width, (float)wl::height);
            vitral::render_view(&off.r, root, {0, 0},
                                {(float)off.w.size_logical[0], (float)off.w.size_logical[1]});
            px[k] = off.end_and_read();
            base::arena_reset(base::g_scratch);
        }
        off.r.cur->full_redraw = false;
        if (px[0].size() != px[1].size() || px[0].empty()) return 256;
        int worst = 0;
        shown = 0;
        for (size_t i = 3; i < px[0].size(); i += 4) shown += px[0][i] != 0;
        for (size_t i = 0; i < px[0].size(); i++) {
            int d = std::abs((int)px[0][i] - (int)px[1][i]);
            if (d > worst) worst = d;
        }
        return worst;
    }
};

enum class Want : uint8_t { Any, Full, Partial, Copy };

struct Scene {
    const char* name;
    std::function<void()> change;
    Want want;
};

// The glyph-atlas back end draws: the engine refuses the built-in faces.
struct Desktop_Pixels_Glyph_Atlas : Desktop_Pixels {
    void SetUp() override {
        vitral::g_lettra_builtin_face_hook = vitral::test::damaged_face;
        testing::internal::CaptureStderr();
        Desktop_Pixels::SetUp();
        testing::internal::GetCapturedStderr();
        vitral::g_lettra_builtin_face_hook = nullptr;
    }
};

void retained_scenes(Desktop_Pixels& t) {
    auto& off = t.off;
    auto& th = t.th;
    auto& shown = t.shown;
    auto items = [&](size_t n, int64_t rows = 0) { t.items(n, rows); };
    auto point_at = [&](vitral::Vec2 p) { t.point_at(p); };
    auto frame = [&] { return t.frame(); };
    auto centre_of = [&](size_t i) { return t.centre_of(i); };
    const Scene scenes[] = {
        {"empty", [] {}, Want::Full},
        {"empty, unchanged", [] {}, Want::Copy},
        {"55 tiles", [&] { items(55); }, Want::Any},
        {"55 tiles, unchanged", [] {}, Want::Copy},
        {"hover", [&] { point_at(centre_of(3)); }, Want::Partial},
        {"hover on another tile", [&] { point_at(centre_of(20)); }, Want::Partial},
        {"pointer left", [&] { g_ptr_in = false; }, Want::Partial},
        {"selection", [&] { g_items[5].selected = g_items[6].selected = true; }, Want::Partial},
        {"rubber band",
         [&] {
             g_band_active = true;
             g_band_x0 = 300, g_band_y0 = 150;
             g_px = 520, g_py = 380;
             g_ptr_in = true;
         },
         Want::Partial},
        {"band grows", [&] { g_px = 700, g_py = 500; }, Want::Partial},
        {"menu open",
         [&] {
             g_band_active = false;
             g_menu_item = DESKTOP_MENU;
             g_menu_x = 600, g_menu_y = 200;
         },
         Want::Partial},
        {"menu row hovered", [&] { g_px = 650, g_py = 260; }, Want::Partial},
        {"drag",
         [&] {
             g_menu_item = NO_MENU;
             vitral::Vec2 c = centre_of(5);
             g_press_x = c.x, g_press_y = c.y;
             g_px = c.x + 40, g_py = c.y + 25;
             g_drag_active = true;
         },
         Want::Partial},
        {"drag over a folder", [&] { point_at(centre_of(14)); }, Want::Partial},
        {"drop", [&] { g_drag_active = false; }, Want::Partial},
        {"atlas growth",
         [&] {
             for (size_t i = 0; i < 8; i++) g_items[i * 3].label = WIDE_LABELS[i];
             th.font_sizes[0] = 300;
         },
         Want::Any},
        {"after the growth, hover", [&] { point_at(centre_of(9)); }, Want::Partial},
        {"resize",
         [&] {
             th = keltatheme::derive(keltatheme::Settings{});
             wl::width = 1024, wl::height = 600;
             off.w.size_px[0] = off.w.size_logical[0] = off.width = 1024;
             off.w.size_px[1] = off.w.size_logical[1] = off.height = 600;
             EXPECT_TRUE(vitral::vk_recreate_swapchain(&off.r, &off.w));
         },
         Want::Full},
        {"after the resize, hover", [&] { point_at(centre_of(2)); }, Want::Partial},
        {"200 entries with piles",
         [&] {
             wl::width = W, wl::height = H;
             off.w.size_px[0] = off.w.size_logical[0] = off.width = W;
             off.w.size_px[1] = off.w.size_logical[1] = off.height = H;
             EXPECT_TRUE(vitral::vk_recreate_swapchain(&off.r, &off.w));
             g_ptr_in = false;
             items(200);
         },
         Want::Full},
        {"200: hover", [&] { point_at(centre_of(11)); }, Want::Partial},
        {"200: selection in the pile", [&] { g_items[190].selected = true; }, Want::Partial},
        {"200: one more in the pile",
         [&] {
             g_items.push_back(g_items[199]);
             g_items.back().label = "new file";
             g_items.back().col += 1;
         },
         Want::Partial},
        {"200: a row past the bottom", [&] { items(200, grid_rows() + 3); }, Want::Any},
        {"2,000 entries", [&] { items(2000); }, Want::Any},
        {"2,000: hover", [&] { point_at(centre_of(30)); }, Want::Partial},
        {"2,000: one more in the pile",
         [&] {
             g_items.push_back(g_items[1999]);
             g_items.back().label = "new file";
             g_items.back().col += 1;
         },
         Want::Partial},
        {"2,000, unchanged", [] {}, Want::Copy},
        {"2,000 as the scan places them", [&] { t.scan_placed(2000); }, Want::Any},
        {"2,000: hover on the first cell's pile", [&] { point_at(centre_of(0)); }, Want::Partial},
        {"2,000: one more inside the pile",
         [&] {
             Item it = g_items[1000];
             it.label = "new file";
             g_items.insert(g_items.begin() + 1000, it);
         },
         Want::Partial},
    };
    const vitral::Text_Lettra* engine = off.r.text.lettra_state;
    uint32_t atlas_before = off.r.text.atlas_w;
    uint32_t pages_before = engine ? engine->atlas.pages_alpha.len : 0;
    for (const Scene& s : scenes) {
        s.change();
        EXPECT_LE(frame(), 1) << s.name;
        // A blank pair of frames would be equal by luck.
        if (!g_items.empty()) {
            EXPECT_GT(shown, 20000u) << s.name;
        }
        Frame_Mode m = off.r.cur->retain.mode;
        switch (s.want) {
        case Want::Any: break;
        case Want::Full: EXPECT_EQ(m, Frame_Mode::Full) << s.name; break;
        case Want::Partial: EXPECT_EQ(m, Frame_Mode::Partial) << s.name; break;
        case Want::Copy: EXPECT_EQ(m, Frame_Mode::Copy) << s.name; break;
        }
    }
    // The growth scene did grow the atlas: the engine's by pages drawn
    // through textures of their own, the glyph-atlas back end's texture.
    if (engine) {
        EXPECT_GT(engine->atlas.pages_alpha.len, pages_before + 1);
        EXPECT_EQ(off.r.text.atlas_w, atlas_before);
    } else {
        EXPECT_GT(off.r.text.atlas_w, atlas_before);
    }
}

TEST_F(Desktop_Pixels, Retained_Frames_Equal_A_Full_Redraw) {
    ASSERT_NE(off.r.text.lettra_state, nullptr);
    retained_scenes(*this);
}

TEST_F(Desktop_Pixels_Glyph_Atlas, Retained_Frames_Equal_A_Full_Redraw) {
    ASSERT_EQ(off.r.text.lettra_state, nullptr);
    retained_scenes(*this);
}

}  // namespace
