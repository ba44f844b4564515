// kelta-desktop itself, as a child process, against real headless sway and
// the fake compositor: the start-up failure table, the layer surface it asks
// for, and the two ways the loop ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>

#include "tests/rig/fixture.h"
#include "tests/rig/rig.h"
#include "tests/rig/rig_gtest.h"

static std::string desktop() { return std::string(getenv("KELTA_BUILD_DIR")) + "/apps/kelta-desktop"; }

static bool has(const std::string& s, const std::string& needle) { return s.find(needle) != std::string::npos; }

static int count(const std::string& s, const std::string& needle) {
    int n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) n++;
    return n;
}

// The last line of a text (without its newline).
static std::string last_line(const std::string& s) {
    std::string t = s;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Lines a Wayland client prints with WAYLAND_DEBUG=1 are "[time] ..."; the
// program's own lines are the rest.
static std::string own_lines(const std::string& err) {
    std::string out;
    size_t start = 0;
    while (start < err.size()) {
        size_t nl = err.find('\n', start);
        std::string line = err.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line[0] != '[') out += line + "\n";
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// Every desktop these tests start works in a HOME of its own.
static ::testing::Environment* const g_home = ::testing::AddGlobalTestEnvironment(new rig::Private_Home);

struct Desktop_On_Sway : ::testing::Test {
    rig::Sway_Scope s;
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(rig::sway_start(s.sway, &err)) << err;
    }
    std::vector<std::string> env(std::vector<std::string> extra) {
        std::vector<std::string> e = rig::sway_env(s.sway);
        e.insert(e.end(), extra.begin(), extra.end());
        return e;
    }
};

TEST(Startup, NoCompositor) {
    char dir[] = "/tmp/kelta-rt-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    rig::Child_Result r = rig::run_child(
        {desktop()}, {"WAYLAND_DISPLAY=kelta-no-such-socket", std::string("XDG_RUNTIME_DIR=") + dir}, {}, 20000);
    rmdir(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kelta-desktop: wayland init failed\n");
    EXPECT_EQ(r.out, "");
}

TEST(Startup, FakeCompositorFailures) {
    struct Case {
        std::vector<std::string> fake_opts;
        const char* line;
    };
    const Case cases[] = {
        {{"--no-layer-shell"}, "kelta-desktop: wayland init failed\n"},
        {{"--no-configure"}, "kelta-desktop: create_desktop failed\n"},
    };
    for (const Case& c : cases) {
        rig::Fake_Scope f;
        std::string err;
        ASSERT_TRUE(rig::fake_start(f.fake, c.fake_opts, &err)) << err;
        rig::Child_Result r = rig::run_child({desktop()}, rig::fake_env(f.fake), {"KELTA_DESKTOP_OUTPUT"}, 20000);
        EXPECT_EQ(r.status, 1) << c.fake_opts[0];
        EXPECT_EQ(r.err, c.line) << c.fake_opts[0];
    }
}

// A named output that is never found: the initial lookup, then exactly five
// more round trips, each followed by a lookup; then the failure line.
TEST_F(Desktop_On_Sway, UnknownOutputNamesFailAfterFiveMoreRoundTrips) {
    for (const char* name : {"NOPE-1", "", " HEADLESS-1"}) {
        rig::Child_Result r = rig::run_child(
            {desktop()}, env({"KELTA_DESKTOP_OUTPUT=" + std::string(name), "WAYLAND_DEBUG=1"}), {}, 20000);
        EXPECT_EQ(r.status, 1) << "'" << name << "'";
        EXPECT_EQ(own_lines(r.err), "kelta-desktop: create_desktop failed\n") << "'" << name << "'";
        // Two round trips in init, five in the lookup, none after.
        EXPECT_EQ(count(r.err, "-> wl_display@1.sync("), 7) << "'" << name << "'";
        EXPECT_FALSE(has(r.err, "get_layer_surface")) << "'" << name << "'";
    }
}

TEST_F(Desktop_On_Sway, LayerSurfaceOnTheNamedOutput) {
    rig::Child_Scope d;
    std::string err;
    d.child = rig::child_start({desktop()}, env({"KELTA_DESKTOP_OUTPUT=HEADLESS-2", "WAYLAND_DEBUG=1"}), {}, &err);
    ASSERT_TRUE(rig::child_wait_for_output(d.child, "configure(", 20000, rig::Stream::Err))
        << d.child.err << err;
    rig::child_poll(d.child, 200);
    const std::string& t = d.child.err;
    // The wl_output proxy that announced HEADLESS-2 is the one asked for.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(t, m, std::regex(R"((wl_output@\d+)\.name\("HEADLESS-2"\))"))) << t;
    std::string out_proxy = m[1];
    EXPECT_TRUE(std::regex_search(
        t, std::regex(R"(zwlr_layer_shell_v1@\d+\.get_layer_surface\(new id zwlr_layer_surface_v1@\d+, wl_surface@\d+, )" +
                      out_proxy + R"(, 1, "kelta-desktop"\))")))
        << t;
    EXPECT_TRUE(has(t, ".set_anchor(15)")) << t;
    EXPECT_TRUE(has(t, ".set_size(0, 0)")) << t;
    EXPECT_TRUE(has(t, ".set_exclusive_zone(0)")) << t;
    EXPECT_FALSE(has(t, "set_keyboard_interactivity")) << t;
    EXPECT_TRUE(std::regex_search(t, std::regex(R"(zwlr_layer_surface_v1@\d+\.configure\(\d+, 1024, 768\))"))) << t;
    EXPECT_TRUE(std::regex_search(t, std::regex(R"(-> zwlr_layer_surface_v1@\d+\.ack_configure\(\d+\))"))) << t;
    EXPECT_TRUE(rig::child_running(d.child)) << d.child.err;
}

TEST_F(Desktop_On_Sway, NoOutputNamedMeansAnyOutput) {
    rig::Child_Scope d;
    std::string err;
    d.child = rig::child_start({desktop()}, env({"WAYLAND_DEBUG=1"}), {"KELTA_DESKTOP_OUTPUT"}, &err);
    ASSERT_TRUE(rig::child_wait_for_output(d.child, "configure(", 20000, rig::Stream::Err)) << d.child.err;
    EXPECT_TRUE(std::regex_search(d.child.err, std::regex(R"(get_layer_surface\(new id zwlr_layer_surface_v1@\d+, wl_surface@\d+, nil, 1, "kelta-desktop"\))")))
        << d.child.err;
    // Only two round trips before the surface: no output lookup.
    std::string before = d.child.err.substr(0, d.child.err.find("get_layer_surface"));
    EXPECT_EQ(count(before, "-> wl_display@1.sync("), 2);
}

// Runs the desktop against the fake to its end; *mark: when the fake's log
// first held `needle` `times` times (-1 if never), *end: when the desktop
// had exited (both monotonic ms). Start-up itself, whose length depends on
// the machine's load, lies before the mark.
rig::Child_Result run_marking(rig::Fake& f, const std::string& needle, size_t times, int64_t* mark, int64_t* end) {
    std::string err;
    rig::Child_Scope d;
    d.child = rig::child_start({desktop()}, rig::fake_env(f), {"KELTA_DESKTOP_OUTPUT"}, &err);
    *mark = -1;
    rig::Child_Result r;
    if (d.child.pid <= 0) {
        r.err = err;
        return r;
    }
    int64_t deadline = rig::now_ms() + 60000;
    while (rig::child_running(d.child) && rig::now_ms() < deadline) {
        if (*mark < 0 && count(rig::fake_log(f), needle) >= (int)times) *mark = rig::now_ms();
        rig::child_poll(d.child, 5);
    }
    *end = rig::now_ms();
    if (*mark < 0 && count(rig::fake_log(f), needle) >= (int)times) *mark = *end;
    return rig::child_wait(d.child, 10000);
}

// The desktop's main thread under strace, its waits written to `path`. Only
// the main thread is traced, which runs the loop; LeakSanitizer cannot stop
// a traced process's threads, so a sanitizer build skips its leak check here.
static rig::Child_Result run_waits_traced(rig::Fake& f, const std::string& path) {
    std::vector<std::string> e = rig::fake_env(f);
    const char* asan = getenv("ASAN_OPTIONS");
    e.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    return rig::run_child({"strace", "-qq", "-e", "trace=poll,ppoll", "-e", "signal=none", "-o", path, desktop()},
                          e, {"KELTA_DESKTOP_OUTPUT"}, 60000);
}

// The time-outs of every poll in an strace log, in order.
static std::vector<int> poll_timeouts(const std::string& path) {
    std::vector<int> out;
    std::string log = rig::read_file(path);
    static const std::regex POLL(R"((?:^|\n)p?poll\(\[.*?\], \d+, (-?\d+|NULL|\{[^}]*\}))");
    for (std::sregex_iterator it(log.begin(), log.end(), POLL), end; it != end; ++it) {
        std::string t = (*it)[1];
        out.push_back(t == "NULL" ? -1 : t[0] == '{' ? -2 : std::stoi(t));
    }
    return out;
}

TEST(Startup, ClosedDuringStartupSkipsTheLoop) {
    rig::Fake_Scope f;
    std::string err;
    ASSERT_TRUE(rig::fake_start(f.fake, {"--closed-on-commit"}, &err)) << err;
    std::string trace = std::string(getenv("HOME")) + "/closed-on-commit.strace";
    rig::Child_Result r = run_waits_traced(f.fake, trace);
    EXPECT_EQ(r.status, 0) << r.err;
    // The first frame, the last step of start-up, was committed.
    EXPECT_GE(count(rig::fake_log(f.fake), "commit\n"), 2) << rig::fake_log(f.fake);
    // No loop iteration ran: start-up's round trips wait without a time-out,
    // and the loop's first step would have been a timed wait.
    std::vector<int> waits = poll_timeouts(trace);
    EXPECT_FALSE(waits.empty()) << rig::read_file(trace);
    for (int t : waits) EXPECT_EQ(t, -1) << rig::read_file(trace);
}

// The same trace of a desktop that ran its loop shows the loop's waits, so
// the test above cannot pass for a trace that misses them.
TEST(Startup, TracedLoopShowsItsWaits) {
    rig::Fake_Scope f;
    std::string err;
    ASSERT_TRUE(rig::fake_start(f.fake, {"--closed-after", "1200"}, &err)) << err;
    std::string trace = std::string(getenv("HOME")) + "/closed-after.strace";
    rig::Child_Result r = run_waits_traced(f.fake, trace);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int> waits = poll_timeouts(trace);
    EXPECT_NE(std::count(waits.begin(), waits.end(), 1000), 0) << rig::read_file(trace);
}

TEST(Startup, ClosedWhileRunningEndsTheLoop) {
    rig::Fake_Scope f;
    std::string err;
    ASSERT_TRUE(rig::fake_start(f.fake, {"--closed-after", "1200"}, &err)) << err;
    int64_t t0 = rig::now_ms(), closed = 0, end = 0;
    rig::Child_Result r = run_marking(f.fake, "closed\n", 1, &closed, &end);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.timed_out);
    ASSERT_GE(closed, 0) << rig::fake_log(f.fake);
    EXPECT_GE(end - t0, 1100);
    // The loop ends at its next step: the idle wait returns for the event.
    EXPECT_LT(end - closed, 3000);
}

TEST(Startup, NoUsableVulkanDriver) {
    rig::Fake_Scope f;
    std::string err;
    ASSERT_TRUE(rig::fake_start(f.fake, {}, &err)) << err;
    rig::Child_Result r = rig::run_child({desktop()},
                                         [&] {
                                             auto e = rig::fake_env(f.fake);
                                             e.push_back("VK_DRIVER_FILES=/nonexistent/kelta_icd.json");
                                             e.push_back("VK_ICD_FILENAMES=/nonexistent/kelta_icd.json");
                                             return e;
                                         }(),
                                         {"KELTA_DESKTOP_OUTPUT"}, 20000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(last_line(r.err), "kelta-desktop: renderer_init failed") << r.err;
    // The toolkit's own line comes first.
    EXPECT_TRUE(has(r.err, "vitral: ")) << r.err;
    EXPECT_EQ(r.out, "");
}
