#include "vitral/input.h"

namespace vitral {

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
