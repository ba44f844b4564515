// The module state of appdb: every mutable g_ variable of the package,
// defined together in state.cpp beside state_reset.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/appdb/appdb.h"

namespace appdb {

// ---- application entries (appdb.cpp) ----------------------------------------
// Every accepted application of the application directories, sorted by
// name_lower (bytes); filled once by scan_apps.
extern std::vector<App> g_apps;
// Lower-cased id and StartupWMClass to an index into g_apps.
extern std::unordered_map<std::string, int64_t> g_app_index;

// ---- icon lookup (icons.cpp) -------------------------------------------------
// The value of HOME, read when first needed and again whenever it is empty.
extern std::string g_icon_home;
extern std::string g_user_theme;  // gtk-icon-theme-name of the GTK 3 settings, or empty
extern bool g_user_theme_read;    // the settings file has been read (once per process)

// Every variable above back to its value at program load, as a new process
// has it: no applications, HOME and the user's theme not read yet. Tests
// call it instead of assigning by hand.
void state_reset();

}  // namespace appdb
