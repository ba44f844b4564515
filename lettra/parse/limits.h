// Limits of font parsing: every bound on work or size that bad font data
// could otherwise push without end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parse {

// Contour ends are 16-bit, so an outline holds at most this many points.
inline constexpr uint32_t OUTLINE_MAX_POINTS = 65535;

}  // namespace parse

// OpenType layout. A nested lookup runs at depth + 1; dispatch refuses depths
// beyond this, so contextual lookups nest at most 16 levels deep.
inline constexpr int LAYOUT_MAX_NESTING = 16;
// Longest lookup list one (script, feature) pair may resolve to; a language
// system naming one big feature thousands of times stops here.
inline constexpr size_t LAYOUT_MAX_FEATURE_LOOKUPS = 8192;
// Work budget of one feature application, in operations: a subtable tried at
// a position, a rule or ligature examined (plus its length), a pair record
// scanned, a glyph stepped over while looking for a base. Nesting bounds the
// depth of recursion but not its breadth, so without this a contextual rule
// whose records re-enter their own lookup costs (records)^16.
inline constexpr int64_t LAYOUT_OPS_MIN = int64_t(1) << 18;
inline constexpr int64_t LAYOUT_OPS_PER_GLYPH = 4096;
