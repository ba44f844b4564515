// The main loop against a fake clock and a fake event source: wait times,
// the change check, the redraw cadence, drag and band arming.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "apps/vitral_desktop/loop.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"

using namespace desktop;

namespace {

struct Fake {
    int64_t now = 100000;                    // fake monotonic clock
    std::vector<int> waits;                  // pump time-outs asked for
    std::map<std::string, int64_t> mtimes;   // "desk" / "layout" -> ns; absent = stat fails
    int rescans = 0;
    int frames = 0;
    int iterations = 0;
    int pump_result = 0;
    bool closed = false;
    int close_after = -1;                    // close during this iteration's pump
    std::function<void()> during_pump;       // handlers that run inside the pump
};
Fake* F;

int f_pump(int timeout) {
    F->waits.push_back(timeout);
    F->now += timeout;  // nothing arrives: the full time-out passes
    if (F->during_pump) F->during_pump();
    if (F->close_after == F->iterations) F->closed = true;
    return F->pump_result;
}
int64_t f_now() { return F->now; }
bool f_mtime(std::string_view path, int64_t* ns) {
    std::string key = path.find("Desktop") != std::string_view::npos ? "desk" : "layout";
    auto it = F->mtimes.find(key);
    if (it == F->mtimes.end()) return false;
    *ns = it->second;
    return true;
}
void f_rescan() { F->rescans++; }
void f_draw() { F->frames++; }
void f_end() {
    F->iterations++;
    base::arena_reset(base::g_scratch);
}
bool f_closed() { return F->closed; }

const Loop_Io FAKE_IO = {f_pump, f_now, f_mtime, f_rescan, f_draw, f_end, f_closed};

struct Loop : ::testing::Test {
    Fake fake;
    Loop_Timers t{};
    void SetUp() override {
        F = &fake;
        t.last_frame_ms = t.last_check_ms = fake.now;
        state_reset();
    }
    void run(int n) {
        for (int i = 0; i < n; i++) ASSERT_TRUE(loop_iteration(FAKE_IO, t));
    }
};

}  // namespace

TEST_F(Loop, IdleWaitsOneSecondChecksEvery1501msDrawsEvery2s) {
    fake.mtimes = {{"desk", 0}, {"layout", 0}};  // nothing changes
    run(6);  // six idle seconds
    EXPECT_EQ(fake.waits, std::vector<int>(6, IDLE_WAIT_MS));
    // Frames at t = 2 s, 4 s, 6 s; nothing changed, so no rescan.
    EXPECT_EQ(fake.frames, 3);
    EXPECT_EQ(fake.rescans, 0);
}

TEST_F(Loop, HeldPressWaits16ms) {
    g_drag_idx = 3;
    run(1);
    g_drag_idx = -2;
    run(1);
    EXPECT_EQ(fake.waits, (std::vector<int>{PRESS_WAIT_MS, PRESS_WAIT_MS}));
}

TEST_F(Loop, EachChangedFileRescansOnceAndBothChangedRescanTwice) {
    fake.mtimes = {{"desk", 0}, {"layout", 0}};
    run(1);  // 1000 ms: no check yet
    fake.mtimes["desk"] = 5;
    fake.mtimes["layout"] = 7;
    run(1);  // 2000 ms: the check sees both
    EXPECT_EQ(fake.rescans, 2);
    EXPECT_EQ(g_desk_mtime, 5);
    EXPECT_EQ(g_layout_mtime, 7);
    EXPECT_EQ(fake.frames, 1);  // dirty and due at once: one frame
    fake.mtimes["desk"] = 9;
    run(1);  // 3000 ms: too soon after the check at 2000
    EXPECT_EQ(fake.rescans, 2);
    run(1);  // 4000 ms
    EXPECT_EQ(fake.rescans, 3);
}

TEST_F(Loop, FailedExaminationIsNoChange) {
    fake.mtimes.clear();  // both stats fail
    g_desk_mtime = 42;
    run(4);
    EXPECT_EQ(fake.rescans, 0);
    EXPECT_EQ(g_desk_mtime, 42);
}

TEST_F(Loop, ExistingLayoutFileRescansAtTheFirstCheck) {
    fake.mtimes = {{"desk", 0}, {"layout", 123}};  // our recorded layout time is 0
    run(1);
    EXPECT_EQ(fake.rescans, 0);
    run(1);
    EXPECT_EQ(fake.rescans, 1);
}

