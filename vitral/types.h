// Small value types shared by every toolkit file.
#pragma once

#include <cstdint>

namespace vitral {

// 2 x f32: positions and sizes in logical pixels, origin top left, y down.
struct Vec2 {
    float x = 0, y = 0;
};

// RGBA, components in 0..1, straight (not premultiplied) alpha.
struct Color {
    float r = 0, g = 0, b = 0, a = 0;
};

// x, y, w, h in logical pixels.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
};

// Identity of an interactive view, chosen by its builder; 0 means none.
using Widget_ID = uint64_t;

// A font handle; 0 is the default face. Negative handles name no font.
using Font = int64_t;

enum class Mouse_Button : uint8_t { Left = 0, Middle = 1, Right = 2 };
inline constexpr int MOUSE_BUTTON_COUNT = 3;

}  // namespace vitral
