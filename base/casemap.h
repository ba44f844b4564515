// Unicode 17.0 simple case mapping (one code point to one code point), from
// the table that scripts/gen_unicode.mjs generates.
#pragma once

#include <cstdint>
#include <string>

#include "base/span.h"

namespace base {

// The simple lower-case / upper-case mapping of cp; cp itself when it has none.
uint32_t simple_lower(uint32_t cp);
uint32_t simple_upper(uint32_t cp);

// s with every character mapped; a byte that does not decode becomes U+FFFD.
std::string lower_text(Str s);
std::string upper_text(Str s);

}  // namespace base
