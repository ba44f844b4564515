// File operations on real file systems: the test's ext4 (/tmp), tmpfs
// (/dev/shm) as another file system, and a full 1 MiB tmpfs mounted for the
// suite. Every case checks what is on disk afterwards with lstat, readlink
// and the bytes themselves: the source, the destination, and that no
// temporary entry is left anywhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "tests/rig/fixture.h"

using namespace desktop;

namespace {

// ---- fixtures on disk -------------------------------------------------------

std::string make_temp_dir(const std::string& base) {
    // mkdtemp fills in the XXXXXX in place, so it needs a writable buffer with its own terminating
    // NUL. On failure the result is an empty string, which SetUp turns into a test failure.
    std::string t = base + "/kelta-fileops-XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

void rm_rf(const std::string& p) {
    // A failed make_temp_dir leaves an empty path, so the teardown can pass its folders here
    // without checking them first.
    if (p.empty()) return;
    // The chmod comes first because entries cannot be removed from a folder without its write and
    // search bits unless root does it, and the tests make such folders (mode 0555).
    std::system(("chmod -R u+rwx '" + p + "' 2>/dev/null; rm -rf '" + p + "'").c_str());
}

bool write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    // The file starts as 0600 and gets its real mode from the chmod at the end. That way the umask
    // takes nothing off, and a mode without write permission, such as 0400, does not get in the
    // way of the writing.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    // close stands on the left of && so that it runs even after a short write; the other way
    // round, the descriptor would stay open.
    ok = close(fd) == 0 && ok;
    return ok && chmod(path.c_str(), mode) == 0;
}

std::string read_file(const std::string& path) {
    std::string s;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A marker instead of an empty string, so that a missing file does not compare equal to an
    // empty one.
    if (fd < 0) return "<missing>";
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    close(fd);
    return s;
}

using rig::exists;
using rig::list_dir;

// Everything lstat and readlink say about a tree, with file contents, keyed
// by path relative to the root ("" is the root itself).
struct Node {
    mode_t mode = 0;        // type and all mode bits
    // Stays 0 for folders and links, since the size a file system reports for a folder differs
    // between ext4 and tmpfs and would make equal trees look different.
    off_t size = 0;         // files only
    std::string link;       // link target
    std::string data;       // file contents
    // Left out of operator==, because a faithful copy has new inodes. TreeCopyEqualsItsSource
    // looks at it on its own.
    ino_t ino = 0;
    bool operator==(const Node& o) const {
        return mode == o.mode && size == o.size && link == o.link && data == o.data;
    }
};
using Tree = std::map<std::string, Node>;

void snap(const std::string& root, const std::string& rel, Tree* t) {
    std::string p = rel.empty() ? root : root + "/" + rel;
    struct stat st;
    // An entry that does not exist is simply not recorded, so the snapshot of a missing root is an
    // empty tree.
    if (lstat(p.c_str(), &st) != 0) return;
    Node n;
    n.mode = st.st_mode;
    n.ino = st.st_ino;
    // Contents are read for regular files alone. Opening a pipe for reading would block until a
    // writer came, and SpecialFilesAreRefused takes a snapshot of a folder that holds one.
    if (S_ISREG(st.st_mode)) {
        n.size = st.st_size;
        n.data = read_file(p);
    }
    if (S_ISLNK(st.st_mode)) {
        // readlink does not terminate what it writes, so the string is built from the returned
        // length.
        char buf[4096];
        ssize_t k = readlink(p.c_str(), buf, sizeof buf);
        n.link = k >= 0 ? std::string(buf, (size_t)k) : "<unreadable>";
    }
    (*t)[rel] = n;
    // The type comes from lstat, so a link to a folder is recorded but not entered. Without that,
    // the link "back" in the refusal test, which points at the folder that holds it, would make
    // the recursion go round in circles.
    if (S_ISDIR(st.st_mode))
        for (const std::string& name : list_dir(p)) snap(root, rel.empty() ? name : rel + "/" + name, t);
}

Tree snapshot(const std::string& root) {
    Tree t;
    snap(root, "", &t);
    return t;
}

// The differences of two snapshots, for failure messages.
std::string diff(const Tree& a, const Tree& b) {
    std::string s;
    // This pass finds entries missing from b and entries that changed; the second pass finds those
    // b has in addition. A difference in contents alone still gives a line, with equal modes and
    // sizes on it.
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end()) s += "only in first: '" + k + "'\n";
        else if (!(it->second == v)) {
            char line[256];
            snprintf(line, sizeof line, "differs: '%s' mode %o/%o size %lld/%lld link '%s'/'%s'\n", k.c_str(),
                     v.mode, it->second.mode, (long long)v.size, (long long)it->second.size, v.link.c_str(),
                     it->second.link.c_str());
            s += line;
        }
    }
    for (const auto& [k, v] : b)
        if (!a.count(k)) s += "only in second: '" + k + "'\n";
    return s;
}

