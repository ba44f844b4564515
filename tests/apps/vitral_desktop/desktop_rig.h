// kelta-desktop on headless sway for end-to-end tests of drops and menus: a
// fixture with a HOME of its own (Desktop and configuration folders made),
// the virtual pointer, recording stubs first on PATH, desktop instances on
// the rig's outputs with their protocol logs (WAYLAND_DEBUG), the drag-source
// tool on HEADLESS-2, and screenshot comparisons.
#pragma once

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/apps/vitral_desktop/pointer_log.h"
#include "tests/apps/vitral_desktop/stubs.h"
#include "tests/rig/rig_gtest.h"

namespace desktop_rig {

inline std::string build(const char* rel) { return std::string(getenv("KELTA_BUILD_DIR")) + "/" + rel; }

constexpr int SRC_X = 1280 + 100, SRC_Y = 100;  // inside the drag source's square

// The Medium grid of a 1280 x 720 surface: five rows.
constexpr int MARGIN = 14, COL_PITCH = 114, ROW_PITCH = 120, TILE_W = 96, TILE_H = 104;
constexpr int MENU_W = 190, MENU_ROW = 36, MENU_PAD = 6;

using rig::wait_until;

inline size_t count(const std::string& s, const std::string& needle) {
    size_t n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) n++;
    return n;
}

using rig::exists;

struct Box {
    int x, y, w, h;
};

// The share of pixels that differ by more than a small amount in any
// channel between box ra of a and box rb of b (the size of ra, clipped to
// both images).
inline double changed_share_at(const rig::Image& a, Box ra, const rig::Image& b, Box rb) {
    long diff = 0, all = 0;
    for (int dy = 0; dy < ra.h; dy++)
        for (int dx = 0; dx < ra.w; dx++) {
            int ax = ra.x + dx, ay = ra.y + dy, bx = rb.x + dx, by = rb.y + dy;
            if (ax < 0 || ay < 0 || bx < 0 || by < 0 || ax >= a.w || ay >= a.h || bx >= b.w || by >= b.h) continue;
            rig::Pixel p = rig::image_pixel(a, ax, ay), q = rig::image_pixel(b, bx, by);
            diff += abs(p.r - q.r) > 8 || abs(p.g - q.g) > 8 || abs(p.b - q.b) > 8;
            all++;
        }
    return all ? (double)diff / (double)all : 0;
}

// The same box of both images.
inline double changed_share(const rig::Image& a, const rig::Image& b, Box r) { return changed_share_at(a, r, b, r); }

inline Box cell_box(int col, int row) {
    return {MARGIN + col * COL_PITCH, MARGIN + row * ROW_PITCH, TILE_W, TILE_H};
}

// ---- input that a desktop has read ------------------------------------------
// Helpers for a desktop started with its protocol log (WAYLAND_DEBUG) on
// stderr, as the fixture below starts them: each sends the next event only
// once the desktop has read the one before (pointer_log.h), so that no
// outcome depends on how fast the desktop or the compositor runs.

// Reads d's output until pred holds; false at the deadline.
inline bool wait_read(rig::Child& d, Pointer_Log& log, const std::function<bool()>& pred,
                      int timeout_ms = PEER_WAIT_MS) {
    int64_t end = rig::now_ms() + timeout_ms;
    for (;;) {
        log.update(d.err);
        if (pred()) return true;
        if (rig::now_ms() >= end) return false;
        rig::child_poll(d, 20);
    }
}

// Places the cursor at (x, y) of HEADLESS-1 and waits until the desktop
// there has read the position (a press sent next is handled there).
inline bool point_at(const rig::Sway& s, rig::Child& d, Pointer_Log& log, double x, double y) {
    if (rig::swaymsg(s, {"seat", "-", "cursor", "set", std::to_string(x), std::to_string(y)}) != 0) return false;
    return wait_read(d, log, [&] {
        double px, py;
        return log.position(&px, &py) && std::abs(px - x) < 0.01 && std::abs(py - y) < 0.01;
    });
}

