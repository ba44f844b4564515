// The desktop's module state as the tests and benchmarks start from it: no
// items or pending placements, Medium size, a primary instance without an
// output name on a 1080-pixel-high surface.
#pragma once

#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "wl/wayland.h"

namespace desk_test {

inline void reset_desktop_state() {
    desktop::state_reset();
    desktop::g_primary = true;
    wl::height = 1080;
}

}  // namespace desk_test
