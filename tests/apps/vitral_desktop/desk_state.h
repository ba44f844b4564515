// The desktop's module state as the tests and benchmarks start from it: no
// items or pending placements, Medium size, a primary instance without an
// output name on a 1080-pixel-high surface.
#pragma once

#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "wl/wayland.h"

namespace desk_test {

inline void reset_desktop_state() {
    desktop::state_reset();
    desktop::g_primary = true;
    wl::height = 1080;
}

// The cell the scan gives the k-th new entry when no layout file places any:
// the searched columns' cells in order, then the first cell for all the rest.
inline desktop::Cell scan_cell(int64_t k) {
    int64_t rows = desktop::grid_rows();
    int64_t c = k < desktop::GRID_SEARCH_COLS * rows ? k : 0;
    return {c / rows, c % rows};
}

}  // namespace desk_test
