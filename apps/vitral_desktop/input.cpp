// Pointer and resize handlers, called by the wl bridge inside the pump. They
// change state, start opening items and finish drags and bands; they never
// draw.
#include "apps/vitral_desktop/input.h"

#include <cmath>
#include <string>

#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/limits.h"
#include "apps/vitral_desktop/menu.h"
#include "apps/vitral_desktop/open.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/span.h"
#include "vitral/input.h"
#include "vitral/renderer.h"
#include "wl/shim.h"

namespace desktop {

static base::Span<Item> items() { return base::Span<Item>(g_items.data(), g_items.size()); }

void handle_resize(uint32_t w, uint32_t h) {
    // The compositor repeats configures of an unchanged size: no frame, no
    // new swapchain for those.
    if (w == g_desk_w && h == g_desk_h) return;
    g_dirty = true;
    if (g_w) {
        g_w->size_px[0] = g_w->size_logical[0] = w;
        g_w->size_px[1] = g_w->size_logical[1] = h;
        g_w->scale = 1.0f;
        g_w->resized = true;
    }
    // A zero size is recorded but builds nothing. Failures of the rebuild
    // are the toolkit's: it tries again at the next frame.
    if (w != 0 && h != 0 && g_r && g_w) (void)vitral::vk_recreate_swapchain(g_r, g_w);
    g_desk_w = w;
    g_desk_h = h;
}

void handle_motion(float x, float y) {
    g_px = x;
    g_py = y;
    g_ptr_in = true;
    g_dirty = true;
}

void handle_leave() {
    // A drag ends without moving or saving anything; a shown band stays
    // until the next left release.
    g_ptr_in = false;
    g_drag_idx = NO_PRESS;
    g_drag_active = false;
    g_dirty = true;
}

// Selects the item alone unless it is selected already, so that a press on
// a member of a selection keeps the whole selection.
static void select_alone_unless_selected(int64_t idx) {
    if (items()[idx].selected) return;
    for (Item& it : g_items) it.selected = false;
    items()[idx].selected = true;
}

static void left_press(int64_t idx) {
    if (idx < 0) {
        for (Item& it : g_items) it.selected = false;
        g_last_click_idx = -1;
        g_band_x0 = g_px;
        g_band_y0 = g_py;
        g_drag_idx = EMPTY_PRESS;
        g_drag_active = false;
        g_press_x = g_px;
        g_press_y = g_py;
        return;
    }
    select_alone_unless_selected(idx);
    int64_t now = g_input_now_ms();
    if (idx == g_last_click_idx && now - g_last_click_ms <= DOUBLE_CLICK_MS) {
        // A double-click opens; a third quick press starts a new pair.
        open_item(idx);
        g_last_click_idx = -1;
        return;
    }
    g_last_click_idx = idx;
    g_last_click_ms = now;
    g_drag_idx = idx;
    g_drag_active = false;
    g_press_x = g_px;
    g_press_y = g_py;
}

static void right_press(int64_t idx) {
    if (idx < 0) {
        g_menu_item = DESKTOP_MENU;
    } else {
        select_alone_unless_selected(idx);
        g_menu_item = idx;
    }
    g_menu_x = g_px;
    g_menu_y = g_py;
}

// Pixels moved to whole cells, rounded to the nearest, halves away from zero.
static int64_t cells(float moved, float pitch) {
    float f = moved / pitch + (moved > 0 ? 0.5f : -0.5f);
    if (!std::isfinite(f)) return 0;
    f = std::fmax(-DRAG_CELLS_MAX, std::fmin(DRAG_CELLS_MAX, f));
    return (int64_t)std::trunc(f);
}

static bool cell_taken_by_unselected(int64_t c, int64_t r) {
    for (const Item& it : g_items)
        if (!it.selected && it.col == c && it.row == r) return true;
    return false;
}

static void drop_selection() {
    int64_t t = item_at(g_px, g_py);
    if (t >= 0 && items()[t].is_dir && !items()[t].selected) {
        // Onto a folder: every selected item moves into it. The items go at
        // the next change check, which sees the Desktop folder change.
        std::string folder = items()[t].path;
        for (const Item& it : g_items)
            if (it.selected) move_into(it.path, path_join(folder, it.name));
        for (Item& it : g_items) it.selected = false;
        return;
    }
    // On the grid: the whole selection by the same whole-cell delta.
    const Geometry& g = geometry();
    int64_t dc = cells(g_px - g_press_x, g.col_pitch);
    int64_t dr = cells(g_py - g_press_y, g.row_pitch);
    int64_t maxrow = grid_rows() - 1;
    for (Item& it : g_items) {
        if (!it.selected) continue;
        int64_t c = std::max<int64_t>(it.col + dc, 0);
        int64_t r = std::min(std::max<int64_t>(it.row + dr, 0), maxrow);
        if (cell_taken_by_unselected(c, r)) {
            Cell free = first_free_cell_excl(&it);
            c = free.col;
            r = free.row;
        }
        it.col = c;
        it.row = r;
    }
    layout_save();
}

static void left_release() {
    if (g_band_active) {
        g_band_active = false;  // the selection stays as the band left it
    } else if (g_drag_idx >= 0 && g_drag_active) {
        drop_selection();
    }
    g_drag_idx = NO_PRESS;
    g_drag_active = false;
}

void handle_button(vitral::Mouse_Button b, bool pressed) {
    g_dirty = true;
    if (g_menu_item != NO_MENU) {
        menu_handle_button(b, pressed);
        return;
    }
    // The event carries no position: the last motion's.
    int64_t idx = item_at(g_px, g_py);
    if (pressed && b == vitral::Mouse_Button::Left) left_press(idx);
    else if (pressed && b == vitral::Mouse_Button::Right) right_press(idx);
    else if (!pressed && b == vitral::Mouse_Button::Left) left_release();
}

void handle_button_code(uint32_t code, bool pressed) {
    vitral::Mouse_Button b;
    if (vitral::map_button(code, &b)) handle_button(b, pressed);
}

// menu_handle_button: menu.cpp.

}  // namespace desktop
