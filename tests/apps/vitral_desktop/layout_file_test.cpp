// The layout file: the reader, the writer's exact text, which entries belong
// to which instance, names that would not read back, and the hand-over of
// items to another output.
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "tests/apps/vitral_desktop/desk_fixture.h"

using namespace desktop;
using desk_test::item;
using desk_test::read_text;
using desk_test::write_text;

namespace {
struct Layout : desk_test::Desk {};

const std::string HEADER = "# desktop icon positions (name = col row [output]); managed by kelta-desktop\n";

struct Want {
    const char* name;
    int64_t col, row;
    const char* output;
};

void expect_map(const Layout_Map& m, const std::vector<Want>& want, const std::string& ctx) {
    EXPECT_EQ(m.size(), want.size()) << ctx;
    for (const Want& w : want) {
        auto it = m.find(w.name);
        if (it == m.end()) {
            ADD_FAILURE() << ctx << ": no entry " << w.name;
            continue;
        }
        EXPECT_EQ(it->second.col, w.col) << ctx << " " << w.name;
        EXPECT_EQ(it->second.row, w.row) << ctx << " " << w.name;
        EXPECT_EQ(it->second.output, w.output) << ctx << " " << w.name;
    }
}
}  // namespace

TEST_F(Layout, PathFollowsTheConfigDirectory) {
    EXPECT_EQ(layout_path(), home + "/.config/kelta/desktop-layout.conf");
    env.set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(layout_path(), home + "/.config/kelta/desktop-layout.conf");
    env.set("XDG_CONFIG_HOME", "/x/cfg");
    EXPECT_EQ(layout_path(), "/x/cfg/kelta/desktop-layout.conf");
}

TEST_F(Layout, Reader) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<Want> want;
        Icon_Size size;  // g_size after reading (Medium before)
    };
    const Case cases[] = {
        {"written form", HEADER + "_size = large\nProjects = 0 0 DP-1\nnotes.txt = 0 1 DP-1\nx = 1 0 \n",
         {{"Projects", 0, 0, "DP-1"}, {"notes.txt", 0, 1, "DP-1"}, {"x", 1, 0, ""}}, Icon_Size::Large},
        {"last = splits", "a=b.txt = 3 4 HDMI-A-1\n", {{"a=b.txt", 3, 4, "HDMI-A-1"}}, Icon_Size::Medium},
        {"integer syntax", "x = 0x10 -3 DP-2\ny = 1_0 2\nz = +0b11 0o7\nw = 0z10 -_5\n",
         {{"x", 16, -3, "DP-2"}, {"y", 10, 2, ""}, {"z", 3, 7, ""}, {"w", 12, -5, ""}}, Icon_Size::Medium},
        {"skipped", "x = 5\ny = a 1\nz =\nno equals sign\nv = 1 2x\n= 1 2\n", {{"", 1, 2, ""}}, Icon_Size::Medium},
        {"white space", " \t a b \xC2\xA0=\xE3\x80\x80 7\t\t8   DP-1  extra more\n", {{"a b", 7, 8, "DP-1"}},
         Icon_Size::Medium},
        {"CR LF and no final LF", "a = 1 2 O\r\nb = 3 4\r\nc = 5 6", {{"a", 1, 2, "O"}, {"b", 3, 4, ""}, {"c", 5, 6, ""}},
         Icon_Size::Medium},
        {"last wins", "a = 1 1 X\na = 2 2\n", {{"a", 2, 2, ""}}, Icon_Size::Medium},
        {"size words", "_size = huge\n", {}, Icon_Size::Huge},
        {"size small", "_size=small", {}, Icon_Size::Small},
        {"size capital", "_size = small\n_size = Huge\n", {}, Icon_Size::Medium},
        {"size unknown", "_size = large\n_size = 3\n", {}, Icon_Size::Medium},
        {"size key exact", "_Size = huge\n _size  =  huge \n", {}, Icon_Size::Huge},
        {"wraps", "a = 18446744073709551617 -9223372036854775808\n", {{"a", 1, INT64_MIN, ""}}, Icon_Size::Medium},
        {"empty", "", {}, Icon_Size::Medium},
    };
    for (const Case& c : cases) {
        Icon_Size size = Icon_Size::Medium;
        expect_map(layout_parse(c.text, &size), c.want, c.label);
        EXPECT_EQ(size, c.size) << c.label;
        // Without a size target the size line is read past.
        Layout_Map m = layout_parse(c.text, nullptr);
        EXPECT_EQ(m.count("_size"), 0u) << c.label;
    }
}

