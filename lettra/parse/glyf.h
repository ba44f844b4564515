// TrueType outlines: one glyph of glyf decoded into an Outline.
//
// Simple glyphs are read point by point; composite glyphs decode their
// components into the same outline and transform what each appended, so a
// composite is the concatenation of its components' contours in record
// order. Hinting instructions are skipped, never run.
//
// Work per glyph is bounded three ways: nesting depth, the number of
// component records visited, and the outline's point limit.
#pragma once

#include <cstdint>

#include "lettra/parse/limits.h"
#include "lettra/parse/loca.h"
#include "lettra/parse/outline.h"
#include "lettra/parse/parse.h"

namespace parse {

struct Glyf {
    Bytes data;  // the glyf table, borrowed
};

// What is left of one top-level decode's allowance; shared by every level.
struct Glyf_Budget {
    uint32_t components_left = GLYF_MAX_COMPONENTS;
};

// Appends glyph `glyph` to `out` (which grows with its own allocator); the
// glyph header's bounding box is stored only at depth 0. Bad_Glyph for a
// glyph id without a loca range or a decreasing range; Unsupported for
// point-matched components; Malformed for bad data, nesting deeper than
// GLYF_MAX_DEPTH, or a glyph that exceeds the component or point budget.
// A failure leaves whatever was appended so far; the caller destroys `out`.
Error glyf_outline_impl(const Glyf& glyf, const Loca& loca, uint32_t glyph, Outline& out, int depth,
                        Glyf_Budget& budget);

// The top-level call: depth 0 with a fresh budget.
Error glyf_outline(const Glyf& glyf, const Loca& loca, uint32_t glyph, Outline& out);

}  // namespace parse
