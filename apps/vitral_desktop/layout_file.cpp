// The layout file shared by every instance.
#include <cstdlib>

#include "apps/vitral_desktop/desktop.h"
#include "base/arena.h"

namespace desktop {

std::string_view layout_path() {
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0]) return base::arena_printf(base::g_scratch, "%s/kelta/desktop-layout.conf", xdg);
    const char* home = getenv("HOME");
    return base::arena_printf(base::g_scratch, "%s/.config/kelta/desktop-layout.conf", home ? home : "");
}

}  // namespace desktop