TEST_F(Layout, LoadAppliesTheSizeAndAMissingFileChangesNothing) {
    g_size = Icon_Size::Large;
    EXPECT_TRUE(layout_load().empty());
    EXPECT_EQ(g_size, Icon_Size::Large);
    make_config_dir();
    write_text(layout_file(), HEADER + "_size = small\nfoo = 1 2 DP-1\n");
    Layout_Map m = layout_load();
    EXPECT_EQ(g_size, Icon_Size::Small);
    expect_map(m, {{"foo", 1, 2, "DP-1"}}, "load");
}

TEST_F(Layout, IconIsMine) {
    struct Case {
        const char* my_output;
        std::vector<std::string> present;
        const char* output;
        bool mine;
    };
    const std::vector<std::string> two = {"HEADLESS-1", "HEADLESS-2"};
    const Case cases[] = {
        // Unnamed instance: everything.
        {"", two, "HEADLESS-2", true},
        {"", two, "", true},
        {"", {}, "X", true},
        // Primary (first listed).
        {"HEADLESS-1", two, "HEADLESS-1", true},
        {"HEADLESS-1", two, "HEADLESS-2", false},
        {"HEADLESS-1", two, "", true},
        {"HEADLESS-1", two, "DP-9", true},             // an output without an instance
        {"HEADLESS-1", two, "headless-2", true},       // byte for byte: not HEADLESS-2
        // Secondary.
        {"HEADLESS-2", two, "HEADLESS-2", true},
        {"HEADLESS-2", two, "HEADLESS-1", false},
        {"HEADLESS-2", two, "", false},
        {"HEADLESS-2", two, "DP-9", false},
        // No list: every instance is primary.
        {"HEADLESS-2", {}, "HEADLESS-1", true},
        {"HEADLESS-2", {}, "", true},
    };
    for (const Case& c : cases) {
        instance(c.my_output, c.present);
        EXPECT_EQ(icon_is_mine(c.output), c.mine) << c.my_output << " / " << c.output;
    }
}

TEST_F(Layout, WriterText) {
    make_config_dir();
    instance("DP-1", {"DP-1", "HDMI-A-1"});
    g_size = Icon_Size::Medium;
    g_items = {item("Projects", 0, 0, true), item("notes.txt", 0, 1)};
    // The file holds an entry handed to HDMI-A-1, an old entry of ours for a
    // file that is gone, one of an unlisted output, one without output, and
    // an old line for a current item.
    write_text(layout_file(), HEADER + "_size = huge\nReport.pdf = 1 0 HDMI-A-1\ngone.txt = 4 4 DP-1\n"
                                       "old = 2 2 DP-9\nbare = 3 3\nnotes.txt = 7 7 HDMI-A-1\n");
    layout_save();
    EXPECT_EQ(read_text(layout_file()),
              HEADER + "_size = medium\nReport.pdf = 1 0 HDMI-A-1\nProjects = 0 0 DP-1\nnotes.txt = 0 1 DP-1\n");
    EXPECT_EQ(g_size, Icon_Size::Medium);  // the file's size line was not applied

    // The secondary keeps everything that is not its own.
    instance("HDMI-A-1", {"DP-1", "HDMI-A-1"});
    g_size = Icon_Size::Huge;
    g_items = {item("Report.pdf", 1, 0)};
    layout_save();
    EXPECT_EQ(read_text(layout_file()),
              HEADER + "_size = huge\nProjects = 0 0 DP-1\nnotes.txt = 0 1 DP-1\nReport.pdf = 1 0 HDMI-A-1\n");

    // An unnamed instance owns every entry: only its items remain, each
    // line ending in the blank before LF.
    instance("", {"DP-1", "HDMI-A-1"});
    g_size = (Icon_Size)9;  // not a size: written as medium
    g_items = {item("a", 0, 0), item("b", 0, 1)};
    layout_save();
    EXPECT_EQ(read_text(layout_file()), HEADER + "_size = medium\na = 0 0 \nb = 0 1 \n");
}

