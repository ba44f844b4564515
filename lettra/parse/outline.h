// Outline: the one glyph outline record of the system. TrueType glyphs,
// CFF and CFF2 charstrings and glyph variations all fill or move it; the
// rasteriser and the colour-glyph code read it.
//
// Coordinates are font units, y up. contour_ends[i] is the index in points of
// the last point of contour i, counted from the start of the whole outline.
// The record carries the allocator its arrays grow with; the caller creates it
// with outline_make and frees it with outline_destroy.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "lettra/parse/limits.h"
#include "lettra/parse/parse.h"

namespace parse {

struct Outline_Point {
    int32_t x;
    int32_t y;
    uint8_t on_curve;  // 1 on-curve, 0 control point
};

struct Outline {
    base::Buf<Outline_Point> points;
    base::Buf<uint16_t> contour_ends;
    // Bounding box: the glyph header's for TrueType glyphs, the extremes of the
    // emitted points for charstrings; 0 when nothing set it.
    int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    Allocator alloc;  // what points and contour_ends grow with
};

inline Outline outline_make(Allocator a) {
    Outline o;
    o.alloc = a;
    return o;
}

// Frees both arrays and zeroes the record (the allocator is kept, so the
// record can be filled again).
void outline_destroy(Outline& o);

inline size_t outline_contour_count(const Outline& o) { return o.contour_ends.len; }

}  // namespace parse
