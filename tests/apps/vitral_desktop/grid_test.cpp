// The icon grid: geometry, rows, hit test, free cells, reflow and the two
// sort orders.
#include <cmath>

#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "tests/apps/vitral_desktop/desk_fixture.h"

using namespace desktop;
using desk_test::item;

namespace {
struct Grid : desk_test::Desk {};

std::vector<std::pair<int64_t, int64_t>> cells() {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const Item& it : g_items) out.push_back({it.col, it.row});
    return out;
}
}  // namespace

TEST_F(Grid, GeometryOfEverySize) {
    struct Case {
        uint32_t size;
        Geometry g;
    };
    const Case cases[] = {
        {0, {40, 84, 92, 102, 108}},
        {1, {52, 96, 104, 114, 120}},
        {2, {68, 112, 120, 130, 136}},
        {3, {96, 140, 148, 158, 164}},
        {7, {52, 96, 104, 114, 120}},  // not a size: Medium
    };
    for (const Case& c : cases) {
        g_size = (Icon_Size)c.size;
        const Geometry& g = geometry();
        EXPECT_EQ(g.icon, c.g.icon) << c.size;
        EXPECT_EQ(g.tile_w, c.g.tile_w) << c.size;
        EXPECT_EQ(g.tile_h, c.g.tile_h) << c.size;
        EXPECT_EQ(g.col_pitch, c.g.col_pitch) << c.size;
        EXPECT_EQ(g.row_pitch, c.g.row_pitch) << c.size;
        // Tiles are 18 px apart across and 16 px down at every size.
        EXPECT_EQ(g.col_pitch - g.tile_w, 18);
        EXPECT_EQ(g.row_pitch - g.tile_h, 16);
        Item it = item("x", 2, 3);
        vitral::Rect r = tile_rect(it);
        EXPECT_EQ(r.x, 14 + 2 * c.g.col_pitch);
        EXPECT_EQ(r.y, 14 + 3 * c.g.row_pitch);
        EXPECT_EQ(r.w, c.g.tile_w);
        EXPECT_EQ(r.h, c.g.tile_h);
    }
    g_size = Icon_Size::Medium;
    vitral::Rect r = tile_rect(item("x", 2, 3));
    EXPECT_EQ(r.x, 242);
    EXPECT_EQ(r.y, 374);
}

TEST_F(Grid, RowsForTheSurfaceHeight) {
    struct Case {
        Icon_Size size;
        uint32_t height;
        int64_t rows;
    };
    const Case cases[] = {
        {Icon_Size::Medium, 1080, 8},   // trunc(1052 / 120)
        {Icon_Size::Small, 600, 5},
        {Icon_Size::Huge, 600, 3},
        {Icon_Size::Large, 720, 5},
        {Icon_Size::Huge, 768, 4},
        {Icon_Size::Medium, 148, 1},    // exactly one row pitch plus the margins
        {Icon_Size::Medium, 147, 1},    // less: still one row
        {Icon_Size::Medium, 268, 2},
        {Icon_Size::Medium, 267, 1},
        {Icon_Size::Medium, 10, 1},
        {Icon_Size::Medium, 0, 1},
        {(Icon_Size)7, 1080, 8},
    };
    for (const Case& c : cases) {
        g_size = c.size;
        wl::height = c.height;
        EXPECT_EQ(grid_rows(), c.rows) << (int)c.size << " " << c.height;
    }
}

