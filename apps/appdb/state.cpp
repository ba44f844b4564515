// Every mutable g_ variable of appdb, and the one reset beside them.
#include "apps/appdb/state.h"

namespace appdb {

std::vector<App> g_apps;
std::unordered_map<std::string, int64_t> g_app_index;

std::string g_icon_home;
std::string g_user_theme;
bool g_user_theme_read = false;

void state_reset() {
    // Released, not only cleared, so a test's allocations do not outlive it.
    std::vector<App>().swap(g_apps);
    std::unordered_map<std::string, int64_t>().swap(g_app_index);

    std::string().swap(g_icon_home);
    std::string().swap(g_user_theme);
    g_user_theme_read = false;
}

}  // namespace appdb
