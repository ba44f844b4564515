// COLR: colour glyphs as layers of other glyphs filled with palette colours,
// in version 0 (flat layer records) and version 1 (a paint graph, flattened
// into solid layers or brush layers by the walkers of colr_v1 and
// colr_brush).
//
// Nothing here allocates except the layer lists, which live in the caller's
// allocator. Transforms, skews, clip boxes and variations of version 1 are not
// applied: the default instance is drawn without them.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "lettra/parse/parse.h"

namespace parse {

struct Colr {
    Bytes data;                          // the whole table; borrowed
    uint16_t version = 0;                // 0 or 1
    uint16_t num_base_glyph_records = 0;
    uint32_t base_glyph_records_off = 0;
    uint32_t layer_records_off = 0;
    uint16_t num_layer_records = 0;
    // Version 1; 0 when absent.
    uint32_t base_glyph_list_off = 0;
    uint32_t layer_list_off = 0;
    uint32_t clip_list_off = 0;
    uint32_t v1_paint_count = 0;         // BaseGlyphList's numBaseGlyphPaintRecords
    uint32_t v1_layer_count = 0;         // LayerList's numLayers
};

// One flat layer: a glyph filled with one palette entry.
struct Color_Layer {
    uint16_t glyph_id;
    uint16_t palette_index;  // 0xFFFF: the text colour
};

struct Color_Stop {
    float offset;            // along the gradient, from F2Dot14
    uint16_t palette_index;
    float alpha;             // from F2Dot14
};

enum class Brush_Kind : uint16_t { Solid = 0, Linear = 1, Radial = 2, Sweep = 3 };

struct Brush {
    Brush_Kind kind = Brush_Kind::Solid;
    uint16_t palette_index = 0;  // the solid colour, or a gradient's first stop's entry
    float alpha = 1;             // the solid's alpha; 1 for gradients
    // Font units and radians; those a kind does not use stay 0.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, r0 = 0, r1 = 0, start_angle = 0, end_angle = 0;
    base::Span<Color_Stop> stops;  // empty for a solid brush; owned by the layer
};

struct Brush_Layer {
    uint16_t glyph_id;
    Brush brush;
    uint8_t composite_mode;  // COLR composite mode; 3 is source-over
};

struct Base_Glyph_Record {
    bool found = false;
    uint16_t first_layer_index = 0;
    uint16_t num_layers = 0;
};

// Reads the header of version 0 or 1; Unsupported above 1, Malformed for a
// header cut short. The version 1 counts are 0 when their list is absent or
// its count lies outside the table.
Result<Colr> new_colr(Bytes data);

// The version 0 record of a glyph (binary search); not found when the
// records do not all lie inside the table.
Base_Glyph_Record find_base_glyph_record(const Colr& colr, uint16_t glyph_id);

// The version 0 layers of a glyph, allocated with a (empty when it has none).
// Malformed, with no layers, when a layer record lies outside the table.
Result<base::Span<Color_Layer>> colr_layers(const Colr& colr, uint16_t glyph_id, Allocator a);

// The version 1 paint graph of a glyph, appended as solid layers (gradients
// reduced to their first stop) or as brush layers. Malformed data ends a
// branch and keeps what was appended (no error); Out_Of_Memory when a layer
// or its stops could not be kept (the list holds the others).
Error colr_paint_layers(const Colr& colr, uint16_t glyph_id, base::Buf<Color_Layer>& out, Allocator a);
Error colr_brush_layers(const Colr& colr, uint16_t glyph_id, base::Buf<Brush_Layer>& out, Allocator a);
// Frees every layer's stops and the list, and zeroes it.
void colr_brush_layers_destroy(base::Buf<Brush_Layer>& layers, Allocator a);

}  // namespace parse
