// The desktop scan: the entries of the Desktop folder that this instance
// shows become g_items, each with its label, picture and grid cell.
//
// The list is rebuilt from nothing on every scan; only the layout file and
// the pending drop cells carry anything over from one scan to the next.
#include "apps/vitral_desktop/scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "apps/appdb/appdb.h"
#include "apps/appdb/files.h"
#include "apps/appdb/icons.h"
#include "apps/vitral_desktop/grid.h"
#include "apps/vitral_desktop/layout_file.h"
#include "apps/vitral_desktop/open.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "apps/vitral_desktop/thumbs.h"
#include "base/arena.h"
#include "base/casemap.h"

namespace desktop {

// "%s/Desktop" under HOME exactly as the environment gives it.
static base::Str desktop_dir_unresolved() {
    const char* home = getenv("HOME");
    return base::arena_printf(base::g_scratch, "%s/Desktop", home ? home : "");
}

std::string_view desktop_dir() {
    base::Str built = desktop_dir_unresolved();
    // One spelling for the whole program: HOME or Desktop may be symbolic
    // links, and item paths, thumbnail names, drops and the change check must
    // all agree on the folder. Before the folder exists the built path is
    // the only one there is.
    char buf[PATH_MAX];
    if (!realpath(built.data(), buf)) return built;
    return base::arena_printf(base::g_scratch, "%s", buf);
}

// One entry as the listing describes it, links not followed.
struct Entry {
    std::string name;
    bool is_dir;
};

// All entries but "." and "..", in the order the file system yields them.
// False when the folder cannot be opened or listed.
[[nodiscard]] static bool list_folder(base::Str dir, std::vector<Entry>* out) {
    DIR* d = opendir(std::string(dir).c_str());
    if (!d) return false;
    for (;;) {
        errno = 0;
        dirent* e = readdir(d);
        if (!e) {
            bool ok = errno == 0;
            closedir(d);
            return ok;
        }
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // removed while we list: not there
                closedir(d);
                return false;
            }
            is_dir = S_ISDIR(st.st_mode);
        }
        out->push_back({std::string(name), is_dir});
    }
}

// The text after the last dot, lower-cased; empty without a dot.
static std::string extension_lower(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return base::lower_text(name.substr(dot + 1));
}

static bool one_of(std::string_view s, std::initializer_list<std::string_view> set) {
    for (std::string_view x : set)
        if (s == x) return true;
    return false;
}

const char* extension_icon(std::string_view ext) {
    if (one_of(ext, {"png", "jpg", "jpeg", "webp", "gif", "bmp", "svg"})) return "image-x-generic";
    if (one_of(ext, {"mp4", "mkv", "webm", "avi", "mov"})) return "video-x-generic";
    if (one_of(ext, {"mp3", "flac", "ogg", "wav", "m4a"})) return "audio-x-generic";
    if (ext == "pdf") return "application-pdf";
    if (one_of(ext, {"zip", "tar", "gz", "xz", "7z", "rar"})) return "package-x-generic";
    if (one_of(ext, {"sh", "py", "c", "h", "odin", "js"})) return "text-x-script";
    return "text-x-generic";  // "txt", "md", "log", anything else, no extension
}

static bool is_thumbnailed(std::string_view ext) {
    return one_of(ext, {"png", "jpg", "jpeg", "webp", "bmp", "gif", "tga"});
}

