// kelta-desktop on headless sway as a new user meets it: a fresh HOME
// without ~/.config, where the first drag makes the private configuration
// folder and the layout file, the arrangement survives a rescan and an
// item handed to the other output shows there; a configuration folder it
// may not write, where a save says so in one line and the desktop goes on;
// layout and appearance files that are a FIFO or a link to /dev/zero; a
// desktop of 5,000 items whose menu is still drawn; and the demo session's
// stand-in launcher started by a double-click.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/apps/vitral_desktop/desktop_rig.h"
#include "tests/apps/vitral_desktop/virtual_pointer.h"

namespace {

using namespace desktop_rig;

constexpr const char* OUTPUTS = "KELTA_DESKTOP_OUTPUTS=HEADLESS-1,HEADLESS-2";

struct Pt {
    int x, y;
};

Pt centre(int col, int row) { return {MARGIN + col * COL_PITCH + TILE_W / 2, MARGIN + row * ROW_PITCH + TILE_H / 2}; }

// Something is drawn in the cell: it differs from a cell that is surely empty.
bool tile_at(const rig::Image& img, int col, int row, Box empty) {
    return changed_share_at(img, cell_box(col, row), img, empty) > 0.05;
}

class Fresh : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        if (HasFatalFailure()) return;
        // The fixture made ~/.config/kelta: a fresh account has neither.
        ASSERT_EQ(rig::run_child({"rm", "-rf", home + "/.config"}).status, 0);
    }
    void settle(int ms = 80) {
        for (auto& d : desks) rig::child_poll(d->child, 0);
        rig::sleep_ms(ms);
    }
    // Press at `from`, move to `to` in two steps the loop of the desktop on
    // HEADLESS-1 (the first one started) sees, release.
    void drag(Pt from, Pt to) {
        if (!mover.pointer) {
            ASSERT_TRUE(mover.start(sway));
        }
        ASSERT_FALSE(desks.empty());
        rig::Child& d = desks.front()->child;
        ASSERT_TRUE(point_at(sway, d, log1, from.x, from.y));
        // Each step read by the desktop before the next is sent; after a
        // motion, also the frame that shows the dragged tile there: its loop
        // has armed and moved the drag in between.
        using Kind = Pointer_Event::Kind;
        auto step = [&](Kind k, const std::function<void()>& send) {
            log1.update(d.err);
            size_t before = log1.count(k);
            send();
            return wait_read(d, log1, [&] {
                return log1.count(k) > before && (k != Kind::Motion || log1.frame_since_last_event(d.err));
            });
        };
        double dx = to.x - from.x, dy = to.y - from.y;
        ASSERT_TRUE(step(Kind::Button, [&] { mover.button(true); }));
        ASSERT_TRUE(step(Kind::Motion, [&] { mover.move(dx / 2, dy / 2); }));
        ASSERT_TRUE(step(Kind::Motion, [&] { mover.move(dx - dx / 2, dy - dy / 2); }));
        ASSERT_TRUE(step(Kind::Button, [&] { mover.button(false); }));
    }
    Virtual_Pointer mover;
    Pointer_Log log1;  // the protocol log of the desktop on HEADLESS-1
    void click(Pt p, const char* button = "button1") {
        ASSERT_TRUE(rig::pointer_click(sway, p.x, p.y, button));
        settle(50);
    }
    bool wait_for(const char* output, const std::function<bool(const rig::Image&)>& ok, int timeout_ms,
                  rig::Image* last) {
        int64_t end = rig::now_ms() + timeout_ms;
        for (;;) {
            if (shot(output, *last) && ok(*last)) return true;
            if (rig::now_ms() >= end) return false;
            settle(100);
        }
    }
    bool wait_file_has(const std::string& path, const std::string& line, int timeout_ms = PEER_WAIT_MS) {
        int64_t end = rig::now_ms() + timeout_ms;
        for (;;) {
            if (("\n" + stubs::read_file(path)).find("\n" + line + "\n") != std::string::npos) return true;
            if (rig::now_ms() >= end) return false;
            settle(50);
        }
    }
    static mode_t mode_of(const std::string& path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
    }
};

}  // namespace

