// OpenType layout common tables: the GSUB and GPOS headers (script list,
// feature list, lookup list offsets). The lookup machinery that builds on
// them lives beside this file.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

// Both headers have the same shape; neither allocates.
struct Layout_Header {
    Bytes data;                    // the table's bytes, borrowed
    uint16_t script_list_off = 0;  // offsets from the table start
    uint16_t feature_list_off = 0;
    uint16_t lookup_list_off = 0;
};

// Reads a GSUB or GPOS header: version 1.0 or 1.1 (the FeatureVariations
// offset of 1.1 is not read), at least 10 bytes.
Result<Layout_Header> read_layout_header(Bytes data);

}  // namespace parse
