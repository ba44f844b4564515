// A second, deliberately plain filler for the tests: every edge tested
// against every sample line, no clipping of pieces outside the box, the
// steps exactly in the order the design gives them. The library's filler
// must match it to the bit.
#pragma once

#include <cstdint>
#include <vector>

#include "lettra/parse/outline.h"
#include "lettra/raster/hint.h"

namespace raster_test {

struct Ref_Bitmap {
    int32_t width = 0, height = 0;
    int32_t origin_x = 0, origin_y = 0;
    std::vector<uint8_t> pixels;
    int result = 0;  // the library's Error numbering
};

Ref_Bitmap reference_rasterize(const parse::Outline& o, uint16_t units_per_em, uint8_t phase,
                               float size, const raster::Hint_Map* map);

// An outline from contours of (x, y, on-curve) points; the box is the
// points' extremes unless given.
struct Pt {
    int32_t x, y;
    bool on = true;
};
parse::Outline make_outline(const std::vector<std::vector<Pt>>& contours);
void set_box(parse::Outline& o, int16_t x_min, int16_t y_min, int16_t x_max, int16_t y_max);

}  // namespace raster_test
