// The pointer and resize handlers driven directly, as the bridge calls them,
// with the main loop's arming step in between, on a fixture HOME: double-
// clicks against a fake clock (opening through the recording opener),
// selection rules, drags by whole cells with their clamps and collisions,
// drops onto folders (real moves), leaving, the band, resizes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/input.h"
#include "apps/vitral_desktop/loop.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "tests/apps/vitral_desktop/stubs.h"
#include "vitral/platform.h"
#include "wl/wayland.h"

using namespace desktop;
using vitral::Mouse_Button;

namespace {

int64_t g_fake_ms;
int64_t fake_now() { return g_fake_ms; }

struct Pt {
    float x, y;
};

// The centre of a cell's tile at the current size.
Pt cell_centre(int64_t col, int64_t row) {
    const Geometry& g = geometry();
    return {GRID_MARGIN + (float)col * g.col_pitch + g.tile_w / 2, GRID_MARGIN + (float)row * g.row_pitch + g.tile_h / 2};
}

void press_at(Pt p, Mouse_Button b = Mouse_Button::Left) {
    handle_motion(p.x, p.y);
    handle_button(b, true);
}

void release(Mouse_Button b = Mouse_Button::Left) { handle_button(b, false); }

// Motion, then the main loop's arming step, as one iteration would run them.
void move_to(Pt p) {
    handle_motion(p.x, p.y);
    arm_drag_and_band();
}

class Input : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelta-input-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        desk = root + "/Desktop";
        ASSERT_EQ(mkdir(desk.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/config").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/config/kelta").c_str(), 0755), 0);
        ASSERT_TRUE(stub_dir.make(root));
        saved_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (stub_dir.bin + ":" + saved_path).c_str(), 1);
        setenv("KELTA_RECORD_DIR", stub_dir.rec.c_str(), 1);
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        layout = root + "/config/kelta/desktop-layout.conf";
        wl::height = 720;  // 5 rows at Medium
        state_reset();
        g_input_now_ms = fake_now;
        g_fake_ms = 100000;
    }
    void TearDown() override {
        state_reset();
        setenv("PATH", saved_path.c_str(), 1);
        std::system(("rm -rf '" + root + "'").c_str());
        base::arena_reset(base::g_scratch);
    }

    int64_t add(const std::string& name, int64_t col, int64_t row, bool is_dir = false) {
        Item it;
        it.name = it.label = name;
        it.path = desk + "/" + name;
        it.col = col;
        it.row = row;
        it.is_dir = is_dir;
        g_items.push_back(it);
        return (int64_t)g_items.size() - 1;
    }

    std::vector<bool> selection() {
        std::vector<bool> s;
        for (const Item& it : g_items) s.push_back(it.selected);
        return s;
    }

    std::vector<std::pair<int64_t, int64_t>> cells() {
        std::vector<std::pair<int64_t, int64_t>> c;
        for (const Item& it : g_items) c.push_back({it.col, it.row});
        return c;
    }

    // "name = col row" lines of the layout file.
    std::map<std::string, std::pair<int64_t, int64_t>> saved() { return stubs::layout_cells(stubs::read_file(layout)); }

    bool layout_written() {
        struct stat st;
        return stat(layout.c_str(), &st) == 0;
    }

    std::string root, desk, layout, saved_path;
    stubs::Stub_Dir stub_dir;
};

}  // namespace

