#include "apps/vitral_desktop/thumbs.h"

#include <cstdlib>

#include "base/arena.h"

namespace desktop {

base::Str thumb_dir() {
    const char* xdg = getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0]) return base::arena_printf(base::g_scratch, "%s/kelta/desktop-thumbs", xdg);
    const char* home = getenv("HOME");
    return base::arena_printf(base::g_scratch, "%s/.cache/kelta/desktop-thumbs", home ? home : "");
}

base::Str thumb_path(base::Str path, int64_t mtime_ns) {
    uint64_t h = 0xcbf29ce484222325u;
    for (char c : path) h = (h ^ (uint8_t)c) * 0x100000001b3u;
    uint64_t t = (uint64_t)mtime_ns;
    for (int i = 0; i < 8; i++) h = (h ^ (uint8_t)(t >> (8 * i))) * 0x100000001b3u;
    base::Str dir = thumb_dir();
    return base::arena_printf(base::g_scratch, "%.*s/%016llx.png", (int)dir.size(), dir.data(),
                              (unsigned long long)h);
}

// Not wired yet: no thumbnail is made, so images show their extension icon.
base::Str make_thumb(base::Str, int64_t) { return {}; }

}  // namespace desktop
