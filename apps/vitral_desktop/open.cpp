/*
 * Turns an item of g_items into a command line for wl::spawn. open_item chooses between
 * launch_command, for an application entry that passes entry_trusted, and opener_command for
 * everything else.
 */
#include "apps/vitral_desktop/open.h"

#include <sys/stat.h>
#include <unistd.h>

#include "apps/vitral_desktop/fileops.h"
#include "apps/vitral_desktop/records.h"
#include "apps/vitral_desktop/state.h"
#include "base/arena.h"
#include "wl/wayland.h"

namespace desktop {

bool entry_trusted(base::Str path) {
    // A C string ends at the first NUL, so stat would examine a shorter path than the one given.
    if (path.empty() || path.find('\0') != base::Str::npos) return false;
    struct stat st;
    if (stat(base::arena_cstr(base::g_scratch, path), &st) != 0) return false;
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & S_IXUSR);
}

base::Str launch_command(base::Str exec) {
    // wl::sq supplies its own quotes, whereas the text from sh_quote is placed between quotes in
    // the format below.
    base::Str q = wl::sq(exec);
    return base::arena_printf(base::g_scratch, "kelta-launch %.*s", (int)q.size(), q.data());
}

base::Str opener_command(base::Str path) {
    base::Str q = sh_quote(path);
    return base::arena_printf(base::g_scratch, "xdg-open '%.*s'", (int)q.size(), q.data());
}

void open_item(int64_t index) {
    if (index < 0 || (uint64_t)index >= g_items.size()) return;
    const Item& it = base::Span<const Item>(g_items.data(), g_items.size())[(size_t)index];
    // A path with a NUL byte cannot be handed over whole: open nothing
    // rather than a shorter path.
    if (it.path.find('\0') != std::string::npos) return;
    // The scan made the same check before filling exec, but the file's owner or mode may have
    // changed since.
    if (!it.exec.empty() && entry_trusted(it.path)) {
        wl::spawn(launch_command(it.exec));
        return;
    }
    wl::spawn(opener_command(it.path));
}

}  // namespace desktop
