// Drag-and-drop receiving of the platform library on headless sway: real
// drags from drag_source (a square on HEADLESS-2) onto drop_probe (a
// bottom-layer surface over HEADLESS-1 that prints every drop hook call),
// driven by sway's cursor commands through the virtual pointer. The probe's
// own protocol log (WAYLAND_DEBUG) is the oracle for the offers it accepts,
// finishes and destroys.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/rig/fixture.h"
#include "tests/rig/rig_gtest.h"
#include "wl/shim.h"

namespace {

using rig::fd_count;
using rig::id_after;
using rig::read_file;
using rig::split_lines;
using rig::wait_until;

std::string tool(const char* name) { return std::string(getenv("KELTA_BUILD_DIR")) + "/tests/wl/" + name; }

// Layout points: inside the source's square, and on the probe's surface.
constexpr int SRC_X = 1280 + 100, SRC_Y = 100;
constexpr int DROP_X = 400, DROP_Y = 300;

size_t count_lines(const std::string& out, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : split_lines(out)) n += l.rfind(prefix, 0) == 0;
    return n;
}

bool has_line(const std::string& out, const std::string& prefix) { return count_lines(out, prefix) > 0; }

// The last line that begins with prefix, or "".
std::string last_line(const std::string& out, const std::string& prefix) {
    std::string found;
    for (const std::string& l : split_lines(out))
        if (l.rfind(prefix, 0) == 0) found = l;
    return found;
}

// Polls both children for a while, collecting their output.
void settle(rig::Child& a, rig::Child& b, int ms) {
    int64_t end = rig::now_ms() + ms;
    while (rig::now_ms() < end) {
        rig::child_poll(a, 10);
        rig::child_poll(b, 10);
    }
}


// A URI list of exactly n bytes: lines of local paths, the last one padded.
std::string uri_list_of(size_t n) {
    std::string s;
    int i = 0;
    while (s.size() + 40 < n) s += "file:///tmp/dropped/file-" + std::to_string(i++) + ".txt\r\n";
    s += "file:///tmp/last-";
    while (s.size() < n) s += 'x';
    return s;
}

// What the probe's protocol log says about its data offers.
struct Offer_Log {
    int announced = 0;        // data_offer events
    int destroyed = 0;        // destroy requests
    int double_destroys = 0;  // a destroy of an id that was not live
    int finished = 0;         // finish requests
    int set_actions = 0;      // set_actions requests
    int live = 0;             // announced and not destroyed at the end
    std::vector<std::string> accepts;  // the type argument of each accept
};

Offer_Log offer_log(const std::string& err) {
    Offer_Log l;
    std::map<std::string, bool> live;
    for (const std::string& line : split_lines(err)) {
        std::string id = id_after(line, ".data_offer(new id wl_data_offer@");
        if (!id.empty() && line.find("wl_data_device@") != std::string::npos) {
            l.announced++;
            live[id] = true;
            continue;
        }
        size_t req = line.find("-> wl_data_offer@");
        if (req == std::string::npos) continue;
        id = id_after(line, "-> wl_data_offer@");
        std::string call = line.substr(req + 17 + id.size());
        if (call == ".destroy()") {
            l.destroyed++;
            auto it = live.find(id);
            if (it == live.end() || !it->second) l.double_destroys++;
            else it->second = false;
        } else if (call.rfind(".accept(", 0) == 0) {
            // ".accept(SERIAL, TYPE)": the type is nil or a quoted string.
            size_t comma = call.find(", ");
            l.accepts.push_back(comma == std::string::npos ? "" : call.substr(comma + 2, call.size() - comma - 3));
        } else {
            l.finished += call == ".finish()";
            l.set_actions += call == ".set_actions(3, 1)";
        }
    }
    for (auto& [id, is_live] : live) l.live += is_live;
    return l;
}

class Dnd : public rig::Sway_Pointer_Test {
protected:
    void SetUp() override {
        rig::Sway_Pointer_Test::SetUp();
        if (HasFatalFailure()) return;
        char tmpl[] = "/tmp/kelta-dnd-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // A sanitizer build's report from either side fails the test.
        for (rig::Child* c : {&probe.child, &source.child}) {
            if (c->pid > 0) rig::child_poll(*c, 0);
            EXPECT_EQ(c->err.find("Sanitizer"), std::string::npos) << c->err;
            EXPECT_EQ(c->err.find("runtime error:"), std::string::npos) << c->err;
        }
        if (!dir.empty()) rig::run_child({"rm", "-rf", dir});
        rig::Sway_Pointer_Test::TearDown();
    }

