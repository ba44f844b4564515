// avar: per-axis segment maps that bend normalised coordinates.
//
// The maps are read and kept with the font; nothing applies them, since every
// font is used at its default instance.
#pragma once

#include "lettra/parse/parse.h"

namespace parse {

struct Avar_Segment {
    float from, to;  // normalised coordinates, from F2Dot14
};

struct Avar {
    base::Span<base::Span<Avar_Segment>> segment_maps;  // one map per axis; all owned
};

// Unsupported for any version but 1.0 (version 2 included); Malformed for a
// map cut off by the end of the table. The axis count is not compared with
// fvar's. On failure nothing stays allocated.
Result<Avar> parse_avar(Bytes data, Allocator a);
// Frees every map and the list of maps.
void avar_destroy(Avar& avar, Allocator a);

}  // namespace parse
