// Horizontal metrics: the advance width of each glyph.
//
// Left side bearings are never read. parse_hmtx checks once that every
// long metric and every trailing bearing the counts promise is inside the
// table, so the lookup itself needs no further test.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

struct Hmtx_Table {
    Bytes data;                        // the hmtx bytes, borrowed
    uint16_t number_of_h_metrics = 0;  // from hhea; 1..num_glyphs
    uint16_t num_glyphs = 0;           // from maxp
};

// Malformed when number_of_h_metrics is outside 1..num_glyphs or the table
// holds fewer than 4 × metrics + 2 × (glyphs − metrics) bytes.
Result<Hmtx_Table> parse_hmtx(Bytes data, uint16_t number_of_h_metrics, uint16_t num_glyphs);

// Advance width in font units; glyphs past the long metrics repeat the last
// one, glyph ids not below the glyph count give 0.
uint16_t hmtx_advance(const Hmtx_Table& hmtx, uint32_t glyph);

}  // namespace parse