    // Starts the receiver; extra: its options.
    void start_probe(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {tool("drop_probe"), "--dir", dir};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<std::string> env = rig::sway_env(sway);
        env.push_back("WAYLAND_DEBUG=1");
        std::string err;
        probe.child = rig::child_start(argv, env, {}, &err);
        ASSERT_TRUE(rig::child_wait_for_output(probe.child, "ready ", 10000, rig::Stream::Out))
            << err << probe.child.err;
    }

    // Starts the source with these options.
    void start_source(std::vector<std::string> opts) {
        std::vector<std::string> argv = {tool("drag_source")};
        argv.insert(argv.end(), opts.begin(), opts.end());
        std::string err;
        source.child = rig::child_start(argv, rig::sway_env(sway), {}, &err);
        ASSERT_TRUE(rig::child_wait_for_output(source.child, "ready ", 10000, rig::Stream::Out))
            << err << source.child.err;
    }

    // Press on the source, move onto the probe at (x, y), release there.
    void drag_to(int x, int y) {
        size_t presses = count_lines(source.child.out, "press ");
        ASSERT_TRUE(rig::pointer_set(sway, SRC_X, SRC_Y));
        ASSERT_TRUE(rig::pointer_press(sway));
        ASSERT_TRUE(wait_until(source.child, [&] { return count_lines(source.child.out, "press ") > presses; }, 20000))
            << source.child.out << source.child.err;
        // The release waits for the receiver's answer to the enter (the
        // source hears the type it would take): released earlier, the drag
        // is one that nobody accepted yet.
        size_t targets = count_lines(source.child.out, "target ");
        ASSERT_TRUE(rig::pointer_set(sway, x + 7, y + 5));
        ASSERT_TRUE(wait_until(source.child, [&] { return count_lines(source.child.out, "target ") > targets; }, 20000))
            << source.child.out;
        ASSERT_TRUE(rig::pointer_set(sway, x, y));
        ASSERT_TRUE(rig::pointer_release(sway));
    }

    // Press on the source, pass over the probe, come back and release on
    // the source: the probe sees an enter and a leave, and no drop.
    // Each step waits for the one before to be taken in: the source has
    // started the drag before the pointer moves, and the probe has its
    // offer before the pointer leaves.
    void drag_across() {
        size_t presses = count_lines(source.child.out, "press ");
        ASSERT_TRUE(rig::pointer_set(sway, SRC_X, SRC_Y));
        ASSERT_TRUE(rig::pointer_press(sway));
        ASSERT_TRUE(wait_until(source.child, [&] { return count_lines(source.child.out, "press ") > presses; }, 20000))
            << source.child.out << source.child.err;
        int announced = offer_log(probe.child.err).announced;
        ASSERT_TRUE(rig::pointer_set(sway, 600, 300));
        ASSERT_TRUE(wait_until(probe.child, [&] { return offer_log(probe.child.err).announced > announced; }, 20000))
            << probe.child.err;
        ASSERT_TRUE(rig::pointer_set(sway, 650, 320));
        ASSERT_TRUE(rig::pointer_set(sway, SRC_X, SRC_Y));
        ASSERT_TRUE(rig::pointer_release(sway));
    }

    // Waits until the drag's source has heard how it ended.
    bool source_ended(size_t before) {
        return wait_until(
            source.child,
            [&] {
                return count_lines(source.child.out, "finished") + count_lines(source.child.out, "cancelled") >
                       before;
            },
            10000);
    }
    size_t source_ends() {
        return count_lines(source.child.out, "finished") + count_lines(source.child.out, "cancelled");
    }

    rig::Child_Scope probe, source;
    std::string dir;
};

}  // namespace

// The action the compositor settles on decides the move flag: copy is
// preferred whenever the source offers it; only a move-only source moves.
TEST_F(Dnd, MoveFlagFollowsTheChosenAction) {
    struct Case {
        const char* actions;
        int want_move;
    };
    const Case cases[] = {
        {"copy,move", 0},
        {"move", 1},
        {"copy", 0},
        {"copy,move,ask", 0},
    };
    start_probe();
    if (HasFatalFailure()) return;
    const std::string list = "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions);
        start_source({"--actions", c.actions, "--list", list});
        if (HasFatalFailure()) return;
        size_t drops = count_lines(probe.child.out, "drop ");
        drag_to(DROP_X, DROP_Y);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(wait_until(probe.child, [&] { return count_lines(probe.child.out, "drop ") > drops; }, 10000))
            << probe.child.out;
        char want[128];
        snprintf(want, sizeof want, "drop %d %.2f %.2f %zu", c.want_move, (double)DROP_X, (double)DROP_Y,
                 list.size());
        EXPECT_EQ(last_line(probe.child.out, "drop "), want);
        EXPECT_EQ(read_file(dir + "/drop-" + std::to_string(drops + 1)), list);
        ASSERT_TRUE(source_ended(0)) << source.child.out;
        EXPECT_TRUE(has_line(source.child.out, "target text/uri-list")) << source.child.out;
        EXPECT_TRUE(has_line(source.child.out, "finished")) << source.child.out;
        rig::child_kill(source.child);
    }
    Offer_Log l = offer_log(probe.child.err);
    EXPECT_EQ(l.set_actions, l.announced);
    EXPECT_EQ(l.finished, 4);
    EXPECT_EQ(l.double_destroys, 0);
    EXPECT_EQ(l.live, 0);
}