// No hidden construction site was left behind in a folder.
bool no_temp_left(const std::string& dir) {
    // Looks at the direct entries of dir, not into its subfolders, so callers pass the folder that
    // receives the new entry.
    for (const std::string& n : list_dir(dir))
        if (n.rfind(".kelta-part-", 0) == 0) return false;
    return true;
}

// A tree with what a Desktop folder can hold: nested folders, hidden files,
// modes, links (relative, absolute, dangling), an empty folder, names that
// are not UTF-8 or hold a newline, an empty file and a larger one.
void make_sample_tree(const std::string& root) {
    mkdir(root.c_str(), 0755);
    write_file(root + "/plain.txt", "hello\n");
    write_file(root + "/.hidden", "secret", 0600);
    write_file(root + "/script.sh", "#!/bin/sh\necho hi\n", 0755);
    write_file(root + "/empty", "");
    // Larger than the 64 KiB buffer of read_file, so reading it back takes several rounds.
    std::string big(300000, 'x');
    // Each 97th byte gets a letter that depends on its offset: 0 gives 'a', 97 gives 't' (97 % 26
    // = 19). The pattern repeats after 97 * 26 = 2522 bytes, which divides neither 4096 nor 65536,
    // so a block of such a size copied to the wrong place changes the contents.
    for (size_t i = 0; i < big.size(); i += 97) big[i] = (char)('a' + i % 26);
    write_file(root + "/big.bin", big, 0640);
    write_file(root + "/bad\xff\xfe name", "latin-1\n");
    write_file(root + "/new\nline", "nl\n");
    mkdir((root + "/sub").c_str(), 0750);
    mkdir((root + "/sub/deeper").c_str(), 0700);
    // Has no write bit for anyone, so the copy must come out read-only and still hold its bytes.
    write_file(root + "/sub/deeper/note", "deep\n", 0400);
    mkdir((root + "/empty-dir").c_str(), 0755);
    symlink("plain.txt", (root + "/rel-link").c_str());
    symlink("/etc/hostname", (root + "/abs-link").c_str());
    // Resolves from inside sub to "nowhere" in the root of the tree, which is not created.
    symlink("../nowhere", (root + "/sub/dangling").c_str());
    // Leads to a folder of the same tree. A copy that followed it would hold sub twice, and the
    // snapshots would differ.
    symlink("sub", (root + "/dir-link").c_str());
}

// ---- the file systems of the suite ------------------------------------------

class File_Ops : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // These folders are made once and shared by the tests of the suite; SetUp makes a folder
        // per test inside the first two.
        g_ext = make_temp_dir("/tmp");
        g_shm = make_temp_dir("/dev/shm");
        g_full = make_temp_dir("/tmp");
        // Mounting needs privileges. When it fails, g_full_mounted stays false, the full disk test
        // skips itself and the other tests run as usual.
        if (!g_full.empty() && mount("tmpfs", g_full.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0)
            g_full_mounted = true;
    }
    static void TearDownTestSuite() {
        // The unmount has to come before rm_rf, because a folder cannot be removed while something
        // is mounted on it. MNT_DETACH takes the mount out of the tree even if a file on it is
        // still open.
        if (g_full_mounted) umount2(g_full.c_str(), MNT_DETACH);
        rm_rf(g_full);
        rm_rf(g_ext);
        rm_rf(g_shm);
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works with paths
        // built on an empty base.
        ASSERT_FALSE(g_ext.empty());
        ASSERT_FALSE(g_shm.empty());
        // Each test in its own folders.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        ext = g_ext + "/" + info->name();
        shm = g_shm + "/" + info->name();
        // Fails if the folder is already there, so a test cannot start on the leftovers of
        // another.
        ASSERT_EQ(mkdir(ext.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(shm.c_str(), 0755), 0);
    }
    // Empties the scratch arena between tests. The plain Paths tests do not use this class and do
    // the same on their last line.
    void TearDown() override { base::arena_reset(base::g_scratch); }

    static std::string g_ext, g_shm, g_full;
    static bool g_full_mounted;
    std::string ext, shm;
};

