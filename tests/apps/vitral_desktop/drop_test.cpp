// Drop handling: the URI list of a drop parsed into pending drops, the
// Desktop folder left out on resolved paths, the cells the files take, and
// the drop menu opening. Real folders and links under a temporary HOME.
#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "apps/vitral_desktop/drop.h"
#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "wl/shim.h"
#include "wl/wayland.h"

namespace desktop {
namespace {

std::vector<std::string> rig_list(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
    return out;
}

TEST(UrlDecode, Table) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"/home/u/My%20File.txt", "/home/u/My File.txt"},
        {"/tmp/100%25", "/tmp/100%"},
        {"/tmp/a%2", "/tmp/a%2"},
        {"/tmp/%zz", "/tmp/%zz"},
        {"/tmp/%", "/tmp/%"},
        {"/tmp/%%41", "/tmp/%A"},
        {"/tmp/%4a%4A", "/tmp/JJ"},
        {"/tmp/%g1%1g", "/tmp/%g1%1g"},
        {"/tmp/a+b", "/tmp/a+b"},
        {"/tmp/%C3%A9t%C3%A9", "/tmp/\xC3\xA9t\xC3\xA9"},
        {"/tmp/%2541", "/tmp/%41"},  // decoded once, not twice
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(url_decode(c.in), c.want) << c.in;
}

TEST(UriLocalPath, Table) {
    struct Case {
        const char* line;
        Uri_Kind kind;
        const char* path;  // when Local
    };
    const Case cases[] = {
        {"file:///home/u/My%20File.txt", Uri_Kind::Local, "/home/u/My File.txt"},
        {" \tfile:///tmp/a\t ", Uri_Kind::Local, "/tmp/a"},
        {"file:///tmp/a\r", Uri_Kind::Local, "/tmp/a"},
        {"file://localhost/tmp/a", Uri_Kind::Local, "/tmp/a"},
        {"file://otherhost/tmp/a", Uri_Kind::Skipped, ""},
        {"file://localhost.example/tmp/a", Uri_Kind::Skipped, ""},
        {"file://%6Cocalhost/tmp/a", Uri_Kind::Skipped, ""},
        {"file://tmp", Uri_Kind::Skipped, ""},
        {"FILE:///tmp/a", Uri_Kind::Skipped, ""},
        {"file:/tmp/a", Uri_Kind::Skipped, ""},
        {"# file:///tmp/a", Uri_Kind::Skipped, ""},
        {"https://example.org/a", Uri_Kind::Skipped, ""},
        {"file://", Uri_Kind::Skipped, ""},
        {"", Uri_Kind::Skipped, ""},
        {"file:///", Uri_Kind::Skipped, ""},
        {"file:////", Uri_Kind::Skipped, ""},
        {"file:///tmp/Photos/", Uri_Kind::Local, "/tmp/Photos"},
        {"file:///tmp/Photos//./", Uri_Kind::Local, "/tmp/Photos"},
        {"file:///tmp/Photos/..", Uri_Kind::Skipped, ""},
        {"file:///tmp/%2e%2e", Uri_Kind::Skipped, ""},
        {"file:///tmp/a%00b", Uri_Kind::Skipped, ""},
        {"file:///tmp/a%2Fb", Uri_Kind::Local, "/tmp/a/b"},
        {"file:///tmp/x+y%3F#z", Uri_Kind::Local, "/tmp/x+y?#z"},
    };
    for (const Case& c : cases) {
        std::string path = "untouched";
        Uri_Kind k = uri_local_path(c.line, &path);
        EXPECT_EQ(k, c.kind) << c.line;
        if (c.kind == Uri_Kind::Local) EXPECT_EQ(path, c.path) << c.line;
        else EXPECT_EQ(path, "untouched") << c.line;
    }
}

TEST(DropCell, Table) {
    // Medium: column pitch 114, row pitch 120; five rows.
    const Geometry g = {52, 96, 104, 114, 120};
    struct Case {
        float x, y;
        Cell want;
    };
    const Case cases[] = {
        {14, 14, {0, 0}},
        {5, 5, {0, 0}},               // left of and above the margin
        {-300, -1e6f, {0, 0}},
        {14 + 2 * 114 + 10, 14 + 3 * 120 + 10, {2, 3}},
        {14 + 96 + 5, 14 + 104 + 5, {0, 0}},  // the gap after tile (0, 0)
        {14 + 114, 14 + 120, {1, 1}},
        {400, 700, {3, 4}},           // below the last row: the last row
        {400, 1e9f, {3, 4}},
        {__builtin_nanf(""), __builtin_nanf(""), {0, 0}},
    };
    for (const Case& c : cases) {
        Cell got = drop_cell(c.x, c.y, g, 5);
        EXPECT_EQ(got.col, c.want.col) << c.x << "," << c.y;
        EXPECT_EQ(got.row, c.want.row) << c.x << "," << c.y;
    }
}

