// FreeType as the oracle of colour glyphs: its own COLR version 0 rendering
// (FT_LOAD_COLOR, unhinted), un-premultiplied into straight RGBA.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/lettra/raster/ft_outline.h"

namespace raster_test {

struct Ft_Color_Bitmap {
    int32_t left = 0, top = 0;  // top-left from the glyph origin, y down
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // straight alpha, R G B A, top row first
};

// False when FreeType fails or does not give a colour bitmap.
bool ft_render_color(Ft_Font& f, uint32_t glyph, float size, Ft_Color_Bitmap& out);

}  // namespace raster_test