// Modification time in nanoseconds of the entry itself (a link's own time).
static int64_t entry_mtime(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return 0;
    return (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

// Theme icons already looked up in this scan, by icon name. Every scan
// looks them up afresh, but within one scan the few generic names would
// otherwise cost the same hundreds of file tests for every entry.
using Icon_Memo = std::unordered_map<std::string_view, std::string>;

static const std::string& themed_icon(Icon_Memo& memo, const char* name) {
    auto it = memo.find(name);
    if (it == memo.end()) it = memo.emplace(name, appdb::resolve_icon(name)).first;
    return it->second;
}

// Label, launch command and picture of one entry.
static void describe(Item& it, Icon_Memo& memo) {
    std::string_view name = it.name;
    if (!it.is_dir && name.size() >= 8 && name.ends_with(".desktop")) {
        // Only a trusted entry (a regular file of ours with its execute bit)
        // shows as an application: a downloaded .desktop file must not pose
        // as something it would then run.
        appdb::App app;
        if (entry_trusted(it.path) && appdb::parse_desktop(it.path, &app)) {
            it.label = app.name;
            it.exec = app.exec;
            it.icon = app.icon_path;
        } else {
            it.label = it.name;  // shown and opened as a plain file
        }
        return;
    }
    it.label = it.name;
    if (it.is_dir) {
        it.icon = themed_icon(memo, "folder");
        return;
    }
    std::string ext = extension_lower(name);
    if (is_thumbnailed(ext)) it.icon = std::string(make_thumb(it.path, entry_mtime(it.path)));
    if (it.icon.empty()) it.icon = themed_icon(memo, extension_icon(ext));
}

// Every item that has no cell, or shares its cell with another, gets the
// first free cell; of items sharing a cell, the last in list order keeps it.
static void settle_conflicts() {
    std::unordered_map<Cell, int64_t, Cell_Hash> occupants;
    occupants.reserve(g_items.size());
    for (const Item& it : g_items)
        if (it.col >= 0) occupants[{it.col, it.row}]++;
    int64_t rows = grid_rows();
    int64_t cells = GRID_SEARCH_COLS * rows;
    // Cells only ever gain occupants in this pass (an item leaves a cell only
    // while another holds it), so the first free cell never moves back.
    int64_t next = 0;
    for (Item& it : g_items) {
        bool placed = it.col >= 0;
        if (placed && occupants[{it.col, it.row}] < 2) continue;
        while (next < cells && occupants.count({next / rows, next % rows})) next++;
        Cell to = next < cells ? Cell{next / rows, next % rows} : Cell{0, 0};
        if (placed) occupants[{it.col, it.row}]--;
        it.col = to.col;
        it.row = to.row;
        occupants[to]++;
    }
}

void scan_desktop() {
    g_items.clear();
    Layout_Map saved = layout_load();

    appdb::make_dirs(desktop_dir_unresolved());  // failures are for the listing to find
    base::Str dir = desktop_dir();
    std::vector<Entry> entries;
    if (!list_folder(dir, &entries)) return;  // an empty desktop until the next scan

    bool foreign_only = !g_my_output.empty() && !g_primary;
    Icon_Memo memo;
    bool placed_drop = false;  // a pending drop cell was used
    g_items.reserve(entries.size());
    for (Entry& e : entries) {
        if (e.name.empty() || e.name.starts_with('.')) continue;  // hidden
        auto s = saved.find(e.name);
        auto pending = g_pending_place.find(e.name);
        if (s != saved.end()) {
            if (!icon_is_mine(s->second.output)) continue;
        } else if (foreign_only && pending == g_pending_place.end()) {
            continue;  // new entries go to the primary unless dropped here
        }
        Item it;
        it.path.reserve(dir.size() + 1 + e.name.size());
        it.path.append(dir).append("/").append(e.name);
        it.name = std::move(e.name);
        it.is_dir = e.is_dir;
        describe(it, memo);
        it.col = s != saved.end() ? s->second.col : -1;
        it.row = s != saved.end() ? s->second.row : -1;
        if (pending != g_pending_place.end()) {
            it.col = pending->second.col;
            it.row = pending->second.row;
            g_pending_place.erase(pending);
            placed_drop = true;
        }
        g_items.push_back(std::move(it));
    }
    settle_conflicts();
    g_menu_item = NO_MENU;
    // Item indices from before the scan name other items now: a held press
    // must not drag, and a second click must not open, whatever took the
    // index.
    if (g_drag_idx >= 0) g_drag_idx = NO_PRESS;
    g_drag_active = false;
    g_last_click_idx = -1;
    // A dropped file's cell lives only in memory once its pending entry is
    // used up: any rescan before the next save would send it to a free cell,
    // and on an instance that is not the primary it would vanish, being
    // unlisted. Recording it now keeps it where it was dropped, and here.
    if (placed_drop) layout_save();
}

}  // namespace desktop