std::string File_Ops::g_ext, File_Ops::g_shm, File_Ops::g_full;
bool File_Ops::g_full_mounted;

}  // namespace

// ---- paths and quoting ------------------------------------------------------

TEST(Paths, CleanAndJoin) {
    struct Case {
        const char* in;
        const char* want;
    };
    // In an absolute path ".." takes off one name and does nothing at the root, so "/a/b/../../.."
    // ends as "/". In a relative path a ".." with nothing left to take off is kept: in "a/../../b"
    // the first cancels "a" and the second stays, giving "../b".
    const Case clean[] = {
        {"/a/b", "/a/b"},         {"/a//b///c", "/a/b/c"}, {"/a/./b/.", "/a/b"},  {"/a/b/../c", "/a/c"},
        {"/a/b/../../..", "/"},   {"/..", "/"},            {"a/../../b", "../b"}, {"", "."},
        {"./", "."},              {"/", "/"},              {"a/b/", "a/b"},       {"/x/y/..", "/x"},
    };
    for (const Case& c : clean) EXPECT_EQ(path_clean(c.in), c.want) << c.in;
    EXPECT_EQ(path_join("/home/u/Desktop", "notes.txt"), "/home/u/Desktop/notes.txt");
    // The joined path is cleaned as well: the doubled slashes become one here, and ".." on the
    // next line goes up a level instead of staying in the path.
    EXPECT_EQ(path_join("/home/u/Desktop/", "/notes.txt"), "/home/u/Desktop/notes.txt");
    EXPECT_EQ(path_join("/home/u/Desktop", ".."), "/home/u");
    EXPECT_EQ(path_join("/home/u/Desktop", ""), "/home/u/Desktop");
    base::arena_reset(base::g_scratch);
}

TEST(Paths, ShQuote) {
    // The result is meant to stand between single quotes that the caller writes. A quote inside
    // becomes four characters: close the string, an escaped quote, open it again. So it's turns
    // into it'\''s, and two quotes into eight characters.
    EXPECT_EQ(sh_quote("it's"), "it'\\''s");
    EXPECT_EQ(sh_quote("''"), "'\\'''\\''");
    // Within single quotes the shell gives no meaning to $, backticks or double quotes, so this
    // text needs no change.
    std::string plain = "no quote here $(x) `y` \"z\"";
    base::Str q = sh_quote(plain);
    EXPECT_EQ(q, plain);
    // With nothing to quote, the result points into the argument's own bytes, so it must not be
    // used after the argument is gone.
    EXPECT_EQ(q.data(), plain.data());  // returned as it is, not copied
    std::string bad = "bad\xff'\n";
    EXPECT_EQ(sh_quote(bad), "bad\xff'\\''\n");  // bytes pass untouched
    base::arena_reset(base::g_scratch);
}

// ---- moves ------------------------------------------------------------------

TEST_F(File_Ops, MoveWithinOneFileSystemIsARename) {
    write_file(ext + "/a.txt", "alpha");
    struct stat before;
    ASSERT_EQ(lstat((ext + "/a.txt").c_str(), &before), 0);
    mkdir((ext + "/into").c_str(), 0755);
    Op_Result r = move_into(ext + "/a.txt", ext + "/into/a.txt");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.name, "a.txt");
    struct stat after;
    ASSERT_EQ(lstat((ext + "/into/a.txt").c_str(), &after), 0);
    // The same inode is the proof of a rename: a copy would have been made while the source still
    // existed and so would have another number.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_FALSE(exists(ext + "/a.txt"));
}

