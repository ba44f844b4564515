// The scanline rasteriser: one glyph outline (font units, y up) into an 8-bit
// coverage bitmap at one em size, with an optional quarter-pixel shift to the
// right and an optional vertical grid-fitting map.
//
// Coverage is exact in x and sampled on four lines per pixel row in y, under
// the non-zero winding rule. Quadratic pieces become line edges by midpoint
// subdivision until the control point lies within half a pixel of the
// chord's midpoint.
//
// Contract: the outline is outside input. Its bounding box sets the bitmap
// (not its points); points outside it are clipped. Every float-to-integer
// step saturates, and the work a glyph may cause is bounded (limits.h): a
// glyph past a bound is refused with an error, never drawn slowly or with
// undefined behaviour. Scratch memory (the crossing list, the row of
// accumulators, the point list of an all-off-curve contour) comes from the
// per-frame scratch arena; the edge list and the bitmap come from the caller.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/alloc.h"
#include "lettra/parse/cff_charstring.h"
#include "lettra/parse/outline.h"
#include "lettra/parse/parse.h"
#include "lettra/raster/hint.h"

namespace raster {

using base::Allocator;
using parse::Error;

// Coverage: row-major, top row first, 0 empty .. 255 fully covered.
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;
    base::Span<uint8_t> pixels;  // width × height bytes
    Allocator alloc;             // what pixels came from
};

// A zeroed bitmap; false (and an empty bitmap) when the allocation fails.
[[nodiscard]] bool bitmap_make(Bitmap& out, int32_t width, int32_t height, Allocator a);
void bitmap_destroy(Bitmap& b);

// One line segment in bitmap pixels, y down, in the contour's direction,
// and the sample lines k it crosses, line_lo <= k < line_hi (found while
// flattening, which knows the band of each end).
struct Edge {
    float x0, y0, x1, y1;
    int32_t line_lo, line_hi;
};

// One edge crossing one sample line.
struct Crossing {
    float x;
    int8_t winding;  // +1 for an edge running down (y0 < y1), -1 up
};

// The caller's edge storage, kept across glyphs so that its capacity is
// reused; rasterize only empties and refills it.
struct Edge_List {
    base::Buf<Edge> edges;
    Allocator alloc;  // what edges grow with
};

Edge_List edge_list_make(Allocator a, size_t capacity);
void edge_list_destroy(Edge_List& l);

// What flattening needs besides the points: the pixel transform and the
// visible box (pieces wholly outside it are never split: they cannot change
// any covered pixel, only the winding they carry across).
struct Flatten_Context {
    Edge_List* edges = nullptr;
    const Hint_Map* map = nullptr;  // null: no grid fitting
    float x_scale = 0;              // pixels per font unit
    float y_scale = 0;
    float y_offset = 0;             // pixel row of the baseline, y down
    float width = 0;                // bitmap box, pixels
    float height = 0;
    float x_shift = 0;              // added to every x after flattening: shift − box left
    int32_t lines = 0;              // sample lines of the box (4 per row)
    size_t pieces = 0;              // line pieces flattened so far, stored or not
    float last_y = NAN;             // end of the last piece, and its sample-line band
    int32_t last_band = 0;
    float band_lo = -INFINITY;      // heights of that band: band_lo < y <= band_hi
    float band_hi = 0.125f;
    float peak[HINT_ZONES] = {};    // running maxima of the map's zone heights (see map_y)
    int32_t zone = 0;               // the map zone of the last point mapped
    Error err = Error::None;        // sticky: the first failure while appending
};

struct Px {
    float x, y;
};

// A point in bitmap pixels before the horizontal shift: x × x_scale and
// y_offset − H(y × y_scale).
Px to_px(const Flatten_Context& c, const parse::Outline_Point& p);

// Appends the edges of one contour.
void flatten_contour(Flatten_Context& c, base::Span<const parse::Outline_Point> points);

// Appends the edges of one quadratic piece given in pixels.
void emit_quadratic(Flatten_Context& c, Px start, Px control, Px end);

// Rasterises the outline. On success out holds the bitmap (empty when the box
// is empty at this size) and origin_x, origin_y the position of its top-left
// corner from the glyph origin on the baseline (x right, y down).
//   Malformed: units_per_em 0, size not a positive finite number, a box that
//              is not a number, or an outline past the work bounds.
//   Out_Of_Memory: a side above RASTER_MAX_SIDE or a failed allocation.
// On failure the bitmap is empty and the origin (0, 0).
Error rasterize(const parse::Outline& outline, uint16_t units_per_em, Edge_List& edges,
                uint8_t phase, Allocator bitmap_alloc, float size, const Hint_Map* map,
                Bitmap& out, int32_t& origin_x, int32_t& origin_y);

// Rasterises a charstring's unflattened drawing exactly as rasterize does the
// outline the interpreter flattens it into (the same box, edges and
// coverage), without making that outline's points. Unsupported when the
// drawing might flatten past the outline's point bound, where the caller
// takes the outline; Error::None with an empty bitmap for a drawing with
// no points. What it learns of which font-unit heights fall between which
// sample lines it keeps for later glyphs of the same map, scale and box top:
// facts of those alone, so that no glyph's coverage depends on the glyphs
// drawn before it.
// At least as many points as the drawing flattens into (what
// rasterize_cs_path holds to the outline's point bound).
uint64_t cs_path_point_bound(const parse::Cs_Path& path);

Error rasterize_cs_path(const parse::Cs_Path& path, uint16_t units_per_em, Edge_List& edges, uint8_t phase,
                        Allocator bitmap_alloc, float size, const Hint_Map* map, Bitmap& out, int32_t& origin_x,
                        int32_t& origin_y);

}  // namespace raster
