// COLR: colour glyphs as layers of other glyphs filled with palette colours,
// in version 0 (flat layer records) and version 1 (a paint graph, flattened
// here into solid layers or brush layers).
//
// The table is not read yet: new_colr reports it absent, so fonts load
// without colour glyphs and every lookup below finds nothing.
#pragma once

#include <cstdint>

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
    uint16_t palette_index;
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

Result<Colr> new_colr(Bytes data);

// The version 0 record of a glyph.
Base_Glyph_Record find_base_glyph_record(const Colr& colr, uint16_t glyph_id);

// The version 0 layers of a glyph, allocated with a (empty when it has none).
Result<base::Span<Color_Layer>> colr_layers(const Colr& colr, uint16_t glyph_id, Allocator a);

// The version 1 paint graph of a glyph, appended as solid layers or as brush
// layers. Malformed data ends a branch; nothing fails.
void colr_paint_layers(const Colr& colr, uint16_t glyph_id, base::Buf<Color_Layer>& out, Allocator a);
void colr_brush_layers(const Colr& colr, uint16_t glyph_id, base::Buf<Brush_Layer>& out, Allocator a);
// Frees every layer's stops and the list.
void colr_brush_layers_destroy(base::Buf<Brush_Layer>& layers, Allocator a);

}  // namespace parse