// Across file systems: a copy equal to the source, then the source gone;
// links are moved as links and what they point to is never touched.
TEST_F(File_Ops, MoveAcrossFileSystemsCopiesThenRemoves) {
    struct Case {
        const char* what;
        bool tree;
    };
    for (Case c : {Case{"file", false}, Case{"tree", true}}) {
        std::string src = ext + "/src-" + c.what;
        if (c.tree) make_sample_tree(src);
        else write_file(src, "payload", 0751);
        write_file(ext + "/outside", "must stay");
        // For the tree, the link becomes part of the source and leads out of it, so a removal that
        // followed links would hit "outside". For the single file it is put beside the source and
        // plays no part.
        symlink((ext + "/outside").c_str(), (c.tree ? src + "/to-outside" : ext + "/unused").c_str());
        // Taken after the link is in place and before the move, since the source is gone
        // afterwards.
        Tree want = snapshot(src);
        Op_Result r = move_into(src, shm + "/moved-" + c.what);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.name, std::string("moved-") + c.what);
        Tree got = snapshot(shm + "/moved-" + c.what);
        EXPECT_EQ(got, want) << c.what << "\n" << diff(want, got);
        EXPECT_FALSE(exists(src)) << c.what;
        EXPECT_EQ(read_file(ext + "/outside"), "must stay");
        EXPECT_TRUE(no_temp_left(shm));
    }
    // A link alone: the link moves, its target stays.
    write_file(ext + "/target", "t");
    symlink((ext + "/target").c_str(), (ext + "/lnk").c_str());
    Op_Result r = move_into(ext + "/lnk", shm + "/lnk");
    ASSERT_TRUE(r.ok);
    char buf[256];
    ssize_t n = readlink((shm + "/lnk").c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), ext + "/target");
    EXPECT_FALSE(exists(ext + "/lnk"));
    EXPECT_EQ(read_file(ext + "/target"), "t");
}

// A full disk: the move fails, the source is complete, nothing partial is
// left on the full file system. Copies likewise.
TEST_F(File_Ops, FullDiskLeavesTheSourceAndNoPartialFile) {
    if (!g_full_mounted) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    // SetUp makes no folder on the small file system, so the test makes its own there.
    std::string full = g_full + "/" + testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    // Twice the size of the 1 MiB file system, so it cannot fit whatever else is stored there.
    std::string big(2 * 1024 * 1024, 'z');
    write_file(ext + "/big.bin", big);
    make_sample_tree(ext + "/folder");
    write_file(ext + "/folder/zz-big.bin", big);  // late in the listing, after some copied entries
    // Taken once for all four cases: a failed operation must leave the source as it was, so each
    // case starts from the same state.
    Tree file_before = snapshot(ext + "/big.bin");
    Tree tree_before = snapshot(ext + "/folder");

    struct Case {
        const char* what;
        File_Op op;
        const char* src;
    };
    const Case cases[] = {
        {"move file", move_into, "/big.bin"},
        {"move tree", move_into, "/folder"},
        {"copy file", copy_into, "/big.bin"},
        {"copy tree", copy_into, "/folder"},
    };
    for (const Case& c : cases) {
        // c.src begins with a slash, so it can be appended to both folders and the entry would
        // keep its name.
        Op_Result r = c.op(ext + c.src, full + c.src);
        EXPECT_FALSE(r.ok) << c.what;
        // Covers the final name and temporary entries alike. It also means the next case starts
        // with the space free again.
        EXPECT_EQ(list_dir(full), std::vector<std::string>{}) << c.what;
        Tree now = snapshot(ext + c.src);
        const Tree& before = std::string(c.src) == "/big.bin" ? file_before : tree_before;
        EXPECT_EQ(now, before) << c.what << "\n" << diff(before, now);
    }
    // The file system has its space back.
    EXPECT_TRUE(copy_into(ext + "/folder/plain.txt", full + "/plain.txt").ok);
}

// ---- collisions: nothing is ever replaced -----------------------------------

