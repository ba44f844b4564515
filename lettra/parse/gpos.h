// GPOS: glyph positioning.
//
// The engine applies every lookup of one feature to a run of glyph ids and
// adds what it finds, in font units, to an adjustment array parallel to the
// glyphs; the caller zeroes it once and keeps it across features, so
// adjustments accumulate. Pair adjustment (2), mark-to-base (4),
// mark-to-ligature (5) and mark-to-mark (6) act; single (1), cursive (3),
// contextual (7, 8) and extension (9) lookups are skipped. Lookup flags are
// not honoured and GDEF is not read: a glyph is a mark only for the lookup
// whose mark coverage lists it.
//
// Mark offsets are relative to the mark's own pen position. In left-to-right
// runs the pen has already moved past the base and everything between, so an
// attachment takes off their full pen distance (advance plus adjustment); in
// right-to-left runs, drawn in reverse, the mark's pen lies before the base by
// the pen distance of the glyphs after the base up to the mark itself. Mark
// advances are the font's own (nothing zeroes them). An attachment sets the
// mark's placement rather than adding to it, so the last attachment of a mark
// (mark-to-mark after mark-to-base) decides where it goes.
#pragma once

#include "lettra/parse/ot_common.h"

namespace parse {

struct Gpos {
    Layout_Header h;
};

Result<Gpos> new_gpos(Bytes data);

// One glyph's adjustments in font units; additions wrap at 16 bits except
// where an attachment clamps.
struct Adjustment {
    int16_t x_placement = 0;
    int16_t y_placement = 0;
    int16_t x_advance = 0;
    int16_t y_advance = 0;
};

enum class Direction : uint8_t { Left_To_Right = 0, Right_To_Left = 1 };

struct Gpos_Run {
    base::Span<const uint16_t> glyphs;
    base::Span<Adjustment> adjustments;  // same length as glyphs
    // Each glyph's advance in font units before any adjustment (same length as
    // glyphs); empty counts every advance as 0.
    base::Span<const int32_t> advances;
    Direction direction = Direction::Left_To_Right;
};

// Applies the lookups of `feature` for `script`. Nothing happens when the
// arrays differ in length. The lookup list comes from `scratch`. Returns
// false when the work budget ran out and the rest of the feature was skipped.
// ordered_class_defs: what gpos_ordered_class_defs found for this table, or
// empty; the class definitions listed are searched by bisection, the others
// scanned in table order, with the same answers.
[[nodiscard]] bool gpos_apply_feature(const Gpos& gpos, const Gpos_Run& run, Tag script, Tag feature,
                                      Allocator scratch, base::Span<const uint32_t> ordered_class_defs = {});

// Pair adjustment reads a glyph's class from the first range that holds it
// in table order. Where a class definition's ranges ascend and none
// overlaps, bisection finds that same range; this lists, ascending and once
// each, the offsets (from the table start) of the pair adjustment class
// definitions that are so, for the font to derive once and pass with every
// run. Allocated from alloc; empty when there are none or memory ran out.
base::Buf<uint32_t> gpos_ordered_class_defs(const Gpos& gpos, Allocator alloc);

// Which glyphs a lookup can act at: a pair's first glyph, an attachment's
// mark. may_apply(ctx, lookup, glyph) false means the lookup does nothing
// with that glyph at the position it tries, and the position is stepped
// over; no may_apply tries every position.
struct Gpos_Filter {
    bool (*may_apply)(const void* ctx, uint32_t lookup, uint16_t glyph) = nullptr;
    const void* ctx = nullptr;
};

// gpos_apply_feature with the feature's lookups already resolved (by
// resolve_feature_lookups).
[[nodiscard]] bool gpos_apply_lookups(const Gpos& gpos, const Gpos_Run& run, base::Span<const uint16_t> lookups,
                                      base::Span<const uint32_t> ordered_class_defs = {},
                                      Gpos_Filter filter = {});

// The coverage table (its offset from the table start) that the subtable
// at st of a lookup of `type` tests the glyph at the position against
// first. False when the subtable never applies: a type or format the engine
// does not apply, or a subtable it cannot read.
[[nodiscard]] bool gpos_first_coverage(Bytes data, uint16_t type, uint32_t st, uint32_t* coverage);

// XPlacement, YPlacement, XAdvance, YAdvance as selected by valueFormat bits
// 0x1 to 0x8; device offsets are stepped over; a field outside the table is 0.
Adjustment read_value_record(Bytes data, uint64_t off, uint16_t value_format);
// 2 bytes per set bit of valueFormat.
uint32_t value_record_size(uint16_t value_format);

struct Anchor {
    bool found = false;  // the 6-byte anchor header lies inside the table
    int16_t x = 0;       // the coordinates of every format; contour points and devices are ignored
    int16_t y = 0;
};
Anchor read_anchor(Bytes data, uint64_t off);

}  // namespace parse
