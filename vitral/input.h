// The per-window input record a platform back end fills. The desktop never
// fills it; its main loop clears the per-frame fields every iteration so the
// toolkit's per-frame view of input stays empty.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/span.h"
#include "vitral/types.h"

namespace vitral {

// 73 keys, in this order.
enum class Key : uint8_t {
    Backspace, Delete, Left, Right, Up, Down, Home, End, Page_Up, Page_Down,
    Enter, Tab, Escape, Space,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    N0, N1, N2, N3, N4, N5, N6, N7, N8, N9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Minus, Equals, Left_Bracket, Right_Bracket, Semicolon, Apostrophe, Comma,
    Period, Slash, Backslash, Grave,
    Count
};
static_assert((int)Key::Count == 73);

// Bit set over Key.
struct Key_Set {
    uint64_t bits[2] = {0, 0};
    bool has(Key k) const { return (bits[(int)k / 64] >> ((int)k % 64)) & 1; }
    void set(Key k) { bits[(int)k / 64] |= uint64_t(1) << ((int)k % 64); }
    void clear() { bits[0] = bits[1] = 0; }
};

enum Modifier : uint8_t { Mod_Shift = 1, Mod_Ctrl = 2, Mod_Alt = 4, Mod_Super = 8 };

struct Pen_Sample {
    Vec2 pos;
    float pressure = 0;
    Vec2 tilt;
    bool eraser = false;
    bool down = false;
};

struct Input {
    Vec2 mouse_pos;                                     // last pointer position
    Vec2 mouse_delta;                                   // movement this frame
    bool mouse_physical_moved = false;                  // the device moved this frame
    bool mouse_buttons[MOUSE_BUTTON_COUNT] = {};        // held buttons
    bool mouse_pressed[MOUSE_BUTTON_COUNT] = {};        // press edges this frame
    bool mouse_released[MOUSE_BUTTON_COUNT] = {};       // release edges this frame
    bool mouse_pressed_raw[MOUSE_BUTTON_COUNT] = {};    // presses before any capture
    uint8_t mouse_click_count[MOUSE_BUTTON_COUNT] = {}; // 1 single, 2 double ...
    Vec2 scroll;                                        // scroll this frame
    std::string_view text;                              // text typed this frame
    Key_Set keys_down;                                  // held keys
    Key_Set keys_pressed;                               // press edges this frame
    Key_Set keys_released;                              // release edges this frame
    uint8_t modifiers = 0;                              // Modifier bits
    base::Span<std::string_view> dropped_files;         // files dropped this frame
    Vec2 drop_pos;                                      // where they were dropped
    bool drag_active = false;                           // a drag hovers the window
    Vec2 drag_pos;                                      // its position
    bool pen_in_proximity = false;
    bool pen_down = false;
    bool pen_pressed = false;
    bool pen_released = false;
    bool pen_eraser = false;
    Vec2 pen_pos;
    float pen_pressure = 0;
    Vec2 pen_tilt;
    bool pen_buttons_down[5] = {};
    bool pen_buttons_pressed[5] = {};
    bool pen_buttons_released[5] = {};
    std::vector<Pen_Sample> pen_samples;                // samples this frame
};

// The toolkit button of a Linux button code: 272 Left, 273 Right, 274 Middle;
// false for every other code.
[[nodiscard]] bool map_button(uint32_t code, Mouse_Button* out);

// Clears the per-frame fields; held state and positions stay.
void input_reset_frame(Input& in);

}  // namespace vitral
