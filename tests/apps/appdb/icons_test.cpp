// Icon theme lookup on a fixture HOME: a fixture theme chosen through a
// fixture GTK 3 settings file, the user's hicolor, Debian's Adwaita and
// hicolor themes and pixmaps, fixture Steam library caches, and SVG icons
// rasterised by the real rsvg-convert into the cache.
#include <sys/stat.h>
#include <unistd.h>

#include "apps/appdb/files.h"
#include "tests/apps/appdb/home.h"

using namespace appdb;
using namespace appdb_test;

namespace {

struct Icons : Home {
    std::string theme;  // the fixture theme's folder in the user base
    void SetUp() override {
        Home::SetUp();
        theme = icons() + "/Fixture";
        ASSERT_TRUE(put(home + "/.config/gtk-3.0/settings.ini",
                        "[Settings]\ngtk-theme-name=Adwaita\n  gtk-icon-theme-name = Fixture \r\n"
                        "gtk-icon-theme-name=Second\n"));
    }
    // An icon file; the lookup only asks whether it exists.
    void icon(const std::string& rel) { ASSERT_TRUE(put(rel.front() == '/' ? rel : theme + "/" + rel, "x")); }
    void svg(const std::string& path, const char* text = SMALL_SVG) { ASSERT_TRUE(put(path, text)); }
};

TEST_F(Icons, Theme_List_From_Settings) {
    EXPECT_EQ(icon_themes(), (std::vector<std::string>{"Fixture", "Papirus", "hicolor", "Adwaita", "gnome"}));
    EXPECT_TRUE(g_user_theme_read);
    // Read once per process: a changed file is not seen again.
    ASSERT_TRUE(put(home + "/.config/gtk-3.0/settings.ini", "gtk-icon-theme-name=hicolor\n"));
    EXPECT_EQ(icon_themes().front(), "Fixture");

    state_reset();
    EXPECT_EQ(icon_themes(), (std::vector<std::string>{"hicolor", "Papirus", "Adwaita", "gnome"}));

    static const std::pair<const char*, const char*> SETTINGS[] = {
        {"=Fixture\ngtk-icon-theme-name\n", ""},           // "=" first, no "="
        {"gtk-icon-theme-names=X\n", ""},                  // another key
        {"[Other]\ngtk-icon-theme-name=Grouped\n", "Grouped"},  // groups are not looked at
        {"gtk-icon-theme-name=\n", ""},
        {"gtk-icon-theme-name=../../etc\n", ""},           // one folder name only
        {"gtk-icon-theme-name=a/b\n", ""},
    };
    for (auto& [text, want] : SETTINGS) {
        state_reset();
        ASSERT_TRUE(put(home + "/.config/gtk-3.0/settings.ini", text));
        icon_themes();
        EXPECT_EQ(g_user_theme, want) << text;
    }
}

TEST_F(Icons, Settings_File_Is_Bounded) {
    alarm(20);
    std::string ini = home + "/.config/gtk-3.0/settings.ini";
    unlink(ini.c_str());
    ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0);
    EXPECT_EQ(icon_themes().front(), "Papirus") << "a FIFO is not read";
    unlink(ini.c_str());
    state_reset();
    ASSERT_TRUE(put(ini, "gtk-icon-theme-name=Fixture\n#" + std::string(SETTINGS_FILE_MAX, 'x')));
    EXPECT_EQ(icon_themes().front(), "Papirus") << "an oversized file is not read";
    alarm(0);
}

