// Section index
//   [exec]     clean_exec
//   [entry]    the Desktop Entry reader
//   [dirs]     app_dirs, scan_apps
#include "apps/appdb/appdb.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>

#include "apps/appdb/files.h"
#include "apps/appdb/icons.h"
#include "apps/appdb/state.h"
#include "base/casemap.h"
#include "conf/text.h"

namespace appdb {

// ---- [exec] -----------------------------------------------------------------

// The field codes of the Desktop Entry format; each is removed with nothing
// put in its place.
static bool is_field_code(char c) {
    switch (c) {
        case 'f': case 'F': case 'u': case 'U': case 'd': case 'D': case 'n':
        case 'N': case 'i': case 'c': case 'k': case 'v': case 'm':
            return true;
        default:
            return false;
    }
}

std::string clean_exec(base::Str text) {
    base::Span<const char> t = base::chars(text);
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); i++) {
        char c = t[i];
        // A "%" with nothing after it stays in the command, since there is no code character to
        // read.
        if (c != '%' || i + 1 == t.size()) {
            out += c;
            continue;
        }
        char code = t[i + 1];
        // Steps over the code character so that it is not read again: "%%f" gives "%" here and
        // then a plain "f", not a second field code.
        i++;
        if (code == '%') out += '%';
        else if (!is_field_code(code)) {
            // An unknown code keeps both characters, so "%x" passes through unchanged.
            out += '%';
            out += code;
        }
    }
    // Removing a code leaves the blank before it: "app %U" has become "app " by now and ends as
    // "app".
    return std::string(conf::trim_space(out));
}

const char* category_of(base::Str categories) {
    struct Row {
        const char* key;
        const char* category;
    };
    // Order decides: the first key found wins, whatever order the value has.
    static const Row TABLE[] = {
        {"Game", "Games"},          {"AudioVideo", "Media"},   {"Audio", "Media"},
        {"Video", "Media"},         {"Graphics", "Graphics"},  {"Network", "Internet"},
        {"Office", "Office"},       {"Development", "Development"},
        {"Education", "Education"}, {"Science", "Science"},    {"Settings", "Settings"},
        {"System", "System"},       {"Utility", "Accessories"},
    };
    // The keys are looked for as substrings; the value is not split at ";". "Utility;Development;"
    // gives "Development", because that row stands before the "Utility" one.
    for (const Row& r : TABLE)
        if (categories.find(r.key) != base::Str::npos) return r.category;
    return "Other";
}

// ---- [entry] ----------------------------------------------------------------

namespace {

// The keys of the main group as read, before the record is made.
struct Main_Group {
    std::string name, exec, icon, type, wm_class, categories, actions;
    bool no_display = false, hidden = false, terminal = false;
};

// Groups are gathered as they come and matched with the Actions list after the whole file is read,
// so the two may stand in either order.
struct Action_Group {
    std::string id, name, exec, icon;
};

// None covers the lines before the first header and those of unrecognised groups; their keys are
// ignored.
enum class Group : uint8_t { None = 0, Main = 1, Action = 2 };

}  // namespace

// The file name without its folder, and without ".desktop" when the name is
// longer than that suffix alone.
static std::string entry_id(base::Str path) {
    size_t slash = path.rfind('/');
    base::Str name = slash == base::Str::npos ? path : path.substr(slash + 1);
    // The suffix has eight characters, so a file named just ".desktop" passes this test and gets
    // an empty id, which scan_apps leaves out of the index.
    if (name.size() > 7 && name.ends_with(".desktop")) name.remove_suffix(8);
    return std::string(name);
}

