// A desktop-like view tree for the scene program and the benchmark: a wrap
// row of tiles (icon image, label, selection pill) with a context menu
// overlay, a tooltip and a toast. Its storage is its own (not the scratch
// arena), so one tree can be drawn over many frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vitral/view.h"

namespace vitral::test {

struct Desktop_Tree {
    std::vector<std::string> labels;   // owned label texts
    std::vector<View> tile_kids;       // three per tile: icon, label, pill
    std::vector<View> tiles;           // one column stack per tile
    std::vector<View> menu_rows;       // the context menu's texts
    std::vector<View> top;             // the root's children
    View menu, menu_panel, toast_body, tooltip_child;
    View root;
};

// Tile i shows icons[i % icons.size()]; `menu` adds the context-menu
// overlay, tooltip and toast. The tree points into *t: keep it in place.
void desktop_tree(Desktop_Tree* t, const std::vector<std::string>& icons, int tiles, float width,
                  bool menu, float label_size = 12);

}  // namespace vitral::test
