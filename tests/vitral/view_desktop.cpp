/*
 * Builds the view tree from the leaves up: label texts, then the three children of each tile, the
 * tiles, the wrap row around them, the optional menu, tooltip and toast, and last the root. Nodes
 * refer to their children by span or pointer into the vectors and members of the Desktop_Tree, so
 * each array is complete before a span over it is taken. A second call clears the tree first,
 * which ends the use of any View copied from the earlier one.
 */
#include "tests/vitral/view_desktop.h"

namespace vitral::test {

void desktop_tree(Desktop_Tree* t, const std::vector<std::string>& icons, int tiles, float width,
                  bool menu, float label_size) {
    const Color fg{0.95f, 0.95f, 0.95f, 1}, pill{0.2f, 0.45f, 0.9f, 0.35f};
    *t = Desktop_Tree{};
    t->labels.reserve((size_t)tiles);
    // Every fifth tile, starting with 0, gets a longer name so that the ellipsis setting has text
    // to work on: tile 5 is "A rather long file name 5.pdf", tile 6 is "File 6".
    for (int i = 0; i < tiles; i++)
        t->labels.push_back(i % 5 == 0 ? "A rather long file name " + std::to_string(i) + ".pdf"
                                       : "File " + std::to_string(i));
    // Sized once for all tiles. The tiles keep spans into this vector, so it must not grow after
    // they are built.
    t->tile_kids.resize((size_t)tiles * 3);
    for (int i = 0; i < tiles; i++) {
        View_Image icon{};
        // An empty icon list gives an empty path and avoids a modulo by zero. With 48 icons, tile
        // 50 shows icon 2.
        icon.path = icons.empty() ? base::Str() : base::Str(icons[(size_t)i % icons.size()]);
        icon.size = {64, 64};
        icon.fit = Image_Fit::Contain;
        icon.tint = {1, 1, 1, 1};
        icon.radius = 4;
        View_Text label{};
        label.str = t->labels[(size_t)i];
        label.color = fg;
        label.size = label_size;
        label.overflow = Text_Overflow::Ellipsis;
        label.align = Cross_Align::Center;
        // 88 is the tile width of 96 less the padding of 4 on both sides. Tiles 0, 7, 14 and so on
        // get the pill colour; the others keep the rectangle with a default colour, so each tile
        // has three children.
        View_Rect sel{{88, 4}, i % 7 == 0 ? pill : Color{}, 2};
        t->tile_kids[(size_t)i * 3] = icon;
        t->tile_kids[(size_t)i * 3 + 1] = label;
        t->tile_kids[(size_t)i * 3 + 2] = sel;
    }
    t->tiles.resize((size_t)tiles);
    for (int i = 0; i < tiles; i++) {
        View_Stack s{};
        s.direction = Stack_Direction::Column;
        s.spacing = 4;
        s.padding = 4;
        s.width = 96;
        s.height = 100;
        s.cross_align = Cross_Align::Center;
        s.radius = 6;
        if (i % 7 == 0) s.bg = {1, 1, 1, 0.12f};
        // Tile 2 takes elements 6 to 8.
        s.children = base::Span<const View>(&t->tile_kids[(size_t)i * 3], 3);
        t->tiles[(size_t)i] = s;
    }
    View_Wrap_Row grid{};
    grid.spacing = 8;
    grid.line_spacing = 8;
    grid.padding = 16;
    grid.width = width;
    grid.children = base::Span<const View>(t->tiles.data(), t->tiles.size());
    t->top.push_back(grid);
    if (menu) {
        const char* rows[] = {"Open", "Open With…", "Move to Wastebasket", "Rename", "Properties"};
        for (const char* row : rows) {
            View_Text tx{};
            // The text is a string literal, which outlives this function, so it needs no owned
            // copy as the labels do.
            tx.str = row;
            tx.color = fg;
            tx.size = 13;
            t->menu_rows.push_back(tx);
        }
        View_Stack panel{};
        panel.direction = Stack_Direction::Column;
        panel.spacing = 6;
        panel.padding = 10;
        panel.width = 200;
        panel.bg = {0.16f, 0.16f, 0.18f, 1};
        panel.radius = 8;
        panel.children = base::Span<const View>(t->menu_rows.data(), t->menu_rows.size());
        // The overlay holds a pointer to its child, so the panel moves into the tree; the local
        // one is gone on return. The tooltip child and the toast body are kept there for the same
        // reason.
        t->menu_panel = panel;
        View_Overlay o{};
        o.anchor = {140, 90, 0, 0};
        o.placement = Overlay_Placement::Below;
        o.child = &t->menu_panel;
        t->top.push_back(o);
        t->tooltip_child = View_Rect{{0, 0}, {}, 0};
        View_Tooltip tt{};
        tt.child = &t->tooltip_child;
        tt.text = "A rather long file name 0.pdf\n2.1 MB";
        tt.show = true;
        tt.color_bg = {0.1f, 0.1f, 0.1f, 0.95f};
        tt.color_fg = fg;
        tt.radius = 6;
        tt.padding = {8, 4};
        tt.font_size = 12;
        tt.shadow = -1;
        t->top.push_back(tt);
        t->toast_body = View_Rect{{240, 40}, {0.2f, 0.2f, 0.22f, 1}, 8};
        t->top.push_back(View_Toast{true, &t->toast_body, Toast_Anchor::Bottom_Right, 16});
    }
    View_Stack root{};
    root.direction = Stack_Direction::Column;
    // Taken after the last push_back, since a growing vector may move its elements and leave an
    // earlier span dangling.
    root.children = base::Span<const View>(t->top.data(), t->top.size());
    t->root = root;
}

}  // namespace vitral::test