TEST_F(Layout, SaveRecordsItsOwnWriteTime) {
    make_config_dir();
    g_items = {item("a", 0, 0)};
    layout_save();
    struct stat st;
    ASSERT_EQ(stat(layout_file().c_str(), &st), 0);
    EXPECT_EQ(g_layout_mtime, (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec);
}

// A fresh account: no .config at all. The first save makes both folders
// private and writes a private file; the arrangement reads back.
TEST_F(Layout, FirstSaveOnAFreshAccountMakesThePrivateFolder) {
    g_items = {item("a", 2, 3)};
    testing::internal::CaptureStderr();
    layout_save();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    struct stat st;
    for (const std::string& dir : {home + "/.config", config_dir()}) {
        ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
    ASSERT_EQ(stat(layout_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(g_layout_mtime, (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec);
    EXPECT_EQ(read_text(layout_file()), HEADER + "_size = medium\na = 2 3 \n");

    // XDG_CONFIG_HOME names a base that does not exist yet: made too.
    std::string xdg = home + "/x/cfg";
    env.set("XDG_CONFIG_HOME", xdg.c_str());
    layout_save();
    EXPECT_EQ(read_text(xdg + "/kelta/desktop-layout.conf"), HEADER + "_size = medium\na = 2 3 \n");
    ASSERT_EQ(stat((home + "/x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A save that cannot write says so in one line and changes nothing else;
// the next save tries again.
TEST_F(Layout, ASaveThatFailsPrintsOneLine) {
    struct Case {
        const char* label;
        std::function<void(Layout&)> setup;
    };
    const Case cases[] = {
        {"kelta is a file", [](Layout& t) {
             mkdir((t.home + "/.config").c_str(), 0755);
             write_text(t.config_dir(), "not a folder");
         }},
        {".config is a file", [](Layout& t) { write_text(t.home + "/.config", "not a folder"); }},
        {"relative base", [](Layout& t) { t.env.set("XDG_CONFIG_HOME", "relative/cfg"); }},
    };
    for (const Case& c : cases) {
        system(("rm -rf '" + home + "/.config'").c_str());
        c.setup(*this);
        g_items = {item("a", 0, 0)};
        g_layout_mtime = 0;
        testing::internal::CaptureStderr();
        layout_save();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.label << ": " << err;
        EXPECT_EQ(err.rfind("kelta-desktop: not saving the layout to ", 0), 0u) << c.label << ": " << err;
        EXPECT_EQ(g_layout_mtime, 0) << c.label;
        env.set("XDG_CONFIG_HOME", nullptr);
    }
    struct stat st;
    EXPECT_NE(stat("relative", &st), 0) << "no folder relative to the working directory";
}

// Names that the reader would not give back as the same key get no line:
// no line that moves another item, and no second size line.
TEST_F(Layout, NamesThatWouldNotReadBackGetNoLine) {
    make_config_dir();
    struct Case {
        const char* name;
        bool kept;
    };
    const Case cases[] = {
        {"ok.txt", true},
        {"a=b.txt", true},
        {"x = 9 9 ", false},          // trailing blank
        {" lead", false},
        {"trail\t", false},
        {"nbsp\xC2\xA0", false},      // trailing U+00A0
        {"_size", false},
        {"_size = huge\nother", false},
        {"line\nb = 5 5 ", false},
        {"cr\rx", false},
        {"bad\xFF" "byte", true},     // bytes that do not decode read back as themselves
        {"\xC2", true},
    };
    g_items.clear();
    int64_t row = 0;
    for (const Case& c : cases) g_items.push_back(item(c.name, 0, row++));
    g_items.push_back(item("b", 3, 3));
    layout_save();
    std::string text = read_text(layout_file());
    Icon_Size size = Icon_Size::Small;
    Layout_Map m = layout_parse(text, &size);
    EXPECT_EQ(size, Icon_Size::Medium) << text;
    row = 0;
    for (const Case& c : cases) {
        auto it = m.find(c.name);
        if (c.kept) {
            ASSERT_NE(it, m.end()) << c.name;
            EXPECT_EQ(it->second.row, row) << c.name;
        } else {
            EXPECT_EQ(it, m.end()) << c.name;
        }
        row++;
    }
    ASSERT_EQ(m.count("b"), 1u);
    EXPECT_EQ(m["b"].col, 3);
    EXPECT_EQ(m["b"].row, 3);
    // Exactly one size line, and one line per kept name.
    EXPECT_EQ(text.find("_size"), text.rfind("_size")) << text;
    EXPECT_EQ(m.size(), 5u);
}

TEST_F(Layout, HandOverToAnotherOutput) {
    make_config_dir();
    instance("HEADLESS-1", {"HEADLESS-1", "HEADLESS-2"});
    g_items = {item("a", 0, 0), item("b", 0, 1), item("c", 0, 2), item("d", 1, 0)};
    g_items[0].selected = g_items[1].selected = g_items[3].selected = true;
    layout_set_output("HEADLESS-2");
    ASSERT_EQ(g_items.size(), 1u);
    EXPECT_EQ(g_items[0].name, "c");
    std::string text = read_text(layout_file());
    // Items are visited from the last; each save puts the entries already
    // handed over (now foreign) before the remaining items, and the newest
    // hand-over is appended.
    EXPECT_EQ(text, HEADER + "_size = medium\nb = 0 1 HEADLESS-2\nd = 1 0 HEADLESS-2\nc = 0 2 HEADLESS-1\n"
                             "a = 0 0 HEADLESS-2\n")
        << text;
    // The next save of the source keeps them as foreign entries.
    layout_save();
    instance("HEADLESS-2", {"HEADLESS-1", "HEADLESS-2"});
    expect_map(layout_parse(read_text(layout_file()), nullptr),
               {{"a", 0, 0, "HEADLESS-2"}, {"b", 0, 1, "HEADLESS-2"}, {"c", 0, 2, "HEADLESS-1"}, {"d", 1, 0, "HEADLESS-2"}},
               "after save");
    // A file without its final LF still gets whole lines.
    write_text(layout_file(), HEADER + "_size = medium\nz = 5 5 HEADLESS-1");
    instance("HEADLESS-1", {"HEADLESS-1", "HEADLESS-2"});
    g_items = {item("e", 2, 2)};
    g_items[0].selected = true;
    layout_set_output("HEADLESS-2");
    expect_map(layout_parse(read_text(layout_file()), nullptr), {{"e", 2, 2, "HEADLESS-2"}}, "no final LF");
}

// On a fresh account the item handed over must reach the file, or it would
// be shown by neither instance.
TEST_F(Layout, HandOverOnAFreshAccount) {
    instance("HEADLESS-1", {"HEADLESS-1", "HEADLESS-2"});
    g_items = {item("a", 3, 1), item("b", 0, 0)};
    g_items[0].selected = true;
    layout_set_output("HEADLESS-2");
    expect_map(layout_parse(read_text(layout_file()), nullptr), {{"a", 3, 1, "HEADLESS-2"}, {"b", 0, 0, "HEADLESS-1"}},
               "fresh account");
}

// A layout file that is a FIFO or a link to an endless device reads as a
// missing one, at once.
TEST_F(Layout, ALayoutFileThatIsNoRegularFileReadsAsMissing) {
    make_config_dir();
    g_size = Icon_Size::Large;
    ASSERT_EQ(mkfifo(layout_file().c_str(), 0600), 0);
    EXPECT_TRUE(layout_load().empty());
    unlink(layout_file().c_str());
    ASSERT_EQ(symlink("/dev/zero", layout_file().c_str()), 0);
    EXPECT_TRUE(layout_load().empty());
    EXPECT_EQ(g_size, Icon_Size::Large);
}
