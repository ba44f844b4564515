// Application entries: the entry grammar and acceptance rule, field codes,
// categories, the application directories and the start-up list, on
// fixture HOME folders and the system's own application directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "apps/appdb/files.h"
#include "tests/apps/appdb/home.h"

using namespace appdb;
using namespace appdb_test;

namespace {

// ---- clean_exec -------------------------------------------------------------

struct Exec_Case {
    // The input goes to clean_exec as it stands. A row where both strings are equal claims that
    // nothing in it is removed.
    const char* in;
    const char* out;
};

// Codes are read from left to right and a doubled percent sign counts as one unit. So "%%u"
// becomes "%u", because the pair is used up before the "u" is seen, while "%%%u" becomes "%",
// because after the pair a real "%u" is left and goes. Quotes give a code no protection. Blanks
// are trimmed at the two ends but not inside: taking "%f" out of "echo %f done" leaves the blank
// before it and the one after it. A percent sign with nothing behind it stays.
TEST(Clean_Exec, Field_Codes_Table) {
    static const Exec_Case CASES[] = {
        {"firefox %u", "firefox"},
        {"app --x=%%d %F", "app --x=%d"},
        {"run %Z", "run %Z"},
        {"%U", ""},
        {"tail %", "tail %"},
        {"a%%b", "a%b"},
        {"%%u", "%u"},
        {"%%%u", "%"},
        {"  spaced   %f  ", "spaced"},
        {"sh -c \"echo %f done\"", "sh -c \"echo  done\""},
        {"'quoted %u' %i", "'quoted '"},
        {"x%ay", "x%ay"},
        {"", ""},
    };
    for (const Exec_Case& c : CASES) EXPECT_EQ(clean_exec(c.in), c.out) << "input: " << c.in;
}

TEST(Clean_Exec, Each_Of_The_Thirteen_Codes_Goes_And_Others_Stay) {
    // The blanks on both sides of the code survive, so the expected text has two blanks between
    // "a" and "b".
    for (char c : std::string("fFuUdDnNickvm"))
        EXPECT_EQ(clean_exec(std::string("a %") + c + " b"), "a  b") << c;
    // The list ends with a blank on purpose: "a % b" has to come back unchanged, like an unknown
    // letter or a digit after the percent sign.
    for (char c : std::string("aAbeEgGhjlLoOpqrsStTwxXyYzZ0 "))
        EXPECT_EQ(clean_exec(std::string("a %") + c + "b"), std::string("a %") + c + "b") << c;
}

// ---- categories -------------------------------------------------------------

TEST(Category, Table_Order_Decides) {
    // The order of the lookup table wins over the order in the entry: "Utility;Network;" is
    // Internet although Utility comes first, and "System;Game;" is Games. A word need not end at a
    // semicolon, as "Gamepad" still gives Games, and case counts, so "network;" falls through to
    // Other.
    static const std::pair<const char*, const char*> CASES[] = {
        {"Game;", "Games"},          {"AudioVideo;Player;", "Media"}, {"Audio;", "Media"},
        {"Video;", "Media"},         {"Graphics;", "Graphics"},      {"Network;WebBrowser;", "Internet"},
        {"Office;", "Office"},       {"Development;IDE;", "Development"},
        {"Education;", "Education"}, {"Science;", "Science"},        {"Settings;", "Settings"},
        {"System;", "System"},       {"Utility;", "Accessories"},    {"Utility;Network;", "Internet"},
        {"Utility;Settings;", "Settings"}, {"System;Game;", "Games"}, {"Gamepad", "Games"},
        {"network;", "Other"},       {"", "Other"},                  {"TextEditor;", "Other"},
    };
    for (auto& [in, want] : CASES) EXPECT_STREQ(category_of(in), want) << in;
}

// ---- parse_desktop ----------------------------------------------------------

struct Entry_Case {
    // Printed with a failed check, since all rows go through the same loop and the same file name.
    const char* what;
    const char* text;
    // When false, the strings after it are not compared; the loop then asks for an emptied record
    // instead.
    bool accepted;
    const char* name;  // expected when accepted
    const char* exec;
    // The defaults let a row leave out icon and category when the entry names neither.
    const char* icon = "";
    const char* category = "Other";
};

// Adds nothing to Home but a suite name. Each test gets a new HOME folder and starts with g_apps
// and g_app_index empty.
struct Entries : Home {};

// The rows fix which of several equal keys counts: for Name the first that is not empty, for Exec,
// Icon and Hidden the last. Acceptance looks at Exec before cleaning, so "Exec=%U" passes and ends
// up with an empty command, while "Exec=" is refused. Flags hold for the exact value "true";
// "True" does not count. "Name[de]" and "Name " are not taken for Name, so that entry shows its
// command as its name.
TEST_F(Entries, Grammar_And_Acceptance_Table) {
    static const Entry_Case CASES[] = {
        {"plain", "[Desktop Entry]\nType=Application\nName=Fire\nExec=firefox %u\nIcon=firefox\n",
         true, "Fire", "firefox", "firefox"},
        {"terminal", "[Desktop Entry]\nType=Application\nName=Top\nExec=htop\nTerminal=true\n",
         true, "Top", "kelta-terminal -e htop"},
        {"terminal other value", "[Desktop Entry]\nType=Application\nName=T\nExec=htop\nTerminal=True\n",
         true, "T", "htop"},
        {"NoDisplay=True is not true", "[Desktop Entry]\nType=Application\nName=N\nExec=n\nNoDisplay=True\n",
         true, "N", "n"},
        {"NoDisplay", "[Desktop Entry]\nType=Application\nName=N\nExec=n\nNoDisplay=true\n", false, "", ""},
        {"Hidden", "[Desktop Entry]\nType=Application\nName=H\nExec=h\nHidden=true\n", false, "", ""},
        {"last Hidden wins", "[Desktop Entry]\nType=Application\nName=H\nExec=h\nHidden=true\nHidden=false\n",
         true, "H", "h"},
        {"Exec %U alone", "[Desktop Entry]\nType=Application\nName=U\nExec=%U\n", true, "U", ""},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=E\n", false, "", ""},
        {"empty Exec", "[Desktop Entry]\nType=Application\nName=E\nExec=\n", false, "", ""},
        {"Type Link", "[Desktop Entry]\nType=Link\nName=L\nExec=l\n", false, "", ""},
        {"no header", "Type=Application\nName=X\nExec=x\n", false, "", ""},
        {"other group only", "[Desktop Action a]\nType=Application\nName=X\nExec=x\n", false, "", ""},
        {"header without bracket", "[Desktop Entry\nType=Application\nName=X\nExec=x\n", false, "", ""},
        {"first non-empty Name", "[Desktop Entry]\nName=\nName=First\nName=Second\nType=Application\nExec=x\n",
         true, "First", "x"},
        {"localised and spaced keys", "[Desktop Entry]\nName[de]=Feuer\nName =Spaced\nType=Application\nExec=fire\n",
         true, "fire", "fire"},
        {"no Name shows the command", "[Desktop Entry]\nType=Application\nExec=xterm -e top\n",
         true, "xterm -e top", "xterm -e top"},
        {"last Exec and Icon win", "[Desktop Entry]\nType=Application\nName=A\nExec=one\nExec=two\nIcon=i1\nIcon=i2\n",
         true, "A", "two", "i2"},
        {"CRLF, blanks, comments", "\r\n# c\r\n  [Desktop Entry]  \r\n  Type = x\r\nType=Application\r\n#Exec=no\r\nName=  Spaced Out  \r\nExec=  go  \r\n",
         true, "Spaced Out", "go"},
        {"other groups ignored", "[Desktop Entry]\nType=Application\nName=A\nExec=a\n[Other]\nExec=bad\nName=bad\n",
         true, "A", "a"},
        {"main group again", "[Desktop Entry]\nType=Application\n[X]\nExec=no\n[Desktop Entry]\nExec=yes\nName=B\n",
         true, "B", "yes"},
        {"value with =", "[Desktop Entry]\nType=Application\nName=E\nExec=env A=1 app\n", true, "E", "env A=1 app"},
        {"category", "[Desktop Entry]\nType=Application\nName=C\nExec=c\nCategories=Utility;Network;\n",
         true, "C", "c", "", "Internet"},
        {"lines before the header", "Exec=early\n[Desktop Entry]\nType=Application\nName=P\n", false, "", ""},
    };
    // Every row overwrites this one file, which is why the id checked at the end of the loop is
    // always "t".
    std::string path = home + "/t.desktop";
    for (const Entry_Case& c : CASES) {
        ASSERT_TRUE(put(path, c.text));
        App a;
        // A value left from earlier use must not survive the call: a rejected entry has to clear
        // it, and an accepted one has to replace it.
        a.name = "stale";
        bool ok = parse_desktop(path, &a);
        EXPECT_EQ(ok, c.accepted) << c.what;
        if (!ok) {
            EXPECT_TRUE(a.name.empty() && a.exec.empty() && a.icon.empty() && a.id.empty() && a.actions.empty())
                << c.what << ": a rejected entry leaves an empty record";
            continue;
        }
        EXPECT_EQ(a.name, c.name) << c.what;
        EXPECT_EQ(a.exec, c.exec) << c.what;
        EXPECT_EQ(a.icon, c.icon) << c.what;
        // The category is a C string, so it is compared by its characters and not by its address.
        EXPECT_STREQ(a.category, c.category) << c.what;
        EXPECT_EQ(a.id, "t") << c.what;
    }
}

// Covers the fields that are derived and not copied: the lower-case name, the id from the file
// name and the icon path from the icon name.
TEST_F(Entries, Record_Fields) {
    std::string path = home + "/org.example.Écrire.desktop";
    ASSERT_TRUE(put(path,
                    "[Desktop Entry]\nType=Application\nName=ÉCRIRE Ünd Mehr\nExec=write %F\n"
                    "StartupWMClass=Writer\nIcon=gvim\n"));
    App a;
    ASSERT_TRUE(parse_desktop(path, &a));
    // Lower-casing has to reach beyond ASCII here: É and Ü change as well, which a bytewise
    // tolower in the C locale would leave alone. Sorting and the scan test rely on this field.
    EXPECT_EQ(a.name_lower, "écrire ünd mehr");
    // Only the last ".desktop" is cut off. The other dots, the capital letter and the accent stay
    // in the id.
    EXPECT_EQ(a.id, "org.example.Écrire");
    EXPECT_EQ(a.wm_class, "Writer");
    // The icon is looked up in the themes (gvim is in Debian's hicolor).
    EXPECT_EQ(a.icon_path, "/usr/share/icons/hicolor/48x48/apps/gvim.png");

    // A file named ".desktop" alone has an empty id; another suffix stays.
    std::string bare = home + "/.desktop";
    ASSERT_TRUE(put(bare, "[Desktop Entry]\nType=Application\nExec=x\n"));
    // The record still holds the id of the entry before, so an empty id here also shows that
    // parsing the next file replaces it.
    ASSERT_TRUE(parse_desktop(bare, &a));
    EXPECT_EQ(a.id, "");
    std::string other = home + "/tool.Desktop";
    ASSERT_TRUE(put(other, "[Desktop Entry]\nType=Application\nExec=x\n"));
    ASSERT_TRUE(parse_desktop(other, &a));
    // The suffix is compared with its case, so ".Desktop" is not cut off.
    EXPECT_EQ(a.id, "tool.Desktop");
}

// The Actions list sets the order and the number of results; the groups only supply the fields.
// "spaced" has a group but is not listed, so it does not appear.
TEST_F(Entries, Actions) {
    std::string path = home + "/a.desktop";
    ASSERT_TRUE(put(path,
                    "[Desktop Entry]\nType=Application\nName=Browser\nExec=browse %u\nTerminal=true\n"
                    "Actions=new-window; ;private;missing;new-window;empty;\n"
                    "[Desktop Action new-window]\nName=New Window\nName=Ignored\nExec=browse --new %u\nIcon=win\n"
                    "[Desktop Action private]\nExec=browse --private\n"
                    "[Desktop Action empty]\nName=First Empty\nExec=\n"
                    "[Desktop Action empty]\nName=Second\nExec=e2\n"
                    "[Desktop Action   spaced  ]\nName=S\nExec=s\n"));
    App a;
    ASSERT_TRUE(parse_desktop(path, &a));
    // Six items are listed and four come out: the blank one is dropped, and "missing" has no
    // group. The others are new-window, private, new-window again and empty.
    ASSERT_EQ(a.actions.size(), 4u);
    // Within a group the first Name wins, so "Ignored" is not used.
    EXPECT_EQ(a.actions[0].name, "New Window");
    EXPECT_EQ(a.actions[0].exec, "browse --new");  // cleaned, no terminal prefix
    EXPECT_EQ(a.actions[0].icon, "win");
    EXPECT_EQ(a.actions[1].name, "private");  // no Name: the id
    EXPECT_EQ(a.actions[1].exec, "browse --private");
    EXPECT_EQ(a.actions[2].name, "New Window");  // listed twice, added twice
    EXPECT_EQ(a.actions[3].name, "Second");      // the first group with an Exec
    // Terminal=true puts the terminal command before the entry's own Exec, while the actions above
    // keep theirs without it.
    EXPECT_EQ(a.exec, "kelta-terminal -e browse");
}

// Outside input is bounded: a FIFO would block the scan, a huge file would
// be read whole, a folder is no entry.
TEST_F(Entries, Only_Bounded_Regular_Files_Are_Read) {
    alarm(20);  // a read that blocks ends the test instead of hanging it
    std::string fifo = home + "/pipe.desktop";
    // Nobody opens the other end of this pipe, so a plain blocking open for reading would wait
    // until the alarm ends the process.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    App a;
    EXPECT_FALSE(parse_desktop(fifo, &a));

    std::string big = home + "/big.desktop";
    std::string text = "[Desktop Entry]\nType=Application\nName=Big\nExec=big\n";
    // The comment line alone is longer than DESKTOP_FILE_MAX. The entry before it is valid, so
    // size is the reason for the refusal.
    ASSERT_TRUE(put(big, text + "#" + std::string(DESKTOP_FILE_MAX, 'x') + "\n"));
    EXPECT_FALSE(parse_desktop(big, &a));
    std::string fits = home + "/fits.desktop";
    // The 2 stands for the "#" and the newline, which makes the file exactly DESKTOP_FILE_MAX
    // bytes long: the limit itself is still accepted.
    ASSERT_TRUE(put(fits, text + "#" + std::string(DESKTOP_FILE_MAX - text.size() - 2, 'x') + "\n"));
    EXPECT_TRUE(parse_desktop(fits, &a));

    std::string dir = home + "/dir.desktop";
    mkdir(dir.c_str(), 0755);
    EXPECT_FALSE(parse_desktop(dir, &a));
    EXPECT_FALSE(parse_desktop(home + "/missing.desktop", &a));

    // A link to a readable entry is followed.
    std::string link = home + "/link.desktop";
    ASSERT_EQ(symlink(fits.c_str(), link.c_str()), 0);
    EXPECT_TRUE(parse_desktop(link, &a));
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    alarm(0);
}

// ---- app_dirs and scan_apps -------------------------------------------------

TEST_F(Entries, Application_Directories) {
    // The order matters to scan_apps: where two folders hold a file with the same id, the earlier
    // folder wins. The user's folders therefore stand before the system's.
    std::vector<std::string> want = {home + "/.local/share/applications",
                                     home + "/.local/share/flatpak/exports/share/applications",
                                     "/usr/local/share/applications", "/usr/share/applications",
                                     "/var/lib/flatpak/exports/share/applications"};
    EXPECT_EQ(app_dirs(), want);
    // Without a HOME the two folders under it drop out and the rest keep their order. An empty
    // HOME must act like an unset one, or the list would gain paths such as
    // "/.local/share/applications".
    std::vector<std::string> system(want.begin() + 2, want.end());
    env.set("HOME", "");
    EXPECT_EQ(app_dirs(), system);
    env.set("HOME", nullptr);
    EXPECT_EQ(app_dirs(), system);
}

// Finds an entry by its exact id, or gives null. The pointer leads into g_apps, so the tests look
// entries up again after each scan_apps.
static const App* find_app(std::string_view id) {
    for (const App& a : g_apps)
        if (a.id == id) return &a;
    return nullptr;
}

TEST_F(Entries, Scan_Masks_Sorts_And_Indexes) {
    std::string user = home + "/.local/share/applications";
    std::string flat = home + "/.local/share/flatpak/exports/share/applications";
    // This file and the next share the id "same" but differ in Name and Exec, so the Exec found
    // later tells which folder won.
    ASSERT_TRUE(put(user + "/same.desktop", "[Desktop Entry]\nType=Application\nName=zeta\nExec=user-same\n"));
    ASSERT_TRUE(put(flat + "/same.desktop", "[Desktop Entry]\nType=Application\nName=Masked\nExec=flat-same\n"));
    // File name, Name and StartupWMClass all differ here: the sort goes by Name, and the index by
    // the other two.
    ASSERT_TRUE(put(flat + "/Alpha.desktop",
                    "[Desktop Entry]\nType=Application\nName=Éclair\nExec=alpha\nStartupWMClass=AlphaWin\n"));
    ASSERT_TRUE(put(flat + "/beta.desktop", "[Desktop Entry]\nType=Application\nName=beta\nExec=b\n"));
    ASSERT_TRUE(put(flat + "/nodisp.desktop", "[Desktop Entry]\nType=Application\nName=nd\nExec=n\nNoDisplay=true\n"));
    // The text is a valid entry, so only the missing ".desktop" suffix can keep it out. The folder
    // made next is the opposite case: right suffix, no file.
    ASSERT_TRUE(put(user + "/notes.txt", "[Desktop Entry]\nType=Application\nName=txt\nExec=t\n"));
    rig::make_dirs(user + "/folder.desktop");

    // The system's own entry of this name is read unless a user entry masks it.
    ASSERT_TRUE(exists("/usr/share/applications/vim.desktop"));
    scan_apps();
    // Shows that the system entry is listed at first, so that its absence after the second scan
    // can be put down to the user's file.
    EXPECT_NE(find_app("vim"), nullptr);

    // The parser rejects this entry for Hidden=true, yet its id still has to count as taken, or
    // the scan would go on to list the system's vim.
    ASSERT_TRUE(put(user + "/vim.desktop", "[Desktop Entry]\nType=Application\nName=Vim\nExec=vim\nHidden=true\n"));
    scan_apps();
    EXPECT_EQ(find_app("vim"), nullptr) << "a hidden user entry masks the system entry";
    ASSERT_NE(find_app("same"), nullptr);
    EXPECT_EQ(find_app("same")->exec, "user-same");
    EXPECT_EQ(find_app("nodisp"), nullptr);
    EXPECT_EQ(find_app("folder"), nullptr);
    EXPECT_EQ(find_app("notes"), nullptr);

    // Comparing neighbours is enough to prove the whole order. Equal names are allowed, as several
    // system entries may share one.
    for (size_t i = 1; i < g_apps.size(); i++)
        EXPECT_LE(g_apps[i - 1].name_lower, g_apps[i].name_lower) << i;
    // Bytes decide: "beta" < "zeta" < "éclair" (0xC3 sorts after ASCII).
    auto pos = [](std::string_view id) {
        // Gives the place in g_apps, or -1 for an id that is not listed. Both returns are cast to
        // int64_t because the lambda's result type is deduced and has to be the same for each.
        for (size_t i = 0; i < g_apps.size(); i++)
            if (g_apps[i].id == id) return (int64_t)i;
        return (int64_t)-1;
    };
    EXPECT_LT(pos("beta"), pos("same"));
    EXPECT_LT(pos("same"), pos("Alpha"));

    // An entry is indexed under its id and under its window class, both leading to the same place
    // in g_apps. The keys are checked with count first, since operator[] on a standard map would
    // add a missing key.
    ASSERT_TRUE(g_app_index.count("alpha"));
    ASSERT_TRUE(g_app_index.count("alphawin"));
    EXPECT_EQ(g_app_index["alpha"], pos("Alpha"));
    EXPECT_EQ(g_app_index["alphawin"], pos("Alpha"));
    EXPECT_FALSE(g_app_index.count("Alpha")) << "keys are lower-cased";
    // After a scan, g_icon_home holds the HOME that was in force.
    EXPECT_EQ(g_icon_home, home);
}

}  // namespace
