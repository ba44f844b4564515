// The scripts: scripts/setup where the package step cannot run (not root,
// no npm on PATH) names what to install, npm included; the demo session's
// stand-ins (scripts/demo-bin) run what they are given, detached, and the
// terminal stand-in hands its command to a terminal emulator when one is
// on PATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/rig/fixture.h"
#include "tests/rig/rig.h"

namespace {

const std::string SRC = KELTA_SOURCE_DIR;

struct Scripts : ::testing::Test {
    std::string dir, bin;
    void SetUp() override {
        char t[] = "/tmp/kelta-scripts-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
        bin = dir + "/bin";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    }
    void TearDown() override { rig::run_child({"rm", "-rf", dir}); }
    // A PATH of exactly these programs (links to the system's own).
    void provide(const std::vector<std::string>& tools) {
        for (const std::string& t : tools) {
            std::string from = rig::run_child({"/bin/sh", "-c", "command -v " + t}).out;
            while (!from.empty() && from.back() == '\n') from.pop_back();
            ASSERT_FALSE(from.empty()) << t;
            ASSERT_EQ(symlink(from.c_str(), (bin + "/" + t).c_str()), 0) << t;
        }
    }
    bool wait_file(const std::string& p, int timeout_ms = 20000) {
        int64_t end = rig::now_ms() + timeout_ms;
        while (!rig::exists(p)) {
            if (rig::now_ms() >= end) return false;
            rig::sleep_ms(20);
        }
        rig::sleep_ms(50);  // let the writer finish
        return true;
    }
};

}  // namespace

TEST_F(Scripts, SetupWithoutRootNamesNpm) {
    provide({"bash", "dpkg-query", "grep", "id", "dirname"});
    std::vector<std::string> argv = {"/bin/bash", SRC + "/scripts/setup"};
    // Run as an ordinary user when the test is root.
    if (geteuid() == 0) argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    rig::Child_Result r = rig::run_child(argv, {"PATH=" + bin}, {}, 30000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("setup: missing Debian packages; run as root:"), std::string::npos) << r.err;
    size_t cmd = r.err.find("apt-get install -y ");
    ASSERT_NE(cmd, std::string::npos) << r.err;
    std::string names = " " + r.err.substr(cmd + 19);
    EXPECT_NE(names.find(" npm"), std::string::npos) << r.err;
}

TEST_F(Scripts, LaunchRunsItsOneArgumentDetached) {
    const std::string launch = SRC + "/scripts/demo-bin/kelta-launch";
    const std::string marker = dir + "/launched here";
    // The whole command line is one argument; it runs through the shell.
    // The command waits for the test to release it, so a launcher that
    // waited for it would run into the deadline.
    const std::string release = dir + "/release";
    std::string cmd = "while [ ! -e \"" + release + "\" ]; do sleep 0.05; done; echo \"$0 ok\" > \"" + marker + "\"";
    rig::Child_Result r = rig::run_child({launch, "sh -c '" + cmd + "' marker"}, {}, {}, 10000);
    EXPECT_FALSE(r.timed_out) << "returns without waiting";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(rig::exists(marker));
    ASSERT_TRUE(rig::write_file(release, ""));
    ASSERT_TRUE(wait_file(marker));
    EXPECT_EQ(rig::read_file(marker), "marker ok\n");
    for (const std::vector<std::string>& bad : {std::vector<std::string>{launch},
                                                std::vector<std::string>{launch, "true", "true"}}) {
        rig::Child_Result u = rig::run_child(bad, {}, {}, 5000);
        EXPECT_EQ(u.status, 2);
        EXPECT_NE(u.err.find("usage"), std::string::npos);
    }
}

TEST_F(Scripts, TerminalUsesAnEmulatorWhenThereIsOne) {
    const std::string term = SRC + "/scripts/demo-bin/kelta-terminal";
    provide({"sh", "setsid", "cat"});
    const std::string plain = dir + "/plain";
    // No emulator on PATH: the command runs detached by itself.
    rig::Child_Result r = rig::run_child({term, "-e", "sh", "-c", "echo alone > " + plain}, {"PATH=" + bin}, {}, 5000);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(wait_file(plain));
    EXPECT_EQ(rig::read_file(plain), "alone\n");
    // A "foot" on PATH gets the command and its arguments as they were.
    const std::string got = dir + "/foot-args";
    ASSERT_TRUE(rig::write_file(bin + "/foot", "#!/bin/sh\nprintf '%s|' \"$@\" > " + got + "\n", 0755));
    r = rig::run_child({term, "-e", "vim", "my notes.txt"}, {"PATH=" + bin}, {}, 5000);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(wait_file(got));
    EXPECT_EQ(rig::read_file(got), "vim|my notes.txt|");
    EXPECT_EQ(rig::run_child({term, "vim"}, {"PATH=" + bin}, {}, 5000).status, 2);
}