// A HOME of its own with a Desktop folder, a surface of 720 pixels (five
// rows at Medium) and an empty grid.
class Drop : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelta-drop-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(realpath(tmpl, real), nullptr);
        home = real;
        old_home = getenv("HOME") ? getenv("HOME") : "";
        setenv("HOME", home.c_str(), 1);
        old_xdg = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
        had_xdg = getenv("XDG_CONFIG_HOME") != nullptr;
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ASSERT_EQ(mkdir((home + "/Desktop").c_str(), 0700), 0);
        // The program never creates its configuration folder.
        ASSERT_EQ(mkdir((home + "/.config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((home + "/.config/kelta").c_str(), 0700), 0);
        old_height = wl::height;
        wl::height = 720;
        state_reset();
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + home + "'";
        (void)!system(cmd.c_str());
        setenv("HOME", old_home.c_str(), 1);
        if (had_xdg) setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        wl::height = old_height;
        state_reset();
        base::arena_reset(base::g_scratch);
    }
    void touch(const std::string& rel) {
        std::string p = home + "/" + rel;
        FILE* f = fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr) << p;
        fclose(f);
    }
    void item_at_cell(int64_t col, int64_t row) {
        Item it;
        it.name = "item-" + std::to_string(col) + "-" + std::to_string(row);
        it.col = col;
        it.row = row;
        g_items.push_back(it);
    }
    std::vector<std::string> pending_srcs() {
        std::vector<std::string> v;
        for (const Pending_Drop& p : g_drop_pending) v.push_back(p.src);
        return v;
    }
    std::vector<Cell> pending_cells() {
        std::vector<Cell> v;
        for (const Pending_Drop& p : g_drop_pending) v.push_back({p.col, p.row});
        return v;
    }

    std::string home, old_home, old_xdg;
    bool had_xdg = false;
    uint32_t old_height = 0;
};

TEST_F(Drop, ListLinesBecomePendingDrops) {
    handle_drop("file:///home/u/My%20File.txt\r\n", 20, 20);
    ASSERT_EQ(g_drop_pending.size(), 1u);
    EXPECT_EQ(g_drop_pending[0].src, "/home/u/My File.txt");
    EXPECT_EQ(g_drop_pending[0].name, "My File.txt");
    EXPECT_EQ(g_menu_item, -3);
    EXPECT_EQ(g_menu_x, 20);
    EXPECT_EQ(g_menu_y, 20);
    EXPECT_TRUE(g_dirty);

    const char* list =
        "# a comment\r\n"
        "file:///tmp/one\r\n"
        "\r\n"
        "https://example.org/x\n"
        "file://otherhost/tmp/remote\n"
        "   file://localhost/tmp/two   \n"
        "file:///tmp/three";  // a final piece without LF counts
    handle_drop(list, 300, 200);
    EXPECT_EQ(pending_srcs(), (std::vector<std::string>{"/tmp/one", "/tmp/two", "/tmp/three"}));
    EXPECT_EQ(g_drop_pending[2].name, "three");
    EXPECT_EQ(g_menu_x, 300);
    EXPECT_EQ(g_menu_y, 200);
}

// A list cut at the platform's limit may end inside a path: that last,
// unterminated line is not taken (it could name some other file), while the
// same path in a short list, or terminated, is.
TEST_F(Drop, ListCutAtTheLimitDropsItsUnterminatedLastLine) {
    std::string head = "file:///tmp/whole\r\n";
    std::string filler = "#" + std::string((size_t)KL_DROP_MAX - head.size() - 20 - 3, 'x') + "\r\n";
    std::string cut = head + filler + "file:///tmp/trunc";  // cut mid-path
    cut.resize((size_t)KL_DROP_MAX, 'y');
    handle_drop(cut, 20, 20);
    EXPECT_EQ(pending_srcs(), (std::vector<std::string>{"/tmp/whole"}));

    std::string full = head + filler;
    full += std::string((size_t)KL_DROP_MAX - full.size() - 2, 'z');
    full += "\r\n";  // exactly at the limit, but terminated
    ASSERT_EQ(full.size(), (size_t)KL_DROP_MAX);
    handle_drop(full, 20, 20);
    EXPECT_EQ(pending_srcs(), (std::vector<std::string>{"/tmp/whole"}));

    handle_drop("file:///tmp/whole\r\nfile:///tmp/short", 20, 20);
    EXPECT_EQ(pending_srcs(), (std::vector<std::string>{"/tmp/whole", "/tmp/short"}));
}