// Two left presses on the same item within 419 ms (press to press) open it.
TEST_F(Input, DoubleClickWindow) {
    struct Press {
        int64_t at_ms;
        int64_t item;  // -1: empty space
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
        size_t opens;
    };
    const Case cases[] = {
        {"419 ms apart", {{0, 0}, {419, 0}}, 1},
        {"420 ms apart", {{0, 0}, {420, 0}}, 0},
        {"another item between", {{0, 0}, {100, 1}, {200, 0}}, 0},
        {"empty space between", {{0, 0}, {100, -1}, {200, 0}}, 0},
        {"a third quick press starts a new pair", {{0, 0}, {100, 0}, {200, 0}}, 1},
        {"four quick presses are two pairs", {{0, 0}, {100, 0}, {200, 0}, {300, 0}}, 2},
        {"420 then 419", {{0, 0}, {420, 0}, {839, 0}}, 1},
    };
    add("a.txt", 0, 0);
    add("b.txt", 0, 1);
    for (const Case& c : cases) {
        stubs::clear_dir(stub_dir.rec);
        g_last_click_idx = -1;
        g_fake_ms += 10000;
        int64_t base_ms = g_fake_ms;
        for (const Press& p : c.presses) {
            g_fake_ms = base_ms + p.at_ms;
            press_at(p.item < 0 ? Pt{900, 600} : cell_centre(0, p.item));
            release();
        }
        std::vector<stubs::Record> got = stubs::wait_records(stub_dir.rec, c.opens, 20000);
        if (c.opens == 0) rig::sleep_ms(150);
        got = stubs::records(stub_dir.rec);
        ASSERT_EQ(got.size(), c.opens) << c.what;
        for (const stubs::Record& r : got) {
            EXPECT_EQ(r.tag, "open") << c.what;
            EXPECT_EQ(r.args, std::vector<std::string>{desk + "/a.txt"}) << c.what;
        }
        // A double-click starts no drag.
        EXPECT_EQ(g_drag_idx, -1) << c.what;
    }
}

TEST_F(Input, SelectionAndMenus) {
    add("a", 0, 0);
    add("b", 0, 1);
    add("c", 0, 2);
    add("d", 1, 0);
    // A click selects alone.
    g_items[3].selected = true;
    press_at(cell_centre(0, 0));
    release();
    EXPECT_EQ(selection(), (std::vector<bool>{true, false, false, false}));
    // A press on a member of a selection keeps the whole selection.
    for (Item& it : g_items) it.selected = true;
    g_items[3].selected = false;
    g_fake_ms += 1000;
    press_at(cell_centre(0, 1));
    release();
    EXPECT_EQ(selection(), (std::vector<bool>{true, true, true, false}));
    // A press on empty space deselects all.
    press_at({800, 500});
    release();
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, false}));

    // Right press on empty space: the desktop menu, selection untouched.
    g_items[1].selected = true;
    press_at({700, 400}, Mouse_Button::Right);
    EXPECT_EQ(g_menu_item, -2);
    EXPECT_EQ(g_menu_x, 700);
    EXPECT_EQ(g_menu_y, 400);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false, false}));
    // Any left press closes the menu, and does not select.
    press_at(cell_centre(0, 0));
    release();
    EXPECT_EQ(g_menu_item, -1);
    EXPECT_EQ(selection(), (std::vector<bool>{false, true, false, false}));
    // Right press on an unselected item selects it alone: its item menu.
    press_at(cell_centre(1, 0), Mouse_Button::Right);
    EXPECT_EQ(g_menu_item, 3);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, true}));
    handle_button(Mouse_Button::Right, false);
    handle_button(Mouse_Button::Middle, true);
    EXPECT_EQ(g_menu_item, 3);  // only a left press closes it
    press_at({900, 600});
    EXPECT_EQ(g_menu_item, -1);
    EXPECT_EQ(g_drag_idx, -1);  // that press did not start a band either
    release();
    // The middle button does nothing.
    press_at(cell_centre(0, 2), Mouse_Button::Middle);
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(g_menu_item, -1);
}

