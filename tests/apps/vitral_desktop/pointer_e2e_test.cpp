// kelta-desktop on headless sway, driven by a real pointer: a click selects
// (the tile is tinted in a screenshot), double-clicks open through the
// recording opener, drags rewrite the layout
// file, a drop onto a folder moves the file, the rubber band selects
// exactly what it overlaps, leaving cancels a drag, the pointer survives
// being unplugged, and resizes rebuild the swapchain while repeated
// same-size configures are ignored.
//
// The test is a Wayland client itself, with a virtual pointer of its own
// (virtual_pointer.h). It reads the desktop's protocol log for what the
// desktop has dispatched (pointer_log.h) and sends each next event only
// once the desktop has read the one that must come before it, so that no
// outcome depends on how fast either process runs.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/apps/vitral_desktop/pointer_log.h"
#include "tests/apps/vitral_desktop/stubs.h"
#include "tests/apps/vitral_desktop/virtual_pointer.h"
#include "tests/rig/rig_gtest.h"

namespace {

// ---- the desktop's world ----------------------------------------------------

constexpr float MARGIN = 14, PITCH_X = 114, PITCH_Y = 120, TILE_W = 96, TILE_H = 104;  // Medium

using Kind = desktop_rig::Pointer_Event::Kind;

using desktop_rig::DOUBLE_CLICK_MS;
using desktop_rig::PEER_WAIT_MS;
using desktop_rig::SEPARATE_MS;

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
        if (watch >= 0) close(watch);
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
        // Opens of the layout file tell when the desktop has read it.
        watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, (home + "/.config/kelta").c_str(), IN_OPEN), 0);
        std::vector<std::string> env = rig::sway_env(sway);
        const char* path = getenv("PATH");
        env.push_back("PATH=" + stubs.bin + ":" + (path ? path : "/usr/bin:/bin"));
        env.push_back("KELTA_RECORD_DIR=" + stubs.rec);
        env.push_back("HOME=" + home);
        env.push_back("KELTA_DESKTOP_OUTPUT=HEADLESS-1");
        env.push_back("WAYLAND_DEBUG=client");
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::string err;
        desk_proc.child = rig::child_start({desktop_path()}, env,
                                           {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "KELTA_DESKTOP_OUTPUTS"}, &err);
        ASSERT_GT(desk_proc.child.pid, 0) << err;
        ASSERT_TRUE(rig::child_wait_for_output(desk_proc.child, "vitral: gpu", PEER_WAIT_MS)) << desk_proc.child.err;
        // Mapped (its first scan and frame done) once the pointer reaches
        // it: the cursor goes back and forth over it until the desktop
        // reads an enter or a motion.
        int64_t end = rig::now_ms() + PEER_WAIT_MS;
        for (int k = 0; !reached() && rig::now_ms() < end; k++) {
            ASSERT_EQ(rig::swaymsg(sway, {"seat", "-", "cursor", "set", k % 2 ? "700" : "701", "600"}), 0);
            pause(50);
        }
        ASSERT_TRUE(reached()) << desk_proc.child.err.substr(0, 4000);
        // The start-up scan has read the layout file by then.
        layout_opens();
        opens_at_start = opens;
    }
    // Whether the desktop has read a pointer enter or motion.
    bool reached() {
        poll_desktop(0);
        return plog.count(Kind::Enter) + plog.count(Kind::Motion) > 0;
    }
    // Counts the opens of the layout file so far.
    size_t layout_opens() {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            ssize_t n = read(watch, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buf + at);
                if (e->len && std::string(e->name) == "desktop-layout.conf") opens++;
                at += (ssize_t)(sizeof(inotify_event) + e->len);
            }
        }
        return opens;
    }
    // The first change check (1.5 s of the desktop's loop after start-up)
    // finds the layout file that the test wrote and rescans, which rebuilds
    // the items (and forgets their selection): steps that need a selection
    // to last begin after it, which shows as the desktop reading the layout
    // file again.
    void past_first_check() {
        int64_t end = rig::now_ms() + PEER_WAIT_MS;
        while (layout_opens() <= opens_at_start && rig::now_ms() < end) pause(20);
        ASSERT_GT(layout_opens(), opens_at_start) << "no rescan after the first change check";
    }

    // Reads the desktop's output for up to ms (and its protocol log).
    void poll_desktop(int ms) {
        rig::child_poll(desk_proc.child, ms);
        plog.update(desk_proc.child.err);
    }
    // Waits ms while reading the desktop's output, so that it never waits
    // on a full pipe.
    void pause(int ms) {
        int64_t end = rig::now_ms() + ms;
        do poll_desktop((int)std::max<int64_t>(0, std::min<int64_t>(20, end - rig::now_ms())));
        while (rig::now_ms() < end);
    }
    // Reads the desktop's output until pred holds; false at the deadline.
    bool wait_for(const std::function<bool()>& pred, int timeout_ms = PEER_WAIT_MS) {
        int64_t end = rig::now_ms() + timeout_ms;
        for (;;) {
            plog.update(desk_proc.child.err);
            if (pred()) return true;
            if (rig::now_ms() >= end) return false;
            poll_desktop(20);
        }
    }
    // Waits until the desktop has read `n` more pointer events of kind k
    // than it had at `before`; with `frame`, also until it has presented a
    // frame after them (for events that change the picture): its loop has
    // then run everything that follows them, before it reads the next ones.
    bool wait_events(Kind k, size_t before, size_t n = 1, bool frame = false) {
        return wait_for([&] {
            return plog.count(k) >= before + n && (!frame || plog.frame_since_last_event(desk_proc.child.err));
        });
    }

    // The cursor to p; returns once the desktop has read that position
    // (nothing is sent when the cursor is there already). A press sent next
    // comes after the motion, so the desktop handles it at p.
    void set(Pt p) {
        ASSERT_EQ(rig::swaymsg(sway, {"seat", "-", "cursor", "set", std::to_string(p.x), std::to_string(p.y)}), 0);
        ASSERT_TRUE(wait_for([&] {
            double x, y;
            return plog.position(&x, &y) && std::abs(x - p.x) < 0.01 && std::abs(y - p.y) < 0.01;
        })) << "the desktop did not see the pointer at " << p.x << ", " << p.y;
    }
    // A left press or release that the desktop reads before this returns.
    // A press that is not meant to pair with the one before is sent only
    // SEPARATE_MS after the desktop was seen to read that one (the log line
    // comes just before the desktop reads its clock for the press).
    // The handlers alone act on a press or a release (a press next to a
    // motion in one step is handled after it): no frame to wait for.
    void button(bool pressed, bool pairs = false) {
        if (pressed && !pairs) {
            int64_t wait = last_press_seen_ms + SEPARATE_MS - rig::now_ms();
            if (wait > 0) pause((int)wait);
        }
        size_t before = plog.count(Kind::Button);
        driver.button(pressed);
        ASSERT_TRUE(wait_events(Kind::Button, before)) << "the desktop did not read a button";
        if (pressed) last_press_seen_ms = rig::now_ms();
    }
    // Relative motion while a button is held (the pointer stays grabbed).
    // `arms`: the motion arms or moves a drag or a band, which the next
    // frame shows; the loop has then run before the next event is sent.
    void move(double dx, double dy, bool arms = true) {
        size_t before = plog.count(Kind::Motion);
        driver.move(dx, dy);
        ASSERT_TRUE(wait_events(Kind::Motion, before, 1, arms)) << "the desktop did not read a motion";
    }
    void click(bool pairs = false) {
        button(true, pairs);
        button(false);
    }
    // Press at `from`, move by (dx, dy) in two steps, release: each step is
    // read by the desktop, and its loop runs, before the next is sent.
    void drag(Pt from, double dx, double dy) {
        set(from);
        button(true);
        move(dx / 2, dy / 2);
        move(dx - dx / 2, dy - dy / 2);
        button(false);
    }

    // A double-click on the item under the pointer that the desktop takes
    // as one: the second press is sent once the desktop has read the first
    // (the handlers alone decide a double-click).
    // When the machine still kept the two reads further apart than the
    // window allows, the pair is sent again (after the window has passed,
    // so that it cannot pair with the one before). Returns the records once
    // `want` of them are there.
    std::vector<stubs::Record> double_click(size_t want) {
        for (int attempt = 0; attempt < 6; attempt++) {
            size_t n = plog.presses().size();
            button(true);
            button(false);
            button(true, true);
            button(false);
            std::vector<desktop_rig::Pointer_Event> p = plog.presses();
            if (p.size() < n + 2) break;
            double gap = desktop_rig::log_ms_between(p[n].us, p[n + 1].us);
            // The log's times and the desktop's clock are read microseconds
            // apart; a pair this close is one, this far is not, and in
            // between only the records tell.
            if (gap <= DOUBLE_CLICK_MS - 20) return wait_records(want);
            if (gap <= DOUBLE_CLICK_MS + 20) {
                std::vector<stubs::Record> r = wait_records(want, 5000);
                if (r.size() >= want) return r;
            }
        }
        ADD_FAILURE() << "no pair of presses came within the double-click window";
        return stubs::records(stubs.rec);
    }
    // Waits until the records directory has `want` records.
    std::vector<stubs::Record> wait_records(size_t want, int timeout_ms = PEER_WAIT_MS) {
        std::vector<stubs::Record> r;
        wait_for([&] { return (r = stubs::records(stubs.rec)).size() >= want; }, timeout_ms);
        return r;
    }
    // Waits until the layout file gives `name` the cell.
    bool wait_cell(const std::string& name, int64_t col, int64_t row) {
        return wait_for([&] {
            auto m = stubs::layout_cells(stubs::read_file(layout));
            auto it = m.find(name);
            return it != m.end() && it->second == std::make_pair(col, row);
        });
    }
    // Waits until the layout file has been replaced.
    bool wait_saved(ino_t before) {
        return wait_for([&] { return inode_of(layout) != before; });
    }
    std::vector<stubs::Record> opens_after(int quiet_ms) {
        pause(quiet_ms);
        return stubs::records(stubs.rec);
    }

    std::string home, desk, layout;
    int watch = -1;                  // inotify on the layout file's folder
    size_t opens = 0;                // opens of the layout file seen so far
    size_t opens_at_start = 0;       // ... once the desktop was mapped
    int64_t last_press_seen_ms = 0;  // when the desktop was last seen to read a press
    desktop_rig::Pointer_Log plog;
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

    // The base for the tint checks below: the first frame, with nothing
    // selected and the pointer over no tile of column 0.
    rig::Image base;
    {
        std::string err;
        ASSERT_TRUE(rig::grim_shot(sway, "HEADLESS-1", base, &err)) << err;
    }
    past_first_check();
    if (HasFatalFailure()) return;
    {
        SCOPED_TRACE("a double-click opens the file with its exact path; presses read 0.6 s apart do not");
        set(centre(0, 0));
        std::vector<stubs::Record> r = double_click(1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].tag, "open");
        EXPECT_EQ(r[0].args, std::vector<std::string>{desk + "/a.txt"});
        stubs::clear_dir(stubs.rec);
        click();
        pause(SEPARATE_MS);  // after the desktop read the first press
        click(true);
        std::vector<desktop_rig::Pointer_Event> p = plog.presses();
        ASSERT_GE(p.size(), 2u);
        EXPECT_GT(desktop_rig::log_ms_between(p[p.size() - 2].us, p.back().us), DOUBLE_CLICK_MS + 20);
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
            double_click(c.want.size());
            std::vector<stubs::Record> got = opens_after(100);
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
        std::string err;
        set(away);
        click();  // empty space: nothing selected
        // Shots until the tiles of column 0, rows 0 to 2, show the wanted
        // selection (a frame follows each change, but not at once).
        auto expect_tints = [&](std::vector<bool> want, const char* after) {
            SCOPED_TRACE(after);
            set(away);
            std::vector<bool> got;
            int64_t end = rig::now_ms() + PEER_WAIT_MS;
            do {
                rig::Image img;
                ASSERT_TRUE(rig::grim_shot(sway, "HEADLESS-1", img, &err)) << err;
                poll_desktop(0);
                got.clear();
                for (int row = 0; row < (int)want.size(); row++) got.push_back(tinted(img, 0, row, base));
            } while (got != want && rig::now_ms() < end);
            EXPECT_EQ(got, want);
        };
        set(centre(0, 1));
        click();
        expect_tints({false, true, false}, "a click on b");
        set(centre(0, 0));
        click();
        expect_tints({true, false, false}, "a click on a");  // the other one deselected
        // A band over a and b selects both; a click on one keeps both.
        drag({120, 5}, -60, 200);
        expect_tints({true, true, false}, "the band");
        set(centre(0, 1));
        click();
        expect_tints({true, true, false}, "a click on b in the selection");
        set(away);
        click();
        expect_tints({false, false, false}, "a click on empty space");
    }
    {
        SCOPED_TRACE("57 px at Medium moves one column and rewrites the layout line; 56 px does not move");
        ino_t before = inode_of(layout);
        drag(centre(0, 1), 57, 0);
        EXPECT_TRUE(wait_cell("b.txt", 1, 1)) << stubs::read_file(layout);
        EXPECT_NE(inode_of(layout), before);
        before = inode_of(layout);
        drag(centre(1, 1), 56, 0);
        EXPECT_TRUE(wait_saved(before));  // saved all the same
        EXPECT_TRUE(wait_cell("b.txt", 1, 1)) << stubs::read_file(layout);
    }
    {
        SCOPED_TRACE("8 px of motion does not arm a drag, 8.5 px does");
        ino_t before = inode_of(layout);
        set(centre(0, 2));
        button(true);
        move(5, 3, false);  // arms nothing: no new frame
        button(false);
        pause(300);
        EXPECT_EQ(inode_of(layout), before);  // no drag: nothing saved
        set(centre(0, 2));
        button(true);
        move(5.5, 3);
        button(false);
        EXPECT_TRUE(wait_saved(before));  // a drag: saved (in the same cell)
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
        button(true);
        move(200, 0);
        size_t leaves = plog.count(Kind::Leave);
        driver.unplug();  // the compositor sends leave
        ASSERT_TRUE(wait_events(Kind::Leave, leaves));
        ASSERT_TRUE(driver.plug(sway));
        // sway still counts the button that was held on the old device; a
        // release from the new one ends that (the desktop has no pointer
        // focus now and hears nothing of it; its drag is over already).
        driver.button(false);
        pause(300);
        EXPECT_EQ(inode_of(layout), before);  // nothing moved, nothing saved
        EXPECT_TRUE(wait_cell("g.txt", 5, 0));
        stubs::clear_dir(stubs.rec);
        set(centre(1, 1));
        std::vector<stubs::Record> r = double_click(1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].args, std::vector<std::string>{desk + "/b.txt"});
        // And once more.
        leaves = plog.count(Kind::Leave);
        driver.unplug();
        ASSERT_TRUE(wait_events(Kind::Leave, leaves));
        ASSERT_TRUE(driver.plug(sway));
        stubs::clear_dir(stubs.rec);
        set(centre(0, 0));
        r = double_click(1);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].args, std::vector<std::string>{desk + "/a.txt"});
    }
    {
        SCOPED_TRACE("releasing over an unselected folder moves the file into it");
        // Last: the change check then rescans the changed folder, which
        // would rebuild the items under a later step.
        Pt from = centre(0, 3), to = centre(2, 0);
        drag(from, to.x - from.x, to.y - from.y);
        struct stat st;
        wait_for([&] { return stat((desk + "/Folder/d.txt").c_str(), &st) == 0; });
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
    start({{"a.txt", {0, 0}}});
    if (HasFatalFailure()) return;
    rig::Child& d = desk_proc.child;
    auto buffers = [&](const char* size) {
        poll_desktop(0);
        size_t n = 0;
        for (size_t at = d.err.find(".create_buffer("); at != std::string::npos;
             at = d.err.find(".create_buffer(", at + 1)) {
            size_t end = d.err.find(')', at);
            if (d.err.substr(at, end - at).find(size) != std::string::npos) n++;
        }
        return n;
    };
    // The desktop has gone on to present a frame since the last line that
    // holds `needle`: the handler that line led to has long run.
    auto presented_since = [&](const char* needle) {
        poll_desktop(0);
        size_t at = d.err.rfind(needle);
        return at != std::string::npos && d.err.find(".attach(", at) != std::string::npos;
    };
    auto configures = [&](const char* size) {
        poll_desktop(0);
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
    // The swapchain's buffers are all made in one call, before the first
    // frame that uses one of them.
    EXPECT_TRUE(wait_for([&] { return buffers("1024, 600") > 0 && presented_since("1024, 600"); }));
    size_t rebuilt = buffers("1024, 600");
    EXPECT_GT(rebuilt, 0u);

    // Another layer surface maps and unmaps over the output: sway configures
    // the desktop again at its unchanged size; nothing is rebuilt.
    size_t conf_before = configures("1024, 600");
    {
        rig::Child_Scope probe;
        std::string err;
        probe.child = rig::child_start({std::string(getenv("KELTA_BUILD_DIR")) + "/tests/wl/seat_probe", "60000"},
                                       rig::sway_env(sway), {}, &err);
        ASSERT_TRUE(rig::child_wait_for_output(probe.child, "ready ", PEER_WAIT_MS, rig::Stream::Out))
            << err << probe.child.err;
        EXPECT_TRUE(wait_for([&] { return configures("1024, 600") >= conf_before + 1; }));
    }  // the probe ends: its surface goes
    EXPECT_TRUE(wait_for([&] { return configures("1024, 600") >= conf_before + 2; }));
    // An event read after the configures: their handler has run by then
    // (a rebuild happens in it).
    set({333, 222});
    EXPECT_EQ(buffers("1024, 600"), rebuilt);

    // The grid has 4 rows now (trunc((600 - 28) / 120)): a drag far down
    // stops in row 3.
    past_first_check();
    drag(centre(0, 0), 0, 560);
    EXPECT_TRUE(wait_cell("a.txt", 0, 3)) << stubs::read_file(layout);

    // Back to the old size: rebuilt again.
    size_t old = buffers("1280, 720");
    ASSERT_EQ(rig::swaymsg(sway, {"output", "HEADLESS-1", "resolution", "1280x720"}), 0);
    EXPECT_TRUE(wait_for([&] { return buffers("1280, 720") > old; }));
    EXPECT_TRUE(rig::child_running(d)) << d.err.substr(d.err.size() > 2000 ? d.err.size() - 2000 : 0);
}
