// The icon grid: the geometry of each icon size, the cell of a point, free
// cells, repair after a size change, and the two sort orders.
#pragma once

#include <cstdint>
#include <string_view>

#include "apps/vitral_desktop/records.h"
#include "vitral/types.h"

namespace desktop {

// Sizes of one icon size, in surface pixels.
struct Geometry {
    float icon;       // icon square side
    float tile_w;     // tile width
    float tile_h;     // tile height
    float col_pitch;  // horizontal distance between tile origins
    float row_pitch;  // vertical distance between tile origins
};

inline constexpr float GRID_MARGIN = 14;     // left and top margin of the grid
inline constexpr int64_t GRID_SEARCH_COLS = 64;  // columns the free-cell search looks at

// The geometry of the current icon size (Medium for a value outside the four).
const Geometry& geometry();
// Rows that fit the surface height at the current icon size, at least 1.
int64_t grid_rows();
// Tile rectangle of an item at the current icon size.
vitral::Rect tile_rect(const Item& it);
// Index of the first item whose tile contains the point, else -1.
int64_t item_at(float x, float y);
// The first cell no item other than excl occupies (column-major over 64
// columns); (0, 0) when all are taken.
Cell first_free_cell_excl(const Item* excl);
// Moves items whose row no longer fits to free cells, then saves the layout.
void reflow_overflow();
// Gives the items cells in name order (or type order), then saves the layout.
void sort_items(bool by_type);
// The sort key of an item (scratch memory).
std::string_view sort_key(const Item& it, bool by_type);

}  // namespace desktop
