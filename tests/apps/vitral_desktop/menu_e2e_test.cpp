// The drop menu and the context menus of kelta-desktop on headless sway,
// driven by sway's cursor commands: real drags from the drag-source tool
// open the drop menu at the drop point, its rows move, copy and link the
// files into the Desktop folder, which show in the cells under the drop
// point after the next change check and reach the layout file at its next
// save; the desktop and item menus are drawn where the press lands them and
// every row tested here acts for real. Screenshots (grim) show what is
// drawn.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "tests/apps/vitral_desktop/desktop_rig.h"

namespace {

using namespace desktop_rig;

class Desktop_Menus : public Fixture {
protected:
    // A left click at a point of HEADLESS-1.
    void click(int x, int y, const char* button = "button1") {
        ASSERT_TRUE(rig::pointer_click(sway, x, y, button));
        for (auto& d : desks) rig::child_poll(d->child, 50);
    }
    // Waits until the layout file holds the line.
    bool layout_has(const std::string& line, int timeout_ms = PEER_WAIT_MS) {
        int64_t end = rig::now_ms() + timeout_ms;
        for (;;) {
            if (("\n" + stubs::read_file(layout_file())).find("\n" + line + "\n") != std::string::npos) return true;
            if (rig::now_ms() >= end) return false;
            for (auto& d : desks) rig::child_poll(d->child, 0);
            rig::sleep_ms(50);
        }
    }
    bool wait_exists(const std::string& p, bool want = true, int timeout_ms = 10000) {
        int64_t end = rig::now_ms() + timeout_ms;
        while (exists(p) != want) {
            if (rig::now_ms() >= end) return false;
            rig::sleep_ms(20);
        }
        return true;
    }
    void make_file(const std::string& path) { ASSERT_TRUE(stubs::write_file(path, path)); }
    // The desktop's change check is seen in a trace of its stat calls: the
    // check is the one caller that stats the layout file. A rescan closes an
    // open menu, so a test that changed the Desktop folder lets two more
    // checks pass (the first may have begun before the change) before it
    // opens the next menu.
    std::string stat_trace() const { return home + "/desktop.strace"; }
    rig::Child& start_traced_desktop(const char* output) {
        const char* asan = getenv("ASAN_OPTIONS");
        // LeakSanitizer cannot stop the threads of a traced process.
        return start_desktop(output, {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"},
                             {"strace", "-qq", "-e", "trace=%%stat", "-e", "signal=none", "-o", stat_trace()});
    }
    int change_checks() const {
        std::string log = stubs::read_file(stat_trace()), needle = "\"" + layout_file() + "\"";
        int n = 0;
        for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) n++;
        return n;
    }
    void let_change_check_pass() {
        int want = change_checks() + 2;
        int64_t end = rig::now_ms() + PEER_WAIT_MS;
        while (change_checks() < want) {
            ASSERT_LT(rig::now_ms(), end) << "no change check in the trace\n" << stubs::read_file(stat_trace());
            for (auto& d : desks) rig::child_poll(d->child, 20);
        }
    }
};

}  // namespace

