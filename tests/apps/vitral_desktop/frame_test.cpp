// The desktop frame's view tree, built without a GPU: tile overlays at their
// cells, backgrounds for selection, hover and drop target, icons and
// placeholders, label pills, the rubber band and the menu panel's place.
#include <gtest/gtest.h>

#include "apps/keltatheme/state.h"
#include "apps/keltatheme/theme.h"
#include "apps/vitral_desktop/frame.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/label.h"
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
        keltatheme::state_reset();
        th = keltatheme::apply_settings(keltatheme::Settings{});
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

// The colour of want with got's alpha: a highlight is a theme colour made
// translucent.
void expect_rgb(Color got, Color want, const char* what) { expect_color(got, {want.r, want.g, want.b, got.a}, what); }

// Translucent: something shows and something shows through.
void expect_translucent(Color c, const char* what) {
    EXPECT_GT(c.a, 0) << what;
    EXPECT_LT(c.a, 1) << what;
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
    const Geometry& g = geometry();
    View root = tree();
    ASSERT_EQ(root.stack.children.size(), 2u);
    const vitral::View_Overlay& o = overlay_of(root, 1);
    EXPECT_EQ(o.anchor.x, GRID_MARGIN + 2 * g.col_pitch);
    EXPECT_EQ(o.anchor.y, GRID_MARGIN + 3 * g.row_pitch);
    EXPECT_EQ(o.anchor.w, g.tile_w);
    EXPECT_EQ(o.anchor.h, 0);
    EXPECT_EQ(o.placement, vitral::Overlay_Placement::Below);
    EXPECT_EQ(o.opacity, 1);
    EXPECT_FALSE(o.no_shadow);
    EXPECT_FALSE(o.pin);

    const vitral::View_Stack& t = tile_of(root, 0);
    EXPECT_EQ(t.direction, vitral::Stack_Direction::Column);
    EXPECT_EQ(t.width, g.tile_w);
    EXPECT_EQ(t.height, g.tile_h);
    EXPECT_EQ(t.main_align, vitral::Main_Align::Center);
    EXPECT_EQ(t.cross_align, vitral::Cross_Align::Center);
    EXPECT_EQ(t.radius, th.radii[1]);
    EXPECT_EQ(t.shadow, 0);
    EXPECT_EQ(t.bg.a, 0) << "plain tile";
    ASSERT_EQ(t.children.size(), 2u);
    // No icon: the placeholder, an icon-sized square in the accent colour
    // with the upper-cased first letter inside it.
    const View& ph = t.children[0];
    ASSERT_EQ(ph.tag, View_Tag::Stack);
    EXPECT_EQ(ph.stack.direction, vitral::Stack_Direction::Row);
    EXPECT_EQ(ph.stack.width, g.icon);
    EXPECT_EQ(ph.stack.height, g.icon);
    EXPECT_GT(ph.stack.radius, 0);
    EXPECT_LT(ph.stack.radius, g.icon / 2);
    expect_color(ph.stack.bg, th.colors[6], "placeholder");
    ASSERT_EQ(ph.stack.children.size(), 1u);
    EXPECT_EQ(ph.stack.children[0].text.str, "\xC3\x89");
    EXPECT_GT(ph.stack.children[0].text.size, 0);
    EXPECT_LT(ph.stack.children[0].text.size, g.icon);
    expect_color(ph.stack.children[0].text.color, th.colors[7], "letter");
    // The label on a translucent pill, in the theme's smallest size.
    const View& pill = t.children[1];
    EXPECT_EQ(pill.stack.radius, th.radii[0]);
    expect_translucent(pill.stack.bg, "pill");
    EXPECT_EQ(pill.stack.children[0].text.str, tile_label("\xC3\xA9mile"));
    EXPECT_EQ(pill.stack.children[0].text.size, th.font_sizes[0]);
    EXPECT_GT(pill.stack.children[0].text.color.a, pill.stack.bg.a) << "label over its pill";
    // An icon path: an image view of the icon size, not recoloured.
    const View& img = tile_of(root, 1).children[0];
    ASSERT_EQ(img.tag, View_Tag::Image);
    EXPECT_EQ(img.image.path, "/icons/b.png");
    EXPECT_EQ(img.image.size.x, g.icon);
    EXPECT_EQ(img.image.size.y, g.icon);
    EXPECT_EQ(img.image.fit, vitral::Image_Fit::Contain);
    expect_color(img.image.tint, {1, 1, 1, 1}, "image tint");
}

