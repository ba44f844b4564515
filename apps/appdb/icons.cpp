// Section index
//   [lists]     the search lists
//   [theme]     the GTK settings file
//   [lookup]    resolve_icon
//   [svg]       rasterize_svg
//   [steam]     steam_librarycache_icon
#include "apps/appdb/icons.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "apps/appdb/appdb.h"
#include "apps/appdb/files.h"
#include "apps/appdb/state.h"
#include "base/casemap.h"
#include "base/shell.h"
#include "conf/text.h"

namespace appdb {

// ---- [lists] ----------------------------------------------------------------

static const char* const FIXED_THEMES[] = {"Papirus", "hicolor", "Adwaita", "gnome"};
static const char* const SIZES[] = {"64x64",   "48x48", "96x96", "128x128", "256x256",
                                    "32x32",   "24x24", "22x22", "16x16"};
static const char* const CONTEXTS[] = {"apps",      "status",  "panel",   "places",
                                       "mimetypes", "actions", "devices", "categories"};
static const char* const STEAM_ROOTS[] = {"/.local/share/Steam", "/.steam/debian-installation",
                                          "/.steam/steam", "/.steam/root"};

static void fill_home() {
    if (!g_icon_home.empty()) return;
    const char* home = getenv("HOME");
    g_icon_home = home ? home : "";
}

// ---- [theme] ----------------------------------------------------------------

// gtk-icon-theme-name from the GTK 3 settings file; group headers are not
// looked at, the first matching line wins.
static void read_user_theme() {
    if (g_user_theme_read) return;
    g_user_theme_read = true;
    if (g_icon_home.empty()) return;
    std::string text;
    if (!read_regular_file(g_icon_home + "/.config/gtk-3.0/settings.ini", SETTINGS_FILE_MAX, &text))
        return;
    for (base::Str line : conf::lines(text)) {
        size_t eq = line.find('=');
        if (eq == base::Str::npos || eq == 0) continue;
        if (conf::trim_space(line.substr(0, eq)) != "gtk-icon-theme-name") continue;
        base::Str value = conf::trim_space(line.substr(eq + 1));
        // The name becomes a folder of every lookup path: one component only.
        if (is_plain_name(value)) g_user_theme = value;
        return;
    }
}

std::vector<std::string> icon_themes() {
    fill_home();
    read_user_theme();
    std::vector<std::string> themes;
    if (!g_user_theme.empty()) themes.push_back(g_user_theme);
    for (const char* t : FIXED_THEMES)
        if (g_user_theme != t) themes.emplace_back(t);
    return themes;
}

// ---- [lookup] ---------------------------------------------------------------

// A file of one theme folder, or empty. Folders that do not exist are
// skipped whole, which spares most of the existence tests of a miss.
static std::string find_in_theme(const std::vector<std::string>& bases, const std::string& theme,
                                 base::Str name, const char* ext, bool scalable) {
    for (const std::string& base : bases) {
        std::string theme_dir = base + "/" + theme;
        if (!directory_exists(theme_dir)) continue;
        for (const char* size : SIZES) {
            std::string size_dir = theme_dir + "/" + size;
            if (!directory_exists(size_dir)) continue;
            for (const char* ctx : CONTEXTS) {
                std::string p = size_dir + "/" + ctx + "/";
                p.append(name).append(ext);
                if (regular_file_exists(p)) return p;
            }
        }
        if (!scalable) continue;
        std::string scalable_dir = theme_dir + "/scalable";
        if (!directory_exists(scalable_dir)) continue;
        for (const char* ctx : CONTEXTS) {
            std::string p = scalable_dir + "/" + ctx + "/";
            p.append(name).append(ext);
            if (regular_file_exists(p)) return p;
        }
    }
    return {};
}

// An absolute image path: raster formats as they are, SVG files rasterised.
static std::string resolve_path(base::Str path) {
    if (path.find('\0') != base::Str::npos) return {};
    std::string lower = base::lower_text(path);
    base::Str l = lower;
    if ((l.ends_with(".png") || l.ends_with(".jpg") || l.ends_with(".jpeg") || l.ends_with(".bmp")) &&
        regular_file_exists(path))
        return std::string(path);
    if (path.ends_with(".svg") && regular_file_exists(path)) {
        base::Str file = path.substr(path.rfind('/') + 1);
        return rasterize_svg(file.substr(0, file.size() - 4), path);
    }
    return {};
}

std::string resolve_icon(base::Str name) {
    if (name.empty()) return {};
    fill_home();
    if (name.front() == '/') return resolve_path(name);
    if (!is_plain_name(name)) return {};  // no way out of the theme folders
    std::vector<std::string> bases;
    if (!g_icon_home.empty()) bases.push_back(g_icon_home + "/.local/share/icons");
    bases.push_back("/usr/share/icons");
    // All of a theme's PNGs, then all of its SVGs, before the next theme.
    for (const std::string& theme : icon_themes()) {
        std::string png = find_in_theme(bases, theme, name, ".png", false);
        if (!png.empty()) return png;
        std::string svg = find_in_theme(bases, theme, name, ".svg", true);
        if (!svg.empty()) return rasterize_svg(name, svg);
    }
    std::string pixmap = "/usr/share/pixmaps/";
    pixmap.append(name);
    if (regular_file_exists(pixmap + ".png")) return pixmap + ".png";
    if (regular_file_exists(pixmap + ".svg")) return rasterize_svg(name, pixmap + ".svg");
    if (name.starts_with("steam_icon_")) return steam_librarycache_icon(name.substr(11));
    return {};
}

// ---- [svg] ------------------------------------------------------------------

static mode_t current_umask() {
    // umask can only be read by setting it; the process has one thread.
    mode_t m = umask(0);
    umask(m);
    return m;
}

std::string rasterize_svg(base::Str name, base::Str path) {
    if (g_icon_home.empty()) return {};
    // The name becomes a file name in the cache folder, and the path is read
    // by the converter: neither may lead elsewhere or block.
    if (!is_plain_name(name)) return {};
    std::string dir = g_icon_home + "/.cache/kelta/icons";
    std::string png = dir + "/";
    png.append(name).append(".png");
    if (regular_file_exists(png)) return png;
    if (path.find('\0') != base::Str::npos || !regular_file_exists(path)) return {};
    make_dirs(dir);

    // The converter writes a name of our own; only a complete picture (exit
    // status 0) is renamed into place, so a failed, interrupted or
    // concurrent run never leaves a truncated PNG that would be trusted
    // from then on.
    std::string tmp = png + ".tmp-XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return {};
    fchmod(fd, 0666 & ~current_umask());
    close(fd);
    std::string cmd = "rsvg-convert -w 64 -h 64 -o '";
    cmd.append(base::sh_quote(tmp)).append("' '").append(base::sh_quote(path)).append("' 2>/dev/null");
    int status = system(cmd.c_str());
    struct stat st;
    bool done = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                stat(tmp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (!done || rename(tmp.c_str(), png.c_str()) != 0) unlink(tmp.c_str());
    if (regular_file_exists(png)) return png;
    return {};
}

// ---- [steam] ----------------------------------------------------------------

// "<40 lower-case hex digits>.jpg": the hashed names of the library cache.
static bool is_hashed_jpg(base::Str name) {
    if (name.size() != 44 || !name.ends_with(".jpg")) return false;
    for (char c : name.substr(0, 40))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string steam_librarycache_icon(base::Str app_id) {
    std::string home = g_icon_home;
    if (home.empty()) {
        const char* h = getenv("HOME");
        home = h ? h : "";
    }
    if (home.empty()) return {};
    if (!is_plain_name(app_id)) return {};
    for (const char* root : STEAM_ROOTS) {
        std::string cache = home + root + "/appcache/librarycache";
        std::string game_dir = cache + "/";
        game_dir.append(app_id);
        if (DIR* d = opendir(game_dir.c_str())) {
            std::string found;
            while (dirent* e = readdir(d)) {
                if (!is_hashed_jpg(e->d_name)) continue;
                found = game_dir + "/" + e->d_name;
                if (!regular_file_exists(found)) found.clear();
                break;
            }
            closedir(d);
            if (!found.empty()) return found;
        }
        std::string icon = game_dir + "_icon.jpg";
        if (regular_file_exists(icon)) return icon;
    }
    return {};
}

}  // namespace appdb
