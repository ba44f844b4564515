// The desktop scan on a fixture HOME: the folder created when missing, which
// entries show and how, the one spelling of the folder's path, saved and
// pending cells, ownership between instances and the conflict pass.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>

#include "apps/appdb/appdb.h"
#include "apps/appdb/icons.h"
#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/scan.h"
#include "apps/vitral_desktop/state.h"
#include "tests/apps/vitral_desktop/desk_fixture.h"

using namespace desktop;
using desk_test::write_text;

namespace {

struct Scan : desk_test::Desk {
    std::string desk() const { return home + "/Desktop"; }
    void make_desktop() const { mkdir(desk().c_str(), 0755); }
    void file(const std::string& name, const std::string& text = "x") const { write_text(desk() + "/" + name, text); }
    void folder(const std::string& name) const { mkdir((desk() + "/" + name).c_str(), 0755); }
    void layout(const std::string& lines) {
        make_config_dir();
        write_text(layout_file(), "_size = medium\n" + lines);
    }
    const Item* find(const std::string& name) const {
        for (const Item& it : g_items)
            if (it.name == name) return &it;
        return nullptr;
    }
    size_t index_of(const std::string& name) const {
        for (size_t i = 0; i < g_items.size(); i++)
            if (g_items[i].name == name) return i;
        return SIZE_MAX;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Item& it : g_items) out.push_back(it.name);
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace

TEST_F(Scan, FirstScanCreatesTheDesktopFolder) {
    struct stat st;
    ASSERT_NE(stat(desk().c_str(), &st), 0);
    g_menu_item = -2;
    scan_desktop();
    ASSERT_EQ(stat(desk().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(g_items.empty());
    EXPECT_EQ(g_menu_item, -1);  // the listing worked: any menu closes
    EXPECT_EQ(desktop_dir(), desk());
}

TEST_F(Scan, MissingParentsAreCreatedToo) {
    std::string deep = home + "/a/b";
    env.set("HOME", deep.c_str());
    scan_desktop();
    struct stat st;
    EXPECT_EQ(stat((deep + "/Desktop").c_str(), &st), 0);
}

TEST_F(Scan, KindsLabelsAndPictures) {
    make_desktop();
    file(".hidden.png");
    folder(".config");
    folder("Games.desktop");
    file("app.desktop", "[Desktop Entry]\nType=Application\nName=App\nExec=app\n");
    chmod((desk() + "/app.desktop").c_str(), 0755);  // a trusted launcher
    file(".desktop");
    file("Photo.JPG", "not really a JPEG");
    file("README");
    file("notes.txt");
    folder("Projects");
    symlink((desk() + "/Projects").c_str(), (desk() + "/link-to-dir").c_str());
    symlink("/nonexistent", (desk() + "/dangling").c_str());
    file("bad\xFFname.txt");
    scan_desktop();
    EXPECT_EQ(names(), (std::vector<std::string>{"Games.desktop", "Photo.JPG", "Projects", "README", "app.desktop",
                                                 "bad\xFFname.txt", "dangling", "link-to-dir", "notes.txt"}));
    struct Want {
        const char* name;
        bool is_dir;
    };
    for (Want w : {Want{"Games.desktop", true}, Want{"Projects", true}, Want{"link-to-dir", false},
                   Want{"app.desktop", false}, Want{"dangling", false}, Want{"notes.txt", false}}) {
        const Item* it = find(w.name);
        ASSERT_NE(it, nullptr) << w.name;
        EXPECT_EQ(it->is_dir, w.is_dir) << w.name;
    }
    // Labels, commands and pictures as the application-entry reader and the
    // icon lookup give them for each kind of entry.
    struct Pic {
        const char* name;
        const char* icon_name;
    };
    for (Pic p : {Pic{"Games.desktop", "folder"}, Pic{"Projects", "folder"}, Pic{"README", "text-x-generic"},
                  Pic{"notes.txt", "text-x-generic"}, Pic{"Photo.JPG", "image-x-generic"},  // no real JPEG: no thumbnail
                  Pic{"link-to-dir", "text-x-generic"}, Pic{"dangling", "text-x-generic"}}) {
        const Item* it = find(p.name);
        ASSERT_NE(it, nullptr) << p.name;
        EXPECT_EQ(it->label, it->name);
        EXPECT_TRUE(it->exec.empty()) << p.name;
        EXPECT_EQ(it->icon, appdb::resolve_icon(p.icon_name)) << p.name;
    }
    appdb::App app;
    const Item* entry = find("app.desktop");
    ASSERT_NE(entry, nullptr);
    if (appdb::parse_desktop(desk() + "/app.desktop", &app)) {
        EXPECT_EQ(entry->label, app.name);
        EXPECT_EQ(entry->exec, app.exec);
        EXPECT_EQ(entry->icon, app.icon_path);
    } else {
        EXPECT_EQ(entry->label, "app.desktop");
        EXPECT_TRUE(entry->exec.empty());
    }
    // The same entry without its execute bit is a plain file: its name, no
    // command.
    chmod((desk() + "/app.desktop").c_str(), 0644);
    scan_desktop();
    entry = find("app.desktop");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->label, "app.desktop");
    EXPECT_TRUE(entry->exec.empty());
    for (const Item& it : g_items) {
        EXPECT_EQ(it.path, desk() + "/" + it.name);
        EXPECT_FALSE(it.selected);
        EXPECT_GE(it.col, 0);
        EXPECT_GE(it.row, 0);
    }
}

TEST_F(Scan, IconNamesByExtension) {
    struct Case {
        const char* ext;
        const char* icon;
    };
    const Case cases[] = {
        {"png", "image-x-generic"}, {"jpg", "image-x-generic"}, {"jpeg", "image-x-generic"},
        {"webp", "image-x-generic"}, {"gif", "image-x-generic"}, {"bmp", "image-x-generic"},
        {"svg", "image-x-generic"}, {"tga", "text-x-generic"},  // thumbnailed, but not in the table
        {"mp4", "video-x-generic"}, {"mkv", "video-x-generic"}, {"webm", "video-x-generic"},
        {"avi", "video-x-generic"}, {"mov", "video-x-generic"},
        {"mp3", "audio-x-generic"}, {"flac", "audio-x-generic"}, {"ogg", "audio-x-generic"},
        {"wav", "audio-x-generic"}, {"m4a", "audio-x-generic"},
        {"pdf", "application-pdf"},
        {"zip", "package-x-generic"}, {"tar", "package-x-generic"}, {"gz", "package-x-generic"},
        {"xz", "package-x-generic"}, {"7z", "package-x-generic"}, {"rar", "package-x-generic"},
        {"txt", "text-x-generic"}, {"md", "text-x-generic"}, {"log", "text-x-generic"},
        {"sh", "text-x-script"}, {"py", "text-x-script"}, {"c", "text-x-script"}, {"h", "text-x-script"},
        {"odin", "text-x-script"}, {"js", "text-x-script"},
        {"", "text-x-generic"}, {"docx", "text-x-generic"}, {"PDF", "text-x-generic"},  // callers lower-case first
    };
    for (const Case& c : cases) EXPECT_STREQ(extension_icon(c.ext), c.icon) << c.ext;
}

// HOME and Desktop behind symbolic links: every path uses the resolved
// folder, and desktop_dir gives the same string.
TEST_F(Scan, OneSpellingOfTheFolderThroughSymlinks) {
    std::string real_home = home + "/real-home", other = home + "/elsewhere";
    mkdir(real_home.c_str(), 0755);
    mkdir(other.c_str(), 0755);
    std::string link_home = home + "/link-home";
    symlink(real_home.c_str(), link_home.c_str());
    symlink(other.c_str(), (real_home + "/Desktop").c_str());
    write_text(other + "/f.txt", "x");
    env.set("HOME", (link_home + "/").c_str());  // a trailing slash too
    scan_desktop();
    EXPECT_EQ(desktop_dir(), other);
    ASSERT_EQ(g_items.size(), 1u);
    EXPECT_EQ(g_items[0].path, other + "/f.txt");
}

TEST_F(Scan, SavedCellsAndPendingPlacements) {
    make_desktop();
    for (const char* n : {"a", "b", "c", "d"}) file(n);
    layout("a = 3 1 \nb = 0 12 \nc = 5 5 \n");
    g_pending_place["c"] = {7, 0};
    g_pending_place["never-shown"] = {1, 1};
    scan_desktop();
    ASSERT_EQ(g_items.size(), 4u);
    EXPECT_EQ(find("a")->col, 3);
    EXPECT_EQ(find("a")->row, 1);
    // Below the last visible row (8 at 1080 px): kept, only reflow moves it.
    EXPECT_EQ(find("b")->col, 0);
    EXPECT_EQ(find("b")->row, 12);
    // The pending cell wins over the saved one and is used up.
    EXPECT_EQ(find("c")->col, 7);
    EXPECT_EQ(find("c")->row, 0);
    EXPECT_EQ(g_pending_place.count("c"), 0u);
    EXPECT_EQ(g_pending_place.count("never-shown"), 1u);
    // New: the first free cell.
    EXPECT_EQ(find("d")->col, 0);
    EXPECT_EQ(find("d")->row, 0);
}

// Of items sharing a cell, all but the last in list order move to free cells.
TEST_F(Scan, ConflictPass) {
    make_desktop();
    for (const char* n : {"p", "q", "r", "s"}) file(n);
    layout("p = 0 0 \nq = 0 0 \nr = 0 0 \ns = 0 1 \n");
    scan_desktop();
    ASSERT_EQ(g_items.size(), 4u);
    // Which of p, q, r is last depends on the listing order.
    std::vector<size_t> shared = {index_of("p"), index_of("q"), index_of("r")};
    std::sort(shared.begin(), shared.end());
    const Item& last = g_items[shared[2]];
    EXPECT_EQ(last.col, 0);
    EXPECT_EQ(last.row, 0);
    // The earlier two took the first free cells in list order: (0, 1) is s's.
    EXPECT_EQ(g_items[shared[0]].col, 0);
    EXPECT_EQ(g_items[shared[0]].row, 2);
    EXPECT_EQ(g_items[shared[1]].col, 0);
    EXPECT_EQ(g_items[shared[1]].row, 3);
    EXPECT_EQ(find("s")->row, 1);
}

TEST_F(Scan, FullGridPutsANewItemAtTheFirstCell) {
    wl::height = 100;  // one row
    make_desktop();
    std::string lines;
    for (int c = 0; c < 64; c++) {
        std::string n = "f" + std::to_string(c);
        file(n);
        lines += n + " = " + std::to_string(c) + " 0 \n";
    }
    file("new");
    layout(lines);
    scan_desktop();
    ASSERT_EQ(g_items.size(), 65u);
    EXPECT_EQ(find("new")->col, 0);
    EXPECT_EQ(find("new")->row, 0);
    EXPECT_EQ(find("f0")->col, 0);
    EXPECT_EQ(find("f63")->col, 63);
}

TEST_F(Scan, WhichInstanceShowsWhat) {
    make_desktop();
    for (const char* n : {"one", "two", "none", "unlisted-output", "new", "dropped"}) file(n);
    layout("one = 0 0 HEADLESS-1\ntwo = 0 0 HEADLESS-2\nnone = 1 0 \nunlisted-output = 2 0 DP-9\n");
    struct Case {
        const char* my_output;
        std::vector<std::string> present;
        bool dropped_here;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> both = {"HEADLESS-1", "HEADLESS-2"};
    const Case cases[] = {
        {"HEADLESS-1", both, false, {"dropped", "new", "none", "one", "unlisted-output"}},
        {"HEADLESS-2", both, false, {"two"}},
        {"HEADLESS-2", both, true, {"dropped", "two"}},
        {"", both, false, {"dropped", "new", "none", "one", "two", "unlisted-output"}},
        {"HEADLESS-2", {}, false, {"dropped", "new", "none", "one", "two", "unlisted-output"}},
    };
    for (const Case& c : cases) {
        instance(c.my_output, c.present);
        g_pending_place.clear();
        if (c.dropped_here) g_pending_place["dropped"] = {3, 3};
        scan_desktop();
        EXPECT_EQ(names(), c.shown) << c.my_output << " dropped " << c.dropped_here;
        if (c.dropped_here) {
            EXPECT_EQ(find("dropped")->col, 3);
            EXPECT_TRUE(g_pending_place.empty());
        }
    }
}

// A dropped file keeps its cell, and on a secondary instance stays shown,
// when the folder changes again before anything else saved the layout.
TEST_F(Scan, DroppedCellsSurviveTheNextRescan) {
    make_desktop();
    make_config_dir();
    for (const char* who : {"HEADLESS-1", "HEADLESS-2"}) {
        instance(who, {"HEADLESS-1", "HEADLESS-2"});
        std::string name = std::string("dropped-on-") + who;
        file(name);
        g_pending_place[name] = {3, 2};
        scan_desktop();
        ASSERT_NE(find(name), nullptr) << who;
        file(std::string("arrived-later-") + who);
        scan_desktop();
        const Item* it = find(name);
        ASSERT_NE(it, nullptr) << who;
        EXPECT_EQ(it->col, 3) << who;
        EXPECT_EQ(it->row, 2) << who;
        Layout_Map m = layout_parse(desk_test::read_text(layout_file()), nullptr);
        EXPECT_EQ(m[name].output, who);
        // Move it out of the next case's way.
        for (Item& i : g_items) i.col += 10;
        layout_save();
    }
}

// A scan that used no pending cell writes nothing.
TEST_F(Scan, AScanWithoutDropsDoesNotWriteTheLayout) {
    make_desktop();
    make_config_dir();
    file("a");
    scan_desktop();
    struct stat st;
    EXPECT_NE(stat(layout_file().c_str(), &st), 0);
    EXPECT_EQ(g_layout_mtime, 0);
}

TEST_F(Scan, ScanAppliesTheSizeLineAndClearsTheOldList) {
    make_desktop();
    file("a");
    make_config_dir();
    write_text(layout_file(), "_size = huge\n");
    g_items = {desk_test::item("stale", 0, 0)};
    g_items[0].selected = true;
    scan_desktop();
    EXPECT_EQ(g_size, Icon_Size::Huge);
    ASSERT_EQ(g_items.size(), 1u);
    EXPECT_EQ(g_items[0].name, "a");
}

TEST_F(Scan, UnlistableFolderGivesAnEmptyDesktop) {
    write_text(desk(), "a file, not a folder");
    g_items = {desk_test::item("stale", 0, 0)};
    g_menu_item = -2;
    scan_desktop();
    EXPECT_TRUE(g_items.empty());
    EXPECT_EQ(g_menu_item, -2);  // the listing failed: the menu state stays
}

// A name the layout file cannot hold takes a free cell at every scan and
// does not disturb the others.
TEST_F(Scan, NamesTheFileCannotHoldStillShow) {
    make_desktop();
    file(" lead");
    file("_size");
    file("a");
    make_config_dir();
    scan_desktop();
    ASSERT_EQ(g_items.size(), 3u);
    for (Item& it : g_items) {
        it.col = 5;
        it.row = (int64_t)(&it - g_items.data()) + 2;
    }
    layout_save();
    g_size = Icon_Size::Small;
    scan_desktop();
    EXPECT_EQ(g_size, Icon_Size::Medium);  // no stray size line
    EXPECT_EQ(find("a")->col, 5);
    EXPECT_EQ(find(" lead")->col, 0);
    EXPECT_EQ(find("_size")->col, 0);
}

// A scan renumbers the items: a held press on an item and the last click
// no longer name anything; a press on empty space (the band) stays.
TEST_F(Scan, ForgetsItemIndicesOfAHeldPress) {
    make_desktop();
    file("a.txt");
    file("b.txt");
    scan_desktop();
    g_drag_idx = 1;
    g_drag_active = true;
    g_last_click_idx = 1;
    scan_desktop();
    EXPECT_EQ(g_drag_idx, -1);
    EXPECT_FALSE(g_drag_active);
    EXPECT_EQ(g_last_click_idx, -1);
    g_drag_idx = -2;
    scan_desktop();
    EXPECT_EQ(g_drag_idx, -2);
    g_drag_idx = -1;
}
