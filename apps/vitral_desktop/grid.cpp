// The icon grid: sizes and their geometry, the cell of a point, free cells,
// repair after a size change, and the two sort orders.
//
// Cells fill column by column from the top left; columns extend to the right
// without a limit tied to the surface width, but free cells are only looked
// for in the first GRID_SEARCH_COLS columns.
#include "apps/vitral_desktop/grid.h"

#include <unordered_set>

#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "base/casemap.h"
#include "base/span.h"
#include "wl/wayland.h"

namespace desktop {

static const Geometry GEOMETRY[4] = {
    {40, 84, 92, 102, 108},    // Small
    {52, 96, 104, 114, 120},   // Medium
    {68, 112, 120, 130, 136},  // Large
    {96, 140, 148, 158, 164},  // Huge
};

const Geometry& geometry() {
    uint32_t s = (uint32_t)g_size;
    return base::Span<const Geometry>(GEOMETRY)[s < 4 ? s : (uint32_t)Icon_Size::Medium];
}

int64_t grid_rows() {
    // In 32-bit floats, truncated toward zero, as the tiles are placed.
    float rows = ((float)wl::height - 2 * GRID_MARGIN) / geometry().row_pitch;
    int64_t n = (int64_t)rows;
    return n < 1 ? 1 : n;
}

vitral::Rect tile_rect(const Item& it) {
    const Geometry& g = geometry();
    return {GRID_MARGIN + (float)it.col * g.col_pitch, GRID_MARGIN + (float)it.row * g.row_pitch,
            g.tile_w, g.tile_h};
}

int64_t item_at(float x, float y) {
    base::Span<const Item> items(g_items.data(), g_items.size());
    for (size_t i = 0; i < items.size(); i++) {
        vitral::Rect t = tile_rect(items[i]);
        // Half-open; a NaN coordinate fails every comparison.
        if (t.x <= x && x < t.x + t.w && t.y <= y && y < t.y + t.h) return (int64_t)i;
    }
    return -1;
}

Cell first_free_cell_excl(const Item* excl) {
    int64_t rows = grid_rows();
    std::unordered_set<Cell, Cell_Hash> taken;
    taken.reserve(g_items.size());
    for (const Item& it : g_items)
        if (&it != excl) taken.insert({it.col, it.row});
    for (int64_t c = 0; c < GRID_SEARCH_COLS; c++)
        for (int64_t r = 0; r < rows; r++)
            if (!taken.count({c, r})) return {c, r};
    return {0, 0};
}

void reflow_overflow() {
    int64_t rows = grid_rows();
    for (Item& it : g_items) {
        if (it.row < rows) continue;
        // Items moved earlier in this pass already hold their new cells.
        Cell c = first_free_cell_excl(&it);
        it.col = c.col;
        it.row = c.row;
    }
    layout_save();
}

// The part of a file name from its last "." on, empty without one.
static std::string_view extension_of(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view sort_key(const Item& it, bool by_type) {
    std::string label = base::lower_text(it.label);
    int kind = it.is_dir ? 0 : 1;
    if (!by_type)
        return base::arena_printf(base::g_scratch, "%d %.*s", kind, (int)label.size(), label.data());
    std::string ext = base::lower_text(extension_of(it.name));
    return base::arena_printf(base::g_scratch, "%d %.*s %.*s", kind, (int)ext.size(), ext.data(),
                              (int)label.size(), label.data());
}

void sort_items(bool by_type) {
    size_t n = g_items.size();
    base::Span<Item> items(g_items.data(), n);
    // Keys are made once per item; the comparisons below are those of a
    // plain exchange sort, so the order (ties included) is that sort's.
    base::Span<std::string_view> keys = base::arena_array<std::string_view>(base::g_scratch, n);
    base::Span<size_t> order = base::arena_array<size_t>(base::g_scratch, n);
    for (size_t i = 0; i < n; i++) {
        keys[i] = sort_key(items[i], by_type);
        order[i] = i;
    }
    for (size_t j = 0; j < n; j++)
        for (size_t k = j + 1; k < n; k++)
            if (keys[order[k]] < keys[order[j]]) std::swap(order[j], order[k]);
    int64_t rows = grid_rows();
    for (size_t p = 0; p < n; p++) {
        Item& it = items[order[p]];
        it.col = (int64_t)p / rows;
        it.row = (int64_t)p % rows;
    }
    layout_save();
}

}  // namespace desktop