// A left press or release through sway's seat commands that the desktop
// has read when this returns (and, with `frame`, presented a frame after:
// for events that change the picture).
inline bool button_read(const rig::Sway& s, rig::Child& d, Pointer_Log& log, bool pressed, bool frame = false) {
    using Kind = Pointer_Event::Kind;
    log.update(d.err);
    size_t before = log.count(Kind::Button);
    if (!(pressed ? rig::pointer_press(s) : rig::pointer_release(s))) return false;
    return wait_read(d, log, [&] {
        return log.count(Kind::Button) > before && (!frame || log.frame_since_last_event(d.err));
    });
}

// A double-click on the item under the cursor that the desktop takes as
// one: the second press goes once the desktop has read the first, and a
// pair that it still read further apart than the window (the machine kept
// it waiting) is sent again, apart from the one before. True once `opened`
// holds (what the opening leaves: a record, a file).
inline bool double_click_read(const rig::Sway& s, rig::Child& d, Pointer_Log& log,
                              const std::function<bool()>& opened) {
    for (int attempt = 0; attempt < 6; attempt++) {
        if (attempt > 0) {
            int64_t end = rig::now_ms() + SEPARATE_MS;  // after the last press was read
            while (rig::now_ms() < end) rig::child_poll(d, 20);
        }
        size_t n = log.presses().size();
        if (!button_read(s, d, log, true) || !button_read(s, d, log, false) || !button_read(s, d, log, true) ||
            !button_read(s, d, log, false))
            break;
        std::vector<Pointer_Event> p = log.presses();
        if (p.size() < n + 2) break;
        double gap = log_ms_between(p[n].us, p[n + 1].us);
        // The log's times and the desktop's clock are read microseconds
        // apart: a pair this close is one, this far is not, and in between
        // only what the opening leaves tells.
        if (gap <= DOUBLE_CLICK_MS - 20) return wait_read(d, log, opened);
        if (gap <= DOUBLE_CLICK_MS + 20 && wait_read(d, log, opened, 5000)) return true;
    }
    ADD_FAILURE() << "no pair of presses came within the double-click window";
    return false;
}

class Fixture : public rig::Sway_Pointer_Test {
protected:
    void SetUp() override {
        rig::Sway_Pointer_Test::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/tmp/kelta-desk-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(realpath(tmpl, real), nullptr);
        home = real;
        desk = home + "/Desktop";
        for (const std::string& d : {desk, home + "/.config", home + "/.config/kelta"})
            ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
        ASSERT_TRUE(stub.make(home));
    }
    void TearDown() override {
        for (auto& d : desks) {
            if (d->child.pid > 0) rig::child_poll(d->child, 0);
            EXPECT_EQ(d->child.err.find("Sanitizer"), std::string::npos);
            EXPECT_EQ(d->child.err.find("runtime error:"), std::string::npos);
        }
        desks.clear();
        rig::child_kill(source.child);
        if (!home.empty()) rig::run_child({"rm", "-rf", home});
        rig::Sway_Pointer_Test::TearDown();
    }

    std::string layout_file() const { return home + "/.config/kelta/desktop-layout.conf"; }

