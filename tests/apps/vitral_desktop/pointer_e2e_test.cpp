// kelta-desktop on headless sway, driven by a real pointer: a click selects
// (the tile is tinted in a screenshot), double-clicks open through the
// recording opener, drags rewrite the layout
// file, a drop onto a folder moves the file, the rubber band selects
// exactly what it overlaps, leaving cancels a drag, the pointer survives
// being unplugged, and resizes rebuild the swapchain while repeated
// same-size configures are ignored.
//
// The test is a Wayland client itself, with a virtual pointer of its own
// (virtual_pointer.h).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/apps/vitral_desktop/stubs.h"
#include "tests/apps/vitral_desktop/virtual_pointer.h"
#include "tests/rig/rig_gtest.h"

namespace {

// ---- the desktop's world ----------------------------------------------------

constexpr float MARGIN = 14, PITCH_X = 114, PITCH_Y = 120, TILE_W = 96, TILE_H = 104;  // Medium

struct Pt {
    double x, y;
};

Pt centre(int col, int row) { return {MARGIN + col * PITCH_X + TILE_W / 2, MARGIN + row * PITCH_Y + TILE_H / 2}; }

std::string desktop_path() { return std::string(getenv("KELTA_BUILD_DIR")) + "/apps/kelta-desktop"; }

ino_t inode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class Desktop_Pointer : public rig::Sway_Test {
protected:
    void SetUp() override {
        rig::Sway_Test::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/tmp/kelta-pointer-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        home = tmpl;
        desk = home + "/Desktop";
        layout = home + "/.config/kelta/desktop-layout.conf";
        ASSERT_EQ(mkdir(desk.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((home + "/.config").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((home + "/.config/kelta").c_str(), 0755), 0);
        ASSERT_TRUE(stubs.make(home));
        ASSERT_TRUE(driver.connect(sway));
        ASSERT_TRUE(driver.plug(sway));
    }
    void TearDown() override {
        rig::child_kill(desk_proc.child);
        std::system(("rm -rf '" + home + "'").c_str());
        rig::Sway_Test::TearDown();
    }

    // Writes the entries and their cells, then starts the desktop on
    // HEADLESS-1 (at 0,0, so layout and surface coordinates agree).
    // `files` gives some entries their own content and mode.
    struct File {
        std::string content;
        mode_t mode;
    };
    void start(const std::vector<std::pair<std::string, std::pair<int, int>>>& entries,
               std::vector<std::string> extra_env = {}, const std::map<std::string, File>& files = {}) {
        std::string text = "_size = medium\n";
        for (const auto& [name, cell] : entries) {
            if (name.ends_with("/")) {
                ASSERT_EQ(mkdir((desk + "/" + name.substr(0, name.size() - 1)).c_str(), 0755), 0);
                text += name.substr(0, name.size() - 1);
            } else {
                auto f = files.find(name);
                if (f != files.end()) ASSERT_TRUE(stubs::write_file(desk + "/" + name, f->second.content, f->second.mode));
                else ASSERT_TRUE(stubs::write_file(desk + "/" + name, "content of " + name));
                text += name;
            }
            text += " = " + std::to_string(cell.first) + " " + std::to_string(cell.second) + "\n";
        }
        ASSERT_TRUE(stubs::write_file(layout, text));
        std::vector<std::string> env = rig::sway_env(sway);
        const char* path = getenv("PATH");
        env.push_back("PATH=" + stubs.bin + ":" + (path ? path : "/usr/bin:/bin"));
        env.push_back("KELTA_RECORD_DIR=" + stubs.rec);
        env.push_back("HOME=" + home);
        env.push_back("KELTA_DESKTOP_OUTPUT=HEADLESS-1");
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::string err;
        desk_proc.child = rig::child_start({desktop_path()}, env,
                                           {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "KELTA_DESKTOP_OUTPUTS"}, &err);
        ASSERT_GT(desk_proc.child.pid, 0) << err;
        ASSERT_TRUE(rig::child_wait_for_output(desk_proc.child, "vitral: gpu", 20000)) << desk_proc.child.err;
        started_ms = rig::now_ms();
        rig::sleep_ms(300);  // the first scan and frame
    }
    // The first change check, about 1.5 s after the first frame, finds the
    // layout file that the test wrote and rescans, which rebuilds the items
    // (and forgets their selection): steps that need a selection to last
    // begin after it.
    void past_first_check() {
        int64_t wait = started_ms + 1800 - rig::now_ms();
        if (wait > 0) rig::sleep_ms((int)wait);
    }

    void set(Pt p) {
        ASSERT_EQ(rig::swaymsg(sway, {"seat", "-", "cursor", "set", std::to_string(p.x), std::to_string(p.y)}), 0);
        settle();
    }
    // Lets the desktop dispatch what was sent and run a loop iteration.
    void settle() { rig::sleep_ms(40); }
    void click() {
        driver.button(true);
        driver.button(false);
    }
    // Press at `from`, move by (dx, dy) in steps the loop sees, release.
    void drag(Pt from, double dx, double dy) {
        set(from);
        driver.button(true);
        settle();
        driver.move(dx / 2, dy / 2);
        settle();
        driver.move(dx - dx / 2, dy - dy / 2);
        settle();
        driver.button(false);
        settle();
    }
    // Waits until the layout file gives `name` the cell.
    bool wait_cell(const std::string& name, int64_t col, int64_t row, int timeout_ms = 3000) {
        int64_t end = rig::now_ms() + timeout_ms;
        for (;;) {
            auto m = stubs::layout_cells(stubs::read_file(layout));
            auto it = m.find(name);
            if (it != m.end() && it->second == std::make_pair(col, row)) return true;
            if (rig::now_ms() >= end) return false;
            rig::sleep_ms(20);
        }
    }
    std::vector<stubs::Record> opens_after(int quiet_ms) {
        rig::sleep_ms(quiet_ms);
        return stubs::records(stubs.rec);
    }

    std::string home, desk, layout;
    int64_t started_ms = 0;
    stubs::Stub_Dir stubs;
    desktop_rig::Virtual_Pointer driver;
    rig::Child_Scope desk_proc;
};

}  // namespace

TEST_F(Desktop_Pointer, ClicksDragsBandsAndReplug) {
    start({{"a.txt", {0, 0}},
           {"b.txt", {0, 1}},
           {"c.txt", {0, 2}},
           {"d.txt", {0, 3}},
           {"Folder/", {2, 0}},
           {"e.txt", {3, 0}},
           {"f.txt", {3, 1}},
           {"g.txt", {5, 0}},
           {"app.desktop", {6, 0}},
           {"term.desktop", {6, 1}},
           {"download.desktop", {6, 2}}},
          {},
          {{"app.desktop", {"[Desktop Entry]\nType=Application\nName=App\nExec=sh -c 'echo hi' %U\n", 0755}},
           {"term.desktop", {"[Desktop Entry]\nType=Application\nName=Top\nTerminal=true\nExec=htop\n", 0700}},
           // Not made runnable by the user: a document as far as opening goes.
           {"download.desktop", {"[Desktop Entry]\nType=Application\nName=Doc\nExec=touch " + home + "/PWNED\n", 0644}}});
    if (HasFatalFailure()) return;

    {
        SCOPED_TRACE("a double-click opens the file with its exact path; a 0.5 s gap does not");
        set(centre(0, 0));
        click();
        click();
        std::vector<stubs::Record> r = stubs::wait_records(stubs.rec, 1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].tag, "open");
        EXPECT_EQ(r[0].args, std::vector<std::string>{desk + "/a.txt"});
        stubs::clear_dir(stubs.rec);
        click();
        rig::sleep_ms(500);
        click();
        EXPECT_TRUE(opens_after(400).empty());
    }
    {
        SCOPED_TRACE("application entries: trusted ones through the launcher, an untrusted one as a file");
        struct Case {
            int row;
            std::vector<stubs::Record> want;
        };
        const Case cases[] = {
            {0, {{"launch", {"sh -c 'echo hi'"}}}},
            {1, {{"launch", {"kelta-terminal -e htop"}}, {"terminal", {"-e", "htop"}}}},
            {2, {{"open", {desk + "/download.desktop"}}}},
        };
        for (const Case& c : cases) {
            stubs::clear_dir(stubs.rec);
            set(centre(6, c.row));
            click();
            click();
            std::vector<stubs::Record> got = stubs::wait_records(stubs.rec, c.want.size());
            got = opens_after(100);
            ASSERT_EQ(got.size(), c.want.size()) << c.row;
            for (size_t i = 0; i < got.size(); i++) {
                EXPECT_EQ(got[i].tag, c.want[i].tag) << c.row;
                EXPECT_EQ(got[i].args, c.want[i].args) << c.row;
            }
        }
        struct stat st;
        EXPECT_NE(stat((home + "/PWNED").c_str(), &st), 0);
    }
    {
        SCOPED_TRACE("a click selects alone (its tile tinted), unless the item was selected already");
        // A point of the tile's own background, above the icon.
        auto probe = [](int col, int row) { return Pt{MARGIN + col * PITCH_X + TILE_W / 2, MARGIN + row * PITCH_Y + 5}; };
        auto tinted = [&](const rig::Image& img, int col, int row, const rig::Image& base) {
            Pt p = probe(col, row);
            rig::Pixel a = rig::image_pixel(img, (int)p.x, (int)p.y), b = rig::image_pixel(base, (int)p.x, (int)p.y);
            return abs(a.r - b.r) + abs(a.g - b.g) + abs(a.b - b.b) > 12;
        };
        Pt away = {700, 600};  // no hover highlight in the shots
        past_first_check();
        rig::Image base;
        std::string err;
        set(away);
        click();  // empty space: nothing selected
        // The base shot must show the frame after that click; frames come
        // later on a busy machine.
        rig::sleep_ms(800);
        ASSERT_TRUE(rig::grim_shot(sway, "HEADLESS-1", base, &err)) << err;
        // Shots until the tiles of column 0, rows 0 to 2, show the wanted
        // selection (a frame follows each change, but not at once).
        auto expect_tints = [&](std::vector<bool> want) {
            set(away);
            std::vector<bool> got;
            int64_t end = rig::now_ms() + 8000;
            do {
                rig::Image img;
                ASSERT_TRUE(rig::grim_shot(sway, "HEADLESS-1", img, &err)) << err;
                got.clear();
                for (int row = 0; row < (int)want.size(); row++) got.push_back(tinted(img, 0, row, base));
            } while (got != want && rig::now_ms() < end);
            EXPECT_EQ(got, want);
        };
        set(centre(0, 1));
        click();
        expect_tints({false, true, false});
        set(centre(0, 0));
        click();
        expect_tints({true, false, false});  // the other one deselected
        // A band over a and b selects both; a click on one keeps both.
        drag({120, 5}, -60, 200);
        expect_tints({true, true, false});
        set(centre(0, 1));
        click();
        expect_tints({true, true, false});
        set(away);
        click();
        expect_tints({false, false, false});
    }
    {
        SCOPED_TRACE("57 px at Medium moves one column and rewrites the layout line; 56 px does not move");
        ino_t before = inode_of(layout);
        drag(centre(0, 1), 57, 0);
        EXPECT_TRUE(wait_cell("b.txt", 1, 1)) << stubs::read_file(layout);
        EXPECT_NE(inode_of(layout), before);
        rig::sleep_ms(450);
        before = inode_of(layout);
        drag(centre(1, 1), 56, 0);
        int64_t end = rig::now_ms() + 3000;
        while (inode_of(layout) == before && rig::now_ms() < end) rig::sleep_ms(20);
        EXPECT_NE(inode_of(layout), before);  // saved all the same
        EXPECT_TRUE(wait_cell("b.txt", 1, 1)) << stubs::read_file(layout);
    }
    {
        SCOPED_TRACE("8 px of motion does not arm a drag, 8.5 px does");
        ino_t before = inode_of(layout);
        set(centre(0, 2));
        driver.button(true);
        settle();
        driver.move(5, 3);
        settle();
        driver.button(false);
        rig::sleep_ms(300);
        EXPECT_EQ(inode_of(layout), before);  // no drag: nothing saved
        rig::sleep_ms(450);
        set(centre(0, 2));
        driver.button(true);
        settle();
        driver.move(5.5, 3);
        settle();
        driver.button(false);
        int64_t end = rig::now_ms() + 3000;
        while (inode_of(layout) == before && rig::now_ms() < end) rig::sleep_ms(20);
        EXPECT_NE(inode_of(layout), before);  // a drag: saved (in the same cell)
        EXPECT_TRUE(wait_cell("c.txt", 0, 2));
    }
    {
        SCOPED_TRACE("the rubber band selects exactly the tiles it overlaps");
        // From empty space above g's tile (its left edge at x = 584) down to
        // inside e's and f's tiles: it overlaps e and f, and only touches g.
        Pt anchor = {584, 5}, to = {360, 140};
        drag(anchor, to.x - anchor.x, to.y - anchor.y);
        // Dragging e down one row moves the selection: e onto f's cell (f is
        // selected, so no collision) and f one further; g stays.
        drag(centre(3, 0), 0, PITCH_Y);
        EXPECT_TRUE(wait_cell("e.txt", 3, 1)) << stubs::read_file(layout);
        EXPECT_TRUE(wait_cell("f.txt", 3, 2)) << stubs::read_file(layout);
        EXPECT_TRUE(wait_cell("g.txt", 5, 0)) << stubs::read_file(layout);
        EXPECT_TRUE(wait_cell("b.txt", 1, 1)) << stubs::read_file(layout);
    }
    {
        SCOPED_TRACE("the pointer going away cancels a drag; after it returns, input works again");
        ino_t before = inode_of(layout);
        set(centre(5, 0));
        driver.button(true);
        settle();
        driver.move(200, 0);
        settle();
        driver.unplug();  // the compositor sends leave
        settle();
        ASSERT_TRUE(driver.plug(sway));
        // sway still counts the button that was held on the old device; a
        // release from the new one ends that (the desktop's drag is over
        // already, so this release does nothing there).
        driver.button(false);
        rig::sleep_ms(300);
        EXPECT_EQ(inode_of(layout), before);  // nothing moved, nothing saved
        EXPECT_TRUE(wait_cell("g.txt", 5, 0));
        stubs::clear_dir(stubs.rec);
        set(centre(1, 1));
        click();
        click();
        std::vector<stubs::Record> r = stubs::wait_records(stubs.rec, 1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].args, std::vector<std::string>{desk + "/b.txt"});
        // And once more.
        driver.unplug();
        ASSERT_TRUE(driver.plug(sway));
        stubs::clear_dir(stubs.rec);
        set(centre(0, 0));
        click();
        click();
        r = stubs::wait_records(stubs.rec, 1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].args, std::vector<std::string>{desk + "/a.txt"});
    }
    {
        SCOPED_TRACE("releasing over an unselected folder moves the file into it");
        // Last: the change check then rescans the changed folder, which
        // would rebuild the items under a later step.
        Pt from = centre(0, 3), to = centre(2, 0);
        drag(from, to.x - from.x, to.y - from.y);
        int64_t end = rig::now_ms() + 3000;
        struct stat st;
        while (stat((desk + "/Folder/d.txt").c_str(), &st) != 0 && rig::now_ms() < end) rig::sleep_ms(20);
        EXPECT_EQ(stubs::read_file(desk + "/Folder/d.txt"), "content of d.txt");
        EXPECT_NE(stat((desk + "/d.txt").c_str(), &st), 0);
    }
    EXPECT_TRUE(rig::child_running(desk_proc.child)) << desk_proc.child.err;
}

