// FreeType as the tests' oracle: it opens a real font, hands over a glyph's
// outline in font units (the glyph the comparison then rasterises on both
// sides) and renders the same glyph with its own smooth rasteriser, unhinted.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

#include "lettra/parse/outline.h"

namespace raster_test {

struct Ft_Font {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    bool truetype = false;        // glyf outlines (else CFF)
    std::vector<uint8_t> loca;    // raw tables, for the glyph headers' boxes
    std::vector<uint8_t> glyf;
    int16_t index_to_loc = 0;
    uint16_t units_per_em = 0;
};

bool ft_open(Ft_Font& f, const std::string& path);
void ft_close(Ft_Font& f);

// The glyph's outline as the font parser gives it: TrueType points with
// their on/off-curve flags and the glyph header's box; CFF cubics flattened
// into on-curve points as the charstring interpreter does (pieces until both
// control points lie within half a unit of the chord's midpoint, depth 17,
// truncated to integers) with the box of the emitted points.
bool ft_outline(Ft_Font& f, uint32_t glyph, parse::Outline& out);

// FreeType's own unhinted coverage at an em size in pixels.
struct Ft_Bitmap {
    int32_t left = 0, top = 0;  // top-left from the glyph origin, y down
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};
bool ft_render(Ft_Font& f, uint32_t glyph, float size, Ft_Bitmap& out);

// Writes ours, FreeType's and their difference side by side, eight times
// enlarged, into a PNG file.
bool write_comparison_png(const std::string& path, int32_t left, int32_t top, int32_t w, int32_t h,
                          const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs);

}  // namespace raster_test
