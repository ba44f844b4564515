// Drags onto kelta-desktop itself on headless sway: real drags from the
// drag-source tool (a square on HEADLESS-2) onto the desktop of HEADLESS-1,
// driven by sway's cursor commands. The desktop's protocol log
// (WAYLAND_DEBUG) shows which offers it destroys and which input it handles;
// /proc shows its descriptors and memory.
#include <gtest/gtest.h>


#include <fstream>
#include <map>
#include <sstream>

#include "tests/apps/vitral_desktop/desktop_rig.h"
#include "wl/shim.h"

namespace {

using namespace desktop_rig;
using rig::fd_count;
using rig::id_after;

// A pointer motion event in the log from byte `from` on: a line
// "[time] wl_pointer@N.motion(...)".
bool pointer_motion_after(const std::string& log, size_t from) {
    for (size_t at = log.find("] wl_pointer@", from); at != std::string::npos;
         at = log.find("] wl_pointer@", at + 1)) {
        std::string id = id_after(log.substr(at, 64), "] wl_pointer@");
        if (log.compare(at + 13 + id.size(), 8, ".motion(") == 0) return true;
    }
    return false;
}

// Resident memory in KiB, -1 when unknown.
long rss_kib(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return atol(line.c_str() + 6);
    return -1;
}

// Offers announced to the desktop and destroyed by it, from its log.
struct Offers {
    int announced = 0;
    int destroyed = 0;
    int double_destroys = 0;  // a destroy of an offer that was not live
};

Offers offers_of(const std::string& log) {
    Offers o;
    std::map<std::string, bool> live;
    std::stringstream ss(log);
    std::string line;
    while (std::getline(ss, line)) {
        std::string id = id_after(line, ".data_offer(new id wl_data_offer@");
        if (!id.empty() && line.find("wl_data_device@") != std::string::npos) {
            o.announced++;
            live[id] = true;
            continue;
        }
        id = id_after(line, "-> wl_data_offer@");
        if (id.empty() || !line.ends_with("wl_data_offer@" + id + ".destroy()")) continue;
        o.destroyed++;
        auto it = live.find(id);
        if (it == live.end() || !it->second) o.double_destroys++;
        else it->second = false;
    }
    return o;
}

class Desktop_Drops : public Fixture {};

}  // namespace

// 100 drags that cross the desktop and end elsewhere: every offer the
// desktop was given is destroyed once, and its descriptors and memory stay
// where they were.
TEST_F(Desktop_Drops, CrossingDragsLeaveNothingBehind) {
    // In a sanitizer build freed memory waits in a quarantine that would
    // count as growth; a small one keeps the figure about what is live.
    const char* asan = getenv("ASAN_OPTIONS");
    rig::Child& d = start_desktop(
        "HEADLESS-1", {std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=1"});
    if (HasFailure()) return;
    start_source({"--list", "file:///tmp/crossing\r\n"});
    if (HasFatalFailure()) return;
    const pid_t pid = d.pid;
    auto cross = [&] {
        size_t ends = source_ends();
        press_on_source();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(rig::pointer_set(sway, 600, 300));
        ASSERT_TRUE(rig::pointer_set(sway, 640, 330));
        ASSERT_TRUE(rig::pointer_set(sway, SRC_X, SRC_Y));
        ASSERT_TRUE(rig::pointer_release(sway));
        ASSERT_TRUE(source_ended(ends)) << source.child.out;
        rig::child_poll(d, 0);
    };
    // A few first, so that whatever the first drag sets up once is counted
    // in the starting figures.
    for (int i = 0; i < 5; i++) {
        cross();
        if (HasFatalFailure()) return;
    }
    rig::child_poll(d, 300);
    const int fds0 = fd_count(pid);
    const long rss0 = rss_kib(pid);
    ASSERT_GT(fds0, 0);
    ASSERT_GT(rss0, 0);
    for (int i = 0; i < 100; i++) {
        cross();
        if (HasFatalFailure()) return;
    }
    rig::child_poll(d, 500);
    EXPECT_EQ(fd_count(pid), fds0);
    long rss1 = rss_kib(pid);
    EXPECT_LT(rss1 - rss0, 2048) << rss0 << " KiB -> " << rss1 << " KiB";
    Offers o = offers_of(d.err);
    EXPECT_GE(o.announced, 105);
    EXPECT_EQ(o.destroyed, o.announced);
    EXPECT_EQ(o.double_destroys, 0);
    EXPECT_TRUE(rig::child_running(d));
}

// A source that keeps its pipe open: the desktop gives the drop up at the
// deadline, then handles input and draws again; the source hears
// "cancelled".
TEST_F(Desktop_Drops, SourceThatNeverClosesDoesNotFreezeTheDesktop) {
    // One tile, for the hover at the end.
    ASSERT_TRUE(stubs::write_file(desk + "/tile.txt", "x"));
    ASSERT_TRUE(stubs::write_file(layout_file(), "_size = medium\ntile.txt = 0 0\n"));
    rig::Child& d = start_desktop("HEADLESS-1");
    if (HasFailure()) return;
    start_source({"--hold", "--list", "file:///tmp/held.txt\r\n"});
    if (HasFatalFailure()) return;
    press_on_source();
    if (HasFatalFailure()) return;
    drag_onto(640, 330);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(rig::pointer_release(sway));
    ASSERT_TRUE(wait_until(source.child, [&] { return count(source.child.out, "wrote ") > 0; }, PEER_WAIT_MS))
        << source.child.out;
    // Motion while the desktop waits for the list.
    ASSERT_TRUE(rig::pointer_set(sway, 700, 400));
    rig::child_poll(d, 0);
    const size_t log_at = d.err.size();
    // A desktop that never gave the drop up would not read it at all.
    ASSERT_TRUE(wait_until(d, [&] { return pointer_motion_after(d.err, log_at); }, KL_DROP_DEADLINE_MS + PEER_WAIT_MS))
        << d.err.substr(log_at);
    // Later input is handled at once.
    rig::child_poll(d, 200);
    const size_t log_at2 = d.err.size();
    const int64_t moved = rig::now_ms();
    const Box tile = cell_box(0, 0);
    ASSERT_TRUE(rig::pointer_set(sway, tile.x + tile.w / 2, tile.y + tile.h / 2));
    ASSERT_TRUE(wait_until(d, [&] { return pointer_motion_after(d.err, log_at2); }, PEER_WAIT_MS));
    // Not after another wait for a list.
    EXPECT_LT(rig::now_ms() - moved, KL_DROP_DEADLINE_MS);
    // And it draws: the motion onto the tile changes its hover, and the
    // Vulkan swapchain presents that frame with a surface commit.
    ASSERT_TRUE(wait_until(d, [&] { return d.err.find(".commit()", log_at2) != std::string::npos; }, PEER_WAIT_MS))
        << d.err.substr(log_at2);
    ASSERT_TRUE(source_ended(0)) << source.child.out;
    EXPECT_EQ(count(source.child.out, "cancelled\n"), 1u) << source.child.out;
    EXPECT_EQ(count(source.child.out, "finished\n"), 0u) << source.child.out;
    Offers o = offers_of(d.err);
    EXPECT_EQ(o.destroyed, o.announced);
    EXPECT_EQ(o.double_destroys, 0);
    EXPECT_TRUE(rig::child_running(d));
}
