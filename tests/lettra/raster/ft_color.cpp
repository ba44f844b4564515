/*
 * Renders one glyph through FreeType and copies its premultiplied BGRA bitmap into straight RGBA
 * rows without padding, so that it can be compared pixel by pixel.
 */
#include "tests/lettra/raster/ft_color.h"

#include <cmath>

namespace raster_test {

bool ft_render_color(Ft_Font& f, uint32_t glyph, float size, Ft_Color_Bitmap& out) {
    out = Ft_Color_Bitmap{};
    if (FT_Set_Char_Size(f.face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72) != 0) return false;
    if (FT_Load_Glyph(f.face, glyph, FT_LOAD_COLOR | FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot g = f.face->glyph;
    if (g->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) return false;
    out.left = g->bitmap_left;
    // bitmap_top counts upwards from the baseline, so 28 becomes -28 with y down.
    out.top = -g->bitmap_top;
    out.width = int32_t(g->bitmap.width);
    out.height = int32_t(g->bitmap.rows);
    out.rgba.resize(size_t(out.width) * size_t(out.height) * 4);
    for (int32_t y = 0; y < out.height; y++)
        for (int32_t x = 0; x < out.width; x++) {
            // FreeType's BGRA is premultiplied.
            const uint8_t* p = g->bitmap.buffer + y * g->bitmap.pitch + x * 4;
            // Dividing by alpha undoes the premultiplication, rounded to nearest: c = 64 at a =
            // 128 gives (16320 + 64) / 128 = 128. Alpha 0 gives 0 instead of a division by zero.
            uint8_t* q = out.rgba.data() + (size_t(y) * size_t(out.width) + size_t(x)) * 4;
            const unsigned a = p[3];
            auto straight = [a](unsigned c) { return a ? uint8_t(std::min(255u, (c * 255 + a / 2) / a)) : uint8_t(0); };
            q[0] = straight(p[2]), q[1] = straight(p[1]), q[2] = straight(p[0]), q[3] = uint8_t(a);
        }
    return true;
}

}  // namespace raster_test
