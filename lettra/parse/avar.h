// avar: per-axis segment maps that bend normalised coordinates.
//
// The table is not read yet: parse_avar reports it absent.
#pragma once

#include "lettra/parse/parse.h"

namespace parse {

struct Avar_Segment {
    float from, to;  // from F2Dot14
};

struct Avar {
    base::Span<base::Span<Avar_Segment>> segment_maps;  // one map per axis; all owned
};

Result<Avar> parse_avar(Bytes data, Allocator a);
// Frees every map and the list of maps.
void avar_destroy(Avar& avar, Allocator a);

}  // namespace parse
