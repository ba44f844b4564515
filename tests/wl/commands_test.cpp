// Commands of the platform library and the wl package: quoting, detached
// spawning, reading a command's output, the drop bridge.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/arena.h"
#include "tests/rig/fixture.h"
#include "wl/wayland.h"

using rig::read_file;

// Polls for a file that a detached command writes; the command reports
// nothing back, so a deadline is the only way to wait for it.
static std::string wait_for_file(const std::string& path, const char* end_marker) {
    for (int i = 0; i < 500; i++) {
        std::string s = read_file(path);
        if (s.find(end_marker) != std::string::npos) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return read_file(path);
}

struct Temp_Dir {
    std::string path;
    Temp_Dir() {
        char tmpl[] = "/tmp/kelta-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~Temp_Dir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

TEST(Sq, QuotesOneShellWord) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"$(rm -rf ~) `x` \"y\" \\ ;|&", "'$(rm -rf ~) `x` \"y\" \\ ;|&'"},
        {"caf\xC3\xA9 \xE6\xA1\x8C", "'caf\xC3\xA9 \xE6\xA1\x8C'"},
        {"bad\xFFtail", "'bad\xEF\xBF\xBDtail'"},        // invalid byte becomes U+FFFD
        {"\xC3", "'\xEF\xBF\xBD'"},                       // truncated sequence
        {"line\nbreak", "'line\nbreak'"},
    };
    for (const Case& c : cases) EXPECT_EQ(wl::sq(c.in), c.want) << c.in;
    base::arena_reset(base::g_scratch);
}

// What sq produces, the shell reads back as the original text (for valid
// UTF-8): the quoting is a round trip, not just a pattern.
TEST(Sq, ShellReadsBackTheOriginal) {
    const std::string texts[] = {"it's", "a'b'c", "$HOME `id` \\n", "sp ace", "caf\xC3\xA9"};
    for (const std::string& t : texts) {
        std::string cmd = "printf %s " + std::string(wl::sq(t));
        char buf[256];
        int n = kl_popen(cmd.c_str(), buf, sizeof buf);
        EXPECT_EQ(std::string(buf, (size_t)n), t);
    }
    base::arena_reset(base::g_scratch);
}

TEST(Spawn, RunsDetachedInANewSessionAndLeavesNoZombie) {
    Temp_Dir dir;
    std::string out = dir.path + "/record";
    // An inherited descriptor that is not close-on-exec must still not reach
    // the command.
    int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    std::string cmd = "sleep 0.2; { echo ppid=$PPID; echo sid=$(ps -o sid= -p $$ | tr -d ' ');"
                      " ls /proc/$$/fd | tr '\\n' ' '; echo; echo end; } > '" + out + "'";
    kl_spawn(cmd.c_str());
    close(leaky);
    // The intermediate child has been reaped already; no child is left.
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    std::string rec = wait_for_file(out, "end");
    ASSERT_NE(rec.find("end"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("ppid=" + std::to_string(getpid()) + "\n"), std::string::npos) << rec;
    EXPECT_EQ(rec.find("sid=" + std::to_string(getsid(0)) + "\n"), std::string::npos) << rec;
    // Only standard input, output and error (plus what the redirection of
    // the shell itself holds) are open.
    std::string fd_line = rec.substr(rec.find('\n', rec.find("sid=")) + 1);
    fd_line = fd_line.substr(0, fd_line.find('\n'));
    EXPECT_EQ(fd_line.find(" " + std::to_string(leaky) + " "), std::string::npos) << fd_line;
}

TEST(Spawn, EmptyOrMissingCommandIsHarmless) {
    kl_spawn(nullptr);
    kl_spawn("");
    kl_spawn("/no/such/program-xyz");
    wl::spawn("");
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
}

TEST(Popen, StoresAtMostSizeMinusOneBytes) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(kl_popen("printf 01234567890123456789", buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "0123456");
    char one[1] = {'x'};
    EXPECT_EQ(kl_popen("echo hi", one, 1), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(kl_popen(nullptr, buf, 8), 0);
    EXPECT_EQ(kl_popen("echo hi", nullptr, 8), 0);
    EXPECT_EQ(kl_popen("echo hi", buf, 0), 0);
    int status;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);  // the command was reaped
}

TEST(Clock, MonotonicMilliseconds) {
    int64_t a = kl_now_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int64_t b = kl_now_ms();
    EXPECT_GE(b - a, 20);
    // Milliseconds, not a finer unit (which would count 20,000 or more),
    // however long the test was descheduled.
    EXPECT_LT(b - a, 15000);
    EXPECT_EQ(kl_getenv("KELTA_SURELY_UNSET_VARIABLE"), nullptr);
    EXPECT_EQ(kl_getenv(nullptr), nullptr);
}

static std::string g_dropped;
static float g_drop_x, g_drop_y;
static int g_drop_calls;

TEST(Bridge, DropHookMeasuresTextAndTreatsAbsentAsEmpty) {
    wl::drop_hook("file:///x", 1, 1.0, 2.0);  // no slot yet: dropped
    wl::on_drop = [](std::string_view t, float x, float y) {
        g_dropped = std::string(t);
        g_drop_x = x;
        g_drop_y = y;
        g_drop_calls++;
    };
    EXPECT_EQ(g_drop_calls, 0);
    wl::drop_hook("file:///a\r\nfile:///b\r\n", 1, 10.5, 20.25);
    EXPECT_EQ(g_dropped, "file:///a\r\nfile:///b\r\n");
    EXPECT_FLOAT_EQ(g_drop_x, 10.5f);
    EXPECT_FLOAT_EQ(g_drop_y, 20.25f);
    wl::drop_hook(nullptr, 0, 0, 0);
    EXPECT_EQ(g_dropped, "");
    EXPECT_EQ(g_drop_calls, 2);
    wl::on_drop = nullptr;
}

// The buffer size is computed in 64 bits: sizes that do not fit are refused
// before anything is created.
TEST(ShmBuffer, RefusesSizesThatDoNotFit) {
    auto* dummy = reinterpret_cast<wl_shm*>(uintptr_t(0x1000));  // never used on these paths
    void* map = nullptr;
    EXPECT_EQ(kl_create_buffer(dummy, 65536, 65536, &map), nullptr);
    EXPECT_EQ(kl_create_buffer(dummy, INT32_MAX, 2, &map), nullptr);
    EXPECT_EQ(kl_create_buffer(dummy, -1, 10, &map), nullptr);
    // Zero-sized: the file is made, the mapping fails, nothing is returned.
    EXPECT_EQ(kl_create_buffer(dummy, 0, 10, &map), nullptr);
    EXPECT_EQ(kl_create_buffer(dummy, 10, 0, &map), nullptr);
    EXPECT_EQ(kl_create_buffer(nullptr, 10, 10, &map), nullptr);
    EXPECT_EQ(map, nullptr);
}