TEST_F(Grid, ItemAtIsHalfOpen) {
    EXPECT_EQ(item_at(20, 20), -1);  // no items
    g_items = {item("a", 0, 0), item("b", 1, 0), item("c", 0, 1)};
    struct Case {
        float x, y;
        int64_t want;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {14, 14, 0},            // top left corner of (0, 0)
        {109.9f, 117.9f, 0},    // just inside its right and bottom edges
        {110, 20, -1},          // its right edge (14 + 96): the gap
        {127.9f, 20, -1},       // still the 18-pixel gap
        {128, 20, 1},           // left edge of (1, 0)
        {20, 118, -1},          // bottom edge (14 + 104): the gap
        {20, 134, 2},           // top of (0, 1)
        {13.9f, 20, -1},
        {nan, 20, -1},
        {20, nan, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(item_at(c.x, c.y), c.want) << c.x << "," << c.y;
    // Two items in one cell: the first in list order.
    g_items.push_back(item("d", 1, 0));
    EXPECT_EQ(item_at(130, 20), 1);
}

TEST_F(Grid, FirstFreeCellIsColumnMajorAndSkipsTheExcludedItem) {
    wl::height = 388;  // Medium: trunc(360 / 120) = 3 rows
    EXPECT_EQ(first_free_cell_excl(nullptr), (Cell{0, 0}));
    g_items = {item("a", 0, 0), item("b", 0, 2), item("c", 1, 0)};
    EXPECT_EQ(first_free_cell_excl(nullptr), (Cell{0, 1}));
    g_items.push_back(item("d", 0, 1));
    EXPECT_EQ(first_free_cell_excl(nullptr), (Cell{1, 1}));  // down the column before the next
    // The excluded item's own cell counts as free.
    EXPECT_EQ(first_free_cell_excl(&g_items[0]), (Cell{0, 0}));
    // Items outside the searched area do not matter; unplaced ones neither.
    g_items.push_back(item("e", -1, -1));
    g_items.push_back(item("f", 70, 1));
    EXPECT_EQ(first_free_cell_excl(nullptr), (Cell{1, 1}));
}

TEST_F(Grid, FullGridGivesTheFirstCell) {
    wl::height = 100;  // one row
    for (int c = 0; c < 64; c++) g_items.push_back(item("x", c, 0));
    EXPECT_EQ(first_free_cell_excl(nullptr), (Cell{0, 0}));
    EXPECT_EQ(first_free_cell_excl(&g_items[5]), (Cell{5, 0}));
}

TEST_F(Grid, ReflowMovesOnlyRowsThatNoLongerExist) {
    make_config_dir();
    wl::height = 600;
    g_size = Icon_Size::Small;
    ASSERT_EQ(grid_rows(), 5);
    g_items = {item("a", 0, 4), item("b", 0, 0), item("c", 9, 2), item("d", 0, 3),
               item("e", 0, 1), item("f", 2, 4)};
    g_size = Icon_Size::Huge;
    ASSERT_EQ(grid_rows(), 3);
    reflow_overflow();
    std::vector<std::pair<int64_t, int64_t>> want = {{0, 2}, {0, 0}, {9, 2}, {1, 0}, {0, 1}, {1, 1}};
    EXPECT_EQ(cells(), want);
    // The layout was saved, at the new size.
    std::string text = desk_test::read_text(layout_file());
    EXPECT_NE(text.find("_size = huge\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a = 0 2 \n"), std::string::npos) << text;
}

TEST_F(Grid, SortKeys) {
    struct Case {
        Item it;
        bool by_type;
        const char* key;
    };
    const Case cases[] = {
        {item("b", 0, 0), false, "1 b"},
        {item("A", 0, 0, true), false, "0 a"},
        {item("notes.TXT", 0, 0), true, "1 .txt notes.txt"},
        {item("README", 0, 0), true, "1  readme"},
        {item("Fotos.2024", 0, 0, true), true, "0 .2024 fotos.2024"},
        {item("x.desktop", 0, 0, false, "Écrire"), false, "1 écrire"},
        {item("x.desktop", 0, 0, false, "Écrire"), true, "1 .desktop écrire"},
        {item("\xCE\xA3.PDF", 0, 0), true, "1 .pdf \xCF\x83.pdf"},   // Σ -> σ
        {item("a\xFF", 0, 0), false, "1 a\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(sort_key(c.it, c.by_type), c.key) << c.it.name;
}

TEST_F(Grid, SortByNameAndByType) {
    make_config_dir();
    struct Case {
        std::vector<Item> items;
        bool by_type;
        std::vector<std::pair<int64_t, int64_t>> cells;
    };
    const Case cases[] = {
        // The directory first, then a, then b.
        {{item("b", 5, 5), item("A", 3, 3, true), item("a", 4, 4)}, false, {{0, 2}, {0, 0}, {0, 1}}},
        // By type: no extension (two blanks) before ".png" before ".txt".
        {{item("z.txt", 0, 0), item("README", 0, 1), item("a.png", 0, 2), item("Docs", 0, 3, true)},
         true, {{0, 3}, {0, 1}, {0, 2}, {0, 0}}},
        // Not stable: B1, B2, A with equal B keys give A, B2, B1.
        {{item("b1", 0, 0, false, "B"), item("b2", 0, 1, false, "B"), item("a", 0, 2, false, "A")},
         false, {{0, 2}, {0, 1}, {0, 0}}},
        // Cells wrap at the row count: 8 rows at Medium on 1080 pixels.
        {{item("i", 0, 0), item("h", 0, 0), item("g", 0, 0), item("f", 0, 0), item("e", 0, 0),
          item("d", 0, 0), item("c", 0, 0), item("b", 0, 0), item("a", 0, 0)},
         false, {{1, 0}, {0, 7}, {0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases) {
        g_items = c.items;
        sort_items(c.by_type);
        EXPECT_EQ(cells(), c.cells) << c.items[0].name;
        // The list itself keeps its order.
        for (size_t i = 0; i < c.items.size(); i++) EXPECT_EQ(g_items[i].name, c.items[i].name);
    }
    sort_items(false);
    EXPECT_NE(desk_test::read_text(layout_file()).find("a = 0 0 \n"), std::string::npos);
}
