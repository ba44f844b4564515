// Application entries: the .desktop files of the application directories,
// and the reader that the desktop scan uses for .desktop files on the
// desktop.
#pragma once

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
    const char* category = "Other";  // a menu category name (a constant)
    std::vector<App_Action> actions;
};

// Reads and parses one entry file. True when the entry is accepted; on false
// *out is left empty.
bool parse_desktop(base::Str path, App* out);

// Scans the application directories and builds the index.
void build();

}  // namespace appdb