TEST_F(Loop, CheckBoundaryIs1501ms) {
    fake.mtimes = {{"desk", 1}, {"layout", 0}};
    g_drag_idx = 0;  // 16 ms steps
    // 93 steps = 1488 ms, 94 = 1504 ms.
    for (int i = 0; i < 93; i++) run(1);
    EXPECT_EQ(fake.rescans, 0);
    run(1);
    EXPECT_EQ(fake.rescans, 1);
}

TEST_F(Loop, PumpErrorEndsAtOnceWithoutDrawing) {
    fake.pump_result = -1;
    EXPECT_FALSE(loop_iteration(FAKE_IO, t));
    EXPECT_EQ(fake.frames, 0);
    EXPECT_EQ(fake.iterations, 0);
}

TEST_F(Loop, ClosedEndsAfterTheIterationsFrameAndFlush) {
    fake.close_after = 2;
    fake.during_pump = [] { g_dirty = true; };  // a handler marks a change
    run_loop(FAKE_IO, t);
    EXPECT_EQ(fake.iterations, 3);
    EXPECT_EQ(fake.frames, 3);  // the closing iteration still drew and flushed
}

TEST_F(Loop, DirtyOrDraggingDrawsEveryIteration) {
    fake.mtimes = {{"desk", 0}, {"layout", 0}};
    g_drag_idx = 0;
    g_drag_active = true;
    run(5);
    EXPECT_EQ(fake.frames, 5);
}

TEST(Arming, DragAndBandThresholds) {
    struct Case {
        const char* name;
        int64_t drag_idx;
        float dx, dy;
        bool drag, band;
    };
    const Case cases[] = {
        {"drag at exactly 8 (5+3)", 0, 5, 3, false, false},
        {"drag at 8.5", 0, 5, 3.5f, true, false},
        {"drag negative direction", 2, -4, -4.5f, true, false},
        {"band at exactly 6", -2, 3, 3, false, false},
        {"band above 6", -2, 6, 0.5f, false, true},
        {"no press", -1, 50, 50, false, false},
    };
    for (const Case& c : cases) {
        g_items.clear();
        g_drag_idx = c.drag_idx;
        g_drag_active = g_band_active = false;
        g_press_x = 100, g_press_y = 100;
        g_band_x0 = 100, g_band_y0 = 100;
        g_px = 100 + c.dx, g_py = 100 + c.dy;
        g_dirty = false;
        arm_drag_and_band();
        EXPECT_EQ(g_drag_active, c.drag) << c.name;
        EXPECT_EQ(g_band_active, c.band) << c.name;
        EXPECT_EQ(g_dirty, c.band) << c.name;  // an active band redraws even with no items
    }
}

TEST(Arming, BandSelectsTilesOverlappingStrictly) {
    // Medium tiles: 96 x 104 at 14 + 114 c, 14 + 120 r.
    g_size = Icon_Size::Medium;
    g_items.assign(3, Item{});
    g_items[0].col = 0, g_items[0].row = 0;  // x 14..110,  y 14..118
    g_items[1].col = 1, g_items[1].row = 0;  // x 128..224
    g_items[2].col = 0, g_items[2].row = 1;  // y 134..238
    g_drag_idx = -2;
    g_band_active = false;
    g_press_x = g_band_x0 = 120;
    g_press_y = g_band_y0 = 10;
    struct Step {
        float px, py;
        bool sel[3];
    };
    const Step steps[] = {
        {110, 50, {false, false, false}},  // reaches x = 110: touches tile 0's right edge only
        {109.5f, 50, {true, false, false}},
        {130, 140, {false, true, false}},  // right of tile 0, into tile 1, below row 0's top
        {60, 140, {true, false, true}},    // a band left and down
        {121, 10, {false, false, false}},  // back near the anchor: still active, small band
        {120, 200, {false, false, false}}, // collapsed to a vertical line in the gap
        {60, 10, {false, false, false}},   // a horizontal line above the first row
    };
    for (const Step& s : steps) {
        g_px = s.px, g_py = s.py;
        arm_drag_and_band();
        EXPECT_TRUE(g_band_active);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(g_items[(size_t)i].selected, s.sel[i]) << s.px << "," << s.py << " item " << i;
    }
    // A band collapsed to a vertical line through the first column selects
    // the tiles it crosses strictly inside them.
    g_band_x0 = 60, g_band_y0 = 10;
    g_px = 60, g_py = 200;
    arm_drag_and_band();
    EXPECT_TRUE(g_items[0].selected);
    EXPECT_FALSE(g_items[1].selected);
    EXPECT_TRUE(g_items[2].selected);
    g_items.clear();
}
