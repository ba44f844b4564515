#include "lettra/parse/colr.h"

namespace parse {

Result<Colr> new_colr(Bytes) { return {{}, Error::Not_Found}; }

Base_Glyph_Record find_base_glyph_record(const Colr&, uint16_t) { return {}; }

Result<base::Span<Color_Layer>> colr_layers(const Colr&, uint16_t, Allocator) { return {{}, Error::None}; }

void colr_paint_layers(const Colr&, uint16_t, base::Buf<Color_Layer>&, Allocator) {}

void colr_brush_layers(const Colr&, uint16_t, base::Buf<Brush_Layer>&, Allocator) {}

void colr_brush_layers_destroy(base::Buf<Brush_Layer>& layers, Allocator a) {
    for (Brush_Layer& l : layers.span()) base::mem_free_array(a, l.brush.stops);
    base::buf_free(layers, a);
}

}  // namespace parse
