// The desktop scan: the Desktop folder's entries become g_items.
#include <cstdlib>

#include "apps/vitral_desktop/desktop.h"
#include "base/arena.h"

namespace desktop {

std::vector<Item> g_items;

std::string_view desktop_dir() {
    const char* home = getenv("HOME");
    return base::arena_printf(base::g_scratch, "%s/Desktop", home ? home : "");
}

// Not wired yet: the folder is not listed, so the desktop shows no items.
void scan() {}

}  // namespace desktop