// Drags move the whole selection by the same whole-cell delta, rounded to
// the nearest cell with halves away from zero; columns stop at 0, rows at
// the last row; a cell held by an unselected item sends the item to the
// first free cell. Every drag saves the layout.
TEST_F(Input, DragsMoveByWholeCells) {
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> start;  // a, b, c, d
        std::vector<bool> selected;
        int64_t pressed;  // index of the pressed item
        float dx, dy;
        std::vector<std::pair<int64_t, int64_t>> want;
    };
    const std::vector<std::pair<int64_t, int64_t>> start = {{2, 2}, {2, 3}, {4, 0}, {6, 4}};
    const Case cases[] = {
        {"57 px right is one column", start, {true, false, false, false}, 0, 57, 0, {{3, 2}, {2, 3}, {4, 0}, {6, 4}}},
        {"56 px right is none", start, {true, false, false, false}, 0, 56, 0, {{2, 2}, {2, 3}, {4, 0}, {6, 4}}},
        {"57 px left is one column back", start, {true, false, false, false}, 0, -57, 0,
         {{1, 2}, {2, 3}, {4, 0}, {6, 4}}},
        {"59 px down is none", start, {true, false, false, false}, 0, 0, 59, {{2, 2}, {2, 3}, {4, 0}, {6, 4}}},
        {"60 px down is one row, onto b: the first free cell", start, {true, false, false, false}, 0, 0, 60,
         {{0, 0}, {2, 3}, {4, 0}, {6, 4}}},
        {"onto a selected item's cell: no collision", start, {true, true, false, false}, 1, 0, -120,
         {{2, 1}, {2, 2}, {4, 0}, {6, 4}}},
        {"three selected move together", start, {true, true, true, false}, 1, 114 * 2, 0,
         {{4, 2}, {4, 3}, {6, 0}, {6, 4}}},
        {"left past column 0 clamps", start, {true, true, false, false}, 0, -114 * 5, 0,
         {{0, 2}, {0, 3}, {4, 0}, {6, 4}}},
        {"down past the last row clamps; two may share", start, {true, true, false, false}, 0, 0, 120 * 9,
         {{2, 4}, {2, 4}, {4, 0}, {6, 4}}},
        {"no limit to the right", start, {false, false, false, true}, 3, 114 * 30, 0,
         {{2, 2}, {2, 3}, {4, 0}, {36, 4}}},
    };
    for (const Case& c : cases) {
        g_items.clear();
        const char* names[] = {"a", "b", "c", "d"};
        for (size_t i = 0; i < 4; i++) {
            add(names[i], c.start[i].first, c.start[i].second);
            g_items[i].selected = c.selected[i];
        }
        unlink(layout.c_str());
        g_fake_ms += 10000;
        Pt from = cell_centre(g_items[(size_t)c.pressed].col, g_items[(size_t)c.pressed].row);
        press_at(from);
        EXPECT_EQ(g_drag_idx, c.pressed) << c.what;
        move_to({from.x + c.dx / 2, from.y + c.dy / 2});
        EXPECT_TRUE(g_drag_active) << c.what;
        move_to({from.x + c.dx, from.y + c.dy});
        release();
        EXPECT_EQ(cells(), c.want) << c.what;
        EXPECT_FALSE(g_drag_active);
        EXPECT_EQ(g_drag_idx, -1);
        auto s = saved();
        ASSERT_EQ(s.size(), 4u) << c.what << "\n" << stubs::read_file(layout);
        for (size_t i = 0; i < 4; i++) EXPECT_EQ(s[names[i]], c.want[i]) << c.what << " " << names[i];
    }
}

// A drag arms beyond 8 px (horizontal plus vertical); without arming a
// release moves and saves nothing.
TEST_F(Input, DragArmsBeyondEightPixels) {
    struct Case {
        float dx, dy;
        bool arms;
    };
    const Case cases[] = {{5, 3, false}, {8, 0, false}, {5.5f, 3, true}, {0, 8.5f, true}, {-4, -4, false},
                          {-4.5f, -4, true}};
    add("a", 1, 1);
    for (const Case& c : cases) {
        unlink(layout.c_str());
        g_fake_ms += 10000;
        Pt p = cell_centre(1, 1);
        press_at(p);
        move_to({p.x + c.dx, p.y + c.dy});
        EXPECT_EQ(g_drag_active, c.arms) << c.dx << "," << c.dy;
        release();
        EXPECT_EQ(layout_written(), c.arms) << c.dx << "," << c.dy;
        EXPECT_EQ(cells(), (std::vector<std::pair<int64_t, int64_t>>{{1, 1}}));
    }
}

