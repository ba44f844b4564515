// MVAR: metric deltas of variable fonts; its header is kept with the font,
// and nothing reads its records, since every font is used at its default
// instance.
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

// Unsupported for any version but 1.0; Malformed for a header cut short.
Result<Mvar> parse_mvar(Bytes data);

}  // namespace parse
