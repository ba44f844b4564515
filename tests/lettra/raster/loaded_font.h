// A real font loaded through the engine's own loader, for the tests and the
// benchmark that drive the glyph entry, and reading a packed slot back out
// of the atlas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lettra/lettra.h"
#include "lettra/raster/atlas.h"
#include "tests/lettra/bench/fonts.h"

namespace raster_test {

struct Loaded_Font {
    std::vector<uint8_t> bytes;  // the font borrows them
    lettra::Font font;
    parse::Error err = parse::Error::Not_Found;  // Not_Found also for a missing file

    explicit Loaded_Font(const std::string& path) : bytes(bench::read_file(path)) {
        if (bytes.empty()) return;
        auto r = lettra::font_load(base::Bytes(bytes.data(), bytes.size()), base::heap_allocator());
        font = r.value;
        err = r.err;
    }
    ~Loaded_Font() { lettra::font_destroy(font); }
    Loaded_Font(const Loaded_Font&) = delete;
    Loaded_Font& operator=(const Loaded_Font&) = delete;
    bool ok() const { return err == parse::Error::None; }
    uint16_t glyph(uint32_t code_point) const { return parse::cmap_lookup(font._cmap, int32_t(code_point)); }
};

// A packed coverage glyph as it lies in its page: px_size pixels, row-major.
inline std::vector<uint8_t> slot_pixels(const raster::Atlas& atlas, const raster::Atlas_Slot& slot) {
    std::vector<uint8_t> out;
    if (slot.is_color || slot.page_index >= atlas.pages_alpha.len) return out;
    const raster::Atlas_Page& page = atlas.pages_alpha[slot.page_index];
    const uint32_t x = uint32_t(slot.uv_rect[0] * float(page.width) + 0.5f);
    const uint32_t y = uint32_t(slot.uv_rect[1] * float(page.height) + 0.5f);
    const uint32_t w = slot.px_size[0], h = slot.px_size[1];
    for (uint32_t r = 0; r < h; r++)
        for (uint32_t c = 0; c < w; c++) out.push_back(page.pixels[size_t(y + r) * page.width + x + c]);
    return out;
}

}  // namespace raster_test