TEST_F(Frame, SelectionHoverAndDropTarget) {
    g_items = {item("file", 0, 0), item("sel", 1, 0, false, true), item("dir", 2, 0, true),
               item("seldir", 3, 0, true, true)};
    Color accent = th.colors[6], text = th.colors[4];
    // Pointer over the file: it is hovered; the selection shows in the
    // accent colour, stronger than the hover in the text colour.
    g_ptr_in = true;
    vitral::Rect file = tile_rect(g_items[0]);
    g_px = file.x + 6, g_py = file.y + 6;
    View root = tree();
    Color lit = tile_of(root, 0).bg, sel = tile_of(root, 1).bg;
    expect_rgb(lit, text, "hovered");
    expect_rgb(sel, accent, "selected");
    expect_translucent(lit, "hovered");
    expect_translucent(sel, "selected");
    EXPECT_GT(sel.a, lit.a);
    expect_color(lit, tint(text, lit.a), "hover is a tint");
    EXPECT_EQ(tile_of(root, 1).children[1].stack.bg.a, 0) << "selected pill";
    // The pointer gone: no hover.
    g_ptr_in = false;
    root = tree();
    EXPECT_EQ(tile_of(root, 0).bg.a, 0) << "pointer left";
    // Dragging the selection (pressed in the selected tile) over the
    // unselected folder: the folder looks hovered, the file under the
    // pointer's start does not.
    g_ptr_in = true;
    g_drag_active = true;
    vitral::Rect selt = tile_rect(g_items[1]), dir = tile_rect(g_items[2]);
    g_press_x = selt.x + 2, g_press_y = selt.y + 6;
    g_px = dir.x + 10, g_py = dir.y + 16;
    root = tree();
    expect_color(tile_of(root, 2).bg, lit, "drop target");
    EXPECT_EQ(tile_of(root, 0).bg.a, 0) << "no hover while dragging";
    // Selected tiles follow the pointer; others stay.
    EXPECT_EQ(overlay_of(root, 1).anchor.x, selt.x + (g_px - g_press_x));
    EXPECT_EQ(overlay_of(root, 1).anchor.y, selt.y + (g_py - g_press_y));
    EXPECT_EQ(overlay_of(root, 2).anchor.x, dir.x);
    // Over a selected folder or a file: no target.
    g_px = tile_rect(g_items[3]).x + 10;
    root = tree();
    expect_color(tile_of(root, 3).bg, sel, "selected folder");
    g_px = file.x + 6;
    root = tree();
    EXPECT_EQ(tile_of(root, 0).bg.a, 0) << "file under a drag";
}

TEST_F(Frame, ReduceTransparencyMixesOverTheBackground) {
    g_items = {item("sel", 0, 0, false, true), item("plain", 1, 0)};
    View root = tree();
    Color sel = tile_of(root, 0).bg, pill = tile_of(root, 1).children[1].stack.bg;
    keltatheme::Settings reduce;
    reduce.reduce_transparency = true;
    keltatheme::apply_settings(reduce);
    root = tree();
    // The same highlight made opaque: the accent mixed over the theme's
    // background in the highlight's proportion.
    Color bg = th.colors[0], a = th.colors[6];
    float k = sel.a;
    expect_color(tile_of(root, 0).bg,
                 {(1 - k) * bg.r + k * a.r, (1 - k) * bg.g + k * a.g, (1 - k) * bg.b + k * a.b, 1}, "opaque mix");
    // The pill is no tint: it stays as it is.
    expect_color(tile_of(root, 1).children[1].stack.bg, pill, "pill");
}

TEST_F(Frame, RubberBand) {
    g_band_active = true;
    g_band_x0 = 300, g_band_y0 = 200;
    g_px = 100, g_py = 260;
    View root = tree();
    ASSERT_EQ(root.stack.children.size(), 1u);
    // The band spans the anchor and the pointer whichever way it was drawn.
    const vitral::View_Overlay& o = overlay_of(root, 0);
    EXPECT_EQ(o.anchor.x, g_px);
    EXPECT_EQ(o.anchor.y, g_band_y0);
    EXPECT_EQ(o.anchor.w, g_band_x0 - g_px);
    // A border in the accent colour around a fainter fill of the rest.
    const vitral::View_Stack& outer = o.child->stack;
    EXPECT_GT(outer.padding, 0);
    Color a = th.colors[6];
    expect_rgb(outer.bg, a, "border");
    const vitral::View_Stack& inner = outer.children[0].stack;
    EXPECT_EQ(inner.width, o.anchor.w - 2 * outer.padding);
    EXPECT_EQ(inner.height, (g_py - g_band_y0) - 2 * outer.padding);
    expect_rgb(inner.bg, a, "fill");
    expect_translucent(inner.bg, "fill");
    EXPECT_LT(inner.bg.a, outer.bg.a);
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
    const float menu5_h = 5 * MENU_ROW_H + 2 * MENU_PAD;
    const Case cases[] = {
        {1910, 100, 1920, 1080, 5, 1920 - MENU_W - MENU_MARGIN, 100},  // 10 px from the right edge
        {2, 3, 1920, 1080, 5, MENU_MARGIN, MENU_MARGIN},
        {500, 1070, 1920, 1080, 5, 500, 1080 - menu5_h - MENU_MARGIN},
        {50, 50, 100, 100, 5, MENU_MARGIN, MENU_MARGIN},  // too small a surface: the top-left margin wins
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
    g_menu_item = DESKTOP_MENU;
    g_menu_x = 400, g_menu_y = 300;
    View root = tree();
    ASSERT_EQ(root.stack.children.size(), 3u);
    const vitral::View_Overlay& o = overlay_of(root, 2);
    EXPECT_EQ(o.anchor.x, g_menu_x);
    EXPECT_EQ(o.anchor.w, MENU_W);
    const vitral::View_Stack& panel = o.child->stack;
    EXPECT_EQ(panel.width, MENU_W);
    EXPECT_EQ(panel.padding, MENU_PAD);
    EXPECT_GT(panel.shadow, 0);
    EXPECT_EQ(panel.cross_align, vitral::Cross_Align::Stretch);
    expect_rgb(panel.bg, th.colors[2], "panel");
    EXPECT_GT(panel.bg.a, 0.5f) << "a panel, not a highlight";
}
