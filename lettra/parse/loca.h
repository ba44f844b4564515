// Glyph offsets into glyf.
//
// The offsets are copied out once at load. Their order is not checked here:
// the glyph decoder tests each glyph's pair when it is used.
#pragma once

#include <cstdint>

#include "lettra/parse/head.h"
#include "lettra/parse/parse.h"

namespace parse {

struct Loca {
    base::Span<uint32_t> offsets;  // num_glyphs + 1 byte offsets into glyf; owned
};

// Malformed when the table is shorter than num_glyphs + 1 offsets; on failure
// the Loca is zeroed and nothing stays allocated.
Result<Loca> parse_loca(Bytes data, Index_To_Loc_Format format, uint16_t num_glyphs, Allocator a);
void loca_destroy(Loca& loca, Allocator a);

}  // namespace parse