TEST_F(File_Ops, CollisionsKeepBothEntries) {
    struct Case {
        const char* what;
        File_Op op;
        bool across;            // destination on the other file system
        bool folder;            // the source is a folder
        const char* existing;   // what already holds the name: "file", "dir", "empty-dir", "link"
        const char* want_name;  // the name the new entry gets
    };
    // The expected names show where the number goes: before the extension for a file ("doc.txt"
    // gives "doc 2.txt"), but at the end for a folder, whose dot is part of the name ("doc.txt
    // 2"). What counts is the type of the source, not of the entry in the way.
    const Case cases[] = {
        {"move file onto file", move_into, false, false, "file", "doc 2.txt"},
        {"move file onto file, other fs", move_into, true, false, "file", "doc 2.txt"},
        {"move folder onto empty folder", move_into, false, true, "empty-dir", "doc.txt 2"},
        {"move folder onto folder, other fs", move_into, true, true, "dir", "doc.txt 2"},
        {"copy file onto file", copy_into, false, false, "file", "doc 2.txt"},
        {"copy file onto link", copy_into, true, false, "link", "doc 2.txt"},
        {"copy folder onto folder", copy_into, false, true, "dir", "doc.txt 2"},
        {"link onto file", link_into, false, false, "file", "doc 2.txt"},
        {"link onto empty folder", link_into, false, false, "empty-dir", "doc 2.txt"},
    };
    // Numbers the folders, so no case sees the names taken by an earlier one.
    int i = 0;
    for (const Case& c : cases) {
        std::string src_dir = ext + "/s" + std::to_string(i);
        std::string dst_dir = (c.across ? shm : ext) + "/d" + std::to_string(i);
        i++;
        mkdir(src_dir.c_str(), 0755);
        mkdir(dst_dir.c_str(), 0755);
        std::string src = src_dir + "/doc.txt";
        if (c.folder) {
            mkdir(src.c_str(), 0755);
            write_file(src + "/inside", "new");
        } else {
            write_file(src, "new content");
        }
        std::string old = dst_dir + "/doc.txt";
        std::string e = c.existing;
        if (e == "file") write_file(old, "OLD CONTENT");
        if (e == "dir") {
            mkdir(old.c_str(), 0755);
            write_file(old + "/kept", "old");
        }
        // This needs a case of its own because rename() replaces an empty folder with another
        // folder without an error, while it refuses one that has entries.
        if (e == "empty-dir") mkdir(old.c_str(), 0755);
        // A copy that opened this name for writing would go through the link to its target; the
        // snapshot compares the link itself.
        if (e == "link") symlink("/etc/hostname", old.c_str());
        Tree old_before = snapshot(old);

        // The destination passed is the name already taken; the name really used comes back in
        // r.name.
        Op_Result r = c.op(src, old);
        ASSERT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.name, c.want_name) << c.what;
        Tree old_after = snapshot(old);
        EXPECT_EQ(old_after, old_before) << c.what << "\n" << diff(old_before, old_after);
        EXPECT_TRUE(exists(dst_dir + "/" + c.want_name)) << c.what;
        EXPECT_TRUE(no_temp_left(dst_dir)) << c.what;

        // The next one takes the next free name.
        if (c.op == copy_into) {
            // A copy leaves its source in place, so the same call can be repeated. With "doc.txt"
            // and "doc 2.txt" both taken, the number goes on to 3.
            Op_Result again = c.op(src, old);
            ASSERT_TRUE(again.ok) << c.what;
            std::string third = c.folder ? "doc.txt 3" : "doc 3.txt";
            EXPECT_EQ(again.name, third) << c.what;
        }
    }
}

// ---- refusals ---------------------------------------------------------------

