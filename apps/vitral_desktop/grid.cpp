// The icon grid: sizes, geometry, cells.
#include "apps/vitral_desktop/desktop.h"
#include "base/span.h"

namespace desktop {

Icon_Size g_size = Icon_Size::Medium;

struct Geometry {
    float icon;        // icon square side
    float tile_w;      // tile width
    float tile_h;      // tile height
    float col_pitch;   // horizontal distance between tile origins
    float row_pitch;   // vertical distance between tile origins
};

static const Geometry GEOMETRY[4] = {
    {40, 84, 92, 102, 108},    // Small
    {52, 96, 104, 114, 120},   // Medium
    {68, 112, 120, 130, 136},  // Large
    {96, 140, 148, 158, 164},  // Huge
};

static constexpr float GRID_MARGIN = 14;

// Any value outside the enumeration behaves as Medium.
static const Geometry& geometry() {
    uint32_t s = (uint32_t)g_size;
    return base::Span<const Geometry>(GEOMETRY)[s < 4 ? s : (uint32_t)Icon_Size::Medium];
}

vitral::Rect tile_rect(const Item& it) {
    const Geometry& g = geometry();
    return {GRID_MARGIN + (float)it.col * g.col_pitch, GRID_MARGIN + (float)it.row * g.row_pitch,
            g.tile_w, g.tile_h};
}

}  // namespace desktop
