// Reading configuration files: only regular files, never waiting, never
// more than the cap; making the private configuration folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "conf/limits.h"
#include "conf/read.h"
#include "tests/rig/fixture.h"

using namespace conf;

namespace {

// Each test works in its own new folder under /tmp, which TearDown removes with everything in it,
// so runs do not meet one another's files. The first test fills the folder with files, links, a
// FIFO and a subfolder, then checks read_file against a table of expected results and sizes. The
// second makes nested folders, then calls make_private_dirs again over a changed mode and over a
// file.
struct Read : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char t[] = "/tmp/kelta-conf-read-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    void TearDown() override { system(("rm -rf '" + dir + "'").c_str()); }
};

}  // namespace

TEST_F(Read, OnlyRegularFilesUpToTheCap) {
    ASSERT_TRUE(rig::write_file(dir + "/plain", "a = 1 2\n"));
    ASSERT_TRUE(rig::write_file(dir + "/at_cap", std::string(CONF_FILE_MAX, 'x')));
    ASSERT_TRUE(rig::write_file(dir + "/over_cap", std::string(CONF_FILE_MAX + 1, 'x')));
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // Links are judged by their target: this one leads to a device that never ends and must be
    // refused, while "link" must read as the 8 bytes of "plain".
    ASSERT_EQ(symlink("/dev/zero", (dir + "/zero").c_str()), 0);
    ASSERT_EQ(symlink("plain", (dir + "/link").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    struct Case {
        const char* name;
        bool ok;
        size_t size;
    } cases[] = {
        {"plain", true, 8},      {"link", true, 8},       {"at_cap", true, CONF_FILE_MAX},
        {"over_cap", false, 0},  {"fifo", false, 0},      {"zero", false, 0},
        {"folder", false, 0},    {"missing", false, 0},
    };
    for (const Case& c : cases) {
        // Starting with old text makes the size check mean something: a refused read must also
        // leave out empty.
        std::string out = "stale";
        EXPECT_EQ(read_file(dir + "/" + c.name, &out), c.ok) << c.name;
        EXPECT_EQ(out.size(), c.size) << c.name;
    }
    // A FIFO with a writer that never writes is turned away just the same.
    int w = open((dir + "/fifo").c_str(), O_RDWR | O_NONBLOCK);
    // On Linux, O_RDWR opens a FIFO even with no other process at its far end; O_WRONLY with
    // O_NONBLOCK would fail with ENXIO.
    ASSERT_GE(w, 0);
    std::string out;
    EXPECT_FALSE(read_file(dir + "/fifo", &out));
    close(w);
}

TEST_F(Read, MakePrivateDirs) {
    std::string deep = dir + "/a/b/c/";
    ASSERT_TRUE(make_private_dirs(deep));
    struct stat st;
    for (const char* sub : {"/a", "/a/b", "/a/b/c"}) {
        ASSERT_EQ(stat((dir + sub).c_str(), &st), 0) << sub;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
    }
    // Existing folders are left with their own mode.
    ASSERT_EQ(chmod((dir + "/a").c_str(), 0755), 0);
    EXPECT_TRUE(make_private_dirs(dir + "/a/b"));
    ASSERT_EQ(stat((dir + "/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // A file in the way.
    ASSERT_TRUE(rig::write_file(dir + "/file", "x"));
    errno = 0;
    EXPECT_FALSE(make_private_dirs(dir + "/file"));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(make_private_dirs(dir + "/file/below"));
    EXPECT_FALSE(make_private_dirs(""));
}
