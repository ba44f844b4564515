/*
 * Clears one frame's event flags and input edges, keeping should_close and the sizes.
 */
#include "vitral/platform.h"

namespace vitral {

void window_reset_frame(Window& w) {
    w.close_requested = false;
    w.resized = false;
    w.system_theme_changed = false;
    w.had_events = false;
    w.focus_lost = false;
    input_reset_frame(w.input);
}

}  // namespace vitral
