// Limits of font parsing: every bound on work or size that bad font data
// could otherwise push without end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parse {

// Contour ends are 16-bit, so an outline holds at most this many points.
inline constexpr uint32_t OUTLINE_MAX_POINTS = 65535;

}  // namespace parse

// Composite glyphs: components may nest this many levels below the top
// glyph; a deeper reference (a glyph that names itself, say) is Malformed.
inline constexpr int GLYF_MAX_DEPTH = 16;
// Component records one glyph decode may visit in all, at every level
// together. Depth alone does not bound the work: a few thousand components
// per level, nested sixteen deep, would otherwise decode for ever.
inline constexpr uint32_t GLYF_MAX_COMPONENTS = 65535;

namespace parse {

// Variations and colour ----------------------------------------------------

// COLR version 1: a paint graph is walked at most this many steps deep; the
// step below the limit ends its branch.
inline constexpr int COLR_MAX_PAINT_DEPTH = 64;
// Paints one glyph's walk may visit in all. Depth alone does not bound the
// work: PaintColrLayers entries that reuse one another fan out, so a graph of
// a few dozen paints can reach an exponential number of visits. The largest
// glyphs of real emoji fonts visit under 7,000 paints.
inline constexpr uint32_t COLR_MAX_PAINT_VISITS = 1u << 16;

}  // namespace parse
