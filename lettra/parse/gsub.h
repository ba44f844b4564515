// GSUB: glyph substitution.
#pragma once

#include "lettra/parse/ot_common.h"

namespace parse {

struct Gsub {
    Layout_Header h;
};

Result<Gsub> new_gsub(Bytes data);

}  // namespace parse
