// HVAR: advance-width deltas of variable fonts.
//
// The table is not read yet: parse_hvar reports it absent and advances
// never change.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

struct Hvar {
    Bytes data;                       // the whole table; borrowed
    uint32_t ivs_off = 0;             // the item variation store
    uint32_t advance_mapping_off = 0; // 0 when absent
};

Result<Hvar> parse_hvar(Bytes data);

// The advance delta of a glyph at coords, in font units, added to its hmtx
// advance; 0 wherever the data falls short.
int32_t hvar_advance_delta(const Hvar& hvar, uint16_t glyph_id, base::Span<const float> coords);

}  // namespace parse
