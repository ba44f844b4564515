// Application entries: the reader of Desktop Entry files, which the desktop
// scan uses for the .desktop files on the Desktop, and the list of every
// visible application of the application directories, loaded once at
// start-up.
//
// Failure reporting in appdb: a file that cannot be read or parsed gives
// false (nodiscard) and is skipped; a lookup that finds nothing (an icon, a
// cache image) gives the empty string. Nothing here prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/span.h"

namespace appdb {

// One desktop action of an application.
struct App_Action {
    std::string name;  // the action group's Name, or the action's id
    std::string exec;  // its cleaned Exec, without the terminal prefix
    std::string icon;  // its raw Icon
};

// One application.
struct App {
    std::string name;        // Name, or the final exec when that is empty
    std::string name_lower;  // name with the simple lower-case mapping
    std::string exec;        // cleaned Exec; "kelta-terminal -e " first when Terminal=true
    std::string icon;        // raw Icon value
    std::string icon_path;   // the image file found for icon, or empty
    std::string id;          // file name without its folder and ".desktop"
    std::string wm_class;    // StartupWMClass
    const char* category = "";  // a menu category name (a constant); "" in an empty record
    std::vector<App_Action> actions;
};

inline constexpr const char* TERMINAL_PREFIX = "kelta-terminal -e ";

// Reads and parses one entry file. True when the entry is accepted; on false
// *out is left empty.
[[nodiscard]] bool parse_desktop(base::Str path, App* out);

// The command line without its field codes ("%%" gives "%"), trimmed.
std::string clean_exec(base::Str text);

// The menu category of a Categories value: the first row of the category
// table whose key occurs in it, else "Other".
const char* category_of(base::Str categories);

// The application directories, user ones first (those only when HOME is set
// and not empty).
std::vector<std::string> app_dirs();

// Fills g_apps and g_app_index (state.h) from the application directories;
// a file name seen in an earlier directory masks the same name in later ones.
void scan_apps();

// Start-up's call: loads the application database (scan_apps).
void build();

}  // namespace appdb
