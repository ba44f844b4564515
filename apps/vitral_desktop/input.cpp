// Pointer and resize handlers, called by the wl bridge inside the pump.
#include "apps/vitral_desktop/desktop.h"

namespace desktop {

void handle_resize(uint32_t w, uint32_t h) {
    if (w == g_desk_w && h == g_desk_h) return;
    g_desk_w = w;
    g_desk_h = h;
    g_dirty = true;
}

void handle_motion(float x, float y) {
    g_px = x;
    g_py = y;
    g_ptr_in = true;
    g_dirty = true;
}

void handle_leave() {
    g_ptr_in = false;
    g_drag_idx = -1;
    g_drag_active = false;
    g_dirty = true;
}

// Not wired yet: presses select nothing and open nothing.
void handle_button(vitral::Mouse_Button, bool) {}

}  // namespace desktop
