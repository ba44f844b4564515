// fvar: the variation axes of a variable font.
//
// The table is not read yet: parse_fvar reports it absent, so every font is
// used as a plain font at its default instance.
#pragma once

#include <cstdint>

#include "lettra/parse/parse.h"

namespace parse {

struct Variation_Axis {
    Tag tag;
    float min_value, default_value, max_value;  // from Fixed
    uint16_t flags;
    uint16_t name_id;
};

struct Fvar {
    base::Span<Variation_Axis> axes;  // owned
};

Result<Fvar> parse_fvar(Bytes data, Allocator a);
void fvar_destroy(Fvar& fvar, Allocator a);

}  // namespace parse
