// UTF-8 decoding shared by the whole tree. A byte that does not start a
// well-formed sequence (overlong forms, surrogates, values above U+10FFFF,
// truncated sequences) decodes as U+FFFD and consumes exactly one byte, so
// the rest of the text still decodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/span.h"

namespace base {

inline constexpr uint32_t REPLACEMENT_CHAR = 0xFFFD;

// Decodes the code point at s[*i] and advances *i past it; *i < s.size().
uint32_t utf8_next(Str s, size_t* i);

// Appends the UTF-8 form of cp (at most 4 bytes) to out; returns the count.
int utf8_encode(uint32_t cp, char out[4]);

}  // namespace base
