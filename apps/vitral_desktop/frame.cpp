// One frame of the desktop.
#include "apps/vitral_desktop/desktop.h"

namespace desktop {

// Not wired yet: nothing is drawn.
void render_frame(vitral::Renderer*, vitral::Window*, const keltatheme::Theme*) {}

}  // namespace desktop
