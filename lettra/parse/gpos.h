// GPOS: glyph positioning.
#pragma once

#include "lettra/parse/ot_common.h"

namespace parse {

struct Gpos {
    Layout_Header h;
};

Result<Gpos> new_gpos(Bytes data);

}  // namespace parse
