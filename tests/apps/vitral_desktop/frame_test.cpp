// The desktop frame's view tree, built without a GPU: tile overlays at their
// cells, backgrounds for selection, hover and drop target, icons and
// placeholders, label pills, the rubber band and the menu panel's place.
#include <gtest/gtest.h>

#include "apps/keltatheme/theme.h"
#include "apps/vitral_desktop/frame.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "wl/wayland.h"

using namespace desktop;
using vitral::Color;
using vitral::View;
using vitral::View_Tag;

namespace {

struct Frame : ::testing::Test {
    keltatheme::Theme th;
    void SetUp() override {
        th = keltatheme::derive(keltatheme::Settings{});
        keltatheme::g_reduce_transparency = false;
        keltatheme::g_theme_bg[0] = th.colors[0].r;
        keltatheme::g_theme_bg[1] = th.colors[0].g;
        keltatheme::g_theme_bg[2] = th.colors[0].b;
        state_reset();
        g_px = g_py = -100;
        wl::width = 1920;
        wl::height = 1080;
    }
    void TearDown() override {
        state_reset();
        base::arena_reset(base::g_scratch);
    }
    View tree() { return desktop_view(th, 1920, 1080); }
    static Item item(const char* label, int64_t col, int64_t row, bool dir = false, bool selected = false) {
        Item it;
        it.name = it.label = label;
        it.col = col;
        it.row = row;
        it.is_dir = dir;
        it.selected = selected;
        return it;
    }
};

void expect_color(Color got, Color want, const char* what) {
    EXPECT_NEAR(got.r, want.r, 1e-6) << what;
    EXPECT_NEAR(got.g, want.g, 1e-6) << what;
    EXPECT_NEAR(got.b, want.b, 1e-6) << what;
    EXPECT_NEAR(got.a, want.a, 1e-6) << what;
}

const vitral::View_Overlay& overlay_of(const View& root, size_t i) {
    const View& v = root.stack.children[i];
    EXPECT_EQ(v.tag, View_Tag::Overlay);
    return v.overlay;
}

const vitral::View_Stack& tile_of(const View& root, size_t i) { return overlay_of(root, i).child->stack; }

}  // namespace

TEST_F(Frame, EmptyDesktopIsARootStackWithoutChildren) {
    View root = tree();
    ASSERT_EQ(root.tag, View_Tag::Stack);
    EXPECT_EQ(root.stack.direction, vitral::Stack_Direction::Column);
    EXPECT_EQ(root.stack.width, 1920);
    EXPECT_EQ(root.stack.height, 1080);
    EXPECT_EQ(root.stack.bg.a, 0);
    EXPECT_EQ(root.stack.children.size(), 0u);
}

