// One frame of the desktop: every tile, the rubber band and the open menu
// as overlay views at absolute surface positions, so that the toolkit's
// layout never moves them; the desktop draws no background of its own.
#include "apps/vitral_desktop/frame.h"

#include <cmath>

#include "apps/keltatheme/fonts.h"
#include "apps/keltatheme/theme.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/label.h"
#include "apps/vitral_desktop/menu.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "base/diag.h"
#include "vitral/render_view.h"
#include "vitral/renderer.h"
#include "vitral/view.h"
#include "vitral/widget.h"
#include "wl/wayland.h"

namespace desktop {

using vitral::Color;
using vitral::View;
using vitral::View_Stack;

// The radius and the letter size are fixed, while the placeholder's box takes its side from the
// geometry's icon size; a change of icon size does not scale them.
static constexpr float PLACEHOLDER_RADIUS = 12;
static constexpr float PLACEHOLDER_TEXT_SIZE = 22;
static constexpr Color LABEL_PILL{0, 0, 0, 0.35f};
static constexpr Color LABEL_TEXT{1, 1, 1, 0.92f};
static constexpr Color CLEAR{0, 0, 0, 0};

// A translucent highlight; with reduce-transparency, the same mix made
// opaque over the theme's background.
Color tint(Color c, float a) {
    // The alpha of c is ignored in both branches; only a counts. For a channel of 1.0 over a
    // background of 0.2 with a = 0.3, the opaque mix is 0.2 * 0.7 + 1.0 * 0.3 = 0.44.
    if (!keltatheme::g_reduce_transparency) return {c.r, c.g, c.b, a};
    base::Span<const float> bg(keltatheme::g_theme_bg);
    return {bg[0] * (1 - a) + c.r * a, bg[1] * (1 - a) + c.g * a, bg[2] * (1 - a) + c.b * a, 1};
}

// rows is the number of menu entries. The height computed here must stay the same formula as in
// menu_view, whose hover test starts from the origin returned here.
vitral::Vec2 menu_origin(int64_t rows, float w, float h) {
    float menu_h = (float)rows * MENU_ROW_H + 2 * MENU_PAD;
    // Keeps 8 pixels from every edge when the menu fits; on a surface too
    // small for it the top-left margin wins, so the menu starts on screen.
    float x = std::fmax(std::fmin(g_menu_x, w - MENU_W - MENU_MARGIN), MENU_MARGIN);
    // The inner fmin pulls the menu up from the bottom edge, the outer fmax then has the last
    // word. With h = 600, a menu 200 high and a margin of 8, a request at y = 500 gives 392; with
    // h = 150 the inner value is -58 and the result is 8.
    float y = std::fmax(std::fmin(g_menu_y, h - menu_h - MENU_MARGIN), MENU_MARGIN);
    return {x, y};
}

// Builds one tile without any position: the caller places it through overlay_at, so a dragged tile
// and a resting one are built the same way.
static View tile_view(const Item& it, const keltatheme::Theme& th, bool highlighted) {
    const Geometry& g = geometry();
    base::Span<const Color> colors(th.colors);
    float s = g.icon;
    View icon;
    if (!it.icon.empty()) {
        icon = vitral::View_Image{.path = it.icon, .size = {s, s}, .fit = vitral::Image_Fit::Contain,
                                  .tint = {1, 1, 1, 1}};
    } else {
        View letter = vitral::View_Text{.str = placeholder_letter(it.label), .color = colors[7],
                                        .size = PLACEHOLDER_TEXT_SIZE};
        icon = vitral::row({.width = s, .height = s, .main_align = vitral::Main_Align::Center,
                            .cross_align = vitral::Cross_Align::Center, .bg = colors[6],
                            .radius = PLACEHOLDER_RADIUS},
                           {letter});
    }
    View text = vitral::View_Text{.str = tile_label(it.label), .color = LABEL_TEXT,
                                  .size = base::Span<const float>(th.font_sizes)[0]};
    // A selected tile drops the dark pill because the tile itself is tinted then. The pill box
    // stays, with a clear background, so its padding remains and the label does not shift when the
    // selection changes.
    View pill = vitral::col({.padding = 2, .bg = it.selected ? CLEAR : LABEL_PILL,
                             .radius = base::Span<const float>(th.radii)[0]},
                            {text});
    // Selection wins over the highlight: a selected tile under the pointer looks like any other
    // selected tile.
    Color bg = it.selected ? tint(colors[6], 0.3f) : highlighted ? tint(colors[4], 0.1f) : CLEAR;
    return vitral::col({.spacing = 4, .width = g.tile_w, .height = g.tile_h,
                        .main_align = vitral::Main_Align::Center, .cross_align = vitral::Cross_Align::Center,
                        .bg = bg, .radius = base::Span<const float>(th.radii)[1]},
                       {icon, pill});
}

// The anchor has no height, so placing the child below it puts the child's top edge at y itself.
static View overlay_at(float x, float y, float w, const View& child) {
    return vitral::overlay({.anchor = {x, y, w, 0}, .placement = vitral::Overlay_Placement::Below,
                            .opacity = 1},
                           child);
}

// The band spans the press corner and the pointer in either order. From (300, 200) to (100, 250)
// it starts at (100, 200) and measures 200 by 50; the inner fill is 198 by 48, which leaves a rim
// of one pixel.
static View band_view(const keltatheme::Theme& th) {
    base::Span<const Color> colors(th.colors);
    float lx = std::fmin(g_band_x0, g_px), ly = std::fmin(g_band_y0, g_py);
    float sx = std::fmax(g_band_x0, g_px) - lx, sy = std::fmax(g_band_y0, g_py) - ly;
    // A band thinner than two pixels would give the fill a negative size, hence the clamp to 0.
    View inner = View_Stack{.direction = vitral::Stack_Direction::Column, .width = std::fmax(sx - 2, 0.0f),
                            .height = std::fmax(sy - 2, 0.0f), .bg = tint(colors[6], 0.13f)};
    View outer = vitral::col({.padding = 1, .bg = tint(colors[6], 0.45f), .radius = 2}, {inner});
    return overlay_at(lx, ly, sx, outer);
}

static View menu_view(const keltatheme::Theme& th, float w, float h) {
    base::Span<const Color> colors(th.colors);
    base::Span<const Menu_Entry> entries = menu_entries();
    int64_t n = (int64_t)entries.size();
    vitral::Vec2 at = menu_origin(n, w, h);
    float menu_h = (float)n * MENU_ROW_H + 2 * MENU_PAD;
    int64_t hovered = -1;
    // The left and top edges belong to the menu, the right and bottom edges do not. In the bottom
    // padding the division below yields n, which matches no row, so nothing lights up there.
    if (at.x <= g_px && g_px < at.x + MENU_W && at.y <= g_py && g_py < at.y + menu_h)
        hovered = (int64_t)((g_py - at.y - MENU_PAD) / MENU_ROW_H);  // the top padding counts as row 0
    base::Span<View> rows = base::arena_array<View>(base::g_scratch, entries.size());
    for (size_t i = 0; i < rows.size(); i++) {
        View label = vitral::View_Text{.str = entries[i].label, .color = colors[4],
                                       .size = base::Span<const float>(th.font_sizes)[1]};
        rows[i] = vitral::row({.padding = base::Span<const float>(th.spacing)[2], .height = MENU_ROW_H,
                               .main_align = vitral::Main_Align::Start,
                               .cross_align = vitral::Cross_Align::Center,
                               .bg = (int64_t)i == hovered ? tint(colors[4], 0.1f) : CLEAR,
                               .radius = base::Span<const float>(th.radii)[0]},
                              {label});
    }
    // The panel has neither a height nor a spacing of its own: its rows and padding must add up to
    // menu_h, or the highlight drifts away from the row under the pointer.
    View panel = vitral::col({.padding = MENU_PAD, .width = MENU_W, .main_align = vitral::Main_Align::Start,
                              .cross_align = vitral::Cross_Align::Stretch, .bg = tint(colors[2], 0.96f),
                              .radius = base::Span<const float>(th.radii)[1], .shadow = 18, .shadow_y = 6},
                             base::Span<const View>(rows.data(), rows.size()));
    return overlay_at(at.x, at.y, MENU_W, panel);
}

// The returned view refers to child arrays in scratch memory, so that memory must stay valid until
// the view has been rendered.
View desktop_view(const keltatheme::Theme& th, float w, float h) {
    base::Span<const Item> items(g_items.data(), g_items.size());
    int64_t hovered = g_ptr_in && !g_drag_active && !items.empty() ? item_at(g_px, g_py) : -1;
    // During a drag only an unselected folder lights up. Selected entries are the ones being
    // dragged, so they are not offered as their own target.
    int64_t target = -1;
    if (g_drag_active) {
        int64_t at = item_at(g_px, g_py);
        if (at >= 0 && items[at].is_dir && !items[at].selected) target = at;
    }
    // This count sizes the array exactly. Each append below needs its term here under the same
    // condition.
    size_t n = items.size() + (g_band_active ? 1 : 0) + (g_menu_item != NO_MENU ? 1 : 0);
    base::Span<View> children = base::arena_array<View>(base::g_scratch, n);
    size_t k = 0;
    const Geometry& g = geometry();
    for (size_t i = 0; i < items.size(); i++) {
        const Item& it = items[i];
        vitral::Rect t = tile_rect(it);
        float x = t.x, y = t.y;
        if (g_drag_active && it.selected) {
            // Selected tiles follow the pointer together; list order decides overlap.
            x += g_px - g_press_x;
            y += g_py - g_press_y;
        }
        bool lit = (int64_t)i == hovered || (int64_t)i == target;
        children[k++] = overlay_at(x, y, g.tile_w, tile_view(it, th, lit));
    }
    // The band and then the menu come after the tiles, so that they lie above them.
    if (g_band_active) children[k++] = band_view(th);
    if (g_menu_item != NO_MENU) children[k++] = menu_view(th, w, h);
    return View_Stack{.direction = vitral::Stack_Direction::Column, .width = w, .height = h,
                      .children = base::Span<const View>(children.data(), k)};
}

void render_frame(vitral::Renderer* r, vitral::Window* w, const keltatheme::Theme* theme) {
    if (!r || !w || !theme) return;
    // The desktop never shows a focused widget.
    if (!r->targets.empty()) {
        vitral::Window_Target* first = r->targets[0];
        if (first && first->widgets) {
            vitral::widget_store_begin_frame(first->widgets, w->input);
            // Cleared after the store has begun its frame, so a focus set during that call does
            // not last.
            first->widgets->focused_id = 0;
        }
    }
    if (!vitral::frame_begin(r, w)) return;  // no image this time; the next frame tries again
    base::startup_mark("frame: begin");
    keltatheme::register_cjk_fallback(r);  // tries once per process
    base::startup_mark("frame: CJK font");
    // Views are laid out, and the menu kept on screen, by the Wayland surface size; render_view
    // below takes the window's logical size.
    float width = (float)wl::width, height = (float)wl::height;
    View root = desktop_view(*theme, width, height);
    base::startup_mark("frame: views");
    vitral::render_view(r, root, {0, 0}, {(float)w->size_logical[0], (float)w->size_logical[1]});
    base::startup_mark("frame: render_view");
    // Reached only when frame_begin succeeded; an early return added between the two would leave
    // the frame open.
    vitral::frame_end(r);
}

}  // namespace desktop
