// Character mapping: one cmap subtable, chosen at load time and copied into
// arrays, so that lookups never touch the font bytes again.
//
// Only formats 4 (BMP segments) and 12 (segmented coverage) are read. The
// subtable is chosen by its encoding record alone: when the best record
// points at any other format the font has no usable map (Unsupported), even
// if a lesser record would have been readable.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

enum class Cmap_Format : uint8_t {
    Unknown = 0,
    Format_4 = 1,
    Format_12 = 2,
};

struct Cmap_Group {
    uint32_t start_char;
    uint32_t end_char;  // inclusive
    uint32_t start_glyph;
};

struct Cmap {
    Cmap_Format format = Cmap_Format::Unknown;
    // Format 4, one entry per segment.
    base::Span<uint16_t> seg_end;
    base::Span<uint16_t> seg_start;
    base::Span<int16_t> seg_delta;
    // 0: the segment maps through its delta alone; v: the segment's first
    // character is glyph_id_array[v - 1].
    base::Span<uint16_t> seg_offset;
    base::Span<uint16_t> glyph_id_array;
    // Segment ends never decrease, so the first segment ending at or above a
    // character can be found by bisection instead of a scan.
    bool seg_sorted = false;
    // Format 12: strictly increasing, non-overlapping groups.
    base::Span<Cmap_Group> groups;
};

// Chooses and reads a subtable; on failure the Cmap is zeroed and nothing
// stays allocated.
Result<Cmap> parse_cmap(Bytes data, Allocator a);
// Glyph id of a code point; 0 when it is not mapped.
uint16_t cmap_lookup(const Cmap& cmap, int32_t cp);
// Frees every array and zeroes the record.
void cmap_destroy(Cmap& cmap, Allocator a);

}  // namespace parse