// Each drop row on its own drop: the menu shows at the drop point, the row
// acts on both files, the files take the drop cell and the one below it,
// and the layout file records them at its next save.
TEST_F(Desktop_Menus, DropMenuRowsMoveCopyLink) {
    start_desktop("HEADLESS-1");
    if (HasFailure()) return;
    struct Case {
        const char* tag;
        int row;  // of the drop menu
        int col;  // the drop cell's column (row 1)
        bool source_stays, link;
    };
    const Case cases[] = {
        {"moved", 0, 2, false, false},
        {"copied", 1, 5, true, false},
        {"linked", 2, 8, true, true},
    };
    rig::Image empty;
    ASSERT_TRUE(shot("HEADLESS-1", empty));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::string src = home + "/src-" + c.tag;
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        std::string a = std::string(c.tag) + " a.txt", b = std::string(c.tag) + "-b.txt";
        make_file(src + "/" + a);
        make_file(src + "/" + b);
        start_source({"--actions", "copy,move", "--list",
                      "file://" + src + "/" + c.tag + "%20a.txt\r\nfile://localhost" + src + "/" + b + "\r\n"});
        if (HasFatalFailure()) return;
        const int x = MARGIN + c.col * COL_PITCH + 30, y = MARGIN + ROW_PITCH + 30;
        // A rescan closes an open menu: the previous case's changes were
        // taken in, as its tiles showed in both cells.
        drop_at(x, y);
        if (HasFatalFailure()) return;
        // The three-row panel at the drop point.
        const Box panel = {x, y, MENU_W, 3 * MENU_ROW + 2 * MENU_PAD};
        rig::Image menu;
        ASSERT_TRUE(wait_shot("HEADLESS-1", empty, {panel.x + 4, panel.y + 4, panel.w - 8, panel.h - 8}, 0.9, &menu))
            << "no drop menu at " << x << "," << y << "\n" << source.child.out;
        EXPECT_LT(changed_share(empty, menu, {panel.x + panel.w + 40, panel.y + 30, 40, 40}), 0.01);
        click(x + 60, y + MENU_PAD + c.row * MENU_ROW + MENU_ROW / 2);
        if (HasFatalFailure()) return;
        for (const std::string& n : {a, b}) {
            ASSERT_TRUE(wait_exists(desk + "/" + n)) << n;
            struct stat st;
            ASSERT_EQ(lstat((desk + "/" + n).c_str(), &st), 0);
            EXPECT_EQ(S_ISLNK(st.st_mode), c.link) << n;
            EXPECT_EQ(exists(src + "/" + n), c.source_stays) << n;
        }
        // The menu closes (its right part, clear of any tile, is empty
        // again); after the change check the tiles show in the drop cell and
        // the one below.
        EXPECT_TRUE(wait_shot("HEADLESS-1", empty, {panel.x + 100, panel.y + 4, 80, panel.h - 8}, 0, nullptr, true));
        rig::Image after;
        EXPECT_TRUE(wait_shot("HEADLESS-1", empty, cell_box(c.col, 2), 0.05, &after));
        EXPECT_GT(changed_share(empty, after, cell_box(c.col, 1)), 0.05);
        // The desktop menu's "Medium Icons" row (the current size) saves the
        // layout as it is; opened near the bottom edge, the menu is pushed
        // up to 720 - 336 - 8 = 376.
        click(1000, 600, "button3");
        click(1000 + 60, 376 + MENU_PAD + 5 * MENU_ROW + MENU_ROW / 2);
        EXPECT_TRUE(layout_has(a + " = " + std::to_string(c.col) + " 1 HEADLESS-1")) << stubs::read_file(layout_file());
        EXPECT_TRUE(layout_has(b + " = " + std::to_string(c.col) + " 2 HEADLESS-1")) << stubs::read_file(layout_file());
    }
}

// Any left press closes the drop menu and discards the dropped files: a
// press outside it moves nothing, and a later press where a row was is a
// press on empty space.
TEST_F(Desktop_Menus, LeftPressOutsideDiscardsTheDrop) {
    start_desktop("HEADLESS-1");
    if (HasFailure()) return;
    make_file(home + "/kept.txt");
    rig::Image empty;
    ASSERT_TRUE(shot("HEADLESS-1", empty));
    start_source({"--list", "file://" + home + "/kept.txt\r\n"});
    if (HasFatalFailure()) return;
    const int x = 500, y = 300;
    drop_at(x, y);
    if (HasFatalFailure()) return;
    const Box inner = {x + 4, y + 4, MENU_W - 8, 3 * MENU_ROW + 4};
    ASSERT_TRUE(wait_shot("HEADLESS-1", empty, inner, 0.9, nullptr));
    click(1100, 650);
    EXPECT_TRUE(wait_shot("HEADLESS-1", empty, inner, 0, nullptr, true));
    click(x + 60, y + MENU_PAD + MENU_ROW + 10);  // where "Copy Here" was
    rig::sleep_ms(2500);                            // past a change check
    EXPECT_FALSE(exists(desk + "/kept.txt"));
    EXPECT_TRUE(exists(home + "/kept.txt"));
}