TEST_F(Frame, TilesAtTheirCells) {
    g_items = {item("\xC3\xA9mile", 0, 0), item("b", 2, 3)};
    g_items[1].icon = "/icons/b.png";
    View root = tree();
    ASSERT_EQ(root.stack.children.size(), 2u);
    const vitral::View_Overlay& o = overlay_of(root, 1);
    EXPECT_EQ(o.anchor.x, 242);
    EXPECT_EQ(o.anchor.y, 374);
    EXPECT_EQ(o.anchor.w, 96);
    EXPECT_EQ(o.anchor.h, 0);
    EXPECT_EQ(o.placement, vitral::Overlay_Placement::Below);
    EXPECT_EQ(o.opacity, 1);
    EXPECT_FALSE(o.no_shadow);
    EXPECT_FALSE(o.pin);

    const vitral::View_Stack& t = tile_of(root, 0);
    EXPECT_EQ(t.direction, vitral::Stack_Direction::Column);
    EXPECT_EQ(t.width, 96);
    EXPECT_EQ(t.height, 104);
    EXPECT_EQ(t.spacing, 4);
    EXPECT_EQ(t.main_align, vitral::Main_Align::Center);
    EXPECT_EQ(t.cross_align, vitral::Cross_Align::Center);
    EXPECT_EQ(t.radius, 8);
    EXPECT_EQ(t.shadow, 0);
    expect_color(t.bg, {0, 0, 0, 0}, "plain tile");
    ASSERT_EQ(t.children.size(), 2u);
    // No icon: the placeholder with the upper-cased first letter.
    const View& ph = t.children[0];
    ASSERT_EQ(ph.tag, View_Tag::Stack);
    EXPECT_EQ(ph.stack.direction, vitral::Stack_Direction::Row);
    EXPECT_EQ(ph.stack.width, 52);
    EXPECT_EQ(ph.stack.height, 52);
    EXPECT_EQ(ph.stack.radius, 12);
    expect_color(ph.stack.bg, th.colors[6], "placeholder");
    ASSERT_EQ(ph.stack.children.size(), 1u);
    EXPECT_EQ(ph.stack.children[0].text.str, "\xC3\x89");
    EXPECT_EQ(ph.stack.children[0].text.size, 22);
    expect_color(ph.stack.children[0].text.color, th.colors[7], "letter");
    // The label pill.
    const View& pill = t.children[1];
    EXPECT_EQ(pill.stack.padding, 2);
    EXPECT_EQ(pill.stack.radius, 4);
    expect_color(pill.stack.bg, {0, 0, 0, 0.35f}, "pill");
    EXPECT_EQ(pill.stack.children[0].text.str, "\xC3\xA9mile");
    EXPECT_EQ(pill.stack.children[0].text.size, th.font_sizes[0]);
    expect_color(pill.stack.children[0].text.color, {1, 1, 1, 0.92f}, "label");
    // An icon path: an image view.
    const View& img = tile_of(root, 1).children[0];
    ASSERT_EQ(img.tag, View_Tag::Image);
    EXPECT_EQ(img.image.path, "/icons/b.png");
    EXPECT_EQ(img.image.size.x, 52);
    EXPECT_EQ(img.image.fit, vitral::Image_Fit::Contain);
    expect_color(img.image.tint, {1, 1, 1, 1}, "image tint");
}

TEST_F(Frame, SelectionHoverAndDropTarget) {
    g_items = {item("file", 0, 0), item("sel", 1, 0, false, true), item("dir", 2, 0, true),
               item("seldir", 3, 0, true, true)};
    Color accent = th.colors[6], text = th.colors[4];
    Color sel = {accent.r, accent.g, accent.b, 0.3f}, lit = {text.r, text.g, text.b, 0.1f};
    // Pointer over the file: it is hovered.
    g_ptr_in = true;
    g_px = 20, g_py = 20;
    View root = tree();
    expect_color(tile_of(root, 0).bg, lit, "hovered");
    expect_color(tile_of(root, 1).bg, sel, "selected");
    expect_color(tile_of(root, 1).children[1].stack.bg, {0, 0, 0, 0}, "selected pill");
    // The pointer gone: no hover.
    g_ptr_in = false;
    root = tree();
    expect_color(tile_of(root, 0).bg, {0, 0, 0, 0}, "pointer left");
    // Dragging the selection (pressed at (130, 20)) over the unselected folder.
    g_ptr_in = true;
    g_drag_active = true;
    g_press_x = 130, g_press_y = 20;
    g_px = 14 + 2 * 114 + 10, g_py = 30;
    root = tree();
    expect_color(tile_of(root, 2).bg, lit, "drop target");
    expect_color(tile_of(root, 0).bg, {0, 0, 0, 0}, "no hover while dragging");
    // Selected tiles follow the pointer; others stay.
    EXPECT_EQ(overlay_of(root, 1).anchor.x, 128 + (g_px - 130));
    EXPECT_EQ(overlay_of(root, 1).anchor.y, 14 + (30 - 20));
    EXPECT_EQ(overlay_of(root, 2).anchor.x, 242);
    // Over a selected folder or a file: no target.
    g_px = 14 + 3 * 114 + 10;
    root = tree();
    expect_color(tile_of(root, 3).bg, sel, "selected folder");
    g_px = 20;
    root = tree();
    expect_color(tile_of(root, 0).bg, {0, 0, 0, 0}, "file under a drag");
}

