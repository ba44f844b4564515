// Type 2 and CFF2 charstrings: one glyph program run into an Outline.
//
// Every cubic is flattened on the fly into on-curve points (pieces whose
// control points lie within half a unit of the chord's midpoint), so the
// outline holds no control points. Hints are counted only to skip hint-mask
// bytes; widths are dropped; flex and the other escape operators draw nothing
// and leave the current point where it was.
//
// Work is bounded three ways: subroutines nest at most
// CHARSTRING_MAX_SUBR_DEPTH deep, one glyph runs at most
// CHARSTRING_MAX_OPERATIONS operands and operators, and an outline holds at
// most OUTLINE_MAX_POINTS points. Running past any of them fails the glyph
// with Malformed.
#pragma once

#include <cstdint>

#include "lettra/parse/cff.h"
#include "lettra/parse/cff2.h"
#include "lettra/parse/outline.h"

namespace parse {

// What one glyph's program runs against; built per glyph by the entries below.
struct Cs_Context {
    Cff_Index global_subrs;
    int64_t global_subr_bias = 0;
    Cff_Index local_subrs;             // the glyph's font DICT's for CFF2
    int64_t local_subr_bias = 0;
    bool is_cff2 = false;              // vsindex and blend are CFF2 only
    // CFF2 only:
    const Cff2* cff2 = nullptr;
    int64_t vsindex = 0;
    int64_t num_regions = 1;           // regions blend reads deltas for
    bool variations_active = false;    // some coordinate is not 0
    base::Span<const float> coords;    // normalised, one per axis
    base::Buf<float>* scalars = nullptr;  // one per region of vsindex; grown with alloc
    Allocator alloc;
};

struct Cs_Point {
    float x, y;
};

struct Cs_State {
    float x = 0, y = 0;                // current point, font units
    float stack[CHARSTRING_MAX_OPERANDS] = {};
    int count = 0;                     // operands on the stack
    int64_t stems = 0;                 // stem hints seen, for hint-mask sizes
    Outline* out = nullptr;
    bool contour_open = false;
    size_t contour_start = 0;          // index in out->points where the open contour began
    bool width_passed = false;         // a leading width can no longer come
    int64_t ops_left = CHARSTRING_MAX_OPERATIONS;
    Error err = Error::None;           // why run_cs failed: Malformed or Out_Of_Memory
};

// Runs one charstring (depth 0) or subroutine on st; false on failure with
// the reason in st.err.
[[nodiscard]] bool run_cs(Cs_Context& ctx, Cs_State& st, Bytes cs, int depth);

// Appends an on-curve point (coordinates truncated toward zero); false past
// OUTLINE_MAX_POINTS or when memory runs out. The bounding box is taken from
// the points once the glyph is done (each coordinate clamped to 16 bits).
[[nodiscard]] bool emit_point(Cs_State& st, float x, float y);
// Ends the open contour when it holds a point.
void close_contour(Cs_State& st);
// Appends the points approximating the cubic p0 c1 c2 p3; p0 (the current
// point) itself is not emitted.
[[nodiscard]] bool flatten_cubic(Cs_State& st, int depth, Cs_Point p0, Cs_Point c1, Cs_Point c2, Cs_Point p3);

// A glyph's outline. The outline is cleared first; its storage grows with
// out.alloc. Not_Found for a glyph id not below the glyph count, Malformed for
// a bad charstring, Out_Of_Memory when the outline cannot grow.
Error cff_glyph_outline(const Cff& cff, uint32_t glyph_id, Outline& out);
// coords: the instance, one normalised value per fvar axis (all 0, or empty,
// for the default instance, where blend keeps only its defaults).
Error cff2_glyph_outline(const Cff2& cff2, uint32_t glyph_id, base::Span<const float> coords, Outline& out);

}  // namespace parse
