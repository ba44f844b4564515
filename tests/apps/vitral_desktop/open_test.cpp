// Opening items for real: the commands run detached through /bin/sh, and
// recording stubs of kelta-launch, kelta-terminal and xdg-open, placed first
// on PATH, write the arguments they received. The real xdg-open (pointed at
// a recording handler through a fixture mimeapps.list) and the real
// "gio trash" get the same hostile names; every path must arrive byte for
// byte and no name may run anything.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/open.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "tests/apps/vitral_desktop/stubs.h"
#include "tests/rig/rig.h"
#include "wl/wayland.h"

using namespace desktop;

namespace {

using stubs::list_dir;
using stubs::read_file;
using stubs::Record;
using stubs::records;
using stubs::wait_records;
using stubs::write_file;

std::string stub(const char* tag, const char* then = "") { return stubs::script(tag, then); }
void clear_dir(const std::string& dir) { stubs::clear_dir(dir); }

// File names that a shell would take apart, expand or run, unless quoted.
const std::vector<std::string>& hostile_names() {
    static const std::vector<std::string> names = {
        "it's.txt",
        "q\"uote.txt",
        "$(touch INJECTED1).txt",
        "`touch INJECTED2`.txt",
        "new\nline.txt",
        "-rf.txt",
        "--help",
        "bad\xff\xfe.txt",
        "a b  c.txt",
        "semi;touch INJECTED3;.txt",
        "*.txt",
        "back\\slash'$HOME.txt",
        "%f %u %%.txt",
        "\t tab and trailing space .txt ",
        "'; touch INJECTED4; echo '.txt",
        "~tilde.txt",
        "caf\xc3\xa9 \xe6\x97\xa5.txt",
    };
    return names;
}

class Open : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kelta-open-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        bin = root + "/bin";
        rec = root + "/rec";
        desk = root + "/Desktop";
        for (const std::string& d : {bin, rec, desk, root + "/config", root + "/data",
                                     root + "/data/applications", root + "/cwd"})
            ASSERT_EQ(mkdir(d.c_str(), 0755), 0) << d;
        // kelta-launch records, then runs the command as a launcher would.
        ASSERT_TRUE(write_file(bin + "/kelta-launch", stub("launch", "exec /bin/sh -c \"$1\" >/dev/null\n"), 0755));
        ASSERT_TRUE(write_file(bin + "/kelta-terminal", stub("terminal"), 0755));
        ASSERT_TRUE(write_file(bin + "/kelta-record-open", stub("handler"), 0755));
        ASSERT_TRUE(write_file(root + "/data/applications/kelta-record.desktop",
                               "[Desktop Entry]\nType=Application\nName=Record\nExec=kelta-record-open %f\n"));
        ASSERT_TRUE(write_file(root + "/config/mimeapps.list",
                               "[Default Applications]\ntext/plain=kelta-record.desktop\n"
                               "inode/directory=kelta-record.desktop\n"
                               "inode/x-empty=kelta-record.desktop\n"
                               "application/octet-stream=kelta-record.desktop\n"));
        saved_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
        setenv("KELTA_RECORD_DIR", rec.c_str(), 1);
        // What the real xdg-open and gio need: a display to be "graphical",
        // the fixture's configuration and data, no desktop environment.
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "/data").c_str(), 1);
        setenv("WAYLAND_DISPLAY", "kelta-open-test", 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("DISPLAY");
        // A command that a name managed to run would drop its file here.
        ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
        state_reset();
    }
    void TearDown() override {
        state_reset();
        if (chdir("/") != 0) ADD_FAILURE();
        setenv("PATH", saved_path.c_str(), 1);
        std::system(("rm -rf '" + root + "'").c_str());
        base::arena_reset(base::g_scratch);
    }

    void use_opener_stub(bool on) {
        std::string p = bin + "/xdg-open";
        if (on) ASSERT_TRUE(write_file(p, stub("open"), 0755));
        else unlink(p.c_str());
    }

    int64_t add_item(const std::string& name, const std::string& exec = "", bool is_dir = false) {
        Item it;
        it.name = name;
        it.label = name;
        it.path = desk + "/" + name;
        it.exec = exec;
        it.is_dir = is_dir;
        g_items.push_back(it);
        return (int64_t)g_items.size() - 1;
    }

    std::string root, bin, rec, desk, saved_path;
};

}  // namespace

TEST(Open_Commands, ExactCommandLines) {
    EXPECT_EQ(launch_command("sh -c 'echo hi'"), "kelta-launch 'sh -c '\\''echo hi'\\'''");
    EXPECT_EQ(launch_command("kelta-terminal -e htop"), "kelta-launch 'kelta-terminal -e htop'");
    EXPECT_EQ(opener_command("/home/u/Desktop/Bob's notes.txt"), "xdg-open '/home/u/Desktop/Bob'\\''s notes.txt'");
    EXPECT_EQ(opener_command("/d/plain"), "xdg-open '/d/plain'");
    base::arena_reset(base::g_scratch);
}

