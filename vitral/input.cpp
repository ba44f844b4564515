/*
 * Translates mouse button codes through a small table, and empties the one-frame part of an input
 * record so that an edge or a delta is not seen again in the next frame.
 */
#include "vitral/input.h"

namespace vitral {

bool map_button(uint32_t code, Mouse_Button* out) {
    static const Mouse_Button table[3] = {
        Mouse_Button::Left,    // 272 BTN_LEFT
        Mouse_Button::Right,   // 273 BTN_RIGHT
        Mouse_Button::Middle,  // 274 BTN_MIDDLE
    };
    // 271 becomes 4294967295, so the single upper bound rejects both sides; 274 gives 2, the last
    // entry.
    uint32_t k = code - 272u;  // codes below 272 wrap to large values
    if (k > 2) return false;
    *out = base::Span<const Mouse_Button>(table)[k];
    return true;
}

void input_reset_frame(Input& in) {
    in.mouse_delta = {};
    in.mouse_physical_moved = false;
    for (int b = 0; b < MOUSE_BUTTON_COUNT; b++) {
        in.mouse_pressed[b] = false;
        in.mouse_released[b] = false;
        in.mouse_pressed_raw[b] = false;
        in.mouse_click_count[b] = 0;
    }
    in.scroll = {};
    // Only the view is reset; the characters it pointed at are not freed here.
    in.text = {};
    in.keys_pressed.clear();
    in.keys_released.clear();
    in.dropped_files = {};
    in.pen_pressed = false;
    in.pen_released = false;
    for (int b = 0; b < 5; b++) {
        in.pen_buttons_pressed[b] = false;
        in.pen_buttons_released[b] = false;
    }
    in.pen_samples.clear();  // keeps capacity
}

}  // namespace vitral
