// HVAR: advance-width deltas of variable fonts, added to the hmtx advance.
// Side-bearing mappings are not read.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

struct Hvar {
    Bytes data;                       // the whole table; borrowed
    uint32_t ivs_off = 0;             // the item variation store
    uint32_t advance_mapping_off = 0; // 0 when absent
};

// Unsupported for any version but 1.0; Malformed for a header cut short.
Result<Hvar> parse_hvar(Bytes data);

// The advance delta of a glyph at coords, in font units, added to its hmtx
// advance; 0 at the default instance and wherever the data falls short.
int32_t hvar_advance_delta(const Hvar& hvar, uint16_t glyph_id, base::Span<const float> coords);

}  // namespace parse
