// The desktop's module state as the tests and benchmarks start from it: no
// items or pending placements, Medium size, a primary instance without an
// output name on a 1080-pixel-high surface.
#pragma once

#include "apps/vitral_desktop/desktop.h"
#include "wl/wayland.h"

namespace desk_test {

inline void reset_desktop_state() {
    using namespace desktop;
    g_items.clear();
    g_pending_place.clear();
    g_size = Icon_Size::Medium;
    g_my_output.clear();
    g_present.clear();
    g_primary = true;
    wl::height = 1080;
}

}  // namespace desk_test
