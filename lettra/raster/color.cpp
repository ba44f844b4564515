/*
 * Clears the slot and reports success without touching the atlas.
 */
#include "lettra/raster/color.h"

namespace raster {

Error raster_color_glyph(const lettra::Font&, uint16_t, Atlas&, Atlas_Slot& slot, float) {
    slot = Atlas_Slot{};
    return Error::None;
}

}  // namespace raster
