// The required metric tables: head, maxp and hhea.
//
// Each reader checks the fields a font must get right to be used at all and
// keeps the few values the text engine needs; a failure rejects the font.
// None of them allocates.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

inline constexpr uint32_t HEAD_MAGIC = 0x5F0F3CF5;
inline constexpr uint16_t UNITS_PER_EM_MIN = 16;
inline constexpr uint16_t UNITS_PER_EM_MAX = 16384;

// Width of the glyph offsets in loca (head.indexToLocFormat).
enum class Index_To_Loc_Format : int16_t {
    Short = 0,  // u16 offsets, stored halved
    Long = 1,   // u32 offsets
};

struct Head_Table {
    uint16_t units_per_em = 0;  // 16..16384
    // Bounding box of all glyphs, font units.
    int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    Index_To_Loc_Format index_to_loc_format = Index_To_Loc_Format::Short;
};

struct Maxp_Table {
    uint16_t num_glyphs = 0;
};

struct Hhea_Table {
    // Font units; descender is negative below the baseline.
    int16_t ascender = 0, descender = 0, line_gap = 0;
    uint16_t number_of_h_metrics = 0;  // long metrics at the start of hmtx
};

// Malformed for a wrong magic number, unitsPerEm outside 16..16384, an
// unknown indexToLocFormat or glyphDataFormat, or fewer than 54 bytes.
Result<Head_Table> parse_head(Bytes data);
// Versions 0.5 (CFF fonts) and 1.0; only numGlyphs is read.
Result<Maxp_Table> parse_maxp(Bytes data);
// At least 36 bytes with metricDataFormat 0.
Result<Hhea_Table> parse_hhea(Bytes data);

}  // namespace parse