// Application entries run through the launcher only when trusted (a
// regular file of this user with its execute bit); any other item, and an
// untrusted entry, goes to the opener with its path.
TEST_F(Open, TrustedEntriesLaunchEverythingElseOpens) {
    use_opener_stub(true);
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Hi\nExec=sh -c 'echo hi'\n";
    write_file(desk + "/hi.desktop", entry, 0755);
    write_file(desk + "/term.desktop", entry, 0700);
    write_file(desk + "/readonly.desktop", entry, 0644);
    write_file(desk + "/foreign.desktop", entry, 0755);
    ASSERT_EQ(chown((desk + "/foreign.desktop").c_str(), 65534, 65534), 0);
    symlink((desk + "/hi.desktop").c_str(), (desk + "/link.desktop").c_str());
    mkdir((desk + "/folder").c_str(), 0755);
    write_file(desk + "/Bob's notes.txt", "notes");
    mkfifo((desk + "/pipe.desktop").c_str(), 0755);

    struct Case {
        const char* what;
        int64_t index;
        std::vector<Record> want;
    };
    int64_t hi = add_item("hi.desktop", "sh -c 'echo hi'");
    int64_t term = add_item("term.desktop", "kelta-terminal -e htop");
    int64_t ro = add_item("readonly.desktop", "sh -c 'echo hi'");
    int64_t foreign = add_item("foreign.desktop", "sh -c 'echo hi'");
    int64_t link = add_item("link.desktop", "sh -c 'echo hi'");
    int64_t folder = add_item("folder", "", true);
    int64_t notes = add_item("Bob's notes.txt");
    int64_t pipe = add_item("pipe.desktop", "sh -c 'echo hi'");
    const Case cases[] = {
        {"trusted entry", hi, {{"launch", {"sh -c 'echo hi'"}}}},
        {"terminal entry", term, {{"launch", {"kelta-terminal -e htop"}}, {"terminal", {"-e", "htop"}}}},
        {"entry without execute bit", ro, {{"open", {desk + "/readonly.desktop"}}}},
        {"entry of another user", foreign, {{"open", {desk + "/foreign.desktop"}}}},
        {"link to a trusted entry", link, {{"launch", {"sh -c 'echo hi'"}}}},
        {"folder", folder, {{"open", {desk + "/folder"}}}},
        {"file", notes, {{"open", {desk + "/Bob's notes.txt"}}}},
        {"pipe posing as an entry", pipe, {{"open", {desk + "/pipe.desktop"}}}},
    };
    for (const Case& c : cases) {
        clear_dir(rec);
        open_item(c.index);
        std::vector<Record> got = wait_records(rec, c.want.size());
        rig::sleep_ms(50);  // nothing more arrives
        got = records(rec);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].tag, c.want[i].tag) << c.what;
            EXPECT_EQ(got[i].args, c.want[i].args) << c.what;
        }
        base::arena_reset(base::g_scratch);
    }

    // Indices outside the list (left over from before a rescan) do nothing.
    clear_dir(rec);
    open_item(-1);
    open_item((int64_t)g_items.size());
    open_item(INT64_MAX);
    rig::sleep_ms(300);
    EXPECT_TRUE(records(rec).empty());
}

// Hostile names reach the opener stub, the real xdg-open's handler and the
// real "gio trash" unchanged, and none of them runs anything.
TEST_F(Open, HostileNamesArriveByteForByte) {
    std::vector<std::string> want;
    for (const std::string& n : hostile_names()) {
        ASSERT_TRUE(write_file(desk + "/" + n, "content of " + n)) << n;
        add_item(n);
        want.push_back(desk + "/" + n);
    }
    std::sort(want.begin(), want.end());
    auto paths_of = [](const std::vector<Record>& rs, const char* tag) {
        std::vector<std::string> p;
        for (const Record& r : rs) {
            EXPECT_EQ(r.tag, tag);
            EXPECT_EQ(r.args.size(), 1u) << (r.args.empty() ? "" : r.args[0]);
            if (!r.args.empty()) p.push_back(r.args[0]);
        }
        std::sort(p.begin(), p.end());
        return p;
    };

    // 1. The opener stub.
    use_opener_stub(true);
    for (size_t i = 0; i < g_items.size(); i++) open_item((int64_t)i);
    EXPECT_EQ(paths_of(wait_records(rec, want.size()), "open"), want);

    // 2. The real xdg-open, which hands the file to the recording handler.
    use_opener_stub(false);
    clear_dir(rec);
    for (size_t i = 0; i < g_items.size(); i++) open_item((int64_t)i);
    EXPECT_EQ(paths_of(wait_records(rec, want.size(), 30000), "handler"), want);

    // 3. The wastebasket command, quoted the same way.
    for (const Item& it : g_items) {
        base::Str q = sh_quote(it.path);
        wl::spawn(base::arena_printf(base::g_scratch, "gio trash '%.*s'", (int)q.size(), q.data()));
    }
    std::string trash = root + "/data/Trash/files";
    int64_t end = rig::now_ms() + 20000;
    while (list_dir(trash).size() < hostile_names().size() && rig::now_ms() < end) rig::sleep_ms(20);
    std::vector<std::string> trashed = list_dir(trash);
    std::vector<std::string> names = hostile_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(trashed, names);
    for (const std::string& n : hostile_names()) EXPECT_EQ(read_file(trash + "/" + n), "content of " + n) << n;
    EXPECT_TRUE(list_dir(desk).empty());

    // Nothing was run by a name: every command ran in cwd, where a
    // "touch INJECTED..." would have left its file.
    EXPECT_EQ(list_dir(root + "/cwd"), std::vector<std::string>{});
}
