#include "apps/appdb/appdb.h"

namespace appdb {

// Not wired yet: no entry is read, so every .desktop file on the desktop
// shows as a plain file.
bool parse_desktop(base::Str, App* out) {
    *out = App{};
    return false;
}

// Not wired yet: no application directory is read.
void build() {}

}  // namespace appdb
