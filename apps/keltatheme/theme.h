// Appearance settings: the palette, radii, spacing and font sizes the
// desktop draws with, built once at start-up.
#pragma once

#include "vitral/types.h"

namespace keltatheme {

struct Theme {
    vitral::Color colors[12];  // linear-light RGBA palette
    float radii[5];            // corner radii
    float spacing[5];          // spacing steps
    float font_sizes[6];       // text sizes
};

// Reads the settings file and derives the theme; never fails.
Theme load();

}  // namespace keltatheme
