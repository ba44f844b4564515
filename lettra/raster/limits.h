// Limits of glyph rasterising: every bound on size or work that a font's
// coordinates or a caller's size could otherwise push without end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace raster {

// Largest bitmap side in pixels; a glyph box of exactly this size is drawn.
inline constexpr int32_t RASTER_MAX_SIDE = 4096;

// Largest em size in pixels that the glyph entry accepts.
inline constexpr float RASTER_MAX_EM_SIZE = 1000000.0f;

// Edges one glyph may produce. Real glyphs stay far below (a flattened CFF
// ideograph at the largest box has some tens of thousands); a glyph beyond
// is refused instead of filling memory.
inline constexpr size_t RASTER_MAX_EDGES = size_t(1) << 20;

// Line pieces one glyph may be flattened into, counting those that cross no
// sample line and are dropped. Contour ends that step back can list the same
// points again and again; this bounds the work they cause.
inline constexpr size_t RASTER_MAX_PIECES = size_t(1) << 22;

// Edge crossings with sample lines over the whole bitmap (the filler's work).
// A 4096-pixel box of 16384 sample lines with 64 crossings each is 2^20.
inline constexpr size_t RASTER_MAX_CROSSINGS = size_t(1) << 23;

// Splitting depth of one quadratic piece. Inside a 4096-pixel box a curve
// needs at most about 8 levels; pieces lying wholly outside the box are never
// split, so this only bounds curves with absurd control points.
inline constexpr int RASTER_MAX_CURVE_DEPTH = 24;

// Room the glyph entry makes in a fresh edge list.
inline constexpr size_t RASTER_EDGE_LIST_START = 256;

// Room the glyph entry makes for a charstring's drawing (points, cubics and
// contour ends).
inline constexpr size_t RASTER_PATH_START = 64;

// Crossings of one sample line up to which insertion sort is used; longer
// lines (only pathological outlines have them) take a stable merge sort that
// yields the same order.
inline constexpr size_t RASTER_INSERTION_SORT_MAX = 32;

// Shelves a fresh atlas page has room for.
inline constexpr size_t ATLAS_SHELVES_START = 8;

// Pages per format: a page index must fit the slot's 16 bits.
inline constexpr size_t ATLAS_MAX_PAGES = 65535;

// Largest side of a colour glyph's canvas (the union of its layers' boxes);
// a canvas of exactly this side is drawn.
inline constexpr int32_t COLOR_MAX_CANVAS_SIDE = 4096;

// Layer pixels one colour glyph may hold at once before compositing. Each
// layer is bounded by RASTER_MAX_SIDE, but a glyph may list 65535 layers; a
// glyph past this (128 MiB of coverage) is refused instead of filling memory.
inline constexpr uint64_t COLOR_MAX_LAYER_PIXELS = uint64_t(1) << 27;

}  // namespace raster
