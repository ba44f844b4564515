// The context menus on a fixture HOME: the rows of each menu, the hit test
// of a press (the panel placed by the same helper the frame draws with),
// what a press on a menu closes and discards, and every row's action done
// for real (folders, the layout file, the real gio trash, the opener
// through a recording stub).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/vitral_desktop/drop.h"
#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/frame.h"
#include "apps/vitral_desktop/input.h"
#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/menu.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "tests/apps/vitral_desktop/desk_fixture.h"
#include "tests/apps/vitral_desktop/stubs.h"

namespace desktop {
namespace {

using desk_test::item;
using rig::exists;
using vitral::Mouse_Button;

struct Row {
    std::string label;
    Menu_Action action;
    std::string arg;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const Menu_Entry& e : menu_entries()) out.push_back({std::string(e.label), e.action, std::string(e.arg)});
    return out;
}

void PrintTo(const Row& r, std::ostream* os) { *os << "{\"" << r.label << "\", " << (int)r.action << ", " << r.arg << "}"; }

class Menu : public desk_test::Desk {
protected:
    void SetUp() override {
        desk_test::Desk::SetUp();
        desk = home + "/Desktop";
        ASSERT_EQ(mkdir(desk.c_str(), 0755), 0);
        make_config_dir();
    }
    void TearDown() override {
        desk_test::Desk::TearDown();
    }
    void press(float x, float y, Mouse_Button b = Mouse_Button::Left) {
        g_px = x;
        g_py = y;
        handle_button(b, true);
    }
    void touch(const std::string& rel) { desk_test::write_text(home + "/" + rel, rel); }
    std::string desk;
};

TEST_F(Menu, RowsOfEachMenu) {
    const Row move_here{"Move Here", Menu_Action::Move_Here, ""};
    g_menu_item = -1;
    EXPECT_TRUE(rows().empty());

    g_menu_item = -3;
    EXPECT_EQ(rows(), (std::vector<Row>{move_here,
                                        {"Copy Here", Menu_Action::Copy_Here, ""},
                                        {"Link Here", Menu_Action::Link_Here, ""}}));

    g_menu_item = 0;
    EXPECT_EQ(rows(), (std::vector<Row>{{"Open", Menu_Action::Open, ""},
                                        {"Move to Wastebasket", Menu_Action::Move_To_Wastebasket, ""}}));
    instance("DP-1", {"DP-1", "HDMI-A-1", "eDP-1"});
    EXPECT_EQ(rows(), (std::vector<Row>{{"Open", Menu_Action::Open, ""},
                                        {"Move to Wastebasket", Menu_Action::Move_To_Wastebasket, ""},
                                        {"Move to HDMI-A-1", Menu_Action::Move_To_Output, "HDMI-A-1"},
                                        {"Move to eDP-1", Menu_Action::Move_To_Output, "eDP-1"}}));

    struct Size_Case {
        Icon_Size size;
        std::vector<std::string> size_labels;
    };
    const Size_Case sizes[] = {
        {Icon_Size::Small, {"\u25CF Small Icons", "   Medium Icons", "   Large Icons", "   Extra Large Icons"}},
        {Icon_Size::Medium, {"   Small Icons", "\u25CF Medium Icons", "   Large Icons", "   Extra Large Icons"}},
        {Icon_Size::Large, {"   Small Icons", "   Medium Icons", "\u25CF Large Icons", "   Extra Large Icons"}},
        {Icon_Size::Huge, {"   Small Icons", "   Medium Icons", "   Large Icons", "\u25CF Extra Large Icons"}},
    };
    g_menu_item = -2;
    for (const Size_Case& c : sizes) {
        g_size = c.size;
        std::vector<Row> want = {{"New Folder", Menu_Action::New_Folder, ""},
                                 {"Open in Files", Menu_Action::Open_In_Files, ""},
                                 {"Sort by Name", Menu_Action::Sort_By_Name, ""},
                                 {"Sort by Type", Menu_Action::Sort_By_Type, ""},
                                 {c.size_labels[0], Menu_Action::Small_Icons, ""},
                                 {c.size_labels[1], Menu_Action::Medium_Icons, ""},
                                 {c.size_labels[2], Menu_Action::Large_Icons, ""},
                                 {c.size_labels[3], Menu_Action::Extra_Large_Icons, ""},
                                 {"Refresh", Menu_Action::Refresh, ""}};
        EXPECT_EQ(rows(), want) << (int)c.size;
    }
}

// The desktop menu (nine rows, 336 pixels) at (700, 400) on 1920 x 1080,
// and menus pushed back from the edges.
TEST_F(Menu, HitTestTable) {
    struct Case {
        const char* what;
        uint32_t w, h;
        float mx, my;  // where the menu was opened
        float x, y;    // the press
        int64_t want;
    };
    const Case cases[] = {
        {"top padding is the first row", 1920, 1080, 700, 400, 750, 400, 0},
        {"last pixel of the top padding", 1920, 1080, 700, 400, 750, 405.9f, 0},
        {"first row", 1920, 1080, 700, 400, 750, 406 + 35, 0},
        {"second row", 1920, 1080, 700, 400, 750, 406 + 36, 1},
        {"last row", 1920, 1080, 700, 400, 889, 406 + 8 * 36 + 35, 8},
        {"bottom padding", 1920, 1080, 700, 400, 750, 400 + 336 - 3, -1},
        {"below the panel", 1920, 1080, 700, 400, 750, 400 + 336, -1},
        {"right of the panel", 1920, 1080, 700, 400, 890, 450, -1},
        {"left of the panel", 1920, 1080, 700, 400, 699.9f, 450, -1},
        {"above the panel", 1920, 1080, 700, 400, 750, 399.9f, -1},
        // 10 pixels from the right edge: drawn at 1920 - 198 = 1722.
        {"pushed left", 1920, 1080, 1910, 100, 1722, 110, 0},
        {"pushed left, outside", 1920, 1080, 1910, 100, 1721, 110, -1},
        // Near the bottom: y = 1080 - 336 - 8 = 736.
        {"pushed up", 1920, 1080, 100, 1070, 150, 736 + 6 + 36 * 8, 8},
        {"margin at the top left", 1920, 1080, 2, 3, 8, 8, 0},
        {"margin, outside", 1920, 1080, 2, 3, 7, 20, -1},
        // A surface smaller than the menu: the top-left margin wins, so
        // the first rows stay on the surface and are hit where drawn.
        {"small surface", 150, 200, 100, 150, 8, 8, 0},
        {"small surface, second row", 150, 200, 100, 150, 60, 8 + 6 + 36, 1},
    };
    g_menu_item = -2;
    for (const Case& c : cases) {
        wl::width = c.w;
        wl::height = c.h;
        g_menu_x = c.mx;
        g_menu_y = c.my;
        EXPECT_EQ(menu_row_at(c.x, c.y), c.want) << c.what;
        vitral::Vec2 at = menu_origin(9, (float)c.w, (float)c.h);
        EXPECT_GE(at.x, 8) << c.what;
        EXPECT_GE(at.y, 8) << c.what;
    }
}

// Right and middle presses and every release leave a menu open; a left
// press anywhere closes it and discards the dropped files, after running
// the row it hit.
TEST_F(Menu, PressesOnAnOpenMenu) {
    touch("outside.txt");
    handle_drop("file://" + home + "/outside.txt\n", 700, 400);
    ASSERT_EQ(g_menu_item, -3);
    ASSERT_EQ(g_drop_pending.size(), 1u);
    press(750, 420, Mouse_Button::Right);
    handle_button(Mouse_Button::Right, false);
    press(750, 420, Mouse_Button::Middle);
    handle_button(Mouse_Button::Left, false);
    EXPECT_EQ(g_menu_item, -3);
    EXPECT_EQ(g_drop_pending.size(), 1u);
    // The bottom padding of the three-row menu: nothing runs.
    press(750, 400 + 3 * 36 + 12 - 2);
    EXPECT_EQ(g_menu_item, -1);
    EXPECT_TRUE(g_drop_pending.empty());
    EXPECT_TRUE(exists(home + "/outside.txt"));
    EXPECT_FALSE(exists(desk + "/outside.txt"));

    // The top padding: the first row, "Move Here".
    handle_drop("file://" + home + "/outside.txt\n", 700, 400);
    press(750, 402);
    EXPECT_EQ(g_menu_item, -1);
    EXPECT_TRUE(g_drop_pending.empty());
    EXPECT_FALSE(exists(home + "/outside.txt"));
    EXPECT_TRUE(exists(desk + "/outside.txt"));

    // A press outside the menu only closes it: no band, no selection.
    g_items.push_back(item("a", 0, 0));
    g_menu_item = -2;
    g_menu_x = 700;
    g_menu_y = 400;
    press(50, 50);
    EXPECT_EQ(g_menu_item, -1);
    EXPECT_EQ(g_drag_idx, -1);
    EXPECT_FALSE(g_items[0].selected);
}

// The three drop rows over the same two files: moved, copied, linked, each
// with its cell remembered for the next scan.
TEST_F(Menu, DropRows) {
    struct Case {
        int64_t row;
        bool source_stays;
        bool link;
    };
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        std::string src = home + "/src" + std::to_string(c.row);
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        desk_test::write_text(src + "/one", "1");
        ASSERT_EQ(mkdir((src + "/two").c_str(), 0755), 0);
        desk_test::write_text(src + "/two/inner", "2");
        std::string n1 = "one" + std::to_string(c.row), n2 = "two" + std::to_string(c.row);
        ASSERT_EQ(rename((src + "/one").c_str(), (src + "/" + n1).c_str()), 0);
        ASSERT_EQ(rename((src + "/two").c_str(), (src + "/" + n2).c_str()), 0);
        handle_drop("file://" + src + "/" + n1 + "\r\nfile://" + src + "/" + n2 + "/\r\n", 14 + 114 * 2, 14);
        ASSERT_EQ(g_menu_item, -3);
        press(g_menu_x + 20, g_menu_y + 6 + 36 * (float)c.row + 10);
        EXPECT_EQ(g_menu_item, -1);
        for (const std::string& n : {n1, n2}) {
            struct stat st;
            ASSERT_EQ(lstat((desk + "/" + n).c_str(), &st), 0) << n;
            EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << n;
            EXPECT_EQ(exists(src + "/" + n), c.source_stays) << n;
        }
        EXPECT_EQ(desk_test::read_text(desk + "/" + n2 + "/inner"), "2");
        ASSERT_TRUE(g_pending_place.count(n1));
        EXPECT_EQ(g_pending_place[n1], (Cell{2, 0}));
        EXPECT_EQ(g_pending_place[n2], (Cell{2, 1}));
        g_pending_place.clear();
    }
}

