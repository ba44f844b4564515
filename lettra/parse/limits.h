// Limits of font parsing: every bound on work or size that bad font data
// could otherwise push without end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parse {

// Contour ends are 16-bit, so an outline holds at most this many points.
inline constexpr uint32_t OUTLINE_MAX_POINTS = 65535;

// Composite glyphs: components may nest this many levels below the top
// glyph; a deeper reference (a glyph that names itself, say) is Malformed.
inline constexpr int GLYF_MAX_DEPTH = 16;
// Component records one glyph decode may visit in all, at every level
// together. Depth alone does not bound the work: a few thousand components
// per level, nested sixteen deep, would otherwise decode for ever.
inline constexpr uint32_t GLYF_MAX_COMPONENTS = 65535;

// CFF and CFF2 ---------------------------------------------------------------

// Operands a DICT keeps before its operator; later ones are dropped.
inline constexpr int CFF_DICT_MAX_OPERANDS = 48;
// The charstring operand stack; operands pushed onto a full stack are dropped.
inline constexpr int CHARSTRING_MAX_OPERANDS = 48;
// Subroutines nest at most this many levels below the glyph's own charstring.
inline constexpr int CHARSTRING_MAX_SUBR_DEPTH = 10;
// A cubic is halved at most this many times while it is flattened.
inline constexpr int CHARSTRING_MAX_FLATTEN_DEPTH = 17;
// Operands, operators and subroutine calls one glyph may run in total. The
// nesting bound alone lets subroutines that call one another repeatedly make a
// glyph run for ever in effect; real glyphs need under a thousand.
inline constexpr int64_t CHARSTRING_MAX_OPERATIONS = 1 << 17;

// OpenType layout. A nested lookup runs at depth + 1; dispatch refuses depths
// beyond this, so contextual lookups nest at most 16 levels deep.
inline constexpr int LAYOUT_MAX_NESTING = 16;
// Longest lookup list one (script, feature) pair may resolve to; a language
// system naming one big feature thousands of times stops here.
inline constexpr size_t LAYOUT_MAX_FEATURE_LOOKUPS = 8192;
// Work budget of one feature application, in operations: a subtable tried at
// a position, a rule or ligature examined (plus its length), a pair record
// scanned, a glyph stepped over while looking for a base, a glyph moved to
// close up after a ligature's components. Nesting bounds the
// depth of recursion but not its breadth, so without this a contextual rule
// whose records re-enter their own lookup costs (records)^16.
inline constexpr int64_t LAYOUT_OPS_MIN = int64_t(1) << 18;
inline constexpr int64_t LAYOUT_OPS_PER_GLYPH = 4096;
// Work of finding a GPOS table's ordered class definitions (subtables and
// range records visited); past it the rest are looked up by the scan.
inline constexpr int64_t LAYOUT_ORDER_CHECK_WORK = int64_t(1) << 20;
// Ordered class definitions one GPOS table keeps; the ones past it are scanned.
inline constexpr size_t LAYOUT_MAX_ORDERED_CLASS_DEFS = 4096;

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
