// Files dropped onto the desktop by other clients.
#include "apps/vitral_desktop/desktop.h"

namespace desktop {

// Not wired yet: dropped lists are ignored.
void handle_drop(std::string_view, float, float) {}

}  // namespace desktop
