// Limits of the shaper.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shape {

// Fonts whose substitution filters are kept at once; a further font takes
// the place of the one filtered longest ago.
inline constexpr int SHAPE_FILTERED_FONTS = 8;
// Bytes the filters of one table may take (two bits per glyph per lookup); a
// font needing more is shaped without them.
inline constexpr size_t SHAPE_FILTER_MAX_BYTES = size_t(4) << 20;

// Coverage entries and bitmap words one font's filters may cost to build;
// a font whose subtables repeat huge coverage tables over and over gets no
// filters instead of an unbounded build.
inline constexpr int64_t SHAPE_FILTER_MAX_WORK = int64_t(1) << 24;

// Resolved lookup lists, one per table, script and feature, kept with each
// font's filters; when they are all taken the font's lists start over.
inline constexpr int SHAPE_KEPT_LOOKUP_LISTS = 32;

// Canonical reordering sorts a run of combining marks only up to this
// length (HarfBuzz's limit too); a longer run, which no real text has,
// stays in its order, so hostile text costs linear time.
inline constexpr size_t SHAPE_MAX_COMBINING_MARKS = 32;

}  // namespace shape
