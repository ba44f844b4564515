// Replacing a file atomically: the result of each step that can fail, the
// mode of the new file, nothing left behind, and two writer processes with a
// reader that must only ever see one complete text.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "conf/atomic.h"
#include "conf/read.h"
#include "tests/rig/fixture.h"

using namespace conf;

namespace {

struct Temp_Dir {
    std::string path;
    Temp_Dir() {
        char t[] = "/tmp/kelta-conf-XXXXXX";
        path = mkdtemp(t) ? t : "";
    }
    ~Temp_Dir() { system(("rm -rf '" + path + "'").c_str()); }
};

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.insert(n);
    }
    closedir(d);
    return out;
}

std::string slurp(const std::string& path) {
    std::string s;
    (void)read_file(path, &s);  // a missing file reads as empty, which the checks expect at times
    return s;
}

}  // namespace

TEST(WriteAtomic, ReplacesTheFileWithTheUsualMode) {
    Temp_Dir d;
    std::string p = d.path + "/desktop-layout.conf";
    mode_t old = umask(022);
    Write_Result r = write_atomic(p, "first\n");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(slurp(p), "first\n");
    r = write_atomic(p, "second\n");
    umask(old);
    ASSERT_TRUE(r.ok()) << r.err;
    EXPECT_EQ(slurp(p), "second\n");
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(r.mtime_ns, (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec);
    EXPECT_EQ(names_in(d.path), std::set<std::string>{"desktop-layout.conf"});
    // A private file on request, still less the umask.
    old = umask(077);
    EXPECT_TRUE(write_atomic(p, "private\n", 0640).ok());
    umask(old);
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(write_atomic(p, "private\n", 0600).ok());
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Empty data is a valid file too.
    EXPECT_TRUE(write_atomic(p, "").ok());
    EXPECT_EQ(slurp(p), "");
}

TEST(WriteAtomic, MissingFolderFailsAtOpenAndCreatesNothing) {
    Temp_Dir d;
    Write_Result r = write_atomic(d.path + "/kelta/desktop-layout.conf", "x");
    EXPECT_EQ(r.failed, Write_Step::Open);
    EXPECT_EQ(r.err, ENOENT);
    EXPECT_TRUE(names_in(d.path).empty());
}

// A failed rename removes our temporary file and nothing else, not even a
// file with the old fixed temporary name.
TEST(WriteAtomic, FailedRenameRemovesOnlyItsOwnTemporaryFile) {
    Temp_Dir d;
    std::string p = d.path + "/conf";
    ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    ASSERT_TRUE(rig::write_file(p + "/inside", "keep"));
    ASSERT_TRUE(rig::write_file(p + ".tmp", "someone else's"));
    ASSERT_TRUE(rig::write_file(p + ".tmp-AAAAAA", "someone else's too"));
    Write_Result r = write_atomic(p, "new text");
    EXPECT_EQ(r.failed, Write_Step::Rename);
    EXPECT_NE(r.err, 0);
    EXPECT_EQ(names_in(d.path), (std::set<std::string>{"conf", "conf.tmp", "conf.tmp-AAAAAA"}));
    EXPECT_EQ(slurp(p + "/inside"), "keep");
    EXPECT_EQ(slurp(p + ".tmp"), "someone else's");
}

// A write that the file size limit cuts short: the error comes back, the old
// file is untouched and the partial temporary file is gone.
TEST(WriteAtomic, FailedWriteKeepsTheOldFile) {
    Temp_Dir d;
    std::string p = d.path + "/f";
    ASSERT_TRUE(rig::write_file(p, "old text\n"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        Write_Result r = write_atomic(p, std::string(100000, 'x'));
        _exit(r.failed == Write_Step::Write && r.err == EFBIG ? 0 : 10 + (int)r.failed);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(p), "old text\n");
    EXPECT_EQ(names_in(d.path), std::set<std::string>{"f"});
}

// Two processes replace the same file as fast as they can while this one
// reads it in a loop. Every read must be one writer's complete text (or the
// first text), every write must succeed, and no temporary file may remain.
TEST(WriteAtomic, TwoWritersAndAReaderNeverSeeAMix) {
    Temp_Dir d;
    std::string p = d.path + "/desktop-layout.conf";
    // Different lengths and contents, large enough to take many writes each.
    std::string a, b;
    for (int i = 0; i < 6000; i++) a += "A-line " + std::to_string(i) + " = 1 2 HEADLESS-1\n";
    for (int i = 0; i < 3500; i++) b += "B-entry " + std::to_string(i) + " = 3 4\n";
    const std::string first = "# first\n";
    ASSERT_TRUE(write_atomic(p, first).ok());

    auto writer = [&](const std::string& text) -> pid_t {
        pid_t pid = fork();
        if (pid != 0) return pid;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        int failures = 0;
        while (std::chrono::steady_clock::now() < until)
            if (!write_atomic(p, text).ok()) failures++;
        _exit(failures > 100 ? 100 : failures);
    };
    pid_t wa = writer(a), wb = writer(b);
    ASSERT_GT(wa, 0);
    ASSERT_GT(wb, 0);

    int reads = 0, seen_a = 0, seen_b = 0, mixed = 0;
    int done = 0, status_a = -1, status_b = -1;
    while (done < 2) {
        std::string s;
        if (read_file(p, &s)) {
            reads++;
            if (s == a) seen_a++;
            else if (s == b) seen_b++;
            else if (s != first) mixed++;
        }
        int st;
        pid_t w = waitpid(-1, &st, WNOHANG);
        if (w == wa) status_a = st, done++;
        if (w == wb) status_b = st, done++;
    }
    EXPECT_EQ(mixed, 0) << "of " << reads << " reads";
    ASSERT_TRUE(WIFEXITED(status_a));
    ASSERT_TRUE(WIFEXITED(status_b));
    EXPECT_EQ(WEXITSTATUS(status_a), 0) << "failed writes of writer A";
    EXPECT_EQ(WEXITSTATUS(status_b), 0) << "failed writes of writer B";
    // The race really happened: the reader met both writers' texts.
    EXPECT_GT(seen_a, 0);
    EXPECT_GT(seen_b, 0);
    std::string last = slurp(p);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(names_in(d.path), std::set<std::string>{"desktop-layout.conf"});
}
