// One frame of the desktop: the view tree of tiles, band and menus, and its
// drawing.
#pragma once

#include <cstdint>

#include "apps/keltatheme/theme.h"
#include "vitral/platform.h"
#include "vitral/renderer.h"
#include "vitral/types.h"
#include "vitral/view.h"

namespace desktop {

inline constexpr float MENU_W = 190;       // context menu width
inline constexpr float MENU_ROW_H = 36;    // one menu row
inline constexpr float MENU_PAD = 6;       // menu padding, all sides
inline constexpr float MENU_MARGIN = 8;    // the menu keeps this far from the surface edges
// Top-left corner of an open menu of that many rows on a w x h surface.
vitral::Vec2 menu_origin(int64_t rows, float w, float h);
// A highlight colour of alpha a, or its opaque mix over the theme background
// when reduce-transparency is on.
vitral::Color tint(vitral::Color c, float a);
// The frame's view tree for a w x h surface (scratch memory).
vitral::View desktop_view(const keltatheme::Theme& th, float w, float h);
// Draws one frame.
void render_frame(vitral::Renderer* r, vitral::Window* w, const keltatheme::Theme* theme);

}  // namespace desktop
