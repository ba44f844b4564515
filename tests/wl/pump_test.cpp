// The event pump against a real compositor connection.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <cstdlib>

#include "tests/rig/rig.h"
#include "wl/shim.h"

static volatile sig_atomic_t g_alarms;

static void on_alarm(int) { g_alarms = g_alarms + 1; }

// Each test runs against its own fake compositor, connected and with the
// first roundtrip done.
struct Pump : ::testing::Test {
    rig::Fake_Scope f;
    wl_display* d = nullptr;
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(rig::fake_start(f.fake, {}, &err)) << err;
        setenv("XDG_RUNTIME_DIR", f.fake.runtime_dir.c_str(), 1);
        d = wl_display_connect(f.fake.socket.c_str());
        ASSERT_NE(d, nullptr);
        wl_display_roundtrip(d);
    }
    void TearDown() override {
        if (d) wl_display_disconnect(d);
    }
};

// A signal that interrupts the wait is not the end of the session: the pump
// goes on waiting for the rest of its time-out and reports a time-out.
TEST_F(Pump, SignalDuringTheWaitIsRetried) {
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;  // no SA_RESTART: poll returns EINTR
    sigaction(SIGALRM, &sa, nullptr);
    itimerval it = {};
    it.it_value.tv_usec = 50 * 1000;
    it.it_interval.tv_usec = 50 * 1000;
    setitimer(ITIMER_REAL, &it, nullptr);

    int64_t t0 = kl_now_ms();
    int r = kl_pump(d, 400);
    int64_t waited = kl_now_ms() - t0;

    it = {};
    setitimer(ITIMER_REAL, &it, nullptr);
    signal(SIGALRM, SIG_DFL);

    EXPECT_GE(g_alarms, 3);
    EXPECT_EQ(r, 0);
    EXPECT_GE(waited, 395);
    EXPECT_LT(waited, 1500);
}

TEST_F(Pump, TimeOutWithoutEventsReturnsZero) {
    int64_t t0 = kl_now_ms();
    EXPECT_EQ(kl_pump(d, 100), 0);
    EXPECT_EQ(kl_pump_fd(d, -1, 100), 0);
    int64_t waited = kl_now_ms() - t0;
    EXPECT_GE(waited, 195);
    EXPECT_LT(waited, 1000);
    // A ready extra descriptor is reported through the count.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(kl_pump_fd(d, fds[0], 1000), 1);
    close(fds[0]);
    close(fds[1]);
}

// A broken connection is an error, not a time-out.
TEST_F(Pump, LostCompositorIsAnError) {
    rig::fake_stop(f.fake);
    int r = 0;
    for (int i = 0; i < 5 && r >= 0; i++) r = kl_pump(d, 200);
    EXPECT_EQ(r, -1);
}

// The session services' descriptor is polled only once they register it,
// only by kl_pump_fd, and its dispatch runs when it is readable.
static int g_session_pipe = -1;
static int g_session_dispatches;

TEST_F(Pump, RegisteredSessionDescriptorIsPolledAndDispatched) {
    EXPECT_EQ(kl_session_fd(), -1);
    kl_session_dispatch();  // nothing registered: nothing happens
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    g_session_pipe = fds[0];
    kl_set_session_handlers([] { return g_session_pipe; }, [] { g_session_dispatches++; });
    EXPECT_EQ(kl_session_fd(), fds[0]);
    EXPECT_EQ(kl_pump(d, 50), 0);  // the display alone
    EXPECT_EQ(g_session_dispatches, 0);
    EXPECT_EQ(kl_pump_fd(d, -1, 1000), 1);
    EXPECT_EQ(g_session_dispatches, 1);
    kl_set_session_handlers(nullptr, nullptr);
    EXPECT_EQ(kl_session_fd(), -1);
    close(fds[0]);
    close(fds[1]);
}