// The first drag on a fresh account writes the layout file (private, in a
// private folder); a new file's rescan keeps the dragged cell; "Move to
// HEADLESS-2" shows the item on the other instance within its change check.
TEST_F(Fresh, ArrangementSurvivesOnAFreshAccount) {
    ASSERT_TRUE(stubs::write_file(desk + "/a.txt", "a"));
    start_desktop("HEADLESS-1", {OUTPUTS});
    start_desktop("HEADLESS-2", {OUTPUTS});
    if (HasFailure()) return;
    const Box empty1 = cell_box(10, 4), empty2 = cell_box(7, 5);
    rig::Image one, two;
    ASSERT_TRUE(wait_for("HEADLESS-1", [&](const rig::Image& i) { return tile_at(i, 0, 0, empty1); }, PEER_WAIT_MS, &one));

    drag(centre(0, 0), centre(3, 2));
    EXPECT_TRUE(wait_file_has(layout_file(), "a.txt = 3 2 HEADLESS-1")) << stubs::read_file(layout_file());
    EXPECT_EQ(mode_of(layout_file()), 0600u);
    EXPECT_EQ(mode_of(home + "/.config/kelta"), 0700u);
    EXPECT_EQ(mode_of(home + "/.config"), 0700u);

    // A new file: the change check rescans; the new item takes the first
    // free cell, the dragged one keeps its cell.
    ASSERT_TRUE(stubs::write_file(desk + "/b.txt", "b"));
    EXPECT_TRUE(wait_for("HEADLESS-1", [&](const rig::Image& i) { return tile_at(i, 0, 0, empty1); }, PEER_WAIT_MS, &one));
    EXPECT_TRUE(tile_at(one, 3, 2, empty1)) << "a.txt kept its cell through the rescan";
    EXPECT_FALSE(tile_at(one, 0, 1, empty1));

    // Handed over: gone here, shown there at the same cell.
    ASSERT_TRUE(shot("HEADLESS-2", two));
    EXPECT_FALSE(tile_at(two, 3, 2, empty2));
    rig::Image before;
    ASSERT_TRUE(shot("HEADLESS-1", before));
    Pt a = centre(3, 2);
    click(a, "button3");
    // Three rows; the last names the other output.
    ASSERT_TRUE(wait_shot("HEADLESS-1", before, {a.x + 4, a.y + 4 + 2 * MENU_ROW, MENU_W - 8, MENU_ROW}, 0.5, nullptr));
    click({a.x + 40, a.y + MENU_PAD + 2 * MENU_ROW + MENU_ROW / 2});
    EXPECT_TRUE(wait_file_has(layout_file(), "a.txt = 3 2 HEADLESS-2")) << stubs::read_file(layout_file());
    // Nothing but its change check makes the other instance rescan.
    EXPECT_TRUE(wait_for("HEADLESS-2", [&](const rig::Image& i) { return tile_at(i, 3, 2, empty2); }, PEER_WAIT_MS, &two));
    EXPECT_TRUE(wait_for("HEADLESS-1", [&](const rig::Image& i) { return !tile_at(i, 3, 2, empty1); }, PEER_WAIT_MS, &one));
    for (auto& d : desks) EXPECT_TRUE(rig::child_running(d->child)) << d->child.err.substr(0, 2000);
}