// Every spelling of a path in the Desktop folder is left out; the Desktop
// folder itself and its look-alike neighbours are not.
TEST_F(Drop, DesktopFolderSkippedOnResolvedPaths) {
    ASSERT_EQ(mkdir((home + "/x").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/Desktop/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/Desktopx").c_str(), 0700), 0);
    ASSERT_EQ(symlink((home + "/Desktop").c_str(), (home + "/alias").c_str()), 0);
    ASSERT_EQ(symlink("/etc/hostname", (home + "/Desktop/outward").c_str()), 0);
    touch("Desktop/a");
    struct Case {
        std::string path;
        bool skipped;
    };
    const Case cases[] = {
        {home + "/Desktop/a", true},
        {home + "//Desktop/a", true},
        {home + "/./Desktop/a", true},
        {home + "/Desktop//a", true},
        {home + "/x/../Desktop/a", true},
        {home + "/nothing/../Desktop/a", true},  // no such folder: cleaned lexically
        {home + "/alias/a", true},
        {home + "/alias/missing", true},
        {home + "/Desktop/sub/deeper", true},
        {home + "/Desktop/outward", true},  // a link in the folder, wherever it points
        {home + "/Desktop", false},
        {home + "/Desktop/", false},
        {home + "/Desktopx/a", false},
        {home + "/x/a", false},
    };
    for (const Case& c : cases) {
        std::string uri = "file://" + c.path + "\n";
        handle_drop(uri, 20, 20);
        EXPECT_EQ(g_drop_pending.empty(), c.skipped) << c.path;
    }
}

TEST_F(Drop, DesktopFolderThatIsALink) {
    ASSERT_EQ(rmdir((home + "/Desktop").c_str()), 0);
    ASSERT_EQ(mkdir((home + "/real-desk").c_str(), 0700), 0);
    ASSERT_EQ(symlink((home + "/real-desk").c_str(), (home + "/Desktop").c_str()), 0);
    handle_drop("file://" + home + "/real-desk/a\nfile://" + home + "/Desktop/b\nfile:///tmp/c\n", 20, 20);
    EXPECT_EQ(pending_srcs(), (std::vector<std::string>{"/tmp/c"}));
}

// A drop whose lines are all left out opens nothing, leaves an open menu
// open and empties the pending list; a later drop replaces the list.
TEST_F(Drop, NothingAcceptedLeavesTheMenuAlone) {
    handle_drop("https://example.org/a\n# only this\n", 20, 20);
    EXPECT_EQ(g_menu_item, -1);
    EXPECT_TRUE(g_drop_pending.empty());
    EXPECT_TRUE(g_dirty);

    handle_drop("file:///tmp/first\n", 20, 20);
    EXPECT_EQ(g_menu_item, -3);
    handle_drop("file:///tmp/second\nfile:///tmp/third\n", 400, 400);
    EXPECT_EQ(pending_srcs(), (std::vector<std::string>{"/tmp/second", "/tmp/third"}));
    EXPECT_EQ(g_menu_x, 400);

    handle_drop("file://" + home + "/Desktop/inside\n", 600, 600);
    EXPECT_EQ(g_menu_item, -3);
    EXPECT_EQ(g_menu_x, 400);
    EXPECT_TRUE(g_drop_pending.empty());
}

// The cells: from the cell under the drop point down the column, then on at
// the top of the next columns, past occupied cells, one cell per file.
TEST_F(Drop, PlacementTable) {
    struct Case {
        const char* what;
        Icon_Size size;
        std::vector<Cell> items;  // cells already taken
        float x, y;               // drop point
        int files;
        std::vector<Cell> want;
    };
    const float mx = 14 + 10, my = 14 + 10;  // inside tile (0, 0)
    const Case cases[] = {
        {"empty grid from (2, 3)", Icon_Size::Medium, {}, mx + 2 * 114, my + 3 * 120, 5,
         {{2, 3}, {2, 4}, {3, 0}, {3, 1}, {3, 2}}},
        {"above and left of the margin", Icon_Size::Medium, {}, 2, 2, 2, {{0, 0}, {0, 1}}},
        {"below the last row", Icon_Size::Medium, {}, mx + 114, 715, 2, {{1, 4}, {2, 0}}},
        {"occupied cells are passed", Icon_Size::Medium, {{0, 0}, {0, 1}}, mx, my, 2, {{0, 2}, {0, 3}}},
        {"no two files share a cell", Icon_Size::Medium, {{0, 1}}, mx, my, 3, {{0, 0}, {0, 2}, {0, 3}}},
        {"an occupied last row wraps", Icon_Size::Medium, {{0, 4}, {1, 0}}, mx, my + 3 * 120, 2,
         {{0, 3}, {1, 1}}},
        {"unplaced items take no cell", Icon_Size::Medium, {{-1, -1}}, mx, my, 1, {{0, 0}}},
        // Huge: pitches 158 and 164, four rows in 720 pixels.
        {"huge icons", Icon_Size::Huge, {}, 14 + 158 + 1, 14 + 3 * 164 + 1, 2, {{1, 3}, {2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_items.clear();
        g_size = c.size;
        for (const Cell& it : c.items) item_at_cell(it.col, it.row);
        std::string list;
        for (int i = 0; i < c.files; i++) list += "file:///tmp/f" + std::to_string(i) + "\r\n";
        handle_drop(list, c.x, c.y);
        EXPECT_EQ(pending_cells(), c.want);
    }
}

// The whole road after the drop: the chosen operation puts every pending
// file into the Desktop folder, the next scan shows each in the cell the
// drop gave it, and the layout file records those cells at its next save.
TEST_F(Drop, ChosenOperationThenScanThenSave) {
    struct Case {
        const char* what;
        File_Op op;
        bool source_stays;
        bool is_link;
    };
    const Case cases[] = {
        {"move", move_into, false, false},
        {"copy", copy_into, true, false},
        {"link", link_into, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string src_dir = home + "/src-" + c.what;
        ASSERT_EQ(mkdir(src_dir.c_str(), 0700), 0);
        std::string a = std::string(c.what) + " a.txt", b = std::string(c.what) + "%b";
        for (const std::string& n : {a, b}) {
            FILE* f = fopen((src_dir + "/" + n).c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(n.c_str(), f);
            fclose(f);
        }
        scan_desktop();
        const size_t before = g_items.size();
        // Cell (1, 4), the last row: the second file goes on at (2, 0).
        std::string list = "file://" + src_dir + "/" + std::string(c.what) + "%20a.txt\r\n" + "file://" +
                           src_dir + "/" + std::string(c.what) + "%25b\r\n";
        handle_drop(list, 14 + 114 + 3, 14 + 4 * 120 + 3);
        ASSERT_EQ(g_drop_pending.size(), 2u);
        drop_run(c.op);
        clear_drop_pending();
        scan_desktop();
        ASSERT_EQ(g_items.size(), before + 2);
        std::map<std::string, Cell> cells;
        for (const Item& it : g_items) cells[it.name] = {it.col, it.row};
        EXPECT_EQ(cells[a], (Cell{1, 4}));
        EXPECT_EQ(cells[b], (Cell{2, 0}));
        EXPECT_TRUE(g_pending_place.empty());
        for (const std::string& n : {a, b}) {
            struct stat st;
            std::string in_desk = home + "/Desktop/" + n;
            ASSERT_EQ(lstat(in_desk.c_str(), &st), 0) << in_desk;
            EXPECT_EQ(S_ISLNK(st.st_mode), c.is_link);
            EXPECT_EQ(access((src_dir + "/" + n).c_str(), F_OK) == 0, c.source_stays);
        }
        layout_save();
        Layout_Map saved = layout_load();
        ASSERT_TRUE(saved.count(a));
        EXPECT_EQ(saved[a].col, 1);
        EXPECT_EQ(saved[a].row, 4);
        ASSERT_TRUE(saved.count(b));
        EXPECT_EQ(saved[b].col, 2);
        EXPECT_EQ(saved[b].row, 0);
        // Move the next case's files out of the way of these cells.
        for (Item& it : g_items) it.col += 10;
        layout_save();
    }
}

// A dropped file keeps its cell through later scans: the scan that places
// it records it, so another change of the Desktop folder before any other
// save (a second drop, a download) does not send it to a free cell.
TEST_F(Drop, DroppedCellsSurviveALaterRescan) {
    touch("dropped.txt");
    handle_drop("file://" + home + "/dropped.txt\n", 14 + 3 * 114 + 5, 14 + 2 * 120 + 5);
    drop_run(copy_into);
    scan_desktop();
    ASSERT_EQ(g_items.size(), 1u);
    EXPECT_EQ((Cell{g_items[0].col, g_items[0].row}), (Cell{3, 2}));
    touch("Desktop/arrived-later.txt");
    scan_desktop();
    for (const Item& it : g_items)
        if (it.name == "dropped.txt") {
            EXPECT_EQ((Cell{it.col, it.row}), (Cell{3, 2}));
        }
}

// A long drop of copies of one file: each copy gets the next free number,
// past names that are already taken, and the run holds no more scratch
// memory at its end than at its start (each file's names and copy buffer
// are given back after it). The figures of the full-size drop come from
// desktop-drop-bench.
TEST_F(Drop, ManyCopiesOfOneFileTakeTheNextNumbers) {
    touch("f.txt");
    touch("g");
    touch("Desktop/f.txt");
    touch("Desktop/f 3.txt");
    const int copies = 1500;
    std::string list;
    for (int i = 0; i < copies; i++) {
        list += "file://" + home + "/f.txt\r\n";
        if (i % 500 == 0) list += "file://" + home + "/g\r\n";  // another name in between
    }
    handle_drop(list, 20, 20);
    ASSERT_EQ(g_drop_pending.size(), (size_t)copies + 3);
    base::arena_reset(base::g_scratch);
    size_t before = base::g_scratch.total;
    drop_run(copy_into);
    EXPECT_EQ(base::g_scratch.total, before);
    EXPECT_LE(base::arena_block_count(base::g_scratch), 1u);

    ASSERT_EQ(g_pending_place.size(), (size_t)copies + 3);
    EXPECT_TRUE(g_pending_place.count("f 2.txt"));
    EXPECT_TRUE(g_pending_place.count("f 4.txt"));  // "f 3.txt" was taken
    EXPECT_TRUE(g_pending_place.count("f " + std::to_string(copies + 2) + ".txt"));
    EXPECT_FALSE(g_pending_place.count("f 3.txt"));
    EXPECT_FALSE(g_pending_place.count("f.txt"));
    EXPECT_TRUE(g_pending_place.count("g"));
    EXPECT_TRUE(g_pending_place.count("g 2"));
    EXPECT_TRUE(g_pending_place.count("g 3"));
    // A later drop searches afresh: a name freed meanwhile is found again.
    ASSERT_EQ(unlink((home + "/Desktop/f 2.txt").c_str()), 0);
    clear_drop_pending();
    handle_drop("file://" + home + "/f.txt\n", 20, 20);
    g_pending_place.clear();
    drop_run(link_into);
    EXPECT_TRUE(g_pending_place.count("f 2.txt"));
}

// Move Here and Copy Here from another file system (tmpfs): every copy is
// complete under its free name, moved sources are gone only then, copied
// ones stay, and no temporary entry is left behind.
TEST_F(Drop, MoveAndCopyFromAnotherFileSystem) {
    char t[] = "/dev/shm/kelta-drop-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    const std::string shm = t;
    auto put = [](const std::string& p, const std::string& text) {
        FILE* f = fopen(p.c_str(), "w");
        ASSERT_NE(f, nullptr) << p;
        fputs(text.c_str(), f);
        fclose(f);
    };
    auto read = [](const std::string& p) {
        std::string out;
        FILE* f = fopen(p.c_str(), "r");
        if (!f) return out;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        fclose(f);
        return out;
    };
    touch("Desktop/x.txt");
    struct Case {
        const char* what;
        File_Op op;
        bool sources_stay;
    } cases[] = {{"copy", copy_into, true}, {"move", move_into, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mkdir((shm + "/dir").c_str(), 0755);  // the copy run leaves it for the move run
        put(shm + "/x.txt", "text");
        put(shm + "/dir/inner.txt", "inner");
        g_pending_place.clear();
        handle_drop("file://" + shm + "/x.txt\nfile://" + shm + "/dir\n", 20, 20);
        drop_run(c.op);
        // The copy run first took "x 2.txt" and "dir"; the move run takes the next names.
        std::string x = c.sources_stay ? "x 2.txt" : "x 3.txt", d = c.sources_stay ? "dir" : "dir 2";
        EXPECT_EQ(read(home + "/Desktop/" + x), "text");
        EXPECT_EQ(read(home + "/Desktop/" + d + "/inner.txt"), "inner");
        EXPECT_EQ(g_pending_place.size(), 2u);
        EXPECT_TRUE(g_pending_place.count(x));
        EXPECT_TRUE(g_pending_place.count(d));
        EXPECT_EQ(access((shm + "/x.txt").c_str(), F_OK) == 0, c.sources_stay);
        EXPECT_EQ(access((shm + "/dir").c_str(), F_OK) == 0, c.sources_stay);
        for (const std::string& n : rig_list(home + "/Desktop")) EXPECT_NE(n.rfind(".kelta-part", 0), 0u) << n;
    }
    (void)!system(("rm -rf '" + shm + "'").c_str());
}

}  // namespace
}  // namespace desktop
