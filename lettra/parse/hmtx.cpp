#include "lettra/parse/hmtx.h"

#include "lettra/parse/reader.h"

namespace parse {

Result<Hmtx_Table> parse_hmtx(Bytes data, uint16_t number_of_h_metrics, uint16_t num_glyphs) {
    if (number_of_h_metrics == 0 || number_of_h_metrics > num_glyphs) return {{}, Error::Malformed};
    uint64_t need = 4 * uint64_t(number_of_h_metrics) + 2 * uint64_t(num_glyphs - number_of_h_metrics);
    if (data.len < need) return {{}, Error::Malformed};
    return {{data, number_of_h_metrics, num_glyphs}, Error::None};
}

uint16_t hmtx_advance(const Hmtx_Table& hmtx, uint32_t glyph) {
    if (glyph >= hmtx.num_glyphs || hmtx.number_of_h_metrics == 0) return 0;
    uint32_t metric = glyph < hmtx.number_of_h_metrics ? glyph : hmtx.number_of_h_metrics - 1u;
    // A record not made by parse_hmtx may be short: give 0 rather than read past it.
    uint16_t advance;
    (void)load_u16(hmtx.data, 4 * uint64_t(metric), &advance);
    return advance;
}

}  // namespace parse