// A configuration folder the desktop may not write: each save prints one
// line, and the desktop keeps running and drawing the new arrangement.
TEST_F(Fresh, AnUnwritableFolderGetsOneLinePerSave) {
    ASSERT_TRUE(stubs::write_file(desk + "/a.txt", "a"));
    ASSERT_EQ(mkdir((home + "/.config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/.config/kelta").c_str(), 0500), 0);
    // Root writes anywhere: as root the desktop runs as the compositor's
    // own unprivileged user (which may use its socket), owning the HOME.
    std::vector<std::string> wrapper;
    if (geteuid() == 0) {
        ASSERT_EQ(rig::run_child({"chown", "-R", "65534:65534", home}).status, 0);
        wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    rig::Child& c = start_desktop("HEADLESS-1", {}, wrapper);
    if (HasFailure()) return;
    const Box empty1 = cell_box(10, 4);
    rig::Image img;
    ASSERT_TRUE(wait_for("HEADLESS-1", [&](const rig::Image& i) { return tile_at(i, 0, 0, empty1); }, PEER_WAIT_MS, &img));
    drag(centre(0, 0), centre(2, 1));
    EXPECT_TRUE(wait_for("HEADLESS-1", [&](const rig::Image& i) { return tile_at(i, 2, 1, empty1); }, PEER_WAIT_MS, &img));
    rig::child_poll(c, 200);
    EXPECT_EQ(count(c.err, "kelta-desktop: not saving the layout to "), 1u);
    EXPECT_NE(c.err.find("desktop-layout.conf: Permission denied\n"), std::string::npos);
    EXPECT_FALSE(exists(layout_file()));
    EXPECT_TRUE(rig::child_running(c));
}

// Layout and appearance files that would block the start-up (a FIFO with
// no writer) or never end (a link to /dev/zero) read as missing ones: the
// desktop draws its tile as quickly as without them.
TEST_F(Fresh, FilesThatAreNoRegularFilesReadAsMissing) {
    ASSERT_TRUE(stubs::write_file(desk + "/a.txt", "a"));
    const std::string cfg = home + "/.config/kelta";
    struct Case {
        const char* file;
        bool fifo;  // else a link to /dev/zero
    } cases[] = {
        {"desktop-layout.conf", true},
        {"desktop-layout.conf", false},
        {"appearance.conf", true},
        {"appearance.conf", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.file) + (k.fifo ? " FIFO" : " /dev/zero"));
        ASSERT_EQ(rig::run_child({"rm", "-rf", home + "/.config"}).status, 0);
        rig::make_dirs(cfg);
        std::string p = cfg + "/" + k.file;
        ASSERT_EQ(k.fifo ? mkfifo(p.c_str(), 0600) : symlink("/dev/zero", p.c_str()), 0);
        int64_t t0 = rig::now_ms();
        rig::Child& c = start_desktop("HEADLESS-1");
        rig::Image img;
        EXPECT_TRUE(wait_for("HEADLESS-1", [&](const rig::Image& i) { return tile_at(i, 0, 0, cell_box(10, 4)); }, 8000,
                             &img));
        EXPECT_LT(rig::now_ms() - t0, 15000);
        EXPECT_TRUE(rig::child_running(c));
        rig::child_kill(c);
        desks.clear();
    }
}

// 5,000 items queue 5,000 tile overlays before the menu: the menu is drawn.
TEST_F(Fresh, MenuOverFiveThousandItems) {
    for (int i = 0; i < 5000; i++) {
        char name[32];
        snprintf(name, sizeof name, "/f%04d", i);
        ASSERT_TRUE(stubs::write_file(desk + name, ""));
    }
    rig::Child& c = start_desktop("HEADLESS-1");
    if (HasFailure()) return;
    rig::Image before;
    // Every visible cell holds a tile once the scan is drawn; below the
    // last row the surface is clear.
    const Box below = {MARGIN, 612, TILE_W, 96};
    ASSERT_TRUE(wait_for("HEADLESS-1", [&](const rig::Image& i) { return tile_at(i, 10, 4, below); }, PEER_WAIT_MS, &before));
    Pt p = centre(4, 1);
    click(p, "button3");
    // The item menu's rows cover tiles: a good part of its panel changes.
    // A frame of 5,000 tiles takes lavapipe seconds on a busy machine.
    EXPECT_TRUE(wait_shot("HEADLESS-1", before, {p.x + 4, p.y + 4, MENU_W - 8, 2 * MENU_ROW}, 0.5, nullptr, false, 20000))
        << "the menu queued after 5,000 tiles is drawn";
    EXPECT_TRUE(rig::child_running(c));
}

// The demo session's launcher (scripts/demo-bin first on PATH, as
// scripts/run puts it): a double-click on an application entry runs its
// command.
TEST_F(Fresh, DemoLauncherStartsAnApplicationEntry) {
    const std::string marker = home + "/launched";
    ASSERT_TRUE(stubs::write_file(desk + "/marker.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Marker\nExec=sh -c \"echo started > " +
                                      marker + "\"\n",
                                  0755));  // trusted: its own execute bit
    std::string path = std::string(KELTA_SOURCE_DIR) + "/scripts/demo-bin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    start_desktop("HEADLESS-1", {"PATH=" + path});
    if (HasFailure()) return;
    rig::Image img;
    ASSERT_TRUE(wait_for("HEADLESS-1", [&](const rig::Image& i) { return tile_at(i, 0, 0, cell_box(10, 4)); }, PEER_WAIT_MS, &img));
    ASSERT_FALSE(desks.empty());
    rig::Child& d = desks.front()->child;
    Pointer_Log log;
    ASSERT_TRUE(point_at(sway, d, log, centre(0, 0).x, centre(0, 0).y));
    EXPECT_TRUE(double_click_read(sway, d, log, [&] { return stubs::read_file(marker) == "started\n"; }));
    EXPECT_EQ(stubs::read_file(marker), "started\n");

}