bool parse_desktop(base::Str path, App* out) {
    *out = App{};
    std::string text;
    if (!read_regular_file(path, DESKTOP_FILE_MAX, &text)) return false;

    Main_Group m;
    std::vector<Action_Group> groups;
    Group in = Group::None;
    for (base::Str raw : conf::lines(text)) {
        base::Str line = conf::trim_space(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // The last character is dropped whatever it is.
            base::Str name = line.size() <= 2 ? base::Str() : conf::trim_space(line.substr(1, line.size() - 2));
            if (name == "Desktop Entry") {
                in = Group::Main;
            } else if (name.size() >= 15 && name.starts_with("Desktop Action ")) {
                // 15 is the length of "Desktop Action ", so "[Desktop Action new-window]" gives
                // the id "new-window". The other fields are filled by the lines that follow.
                groups.push_back({std::string(conf::trim_space(name.substr(15))), {}, {}, {}});
                in = Group::Action;
            } else {
                in = Group::None;
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == base::Str::npos) continue;
        base::Str key = line.substr(0, eq);  // not trimmed: "Name =x" is no Name
        base::Str value = conf::trim_space(line.substr(eq + 1));
        if (in == Group::Main) {
            if (key == "Name") {
                // The first non-empty Name wins, while for the other keys the last line wins, even
                // with an empty value. A localised key such as "Name[de]" equals none of these and
                // is dropped.
                if (m.name.empty()) m.name = value;
            } else if (key == "Exec") m.exec = value;
            else if (key == "Icon") m.icon = value;
            else if (key == "Type") m.type = value;
            else if (key == "NoDisplay") m.no_display = value == "true";
            else if (key == "Hidden") m.hidden = value == "true";
            else if (key == "Terminal") m.terminal = value == "true";
            else if (key == "StartupWMClass") m.wm_class = value;
            else if (key == "Categories") m.categories = value;
            else if (key == "Actions") m.actions = value;
        } else if (in == Group::Action) {
            // There is a last group here, because the state becomes Action just after a push and
            // no group is removed.
            Action_Group& g = groups.back();
            if (key == "Name") {
                if (g.name.empty()) g.name = value;
            } else if (key == "Exec") g.exec = value;
            else if (key == "Icon") g.icon = value;
        }
    }

    // A missing Type rejects the entry too. This test comes before the record is built, so a
    // rejected entry costs no icon lookup, which can search many folders and run the SVG
    // converter.
    if (m.type != "Application" || m.no_display || m.hidden || m.exec.empty()) return false;

    App a;
    a.exec = clean_exec(m.exec);
    // The prefix goes in before the name is chosen: a nameless terminal entry with Exec "top %U"
    // is called "kelta-terminal -e top", and its sort key follows from that.
    if (m.terminal) a.exec.insert(0, TERMINAL_PREFIX);
    a.name = m.name.empty() ? a.exec : m.name;
    a.name_lower = base::lower_text(a.name);
    a.icon = m.icon;
    if (!a.icon.empty()) a.icon_path = resolve_icon(a.icon);
    a.id = entry_id(path);
    a.wm_class = m.wm_class;
    a.category = category_of(m.categories);
    if (!m.actions.empty()) {
        base::Str list = m.actions;
        // Walks the list piece by piece, so the actions take the order of the Actions value, not
        // that of the groups. "new;;gone;" yields "new", an empty piece, "gone" and a last empty
        // piece; empty pieces and ids without a matching group add nothing.
        for (;;) {
            size_t semi = list.find(';');
            base::Str part = conf::trim_space(list.substr(0, semi));
            if (!part.empty()) {
                for (const Action_Group& g : groups) {
                    // A group without Exec does not end the search; a later group with the same id
                    // can still supply the action.
                    if (g.id != part || g.exec.empty()) continue;
                    a.actions.push_back({g.name.empty() ? g.id : g.name, clean_exec(g.exec), g.icon});
                    break;
                }
            }
            // The last piece has no ";" behind it, so the loop has to end before semi is used as a
            // position.
            if (semi == base::Str::npos) break;
            list.remove_prefix(semi + 1);
        }
    }
    *out = std::move(a);
    return true;
}

// ---- [dirs] -----------------------------------------------------------------

std::vector<std::string> app_dirs() {
    std::vector<std::string> dirs;
    const char* home = getenv("HOME");
    // With HOME empty the user paths would turn into "/.local/share/..." at the root, so both are
    // left out.
    if (home && home[0]) {
        dirs.push_back(std::string(home) + "/.local/share/applications");
        dirs.push_back(std::string(home) + "/.local/share/flatpak/exports/share/applications");
    }
    dirs.push_back("/usr/local/share/applications");
    dirs.push_back("/usr/share/applications");
    dirs.push_back("/var/lib/flatpak/exports/share/applications");
    return dirs;
}

// The entry file names of a folder in listing order (directories left out);
// false when it cannot be opened or listed.
[[nodiscard]] static bool list_entries(const std::string& dir, std::vector<std::string>* names) {
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    for (;;) {
        // readdir returns null both at the end and on an error, and errno alone tells them apart.
        // It is cleared on each round because the calls in between may have set it.
        errno = 0;
        dirent* e = readdir(d);
        if (!e) break;
        bool is_dir = e->d_type == DT_DIR;
        // Some file systems do not report a type, so the entry is examined itself. Links are not
        // followed: a link to a folder stays in the list, as it does when the type is known, and
        // fails later in read_regular_file.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) continue;
        base::Str name = e->d_name;
        if (name.size() < 8 || !name.ends_with(".desktop")) continue;
        names->emplace_back(name);
    }
    // Taken before closedir, which may change errno. After a failed listing, names may already
    // hold some entries; scan_apps then skips the folder, and those names mask nothing.
    bool ok = errno == 0;
    closedir(d);
    return ok;
}

void scan_apps() {
    g_apps.clear();
    if (g_icon_home.empty()) {
        const char* home = getenv("HOME");
        g_icon_home = home ? home : "";
    }
    // Shared by all the folders, so the order of app_dirs decides which file of a given name
    // counts.
    std::unordered_set<std::string> seen;
    for (const std::string& dir : app_dirs()) {
        std::vector<std::string> names;
        if (!list_entries(dir, &names)) continue;
        for (std::string& name : names) {
            // Remembered before parsing: a hidden user entry still masks the
            // system entry of the same name.
            if (!seen.insert(name).second) continue;
            App app;
            if (parse_desktop(dir + "/" + name, &app)) g_apps.push_back(std::move(app));
        }
    }
    // Sorting has to come before the index is built, since the index stores positions in g_apps.
    // Any later reordering or removal would leave it pointing at the wrong applications. Entries
    // with equal name_lower have no fixed order among themselves.
    std::sort(g_apps.begin(), g_apps.end(),
              [](const App& a, const App& b) { return a.name_lower < b.name_lower; });
    g_app_index.clear();
    int64_t i = 0;
    // Ids and window classes share one map, so one application's window class can also replace
    // another's id. Lookups need the same lower-casing as the keys.
    for (const App& a : g_apps) {
        // A later application with the same key replaces the earlier one.
        if (!a.id.empty()) g_app_index[base::lower_text(a.id)] = i;
        if (!a.wm_class.empty()) g_app_index[base::lower_text(a.wm_class)] = i;
        i++;
    }
}

void build() { scan_apps(); }

}  // namespace appdb
