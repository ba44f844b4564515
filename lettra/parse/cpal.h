// CPAL: the colour palettes that COLR layers index. Only palette 0 is used;
// palette types and labels are not read.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

struct Cpal {
    Bytes data;                       // the whole table; borrowed
    uint16_t num_entries = 0;         // numPaletteEntries
    uint16_t num_palettes = 0;
    uint32_t color_records_off = 0;
    uint32_t palette_indices_off = 0; // colorRecordIndices, 12
};

// Unsupported above version 1; Malformed for a table shorter than its
// 12-byte header. The colour records are checked at lookup.
Result<Cpal> new_cpal(Bytes data);

// The colour of an entry of palette 0: red in the lowest byte, then green,
// blue and alpha. 0 (transparent black) for an entry outside the palette,
// 0xFFFF (the text colour) included, and for a record outside the table.
uint32_t cpal_lookup(const Cpal& cpal, uint16_t entry);

}  // namespace parse
