// Pointer and resize handling: the handlers the wl bridge calls inside the
// pump. They change state, start opening items and finish drags and bands;
// they never draw.
#pragma once

#include <cstdint>

#include "vitral/types.h"

namespace desktop {

inline constexpr int64_t DOUBLE_CLICK_MS = 419;  // press to press, inclusive

void handle_resize(uint32_t w, uint32_t h);
void handle_motion(float x, float y);
void handle_leave();
void handle_button(vitral::Mouse_Button b, bool pressed);
// The bridge's button slot: the Linux button code mapped to the toolkit's
// button (other codes are dropped), then handle_button.
void handle_button_code(uint32_t code, bool pressed);

}  // namespace desktop
