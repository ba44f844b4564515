// MVAR: metric deltas of variable fonts; kept with the font, never applied.
//
// The table is not read yet: parse_mvar reports it absent.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

struct Mvar {
    Bytes data;                       // the whole table; borrowed
    uint16_t value_record_size = 0;
    uint16_t value_record_count = 0;
    uint32_t value_records_off = 0;   // always 12
    uint16_t ivs_off = 0;             // the item variation store (a 16-bit offset)
};

Result<Mvar> parse_mvar(Bytes data);

}  // namespace parse