    // Starts an instance on that output; extra: more environment entries
    // (a later one wins); wrapper: a command line that runs the program.
    rig::Child& start_desktop(const char* output, std::vector<std::string> extra = {},
                              std::vector<std::string> wrapper = {}) {
        auto d = std::make_unique<rig::Child_Scope>();
        std::vector<std::string> env = rig::sway_env(sway);
        env.push_back("HOME=" + home);
        env.push_back("PATH=" + stub.bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"));
        env.push_back("KELTA_RECORD_DIR=" + stub.rec);
        env.push_back(std::string("KELTA_DESKTOP_OUTPUT=") + output);
        env.push_back("WAYLAND_DEBUG=1");
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> unset = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
        bool has_outputs = false;
        for (const std::string& e : extra) has_outputs |= e.rfind("KELTA_DESKTOP_OUTPUTS=", 0) == 0;
        if (!has_outputs) unset.push_back("KELTA_DESKTOP_OUTPUTS");
        std::string err;
        wrapper.push_back(build("apps/kelta-desktop"));
        d->child = rig::child_start(wrapper, env, unset, &err);
        rig::Child& c = d->child;
        desks.push_back(std::move(d));
        EXPECT_TRUE(rig::child_wait_for_output(c, "vitral: gpu", 30000)) << err << c.err;
        // Running once the data device exists and the first frame is out.
        EXPECT_TRUE(rig::child_wait_for_output(c, "get_data_device(", 10000, rig::Stream::Err));
        EXPECT_TRUE(rig::child_wait_for_output(c, ".commit()", 10000, rig::Stream::Err));
        rig::child_poll(c, 300);
        return c;
    }

    void start_source(std::vector<std::string> opts) {
        rig::child_kill(source.child);
        std::vector<std::string> argv = {build("tests/wl/drag_source")};
        argv.insert(argv.end(), opts.begin(), opts.end());
        std::string err;
        source.child = rig::child_start(argv, rig::sway_env(sway), {}, &err);
        ASSERT_TRUE(rig::child_wait_for_output(source.child, "ready ", 10000, rig::Stream::Out))
            << err << source.child.err;
    }

    // Press on the source and wait until its drag has begun.
    void press_on_source() {
        size_t presses = count(source.child.out, "press ");
        ASSERT_TRUE(rig::pointer_set(sway, SRC_X, SRC_Y));
        ASSERT_TRUE(rig::pointer_press(sway));
        ASSERT_TRUE(wait_until(source.child, [&] { return count(source.child.out, "press ") > presses; }, 20000))
            << source.child.out;
    }

    size_t source_ends() { return count(source.child.out, "finished\n") + count(source.child.out, "cancelled\n"); }
    bool source_ended(size_t before) {
        return wait_until(source.child, [&] { return source_ends() > before; }, 10000);
    }

    // Moves the drag onto (x, y) of HEADLESS-1 and waits until the receiver
    // has answered the enter (the source hears which type it would take):
    // a release before that answer is a drop nobody accepted yet.
    void drag_onto(int x, int y) {
        size_t targets = count(source.child.out, "target ");
        ASSERT_TRUE(rig::pointer_set(sway, x + 9, y + 7));
        ASSERT_TRUE(wait_until(source.child, [&] { return count(source.child.out, "target ") > targets; }, 20000))
            << source.child.out;
        ASSERT_TRUE(rig::pointer_set(sway, x, y));
    }

    // A whole drag from the source, dropped at (x, y) of HEADLESS-1.
    void drop_at(int x, int y) {
        size_t ends = source_ends();
        press_on_source();
        if (::testing::Test::HasFatalFailure()) return;
        drag_onto(x, y);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(rig::pointer_release(sway));
        ASSERT_TRUE(source_ended(ends)) << source.child.out;
    }

    bool shot(const char* output, rig::Image& img) {
        std::string err;
        bool ok = rig::grim_shot(sway, output, img, &err);
        EXPECT_TRUE(ok) << err;
        return ok;
    }

    // Takes screenshots until the box differs from `before` in at least
    // `share` of its pixels (or, with `same`, until it matches again).
    bool wait_shot(const char* output, const rig::Image& before, Box box, double share, rig::Image* last,
                   bool same = false, int timeout_ms = PEER_WAIT_MS) {
        int64_t end = rig::now_ms() + timeout_ms;
        for (;;) {
            rig::Image img;
            if (!shot(output, img)) return false;
            double s = changed_share(before, img, box);
            bool done = same ? s < 0.01 : s >= share;
            if (last) *last = img;
            if (done) return true;
            if (rig::now_ms() >= end) return false;
            for (auto& d : desks) rig::child_poll(d->child, 0);
            rig::sleep_ms(100);
        }
    }

    rig::Child_Scope source;
    std::vector<std::unique_ptr<rig::Child_Scope>> desks;
    stubs::Stub_Dir stub;
    std::string home, desk;
};

}  // namespace desktop_rig
