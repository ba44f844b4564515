/*
 * Runs the desktop turn by turn: input is pumped, a held press may become a drag or a selection
 * band, changed files trigger a rescan, and a frame is drawn when needed. The input handlers run
 * inside the pump and reach the later steps only through the shared g_ state, so the order of the
 * steps matters.
 */
#include "apps/vitral_desktop/loop.h"

#include <cmath>

#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "vitral/platform.h"

namespace desktop {

void arm_drag_and_band() {
    // Horizontal and vertical travel added: 3 right and 4 down count as 7, not 5.
    float d = std::fabs(g_px - g_press_x) + std::fabs(g_py - g_press_y);
    if (g_drag_idx >= 0 && !g_drag_active) {
        if (d > DRAG_ARM_PX) g_drag_active = true;
        return;
    }
    if (g_drag_idx != EMPTY_PRESS) return;
    // The threshold only starts a band; once active it keeps following the pointer, even back to
    // the press point.
    if (!g_band_active && d <= BAND_ARM_PX) return;
    g_band_active = true;
    float left = std::fmin(g_band_x0, g_px), right = std::fmax(g_band_x0, g_px);
    float top = std::fmin(g_band_y0, g_py), bottom = std::fmax(g_band_y0, g_py);
    for (Item& it : g_items) {
        vitral::Rect t = tile_rect(it);
        // Strict on all four sides: touching an edge does not select.
        it.selected = right > t.x && t.x + t.w > left && bottom > t.y && t.y + t.h > top;
    }
    g_dirty = true;
}

bool loop_iteration(const Loop_Io& io, Loop_Timers& t) {
    if (g_w) vitral::window_reset_frame(*g_w);
    // Cleared before the pump, because the handlers set it there; clearing it later would lose
    // their redraw requests.
    g_dirty = false;

    if (io.pump(g_drag_idx == NO_PRESS ? IDLE_WAIT_MS : PRESS_WAIT_MS) < 0) return false;

    arm_drag_and_band();

    int64_t now = io.now_ms();
    if (now - t.last_check_ms >= CHECK_EVERY_MS) {
        // Each file is compared with its own last seen time, and each change
        // rescans: both changed means two rescans.
        int64_t m;
        if (io.mtime_ns(desktop_dir(), &m) && m != g_desk_mtime) {
            g_desk_mtime = m;
            io.rescan();
            g_dirty = true;
        }
        if (io.mtime_ns(layout_path(), &m) && m != g_layout_mtime) {
            // Stored before the rescan, so a layout_save during it would leave its own newer time
            // in place.
            g_layout_mtime = m;
            io.rescan();
            g_dirty = true;
        }
        t.last_check_ms = now;
    }

    if (g_dirty || g_drag_active || now - t.last_frame_ms >= REDRAW_EVERY_MS) {
        io.draw();
        t.last_frame_ms = now;
    }

    io.end_iteration();
    return !io.closed();
}

void run_loop(const Loop_Io& io, Loop_Timers& t) {
    while (loop_iteration(io, t)) {
    }
}

}  // namespace desktop