TEST_F(File_Ops, FolderIntoItselfAndSameFileAreRefusedWithALine) {
    make_sample_tree(ext + "/tree");
    write_file(ext + "/file.txt", "same");
    // One inode under two names: comparing paths cannot tell that these are the same file.
    link((ext + "/file.txt").c_str(), (ext + "/hard.txt").c_str());
    symlink(ext.c_str(), (ext + "/back").c_str());  // a way back into ext
    // Exists so that "/mnt/.." in the table is a path that resolves, to shm itself, and is refused
    // for its last part rather than for a missing folder.
    mkdir((shm + "/mnt").c_str(), 0755);
    Tree before = snapshot(ext);

    struct Case {
        const char* what;
        File_Op op;
        std::string src, dst;
        const char* line;  // what stderr must say
    };
    // "back" is a link to ext, so ext/back/tree/x lies inside ext/tree although the two paths
    // share no such prefix. The same detour makes ext/back/file.txt the source file itself.
    const Case cases[] = {
        {"copy folder into itself", copy_into, ext + "/tree", ext + "/tree/tree", "cannot go into itself"},
        {"copy folder into a descendant", copy_into, ext + "/tree", ext + "/tree/sub/deeper/tree",
         "cannot go into itself"},
        {"move folder into a descendant", move_into, ext + "/tree", ext + "/tree/sub/tree", "cannot go into itself"},
        {"copy folder into itself through a link", copy_into, ext + "/tree", ext + "/back/tree/x",
         "cannot go into itself"},
        {"copy file onto itself", copy_into, ext + "/file.txt", ext + "/file.txt", "is the destination itself"},
        {"copy file onto its hard link", copy_into, ext + "/file.txt", ext + "/hard.txt",
         "is the destination itself"},
        {"copy file onto itself through a link", copy_into, ext + "/file.txt", ext + "/back/file.txt",
         "is the destination itself"},
        {"move file onto itself", move_into, ext + "/file.txt", ext + "/./file.txt", "is the destination itself"},
        {"empty name", copy_into, ext + "/file.txt", shm + "/", "is not a usable name"},
        {"dot", move_into, ext + "/file.txt", shm + "/.", "is not a usable name"},
        {"dot dot", link_into, ext + "/file.txt", shm + "/mnt/..", "is not a usable name"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Op_Result r = c.op(c.src, c.dst);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(err.find("kelta-desktop: "), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find(c.line), std::string::npos) << c.what << ": " << err;
        // Exactly one newline: a refusal reports once and is not followed by further errors from
        // steps that ran anyway.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    }
    Tree after = snapshot(ext);
    EXPECT_EQ(after, before) << diff(before, after);
    EXPECT_EQ(list_dir(shm), std::vector<std::string>{"mnt"});
    // A NUL byte in a path is refused before anything happens.
    std::string with_nul = ext + "/file.txt";
    // Read as a C string, this path would end at the NUL and name the existing file.txt, so a
    // missing check would show as a copy that succeeds.
    with_nul.push_back('\0');
    with_nul += "x";
    EXPECT_FALSE(copy_into(with_nul, shm + "/n").ok);
    EXPECT_FALSE(exists(shm + "/n"));
}

// Pipes, sockets and devices are not copied: nothing blocks, nothing fills
// the disk, and a folder holding one is not copied at all.
TEST_F(File_Ops, SpecialFilesAreRefused) {
    ASSERT_EQ(mkfifo((ext + "/fifo").c_str(), 0644), 0);
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock = ext + "/sock";
    // sun_path is a small fixed array. The strict comparison leaves room for the terminating NUL
    // that the memcpy takes along.
    ASSERT_LT(sock.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    // Binding is what creates the socket entry on disk; it stays there after the descriptor is
    // closed.
    ASSERT_EQ(bind(s, (sockaddr*)&addr, sizeof addr), 0);
    // A device node of our own (root only), so that nothing of /dev moves.
    bool have_node = mknod((ext + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    make_sample_tree(ext + "/with-fifo");
    // Two levels down, so the refusal has to come from looking through the tree and not just at
    // its top.
    ASSERT_EQ(mkfifo((ext + "/with-fifo/sub/pipe").c_str(), 0644), 0);
    Tree tree_before = snapshot(ext + "/with-fifo");

    struct Case {
        const char* what;
        File_Op op;
        std::string src;
    };
    const Case cases[] = {
        {"copy fifo", copy_into, ext + "/fifo"},
        {"move fifo across", move_into, ext + "/fifo"},
        {"copy socket", copy_into, sock},
        {"copy /dev/zero", copy_into, "/dev/zero"},
        {"move a device node across", move_into, ext + "/null"},
        {"copy folder with a fifo", copy_into, ext + "/with-fifo"},
        {"move folder with a fifo across", move_into, ext + "/with-fifo"},
    };
    for (const Case& c : cases) {
        if (c.src == ext + "/null" && !have_node) continue;
        testing::internal::CaptureStderr();
        // The destination is on the other file system, so a move cannot be a plain rename, which
        // would carry an entry of any type.
        Op_Result r = c.op(c.src, shm + "/x");
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(err.find("not a regular file, folder or symbolic link"), std::string::npos) << c.what << err;
        EXPECT_EQ(list_dir(shm), std::vector<std::string>{}) << c.what;
    }
    close(s);
    EXPECT_TRUE(exists(ext + "/fifo"));
    EXPECT_TRUE(!have_node || exists(ext + "/null"));
    Tree tree_after = snapshot(ext + "/with-fifo");
    EXPECT_EQ(tree_after, tree_before) << diff(tree_before, tree_after);
}

// ---- what a copy carries ----------------------------------------------------

TEST_F(File_Ops, CopiedModesKeepOnlyThePermissionBits) {
    // With this umask a file or folder created with mode 0755 ends up as 0700, so the expected
    // modes are reached only if they are set explicitly. The umask belongs to the whole process
    // and is put back at the end.
    mode_t old_umask = umask(077);
    struct Case {
        mode_t src;
        mode_t want;
        bool dir;
    };
    // Set-user-ID, set-group-ID and sticky bits are dropped and the other nine bits stay: 04755
    // becomes 0755, 01777 becomes 0777.
    const Case cases[] = {
        {04755, 0755, false}, {02750, 0750, false}, {01777, 0777, true}, {06711, 0711, false},
        {0644, 0644, false},  {0600, 0600, false},  {0555, 0555, true},  {02775, 0775, true},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string src = ext + "/m" + std::to_string(i);
        std::string dst = shm + "/m" + std::to_string(i);
        i++;
        if (c.dir) {
            mkdir(src.c_str(), 0700);
            write_file(src + "/f", "x");
            // The mode is set last, because without root nothing could be put into a folder that
            // is already 0555.
            chmod(src.c_str(), c.src);
        } else {
            write_file(src, "#!/bin/sh\n", c.src);
        }
        ASSERT_TRUE(copy_into(src, dst).ok) << std::oct << c.src;
        struct stat st;
        ASSERT_EQ(lstat(dst.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.want) << std::oct << c.src;
        if (c.dir) {
            EXPECT_EQ(read_file(dst + "/f"), "x");
        }
    }
    umask(old_umask);
}

TEST_F(File_Ops, TreeCopyEqualsItsSource) {
    make_sample_tree(ext + "/tree");
    Tree want = snapshot(ext + "/tree");
    // Once within the file system and once across, as the result must not depend on where the copy
    // goes.
    for (const std::string& dst : {ext + "/copy", shm + "/copy"}) {
        Op_Result r = copy_into(ext + "/tree", dst);
        ASSERT_TRUE(r.ok) << dst;
        EXPECT_EQ(r.name, "copy");
        Tree got = snapshot(dst);
        EXPECT_EQ(got, want) << dst << "\n" << diff(want, got);
        // New, separate files.
        for (const auto& [k, v] : got) {
            if (S_ISREG(v.mode)) {
                // A hard link to the source would pass the comparison above, which leaves inodes
                // out.
                EXPECT_NE(v.ino, want[k].ino) << k;
            }
        }
    }
    EXPECT_EQ(snapshot(ext + "/tree"), want);
}

// The copy goes 64 folder levels below the copied folder and no further;
// a deeper tree is not copied at all.
TEST_F(File_Ops, DepthLimit) {
    for (int levels : {64, 65}) {
        std::string root = ext + "/deep" + std::to_string(levels);
        std::string p = root;
        mkdir(p.c_str(), 0755);
        // The root is the first level, so the loop adds levels - 1 folders. For 64 that makes 63
        // below the root, with the leaf at depth 64, the last one allowed; for 65 the leaf is one
        // too deep.
        for (int i = 1; i < levels; i++) {
            p += "/d";
            ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
        }
        write_file(p + "/leaf", "bottom");  // at depth `levels`
        Op_Result r = copy_into(root, shm + "/deep" + std::to_string(levels));
        EXPECT_EQ(r.ok, levels == 64) << levels;
        EXPECT_EQ(exists(shm + "/deep" + std::to_string(levels)), levels == 64) << levels;
    }
    EXPECT_TRUE(no_temp_left(shm));
    // copy_tree counts from the depth it is given.
    EXPECT_FALSE(copy_tree(ext + "/deep64", shm + "/offset", 1));
    EXPECT_FALSE(exists(shm + "/offset"));
    // Starting one folder lower makes up for the offset: the leaf is 63 levels below "d", and 63 +
    // 1 = 64 is still allowed. From the root the same offset gave 65.
    EXPECT_TRUE(copy_tree(ext + "/deep64/d", shm + "/offset", 1));
}

TEST_F(File_Ops, LinkPointsAtTheSourceAsGiven) {
    write_file(ext + "/real", "r");
    Op_Result r = link_into(ext + "/real", shm + "/real");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.name, "real");
    char buf[512];
    ssize_t n = readlink((shm + "/real").c_str(), buf, sizeof buf);
    // The link holds the source path exactly as passed, not one relative to the folder of the
    // link.
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), ext + "/real");
    // copy_tree never goes onto an existing name.
    EXPECT_FALSE(copy_tree(ext + "/real", shm + "/real", 0));
    // The key "" is the root of the snapshot, here the entry itself. It is still the link made
    // above, so the refused copy did not replace it.
    EXPECT_TRUE(S_ISLNK(snapshot(shm + "/real")[""].mode));
}

// ---- the drop menu's run ----------------------------------------------------

// Every pending file goes into the Desktop folder; a success remembers its
// cell under the name the entry really got, a failure remembers nothing.
TEST_F(File_Ops, DropRunRemembersCellsUnderTheFinalNames) {
    std::string home = ext + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home + "/Desktop").c_str(), 0755), 0);
    const char* old_home = getenv("HOME");
    // Copied into a string because the setenv that follows may invalidate the pointer getenv
    // returned.
    std::string saved_home = old_home ? old_home : "";
    // drop_run is given no destination; it finds the Desktop folder through HOME.
    setenv("HOME", home.c_str(), 1);
    write_file(home + "/Desktop/taken.txt", "already here");
    write_file(shm + "/new.txt", "n");
    write_file(shm + "/taken.txt", "t");

    struct Case {
        File_Op op;
        std::vector<Pending_Drop> pending;
        std::map<std::string, std::pair<int64_t, int64_t>> want;  // g_pending_place afterwards
        // Compared in order. A space sorts before a dot, so "new 2.txt" comes ahead of "new.txt".
        std::vector<std::string> desktop;                          // the folder afterwards
    };
    // The first case mixes successes and failures: "taken.txt" is in use and becomes "taken
    // 2.txt", the missing file and the two unusable names leave no cell, and the last entry is
    // still handled after them. "new.txt" comes a second time and becomes "new 2.txt" with its own
    // cell.
    const Case cases[] = {
        {copy_into,
         {{shm + "/new.txt", "new.txt", 3, 1},
          {shm + "/taken.txt", "taken.txt", 4, 0},
          {shm + "/missing", "missing", 5, 5},
          {shm + "/..", "..", 6, 6},
          {shm + "/", "", 7, 7},
          {shm + "/new.txt", "new.txt", 8, 2}},
         {{"new.txt", {3, 1}}, {"taken 2.txt", {4, 0}}, {"new 2.txt", {8, 2}}},
         {"new 2.txt", "new.txt", "taken 2.txt", "taken.txt"}},
        {link_into,
         {{shm + "/new.txt", "new.txt", 0, 4}},
         {{"new 3.txt", {0, 4}}},
         {"new 2.txt", "new 3.txt", "new.txt", "taken 2.txt", "taken.txt"}},
        {move_into,
         {{shm + "/taken.txt", "taken.txt", 1, 1}},
         {{"taken 3.txt", {1, 1}}},
         {"new 2.txt", "new 3.txt", "new.txt", "taken 2.txt", "taken 3.txt", "taken.txt"}},
    };
    // The order of the cases matters, as the Desktop folder is not emptied in between: the link
    // becomes "new 3.txt" and the moved file "taken 3.txt" because the copies of the first case
    // hold the lower numbers.
    for (const Case& c : cases) {
        // Starts each run with no remembered cells, so the map compared below holds what this run
        // added.
        state_reset();
        g_drop_pending = c.pending;
        testing::internal::CaptureStderr();
        drop_run(c.op);
        std::string err = testing::internal::GetCapturedStderr();
        std::map<std::string, std::pair<int64_t, int64_t>> got;
        // Turns each cell into a plain pair of column and row, so that the whole map can be
        // compared with the table at once.
        for (const auto& [name, cell] : g_pending_place) got[name] = {cell.col, cell.row};
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(list_dir(home + "/Desktop"), c.desktop);
        EXPECT_TRUE(g_dirty);
        EXPECT_EQ(g_drop_pending.size(), c.pending.size());  // the menu empties it, not the run
        // The first case alone has the unusable names, so their messages are looked for only
        // there.
        if (c.op == copy_into) {
            EXPECT_NE(err.find("\"..\" is not a usable name"), std::string::npos) << err;
            EXPECT_NE(err.find("\"\" is not a usable name"), std::string::npos) << err;
        }
    }
    EXPECT_EQ(read_file(home + "/Desktop/taken.txt"), "already here");
    // The last case moved this file, while the copy before it had left it in place.
    EXPECT_FALSE(exists(shm + "/taken.txt"));
    // The state is global to the process, so it is cleared for whichever test runs next.
    state_reset();
    setenv("HOME", saved_home.c_str(), 1);
}