TEST_F(Menu, NewFolderTakesTheFirstFreeName) {
    new_folder();
    EXPECT_TRUE(exists(desk + "/New Folder"));
    ASSERT_EQ(mkdir((desk + "/New Folder 2").c_str(), 0755), 0);
    new_folder();
    EXPECT_TRUE(exists(desk + "/New Folder 3"));
    // A file or a dangling link takes a name as well.
    desk_test::write_text(desk + "/New Folder 4", "");
    ASSERT_EQ(symlink("/nonexistent", (desk + "/New Folder 5").c_str()), 0);
    new_folder();
    struct stat st;
    ASSERT_EQ(stat((desk + "/New Folder 6").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(stat((desk + "/New Folder 4").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // All 99 names taken: nothing more is made.
    for (int k = 7; k <= NEW_FOLDER_MAX; k++) new_folder();
    EXPECT_TRUE(exists(desk + "/New Folder 99"));
    new_folder();
    EXPECT_FALSE(exists(desk + "/New Folder 100"));
    // A missing Desktop folder is made with its parents.
    system(("rm -rf '" + desk + "'").c_str());
    new_folder();
    EXPECT_TRUE(exists(desk + "/New Folder"));
}

// The size rows set the size, keep every item on the grid and write the
// size line; the sort rows lay the grid out anew and save it.
TEST_F(Menu, SizeAndSortRows) {
    for (const char* n : {"b.txt", "a.png", "c.txt"}) touch(std::string("Desktop/") + n);
    scan_desktop();
    ASSERT_EQ(g_items.size(), 3u);
    struct Case {
        Menu_Action action;
        Icon_Size size;
        const char* word;
    };
    const Case cases[] = {
        {Menu_Action::Small_Icons, Icon_Size::Small, "small"},
        {Menu_Action::Extra_Large_Icons, Icon_Size::Huge, "huge"},
        {Menu_Action::Large_Icons, Icon_Size::Large, "large"},
        {Menu_Action::Medium_Icons, Icon_Size::Medium, "medium"},
    };
    for (const Case& c : cases) {
        menu_run({"", c.action, ""});
        EXPECT_EQ(g_size, c.size);
        EXPECT_NE(desk_test::read_text(layout_file()).find(std::string("_size = ") + c.word + "\n"),
                  std::string::npos)
            << c.word;
    }
    auto cell_of = [](const char* name) {
        for (const Item& it : g_items)
            if (it.name == name) return Cell{it.col, it.row};
        return Cell{-1, -1};
    };
    menu_run({"", Menu_Action::Sort_By_Name, ""});
    EXPECT_EQ(cell_of("a.png"), (Cell{0, 0}));
    EXPECT_EQ(cell_of("b.txt"), (Cell{0, 1}));
    EXPECT_EQ(cell_of("c.txt"), (Cell{0, 2}));
    menu_run({"", Menu_Action::Sort_By_Type, ""});
    EXPECT_EQ(cell_of("a.png"), (Cell{0, 0}));
    Layout_Map saved = layout_load();
    EXPECT_EQ(saved["c.txt"].row, 2);
    // Refresh: a new entry shows at once.
    touch("Desktop/d.txt");
    menu_run({"", Menu_Action::Refresh, ""});
    EXPECT_NE(cell_of("d.txt").col, -1);
}

// "Move to Wastebasket" runs the real gio trash on every selected item, one
// single-quoted word each, apostrophes included; "Open" and "Open in Files"
// reach the opener.
TEST_F(Menu, TrashAndOpenRows) {
    stubs::Stub_Dir stub;
    ASSERT_TRUE(stub.make(home));
    env.set("PATH", (stub.bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")).c_str());
    env.set("KELTA_RECORD_DIR", stub.rec.c_str());
    env.set("XDG_DATA_HOME", nullptr);
    for (const char* n : {"today's notes.txt", "keep.txt", "also gone.txt"}) touch(std::string("Desktop/") + n);
    scan_desktop();
    ASSERT_EQ(g_items.size(), 3u);
    for (Item& it : g_items) it.selected = it.name != "keep.txt";
    menu_run({"", Menu_Action::Move_To_Wastebasket, ""});
    std::string trash = home + "/.local/share/Trash/files/";
    int64_t end = rig::now_ms() + 10000;
    while (rig::now_ms() < end && !(exists(trash + "today's notes.txt") && exists(trash + "also gone.txt")))
        rig::sleep_ms(20);
    EXPECT_TRUE(exists(trash + "today's notes.txt"));
    EXPECT_TRUE(exists(trash + "also gone.txt"));
    EXPECT_FALSE(exists(desk + "/today's notes.txt"));
    EXPECT_TRUE(exists(desk + "/keep.txt"));

    for (Item& it : g_items) it.selected = it.name == "keep.txt";
    menu_run({"", Menu_Action::Open, ""});
    menu_run({"", Menu_Action::Open_In_Files, ""});
    std::vector<stubs::Record> r = stubs::wait_records(stub.rec, 2);
    ASSERT_EQ(r.size(), 2u);
    std::vector<std::string> opened = {r[0].args.at(0), r[1].args.at(0)};
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{std::string(desktop_dir()), std::string(desktop_dir()) + "/keep.txt"}));
}

// "Move to %s" hands the selected items over to that output: they leave
// this instance and the layout file names the output for them.
TEST_F(Menu, MoveToOutputRow) {
    instance("DP-1", {"DP-1", "HDMI-A-1"});
    for (const char* n : {"x.txt", "y.txt"}) touch(std::string("Desktop/") + n);
    scan_desktop();
    ASSERT_EQ(g_items.size(), 2u);
    g_items[0].selected = true;
    std::string moved = g_items[0].name;
    g_menu_item = 0;
    std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 3u);
    menu_run(menu_entries()[2]);
    ASSERT_EQ(g_items.size(), 1u);
    EXPECT_NE(g_items[0].name, moved);
    Layout_Map saved = layout_load();
    EXPECT_EQ(saved[moved].output, "HDMI-A-1");
    scan_desktop();
    EXPECT_EQ(g_items.size(), 1u);
}

}  // namespace
}  // namespace desktop
