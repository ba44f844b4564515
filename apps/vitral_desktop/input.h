// Pointer and resize handling: state of the button handler beyond the
// shared main-loop state of desktop.h.
#pragma once

#include <cstdint>

#include "vitral/types.h"

namespace desktop {

inline constexpr int64_t DOUBLE_CLICK_MS = 419;  // press to press, inclusive

extern int64_t g_last_click_idx;   // item of the last left press on an item, -1 none
extern int64_t g_last_click_ms;    // when it happened (monotonic ms)
extern float g_menu_x, g_menu_y;   // where the open context menu was opened
// The clock of the double-click test; the platform's monotonic clock unless
// a test sets its own.
extern int64_t (*g_input_now_ms)();

// The context menus' part of the button handler: every button event while a
// menu is open goes here instead.
void menu_handle_button(vitral::Mouse_Button b, bool pressed);

}  // namespace desktop
