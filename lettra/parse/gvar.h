// gvar: per-glyph point deltas of TrueType variable fonts.
//
// The table is not read yet: parse_gvar reports it absent, and
// apply_glyph_variations leaves an outline as it is.
#pragma once

#include <cstdint>

#include "lettra/parse/outline.h"
#include "lettra/parse/parse.h"

namespace parse {

struct Gvar {
    Bytes data;                         // the whole table; borrowed
    uint16_t axis_count = 0;
    uint32_t shared_tuples_off = 0;
    uint16_t shared_tuple_count = 0;
    base::Span<uint32_t> glyph_offsets; // glyphCount + 1, relative to glyph_data_off; owned
    uint32_t glyph_data_off = 0;        // the glyph variation data array
};

Result<Gvar> parse_gvar(Bytes data, Allocator a);
void gvar_destroy(Gvar& gvar, Allocator a);

// Moves the points of a decoded TrueType glyph by its deltas at coords (one
// normalised value per axis).
Error apply_glyph_variations(const Gvar& gvar, uint16_t glyph_id, base::Span<const float> coords, Outline& outline);

}  // namespace parse