// Released over an unselected folder: the selection moves into it (really,
// on disk) and is cleared; over a selected folder or a file: a grid move.
TEST_F(Input, DropOntoFolder) {
    ASSERT_TRUE(stubs::write_file(desk + "/a.txt", "A"));
    ASSERT_TRUE(stubs::write_file(desk + "/b.txt", "B"));
    ASSERT_EQ(mkdir((desk + "/Folder").c_str(), 0755), 0);
    ASSERT_TRUE(stubs::write_file(desk + "/Folder/a.txt", "older A"));  // a name already taken inside
    add("a.txt", 0, 0);
    add("b.txt", 0, 1);
    add("Folder", 2, 0, true);
    g_items[0].selected = g_items[1].selected = true;
    Pt from = cell_centre(0, 0);
    press_at(from);
    move_to({from.x + 30, from.y});
    move_to(cell_centre(2, 0));
    release();
    EXPECT_EQ(stubs::read_file(desk + "/Folder/a.txt"), "older A");
    EXPECT_EQ(stubs::read_file(desk + "/Folder/a 2.txt"), "A");
    EXPECT_EQ(stubs::read_file(desk + "/Folder/b.txt"), "B");
    EXPECT_EQ(stubs::list_dir(desk), std::vector<std::string>{"Folder"});
    EXPECT_EQ(selection(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(layout_written());  // the change check rescans; nothing saved here
    EXPECT_EQ(cells(), (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {0, 1}, {2, 0}}));

    // Onto a folder that is itself selected: moved on the grid.
    g_items.clear();
    ASSERT_TRUE(stubs::write_file(desk + "/c.txt", "C"));
    add("c.txt", 0, 0);
    add("Folder", 2, 0, true);
    g_items[0].selected = g_items[1].selected = true;
    g_fake_ms += 10000;
    press_at(cell_centre(0, 0));
    move_to(cell_centre(1, 0));
    move_to(cell_centre(2, 0));
    release();
    EXPECT_EQ(cells(), (std::vector<std::pair<int64_t, int64_t>>{{2, 0}, {4, 0}}));
    EXPECT_TRUE(stubs::read_file(desk + "/c.txt") == "C");
    EXPECT_TRUE(layout_written());
}

TEST_F(Input, LeavingCancelsADragBandStaysUntilRelease) {
    add("a", 0, 0);
    add("b", 0, 1);
    Pt p = cell_centre(0, 0);
    press_at(p);
    move_to({p.x + 200, p.y});
    ASSERT_TRUE(g_drag_active);
    handle_leave();
    EXPECT_FALSE(g_drag_active);
    EXPECT_EQ(g_drag_idx, -1);
    release();
    EXPECT_EQ(cells(), (std::vector<std::pair<int64_t, int64_t>>{{0, 0}, {0, 1}}));
    EXPECT_FALSE(layout_written());

    // A band: armed, selects, survives leaving, ends at the release with
    // the selection it made.
    press_at({600, 20});
    move_to({10, 140});  // overlaps both tiles of column 0
    ASSERT_TRUE(g_band_active);
    EXPECT_EQ(selection(), (std::vector<bool>{true, true}));
    handle_leave();
    EXPECT_TRUE(g_band_active);
    release();
    EXPECT_FALSE(g_band_active);
    EXPECT_EQ(selection(), (std::vector<bool>{true, true}));
    EXPECT_FALSE(layout_written());
}

TEST_F(Input, ResizeRecordsSizeAndIgnoresRepeats) {
    vitral::Window w;
    vitral::Window* saved_w = g_w;
    g_w = &w;
    g_desk_w = 1280;
    g_desk_h = 720;
    g_dirty = false;
    handle_resize(1280, 720);
    EXPECT_FALSE(g_dirty);
    EXPECT_FALSE(w.resized);
    handle_resize(1024, 600);
    EXPECT_TRUE(g_dirty);
    EXPECT_TRUE(w.resized);
    EXPECT_EQ(w.size_px[0], 1024u);
    EXPECT_EQ(w.size_px[1], 600u);
    EXPECT_EQ(w.size_logical[0], 1024u);
    EXPECT_EQ(w.scale, 1.0f);
    EXPECT_EQ(g_desk_w, 1024u);
    g_dirty = false;
    handle_resize(0, 600);  // recorded, nothing rebuilt (there is no renderer here either)
    EXPECT_TRUE(g_dirty);
    EXPECT_EQ(g_desk_w, 0u);
    g_w = saved_w;
}