// A drag without "text/uri-list" is accepted with no type, so the source
// learns that nothing would be taken, the drop never comes, and the offer is
// released when the drag ends.
TEST_F(Dnd, PlainTextOnlyIsNotTaken) {
    start_probe();
    if (HasFatalFailure()) return;
    start_source({"--type", "text/plain", "--type", "text/plain;charset=utf-8", "--list", "file:///tmp/a\n"});
    if (HasFatalFailure()) return;
    drag_to(DROP_X, DROP_Y);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(source_ended(0)) << source.child.out;
    settle(probe.child, source.child, 300);
    EXPECT_TRUE(has_line(source.child.out, "cancelled")) << source.child.out;
    EXPECT_FALSE(has_line(source.child.out, "send ")) << source.child.out;
    EXPECT_FALSE(has_line(probe.child.out, "drop ")) << probe.child.out;
    Offer_Log l = offer_log(probe.child.err);
    ASSERT_GE(l.accepts.size(), 1u);
    for (const std::string& a : l.accepts) EXPECT_EQ(a, "nil");
    EXPECT_EQ(l.announced, 1);
    EXPECT_EQ(l.destroyed, 1);
    EXPECT_EQ(l.live, 0);
}

// The receive buffer holds 262,143 bytes: a list of exactly that length
// arrives whole, a longer one is cut there.
TEST_F(Dnd, ListLengthLimit) {
    struct Case {
        size_t list_bytes;
        size_t want_len;
    };
    const Case cases[] = {
        {(size_t)KL_DROP_MAX, (size_t)KL_DROP_MAX},
        {(size_t)KL_DROP_MAX - 1, (size_t)KL_DROP_MAX - 1},
        {(size_t)KL_DROP_MAX + 1, (size_t)KL_DROP_MAX},
        {300000, (size_t)KL_DROP_MAX},
    };
    start_probe();
    if (HasFatalFailure()) return;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list_bytes);
        std::string list = uri_list_of(c.list_bytes);
        ASSERT_EQ(list.size(), c.list_bytes);
        std::string path = dir + "/list-" + std::to_string(c.list_bytes);
        std::ofstream(path, std::ios::binary) << list;
        start_source({"--list-file", path});
        if (HasFatalFailure()) return;
        drag_to(DROP_X, DROP_Y);
        if (HasFatalFailure()) return;
        n++;
        ASSERT_TRUE(wait_until(probe.child, [&] { return (int)count_lines(probe.child.out, "drop ") >= n; }, 10000))
            << probe.child.out;
        EXPECT_EQ(last_line(probe.child.out, "drop "), "drop 0 400.00 300.00 " + std::to_string(c.want_len));
        EXPECT_EQ(read_file(dir + "/drop-" + std::to_string(n)), list.substr(0, c.want_len));
        rig::child_kill(source.child);
    }
}