TEST_F(Frame, ReduceTransparencyMixesOverTheBackground) {
    keltatheme::g_reduce_transparency = true;
    g_items = {item("sel", 0, 0, false, true)};
    View root = tree();
    Color bg = th.colors[0], a = th.colors[6];
    expect_color(tile_of(root, 0).bg,
                 {0.7f * bg.r + 0.3f * a.r, 0.7f * bg.g + 0.3f * a.g, 0.7f * bg.b + 0.3f * a.b, 1}, "opaque mix");
    // The pill is no tint: it stays as it is.
    g_items[0].selected = false;
    root = tree();
    expect_color(tile_of(root, 0).children[1].stack.bg, {0, 0, 0, 0.35f}, "pill");
}

TEST_F(Frame, RubberBand) {
    g_band_active = true;
    g_band_x0 = 300, g_band_y0 = 200;
    g_px = 100, g_py = 260;
    View root = tree();
    ASSERT_EQ(root.stack.children.size(), 1u);
    const vitral::View_Overlay& o = overlay_of(root, 0);
    EXPECT_EQ(o.anchor.x, 100);
    EXPECT_EQ(o.anchor.y, 200);
    EXPECT_EQ(o.anchor.w, 200);
    const vitral::View_Stack& outer = o.child->stack;
    EXPECT_EQ(outer.padding, 1);
    EXPECT_EQ(outer.radius, 2);
    Color a = th.colors[6];
    expect_color(outer.bg, {a.r, a.g, a.b, 0.45f}, "border");
    const vitral::View_Stack& inner = outer.children[0].stack;
    EXPECT_EQ(inner.width, 198);
    EXPECT_EQ(inner.height, 58);
    expect_color(inner.bg, {a.r, a.g, a.b, 0.13f}, "fill");
    // A band collapsed to a line.
    g_px = 300;
    root = tree();
    EXPECT_EQ(overlay_of(root, 0).child->stack.children[0].stack.width, 0);
}

TEST_F(Frame, MenuPlacement) {
    struct Case {
        float mx, my, w, h;
        int64_t rows;
        float x, y;
    };
    const Case cases[] = {
        {1910, 100, 1920, 1080, 5, 1722, 100},  // 10 px from the right edge
        {2, 3, 1920, 1080, 5, 8, 8},
        {500, 1070, 1920, 1080, 5, 500, 1080 - (5 * 36 + 12) - 8},
        {50, 50, 100, 100, 5, 8, 8},            // too small a surface: the top-left margin wins
    };
    for (const Case& c : cases) {
        g_menu_x = c.mx, g_menu_y = c.my;
        vitral::Vec2 at = menu_origin(c.rows, c.w, c.h);
        EXPECT_EQ(at.x, c.x) << c.mx;
        EXPECT_EQ(at.y, c.y) << c.my;
    }
    // An open menu is the last overlay, on top of the tiles and the band.
    g_items = {item("a", 0, 0)};
    g_band_active = true;
    g_menu_item = -2;
    g_menu_x = 400, g_menu_y = 300;
    View root = tree();
    ASSERT_EQ(root.stack.children.size(), 3u);
    const vitral::View_Overlay& o = overlay_of(root, 2);
    EXPECT_EQ(o.anchor.x, 400);
    EXPECT_EQ(o.anchor.w, 190);
    const vitral::View_Stack& panel = o.child->stack;
    EXPECT_EQ(panel.width, 190);
    EXPECT_EQ(panel.padding, 6);
    EXPECT_EQ(panel.shadow, 18);
    EXPECT_EQ(panel.shadow_y, 6);
    EXPECT_EQ(panel.cross_align, vitral::Cross_Align::Stretch);
    Color c2 = th.colors[2];
    expect_color(panel.bg, {c2.r, c2.g, c2.b, 0.96f}, "panel");
}