// A resize rebuilds the swapchain at the new size (its new buffers show in
// the protocol log) and the grid follows (a drag down stops at the new last
// row); same-size configures (sent when another layer surface comes and
// goes) rebuild nothing.
TEST_F(Desktop_Pointer, ResizeRebuildsAndRepeatsAreIgnored) {
    start({{"a.txt", {0, 0}}}, {"WAYLAND_DEBUG=client"});
    if (HasFatalFailure()) return;
    rig::Child& d = desk_proc.child;
    auto buffers = [&](const char* size) {
        rig::child_poll(d, 0);
        size_t n = 0;
        for (size_t at = d.err.find(".create_buffer("); at != std::string::npos;
             at = d.err.find(".create_buffer(", at + 1)) {
            size_t end = d.err.find(')', at);
            if (d.err.substr(at, end - at).find(size) != std::string::npos) n++;
        }
        return n;
    };
    auto configures = [&](const char* size) {
        rig::child_poll(d, 0);
        size_t n = 0;
        std::string needle = std::string(", ") + size + ")";
        for (size_t at = d.err.find("zwlr_layer_surface_v1@"); at != std::string::npos;
             at = d.err.find("zwlr_layer_surface_v1@", at + 1)) {
            size_t end = d.err.find('\n', at);
            std::string line = d.err.substr(at, end - at);
            if (line.find(".configure(") != std::string::npos && line.find(needle) != std::string::npos) n++;
        }
        return n;
    };
    size_t first = buffers("1280, 720");
    ASSERT_GT(first, 0u) << d.err.substr(0, 2000);

    ASSERT_EQ(rig::swaymsg(sway, {"output", "HEADLESS-1", "resolution", "1024x600"}), 0);
    int64_t end = rig::now_ms() + 5000;
    while (buffers("1024, 600") == 0 && rig::now_ms() < end) rig::child_poll(d, 20);
    rig::sleep_ms(300);  // the whole swapchain
    size_t rebuilt = buffers("1024, 600");
    EXPECT_GT(rebuilt, 0u);

    // Another layer surface maps and unmaps over the output: sway configures
    // the desktop again at its unchanged size; nothing is rebuilt.
    size_t conf_before = configures("1024, 600");
    rig::Child_Result probe = rig::run_child({std::string(getenv("KELTA_BUILD_DIR")) + "/tests/wl/seat_probe", "300"},
                                             rig::sway_env(sway), {}, 10000);
    EXPECT_EQ(probe.status, 0) << probe.err;
    end = rig::now_ms() + 3000;
    while (configures("1024, 600") < conf_before + 2 && rig::now_ms() < end) rig::child_poll(d, 20);
    EXPECT_GE(configures("1024, 600"), conf_before + 2);
    rig::sleep_ms(300);
    EXPECT_EQ(buffers("1024, 600"), rebuilt);

    // The grid has 4 rows now (trunc((600 - 28) / 120)): a drag far down
    // stops in row 3.
    past_first_check();
    drag(centre(0, 0), 0, 560);
    EXPECT_TRUE(wait_cell("a.txt", 0, 3)) << stubs::read_file(layout);

    // Back to the old size: rebuilt again.
    size_t old = buffers("1280, 720");
    ASSERT_EQ(rig::swaymsg(sway, {"output", "HEADLESS-1", "resolution", "1280x720"}), 0);
    end = rig::now_ms() + 5000;
    while (buffers("1280, 720") == old && rig::now_ms() < end) rig::child_poll(d, 20);
    EXPECT_GT(buffers("1280, 720"), old);
    EXPECT_TRUE(rig::child_running(d)) << d.err.substr(d.err.size() > 2000 ? d.err.size() - 2000 : 0);
}
