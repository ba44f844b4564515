// gvar: per-glyph point deltas of TrueType variable fonts.
//
// A glyph's variation data is a list of tuples; each names a region of the
// design space (a peak, and for intermediate tuples a start and an end), the
// points it moves (or all of them) and packed x and y deltas. At given
// coordinates each tuple's weight scales its deltas, and every tuple's
// contribution is truncated toward zero on its own. Points a tuple leaves out
// are not moved (no interpolation of untouched points), and the deltas of the
// four phantom points are dropped, so advances never change here.
//
// Deltas address the points of the decoded outline in order; for a composite
// glyph they land on the flattened points of its components.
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

// Unsupported for any version but 1.0; Malformed for a short header or offset
// array. Neither count is compared with fvar or maxp.
Result<Gvar> parse_gvar(Bytes data, Allocator a);
void gvar_destroy(Gvar& gvar, Allocator a);

// The scalar of one tuple at coords: the product over the axes of the factor
// each axis gives. start and end are read only for an intermediate tuple.
// All four spans hold one value per axis.
float compute_tuple_weight(base::Span<const float> peak, base::Span<const float> start,
                           base::Span<const float> end, base::Span<const float> coords, bool intermediate);

// Packed point numbers at the start of bytes, into `points` (emptied first;
// left empty for "all points"). The result is the number of bytes consumed;
// Malformed when the data runs out, Out_Of_Memory when `points` cannot grow.
Result<size_t> decode_packed_points(Bytes bytes, base::Buf<uint16_t>& points, Allocator a);

// `count` packed deltas at the start of bytes, into `deltas` (emptied
// first). The result is the number of bytes consumed; Malformed when the data
// runs out or a run of 32-bit deltas (control bits 11) appears.
Result<size_t> decode_packed_deltas(Bytes bytes, uint32_t count, base::Buf<int16_t>& deltas, Allocator a);

// Moves the points of a TrueType glyph just decoded into `outline` by its
// deltas at coords (one normalised value per axis). Nothing is computed at the
// default instance (all coordinates 0), for a glyph id without an offset pair
// or for a glyph without variation data. Malformed when the number of
// coordinates differs from the axis count or the variation data is bad; the
// outline then keeps the tuples applied so far. Scratch lists grow with the
// outline's allocator and are freed before returning.
Error apply_glyph_variations(const Gvar& gvar, uint16_t glyph_id, base::Span<const float> coords, Outline& outline);

}  // namespace parse