// The desktop menu: drawn with nine rows where the press was (and pushed
// up from the bottom edge), hit exactly as drawn, its rows acting for real.
TEST_F(Desktop_Menus, DesktopMenuRows) {
    make_file(desk + "/b.txt");
    make_file(desk + "/a.txt");
    start_traced_desktop("HEADLESS-1");
    if (HasFailure()) return;
    rig::Image empty;
    ASSERT_TRUE(shot("HEADLESS-1", empty));
    const int mx = 700, my = 150, h = 9 * MENU_ROW + 2 * MENU_PAD;  // 336
    auto open_menu = [&] {
        click(mx, my, "button3");
        ASSERT_TRUE(wait_shot("HEADLESS-1", empty, {mx + 4, my + 4, MENU_W - 8, h - 8}, 0.9, nullptr));
    };
    auto row_y = [&](int row) { return my + MENU_PAD + row * MENU_ROW + MENU_ROW / 2; };

    // The top padding runs the first row: "New Folder".
    open_menu();
    if (HasFatalFailure()) return;
    click(mx + 50, my + 2);
    EXPECT_TRUE(wait_exists(desk + "/New Folder"));
    let_change_check_pass();
    if (HasFatalFailure()) return;
    // The bottom padding runs nothing, and closes the menu.
    open_menu();
    if (HasFatalFailure()) return;
    click(mx + 50, my + h - 2);
    EXPECT_TRUE(wait_shot("HEADLESS-1", empty, {mx + 4, my + 4 + 3 * MENU_ROW, MENU_W - 8, 4 * MENU_ROW}, 0,
                          nullptr, true));
    EXPECT_FALSE(exists(desk + "/New Folder 2"));

    // "Open in Files": the opener with the Desktop folder.
    open_menu();
    if (HasFatalFailure()) return;
    click(mx + 50, row_y(1));
    std::vector<stubs::Record> r = stubs::wait_records(stub.rec, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].tag, "open");
    EXPECT_EQ(r[0].args, (std::vector<std::string>{desk}));

    // "Refresh" shows the new folder at once; "Sort by Name" then puts the
    // folder first, then a.txt, b.txt, and saves.
    open_menu();
    if (HasFatalFailure()) return;
    click(mx + 50, row_y(8));
    open_menu();
    if (HasFatalFailure()) return;
    click(mx + 50, row_y(2));
    EXPECT_TRUE(layout_has("New Folder = 0 0 HEADLESS-1")) << stubs::read_file(layout_file());
    EXPECT_TRUE(layout_has("a.txt = 0 1 HEADLESS-1"));
    EXPECT_TRUE(layout_has("b.txt = 0 2 HEADLESS-1"));

    // The four sizes: the size line is written and the tiles grow.
    struct Size_Case {
        int row;
        const char* word;
    };
    const Size_Case sizes[] = {{7, "huge"}, {4, "small"}, {6, "large"}, {5, "medium"}};
    for (const Size_Case& s : sizes) {
        open_menu();
        if (HasFatalFailure()) return;
        click(mx + 50, row_y(s.row));
        EXPECT_TRUE(layout_has(std::string("_size = ") + s.word)) << s.word << "\n" << stubs::read_file(layout_file());
    }

    // "Refresh" takes in a new entry; "Sort by Type" then puts it after
    // the folder, before the text files.
    open_menu();
    if (HasFatalFailure()) return;
    make_file(desk + "/c.png");
    click(mx + 50, row_y(8));
    let_change_check_pass();
    if (HasFatalFailure()) return;
    open_menu();
    if (HasFatalFailure()) return;
    click(mx + 50, row_y(3));
    EXPECT_TRUE(layout_has("c.png = 0 1 HEADLESS-1")) << stubs::read_file(layout_file());

    // Near the bottom edge the menu is pushed up: 720 - 336 - 8 = 376.
    click(300, 700, "button3");
    EXPECT_TRUE(wait_shot("HEADLESS-1", empty, {304, 380, MENU_W - 8, h - 8}, 0.9, nullptr));
    click(300 + 50, 376 + 2);  // its top padding: "New Folder" again
    EXPECT_TRUE(wait_exists(desk + "/New Folder 2"));
}