TEST_F(Icons, Lookup_Table) {
    icon("64x64/apps/sized.png");
    icon("48x48/apps/sized.png");
    icon("16x16/apps/small.png");
    icon("32x32/apps/small.png");
    icon("64x64/places/ctx.png");
    icon("64x64/status/ctx.png");
    icon("48x48/apps/both.png");
    svg(theme + "/scalable/apps/both.svg");
    icon("256x256/categories/deep.png");
    icon(icons() + "/hicolor/48x48/apps/user-hicolor.png");
    icon(icons() + "/Adwaita/64x64/places/folder.png");  // the user base before the system one
    icon(icons() + "/Papirus/48x48/apps/gvim.png");       // Papirus before hicolor
    icon("48x48/apps/Case.png");
    std::string steam = home + "/.local/share/Steam/appcache/librarycache";
    std::string hashed = std::string(40, 'a').replace(3, 6, "0123ef") + ".jpg";
    icon(steam + "/570/" + hashed);
    icon(steam + "/570/" + std::string(40, 'B') + ".jpg");
    icon(steam + "/620/" + std::string(40, 'C') + ".jpg");  // no hashed name: the _icon file
    icon(home + "/.steam/steam/appcache/librarycache/620_icon.jpg");
    icon(home + "/.steam/root/appcache/librarycache/730_icon.jpg");
    icon(home + "/pic.PNG");
    icon(home + "/photo.jpeg");
    icon(home + "/pic.SVG");

    struct Case {
        std::string name;
        std::string want;
    };
    const Case CASES[] = {
        {"sized", theme + "/64x64/apps/sized.png"},
        {"small", theme + "/32x32/apps/small.png"},
        {"ctx", theme + "/64x64/status/ctx.png"},
        {"both", theme + "/48x48/apps/both.png"},
        {"deep", theme + "/256x256/categories/deep.png"},
        {"user-hicolor", icons() + "/hicolor/48x48/apps/user-hicolor.png"},
        {"folder", icons() + "/Adwaita/64x64/places/folder.png"},
        {"gvim", icons() + "/Papirus/48x48/apps/gvim.png"},
        {"Case", theme + "/48x48/apps/Case.png"},
        {"case", ""},  // used exactly as given
        {"openjdk-17", "/usr/share/icons/hicolor/48x48/apps/openjdk-17.png"},
        {"text-x-generic", "/usr/share/icons/Adwaita/48x48/mimetypes/text-x-generic.png"},
        {"debian-logo", "/usr/share/pixmaps/debian-logo.png"},
        {"steam_icon_570", steam + "/570/" + hashed},
        {"steam_icon_620", home + "/.steam/steam/appcache/librarycache/620_icon.jpg"},
        {"steam_icon_730", home + "/.steam/root/appcache/librarycache/730_icon.jpg"},
        {"steam_icon_999", ""},
        {"steam_icon_", ""},
        {"no-such-icon", ""},
        {"", ""},
        {home + "/pic.PNG", home + "/pic.PNG"},
        {home + "/photo.jpeg", home + "/photo.jpeg"},
        {home + "/pic.SVG", ""},  // only a lower-case .svg is rasterised
        {home + "/missing.png", ""},
        {home + "/notes.txt", ""},
    };
    for (const Case& c : CASES) EXPECT_EQ(resolve_icon(c.name), c.want) << "icon " << c.name;
    EXPECT_FALSE(exists(svg_cache())) << "nothing here needed rasterising";
}

TEST_F(Icons, Theme_Order_Beats_Format) {
    // PNG only in hicolor, SVG in the user's theme: the user's theme wins.
    icon(icons() + "/hicolor/48x48/apps/mixed.png");
    svg(theme + "/scalable/apps/mixed.svg");
    EXPECT_EQ(resolve_icon("mixed"), svg_cache() + "/mixed.png");
}

TEST_F(Icons, Svg_Only_Icon_Is_Rasterised_Once) {
    svg(theme + "/scalable/apps/vector.svg");
    // A wrapper first on PATH counts the runs and hands over to the real tool.
    std::string bin = home + "/bin";
    ASSERT_TRUE(put(bin + "/rsvg-convert",
                    "#!/bin/sh\necho run >> '" + home + "/runs'\nexec /usr/bin/rsvg-convert \"$@\"\n"));
    chmod((bin + "/rsvg-convert").c_str(), 0755);
    env.set("PATH", (bin + ":" + getenv("PATH")).c_str());

    std::string want = svg_cache() + "/vector.png";
    EXPECT_EQ(resolve_icon("vector"), want);
    EXPECT_EQ(identify_size(want), "64x64");
    EXPECT_EQ(resolve_icon("vector"), want);
    EXPECT_EQ(read_file(home + "/runs"), "run\n") << "the cached PNG is used from then on";
    EXPECT_EQ(list_dir(svg_cache()), std::vector<std::string>{"vector.png"}) << "no temporary file stays";

    // The absolute-path form caches under the file's name without ".svg".
    std::string abs = home + "/art/logo.svg";
    svg(abs);
    EXPECT_EQ(resolve_icon(abs), svg_cache() + "/logo.png");
    EXPECT_EQ(identify_size(svg_cache() + "/logo.png"), "64x64");

    // XDG_CACHE_HOME plays no part.
    env.set("XDG_CACHE_HOME", (home + "/xdg").c_str());
    svg(theme + "/scalable/apps/other.svg");
    EXPECT_EQ(resolve_icon("other"), svg_cache() + "/other.png");
    EXPECT_FALSE(exists(home + "/xdg"));
}

TEST_F(Icons, Quote_In_Name_Reaches_The_Converter) {
    svg(theme + "/scalable/apps/it's.svg");
    std::string want = svg_cache() + "/it's.png";
    EXPECT_EQ(resolve_icon("it's"), want);
    EXPECT_EQ(identify_size(want), "64x64");
}

