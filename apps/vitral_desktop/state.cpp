// State that start-up establishes and the rest of the desktop reads.
#include "apps/vitral_desktop/desktop.h"

namespace desktop {

std::string g_my_output;
std::vector<std::string> g_present;
bool g_primary;
vitral::Window* g_w;
vitral::Renderer* g_r;
uint32_t g_desk_w, g_desk_h;
int64_t g_desk_mtime;

}  // namespace desktop