// The item menu: "Open" through the opener, "Move to Wastebasket" through
// the real gio trash (the file is in the trash afterwards), the path given
// as one shell word even with an apostrophe in it.
TEST_F(Desktop_Menus, ItemMenuRows) {
    make_file(desk + "/today's notes.txt");
    start_desktop("HEADLESS-1");
    if (HasFailure()) return;
    const int ix = MARGIN + TILE_W / 2, iy = MARGIN + TILE_H / 2;  // the tile at (0, 0)
    rig::Image empty;
    ASSERT_TRUE(shot("HEADLESS-1", empty));
    click(ix, iy, "button3");
    ASSERT_TRUE(wait_shot("HEADLESS-1", empty, {ix + 4, iy + 4, MENU_W - 8, 2 * MENU_ROW + 4}, 0.5, nullptr));
    click(ix + 40, iy + MENU_PAD + MENU_ROW / 2);
    std::vector<stubs::Record> r = stubs::wait_records(stub.rec, 1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args, (std::vector<std::string>{desk + "/today's notes.txt"}));

    click(ix, iy, "button3");
    click(ix + 40, iy + MENU_PAD + MENU_ROW + MENU_ROW / 2);
    EXPECT_TRUE(wait_exists(home + "/.local/share/Trash/files/today's notes.txt"));
    EXPECT_FALSE(exists(desk + "/today's notes.txt"));
}

// "Move to HEADLESS-2" on the instance of HEADLESS-1: the item leaves this
// instance and shows on the other one within the change-check time.
TEST_F(Desktop_Menus, MoveToTheOtherOutput) {
    make_file(desk + "/handed.txt");
    const std::string outputs = "KELTA_DESKTOP_OUTPUTS=HEADLESS-1,HEADLESS-2";
    start_desktop("HEADLESS-1", {outputs});
    start_desktop("HEADLESS-2", {outputs});
    if (HasFailure()) return;
    rig::Image one, two;
    ASSERT_TRUE(shot("HEADLESS-1", one));
    ASSERT_TRUE(shot("HEADLESS-2", two));
    const int ix = MARGIN + TILE_W / 2, iy = MARGIN + TILE_H / 2;
    click(ix, iy, "button3");
    // Three rows; the last names the other output.
    rig::Image menu;
    ASSERT_TRUE(wait_shot("HEADLESS-1", one, {ix + 4, iy + 4 + 2 * MENU_ROW, MENU_W - 8, MENU_ROW}, 0.9, &menu));
    click(ix + 40, iy + MENU_PAD + 2 * MENU_ROW + MENU_ROW / 2);
    EXPECT_TRUE(layout_has("handed.txt = 0 0 HEADLESS-2")) << stubs::read_file(layout_file());
    // Gone here at once: the cell looks like an empty one; there after
    // the other instance's change check.
    rig::Image after1;
    for (auto& d : desks) rig::child_poll(d->child, 500);
    ASSERT_TRUE(shot("HEADLESS-1", after1));
    EXPECT_LT(changed_share_at(after1, cell_box(0, 0), after1, cell_box(6, 3)), 0.01);
    EXPECT_GT(changed_share_at(one, cell_box(0, 0), one, cell_box(6, 3)), 0.05);
    EXPECT_TRUE(wait_shot("HEADLESS-2", two, cell_box(0, 0), 0.05, nullptr));
}

// Files already in the Desktop folder, however spelled, are no drop: the
// menu does not open.
TEST_F(Desktop_Menus, DropOfDesktopFilesOpensNoMenu) {
    make_file(desk + "/here.txt");
    ASSERT_EQ(symlink(desk.c_str(), (home + "/alias").c_str()), 0);
    start_desktop("HEADLESS-1");
    if (HasFailure()) return;
    rig::Image empty;
    ASSERT_TRUE(shot("HEADLESS-1", empty));
    start_source({"--list", "file://" + desk + "/here.txt\r\nfile://" + home + "//./Desktop/here.txt\r\nfile://" +
                                home + "/alias/here.txt\r\nfile://otherhost" + home + "/x.txt\r\n"});
    if (HasFatalFailure()) return;
    const int x = 500, y = 300;
    drop_at(x, y);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(source_ended(0));
    for (auto& d : desks) rig::child_poll(d->child, 800);
    rig::Image after;
    ASSERT_TRUE(shot("HEADLESS-1", after));
    EXPECT_LT(changed_share(empty, after, {x + 4, y + 4, MENU_W - 8, 3 * MENU_ROW + 4}), 0.01);
}
