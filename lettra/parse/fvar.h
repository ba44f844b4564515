// fvar: the variation axes of a variable font.
//
// Only the axes are read; named instances are not. The font loader keeps one
// normalised coordinate per axis (all 0, the default instance).
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

struct Variation_Axis {
    Tag tag;                                    // 'wght', 'opsz', ...
    float min_value, default_value, max_value;  // user units, from Fixed
    uint16_t flags;
    uint16_t name_id;                           // the axis name in 'name'
};

struct Fvar {
    base::Span<Variation_Axis> axes;  // in axis order; owned
};

// Unsupported for any version but 1.0; Malformed for a short header, an
// axisSize below 20 or an axis record past the end. On failure nothing stays
// allocated.
Result<Fvar> parse_fvar(Bytes data, Allocator a);
void fvar_destroy(Fvar& fvar, Allocator a);

}  // namespace parse
