// Limits of the toolkit: every bound on sizes, counts and depths that a
// caller's input or a file could otherwise push without end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vitral {

// ---- renderer ---------------------------------------------------------------
// Device extensions a GPU choice can enable at once.
inline constexpr int DEVICE_EXTS_MAX = 6;
inline constexpr uint32_t PIPELINE_MAX_SETS = 256;  // sets (and samplers) in dset_pool

// ---- retained frame ---------------------------------------------------------
// Insertions and deletions the frame diff looks for between the common
// prefix and suffix of two frames; past it the whole middle is damaged.
inline constexpr uint32_t RETAIN_DIFF_MAX_EDITS = 256;
// Damage rectangles of one frame; more are merged into the nearest.
inline constexpr uint32_t RETAIN_DAMAGE_RECTS = 16;
// Damage covering this share of the surface (percent) or more is drawn in
// full: clearing and scissoring would save nothing.
inline constexpr uint64_t RETAIN_FULL_PERCENT = 60;
// A frame drawn in full is drawn in runs of one set and scissor: each quad
// joins the earliest of the last RETAIN_ORDER_LOOKBACK runs it may be moved
// into. Overlap is judged on a grid of cells of RETAIN_ORDER_CELL pixels
// (larger on surfaces over RETAIN_ORDER_GRID cells a side), a bit per cell
// and run.
inline constexpr uint32_t RETAIN_ORDER_LOOKBACK = 16;
inline constexpr uint32_t RETAIN_ORDER_CELL = 8;
inline constexpr uint32_t RETAIN_ORDER_GRID = 256;
// Texture changes remembered between two frames; a frame that missed some
// is drawn in full.
inline constexpr uint32_t TEXTURE_LOG_MAX = 1024;

// ---- image cache ------------------------------------------------------------
inline constexpr uint32_t IMAGE_CACHE_MAX = 256;    // entries in the map
// Evicted entries that can wait for their frame at one time; beyond it a
// frame showing that many more distinct images than the cache holds gets
// no texture for the rest (it draws their failure boxes).
inline constexpr uint32_t IMAGE_RELEASE_MAX = 768;
// Sets in dset_pool: the live entries plus the ones waiting for release.
inline constexpr uint32_t IMAGE_POOL_SETS = IMAGE_CACHE_MAX + IMAGE_RELEASE_MAX;
// Largest image file decoded, in pixels (64 Mpx, 256 MiB of RGBA).
inline constexpr uint64_t IMAGE_MAX_PIXELS = 64ull << 20;
// Targets a waiting release can be tied to (frames being built at once).
inline constexpr uint32_t IMAGE_RELEASE_WAITS = 4;

// ---- views ------------------------------------------------------------------
// Nesting depth render_view follows; deeper views are not drawn (a line
// once per frame). Host trees are a handful of levels deep.
inline constexpr uint32_t VIEW_MAX_DEPTH = 256;
// Overlays that one pass draws at most beyond those queued before it: a
// deferred view that keeps queueing overlays of itself ends here, with a
// line. What the frame queued before the pass is always drawn.
inline constexpr uint32_t OVERLAY_PASS_MAX = 4096;

// ---- glyph-atlas text back end ----------------------------------------------
namespace fons {
inline constexpr int MAX_FALLBACKS = 20;     // fallbacks per base font
inline constexpr int MAX_ATLAS_SIZE = 4096;  // the atlas grows up to this side
inline constexpr float MAX_TEXT_SIZE = 1000; // larger sizes draw nothing
inline constexpr int COMPOSITE_MAX_DEPTH = 8;     // nesting of composite glyphs
inline constexpr int COMPOSITE_MAX_VISITS = 256;  // components visited per outline check
inline constexpr size_t KERN_CACHE_MAX = 1 << 16; // kerning pairs remembered per face
}  // namespace fons

}  // namespace vitral
