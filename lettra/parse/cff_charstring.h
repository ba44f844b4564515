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

// A glyph program's drawing before flattening, for a caller that flattens
// on its own terms (the glyph entry): each point the outline would get, or
// each cubic it would flatten, in the outline's order, and the contour ends.
enum class Cs_Segment_Kind : uint8_t {
    Point,  // one outline point at p3 (truncated toward zero as emit_point does)
    Cubic,  // the points flatten_cubic makes of p0 c1 c2 p3, p0 not among them
    Close,  // a contour end after the points so far
};

struct Cs_Segment {
    Cs_Segment_Kind kind;
    Cs_Point p0, c1, c2, p3;  // a Point uses p3 only
};

struct Cs_Path {
    base::Buf<Cs_Segment> segments;
    Allocator alloc;  // what segments grows with
};

// One piece of a cubic being flattened, and the two steps of the flattening:
// the test that ends the halving and the halving itself. flatten_cubic and
// every other walk of the same pieces go through these, so that they reach
// the same points.
struct Cs_Piece {
    Cs_Point p0, c1, c2, p3;
    int depth;
};

// Both control points lie within half a unit of the chord's midpoint, or the
// halving has gone as deep as it may.
inline bool cs_piece_flat(const Cs_Piece& cur) {
    float mx = (cur.p0.x + cur.p3.x) * 0.5f, my = (cur.p0.y + cur.p3.y) * 0.5f;
    float d1x = cur.c1.x - mx, d1y = cur.c1.y - my, d2x = cur.c2.x - mx, d2y = cur.c2.y - my;
    // One branch for the three tests: which way it goes is hard to predict.
    return (cur.depth >= CHARSTRING_MAX_FLATTEN_DEPTH) |
           ((d1x * d1x + d1y * d1y <= 0.25f) & (d2x * d2x + d2y * d2y <= 0.25f));
}

// de Casteljau at t = 1/2.
inline void cs_piece_halve(const Cs_Piece& cur, Cs_Piece& first, Cs_Piece& second) {
    Cs_Point a{(cur.p0.x + cur.c1.x) * 0.5f, (cur.p0.y + cur.c1.y) * 0.5f};
    Cs_Point b{(cur.c1.x + cur.c2.x) * 0.5f, (cur.c1.y + cur.c2.y) * 0.5f};
    Cs_Point c{(cur.c2.x + cur.p3.x) * 0.5f, (cur.c2.y + cur.p3.y) * 0.5f};
    Cs_Point ab{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    Cs_Point bc{(b.x + c.x) * 0.5f, (b.y + c.y) * 0.5f};
    Cs_Point m{(ab.x + bc.x) * 0.5f, (ab.y + bc.y) * 0.5f};
    int d = cur.depth + 1;
    second = Cs_Piece{m, bc, c, cur.p3, d};
    first = Cs_Piece{cur.p0, a, ab, m, d};
}

// Truncation toward zero that stays defined for values outside the target:
// how a drawn coordinate becomes an outline point's.
inline int32_t cs_to_i32(float v) {
    if (!(v > -2147483648.0f)) return v != v ? 0 : INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return int32_t(v);
}

struct Cs_State {
    float x = 0, y = 0;                // current point, font units
    float stack[CHARSTRING_MAX_OPERANDS] = {};
    int count = 0;                     // operands on the stack
    int64_t stems = 0;                 // stem hints seen, for hint-mask sizes
    Outline* out = nullptr;            // null when the drawing goes to path
    Cs_Path* path = nullptr;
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

// The same glyph programs' drawing, unflattened. The path is emptied first.
// The errors are the outline entries', and a drawing that would flatten into
// more than OUTLINE_MAX_POINTS points for certain (more points and cubics
// than that) is Malformed as its outline is.
Error cff_glyph_path(const Cff& cff, uint32_t glyph_id, Cs_Path& out);
Error cff2_glyph_path(const Cff2& cff2, uint32_t glyph_id, base::Span<const float> coords, Cs_Path& out);

}  // namespace parse