// A source that keeps its end of the pipe open cannot hold the receiver:
// after the deadline the drop is given up (no hook call, the source is told
// the drop was cancelled, not finished), the offer is released, and the
// event loop runs again.
TEST_F(Dnd, SourceThatNeverClosesIsGivenUp) {
    struct Case {
        const char* list;  // written before the source stops
    };
    const Case cases[] = {{"file:///tmp/held.txt\r\n"}, {""}};
    start_probe();
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        start_source({"--hold", "--list", c.list});
        if (HasFatalFailure()) return;
        drag_to(DROP_X, DROP_Y);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(wait_until(source.child, [&] { return has_line(source.child.out, "wrote "); }, 20000))
            << source.child.out;
        int64_t sent = rig::now_ms();
        // Pointer motion while the read waits; it is handled only after.
        ASSERT_TRUE(rig::pointer_set(sway, 500, 200));
        size_t motions = count_lines(probe.child.out, "motion 500.00 200.00");
        ASSERT_TRUE(wait_until(
            probe.child, [&] { return count_lines(probe.child.out, "motion 500.00 200.00") > motions; },
            KL_DROP_DEADLINE_MS + 3000))
            << probe.child.out;
        int64_t waited = rig::now_ms() - sent;
        EXPECT_GE(waited, KL_DROP_DEADLINE_MS - 500);
        EXPECT_LT(waited, KL_DROP_DEADLINE_MS + 2000);
        ASSERT_TRUE(source_ended(0)) << source.child.out;
        EXPECT_TRUE(has_line(source.child.out, "cancelled")) << source.child.out;
        EXPECT_FALSE(has_line(source.child.out, "finished")) << source.child.out;
        EXPECT_FALSE(has_line(probe.child.out, "drop ")) << probe.child.out;
        rig::child_kill(source.child);
    }
    Offer_Log l = offer_log(probe.child.err);
    EXPECT_EQ(l.finished, 0);
    EXPECT_EQ(l.double_destroys, 0);
    EXPECT_EQ(l.live, 0);
    EXPECT_GE(l.destroyed, 2);
}

// A source that writes nothing and closes: the offer is finished and
// destroyed, and nothing is reported.
TEST_F(Dnd, EmptyListIsFinishedButNotReported) {
    start_probe();
    if (HasFatalFailure()) return;
    start_source({"--list", ""});
    if (HasFatalFailure()) return;
    drag_to(DROP_X, DROP_Y);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(source_ended(0)) << source.child.out;
    settle(probe.child, source.child, 300);
    EXPECT_TRUE(has_line(source.child.out, "finished")) << source.child.out;
    EXPECT_FALSE(has_line(probe.child.out, "drop ")) << probe.child.out;
    Offer_Log l = offer_log(probe.child.err);
    EXPECT_EQ(l.finished, 1);
    EXPECT_EQ(l.live, 0);
}

// Offers at version 2 (the manager bound at 2): no actions are set and no
// finish is sent, the offer is still destroyed after reading, and the drop
// is reported as a copy.
TEST_F(Dnd, VersionTwoOffer) {
    start_probe({"--ddm-version", "2"});
    if (HasFatalFailure()) return;
    start_source({"--actions", "copy,move", "--list", "file:///tmp/v2\n"});
    if (HasFatalFailure()) return;
    drag_to(DROP_X, DROP_Y);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(wait_until(probe.child, [&] { return has_line(probe.child.out, "drop "); }, 10000))
        << probe.child.out << probe.child.err;
    EXPECT_EQ(last_line(probe.child.out, "drop "), "drop 0 400.00 300.00 15");
    settle(probe.child, source.child, 300);
    Offer_Log l = offer_log(probe.child.err);
    EXPECT_EQ(l.set_actions, 0);
    EXPECT_EQ(l.finished, 0);
    EXPECT_EQ(l.announced, 1);
    EXPECT_EQ(l.destroyed, 1);
}

// Every offer of a drag that passes over the surface is destroyed once when
// the drag leaves, a drop's offer once after the drop (a leave that follows
// finds nothing), and the receiver's descriptors stay as they were.
TEST_F(Dnd, OffersReleasedAndDescriptorsFlat) {
    start_probe();
    if (HasFatalFailure()) return;
    start_source({"--list", "file:///tmp/x\n"});
    if (HasFatalFailure()) return;
    const pid_t pid = probe.child.pid;
    const int fds_before = fd_count(pid);
    ASSERT_GT(fds_before, 0);
    constexpr int CROSSINGS = 100;
    for (int i = 0; i < CROSSINGS; i++) {
        size_t ends = source_ends();
        drag_across();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(source_ended(ends)) << i << "\n" << source.child.out;
        if (i % 25 == 24) {
            size_t drops = count_lines(probe.child.out, "drop ");
            ends = source_ends();
            drag_to(DROP_X, DROP_Y);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(wait_until(probe.child, [&] { return count_lines(probe.child.out, "drop ") > drops; }, 10000));
            ASSERT_TRUE(source_ended(ends));
        }
    }
    settle(probe.child, source.child, 500);
    EXPECT_EQ(fd_count(pid), fds_before);
    Offer_Log l = offer_log(probe.child.err);
    EXPECT_GE(l.announced, CROSSINGS + 4);
    EXPECT_EQ(l.destroyed, l.announced);
    EXPECT_EQ(l.double_destroys, 0);
    EXPECT_EQ(l.live, 0);
    EXPECT_EQ(count_lines(probe.child.out, "drop "), 4u);
}