TEST_F(Icons, Failed_Rasterising_Leaves_No_File) {
    // The real converter on a broken SVG.
    svg(theme + "/scalable/apps/broken.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect");
    EXPECT_EQ(resolve_icon("broken"), "");
    EXPECT_EQ(list_dir(svg_cache()), std::vector<std::string>{});

    // A converter that writes half a file and fails: nothing is kept, so
    // the next lookup tries again instead of trusting a truncated PNG.
    std::string bin = home + "/bin";
    ASSERT_TRUE(put(bin + "/rsvg-convert",
                    "#!/bin/sh\nwhile [ \"$1\" != -o ]; do shift; done\nprintf '\\211PNG\\r\\n' > \"$2\"\nexit 1\n"));
    chmod((bin + "/rsvg-convert").c_str(), 0755);
    std::string path = getenv("PATH");
    env.set("PATH", (bin + ":" + path).c_str());
    svg(theme + "/scalable/apps/good.svg");
    EXPECT_EQ(resolve_icon("good"), "");
    EXPECT_EQ(list_dir(svg_cache()), std::vector<std::string>{});
    // No converter at all.
    env.set("PATH", bin.c_str());
    unlink((bin + "/rsvg-convert").c_str());
    EXPECT_EQ(resolve_icon("good"), "");
    EXPECT_EQ(list_dir(svg_cache()), std::vector<std::string>{});
    env.set("PATH", path.c_str());
    EXPECT_EQ(resolve_icon("good"), svg_cache() + "/good.png");
}

// Icon names come from any .desktop file on the Desktop: a name that is
// not one path component finds nothing and writes nothing, even where
// the joined path would reach a real SVG.
TEST_F(Icons, Traversal_Names_Are_Rejected) {
    svg(theme + "/scalable/apps/ok.svg");
    svg(icons() + "/evil.svg");  // theme/scalable/apps/../../../evil.svg
    svg(home + "/pixmap-escape.svg");
    std::string outside = home + "/outside";
    rig::make_dirs(outside);
    const char* const NAMES[] = {
        "../../../evil", "../../../../../../../../" "tmp/none", ".", "..", "a/b", "ok/", "/ok",
        "../../../../../../../..", "steam_icon_../570", "steam_icon_..", "steam_icon_.",
    };
    for (const char* n : NAMES) EXPECT_EQ(resolve_icon(n), "") << n;
    EXPECT_EQ(resolve_icon(std::string("o\0k", 3)), "");
    EXPECT_FALSE(exists(svg_cache())) << "nothing was rasterised";
    EXPECT_FALSE(exists(home + "/evil.png"));
    EXPECT_EQ(list_dir(icons()), (std::vector<std::string>{"Fixture", "evil.svg"}));

    // rasterize_svg itself refuses names that leave its folder.
    const char* const RAW[] = {"../../../outside/x", "a/b", ".", "..", ""};
    for (const char* n : RAW) EXPECT_EQ(rasterize_svg(n, theme + "/scalable/apps/ok.svg"), "") << n;
    EXPECT_EQ(list_dir(outside), std::vector<std::string>{});
    EXPECT_EQ(rasterize_svg("fine", theme + "/scalable/apps/ok.svg"), svg_cache() + "/fine.png");
    EXPECT_EQ(steam_librarycache_icon(".."), "");
    EXPECT_EQ(steam_librarycache_icon("a/b"), "");
}

TEST_F(Icons, Svg_Source_Must_Be_A_Regular_File) {
    alarm(20);
    rig::make_dirs(theme + "/scalable/apps");
    ASSERT_EQ(mkfifo((theme + "/scalable/apps/pipe.svg").c_str(), 0644), 0);
    EXPECT_EQ(resolve_icon("pipe"), "");
    EXPECT_EQ(rasterize_svg("pipe", theme + "/scalable/apps/pipe.svg"), "");
    alarm(0);
}

TEST_F(Icons, Without_Home) {
    svg(theme + "/scalable/apps/vector.svg");
    icon(home + "/.local/share/Steam/appcache/librarycache/570_icon.jpg");
    env.set("HOME", nullptr);
    state_reset();
    // System PNGs still work; no user theme, base, SVG or Steam lookup.
    EXPECT_EQ(resolve_icon("folder"), "/usr/share/icons/Adwaita/48x48/places/folder.png");
    EXPECT_EQ(icon_themes().front(), "Papirus");
    EXPECT_EQ(resolve_icon("vector"), "");
    EXPECT_EQ(resolve_icon("steam_icon_570"), "");
    EXPECT_EQ(rasterize_svg("vector", theme + "/scalable/apps/vector.svg"), "");
    EXPECT_EQ(resolve_icon("gvim"), "/usr/share/icons/hicolor/48x48/apps/gvim.png")
        << "a system SVG (hicolor's gvim.svg) is not needed: its PNG comes first";
    EXPECT_FALSE(exists(svg_cache()));
}

}  // namespace
