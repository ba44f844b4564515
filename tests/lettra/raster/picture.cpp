// The tests' one copy of stb_image_write, private to this file.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>

#include "tests/lettra/raster/ft_outline.h"

namespace raster_test {

// Both buffers must hold w * h coverage bytes, row by row, over the same box. An empty box writes
// no file and returns false.
bool write_comparison_png(const std::string& path, int32_t, int32_t, int32_t w, int32_t h,
                          const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
    const int32_t z = 8, gap = 4;
    // With w = 10 a panel is 80 pixels wide, the picture 248, and the panels start at 0, 84 and
    // 168.
    const int32_t pw = w * z, W = 3 * pw + 2 * gap, H = h * z;
    if (w <= 0 || h <= 0) return false;
    // The grey fill stays visible only in the gaps.
    std::vector<uint8_t> rgb(size_t(W) * H * 3, 64);
    auto put = [&](int32_t panel, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
        for (int32_t dy = 0; dy < z; dy++)
            for (int32_t dx = 0; dx < z; dx++) {
                size_t at = (size_t(y * z + dy) * W + size_t(panel * (pw + gap) + x * z + dx)) * 3;
                rgb[at] = r;
                rgb[at + 1] = g;
                rgb[at + 2] = b;
            }
    };
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            uint8_t a = ours[size_t(y) * w + x], b = theirs[size_t(y) * w + x];
            // Coverage is inverted, so ink is dark on white.
            put(0, x, y, uint8_t(255 - a), uint8_t(255 - a), uint8_t(255 - a));
            put(1, x, y, uint8_t(255 - b), uint8_t(255 - b), uint8_t(255 - b));
            // Red where ours has more ink, blue where FreeType has, at 4× gain.
            int d = std::clamp((int(a) - int(b)) * 4, -255, 255);
            // Coverages 200 and 190 give d = 40 and m = 215, a pale red (255, 215, 215). From a
            // difference of 64 on the colour is full; equal pixels stay white.
            uint8_t m = uint8_t(255 - std::abs(d));
            put(2, x, y, d < 0 ? m : 255, m, d > 0 ? m : 255);
        }
    return stbi_write_png(path.c_str(), W, H, 3, rgb.data(), W * 3) != 0;
}

}  // namespace raster_test
