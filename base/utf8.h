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

// utf8_next with the one- and two-byte forms (ASCII, and the Latin, Greek,
// Cyrillic, Hebrew and Arabic letters) decoded inline.
inline uint32_t utf8_next_fast(Str s, size_t* i) {
    const size_t at = *i;
    const uint8_t b0 = uint8_t(s[at]);
    if (b0 < 0x80) {
        *i = at + 1;
        return b0;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF && at + 1 < s.size()) {
        const uint8_t b1 = uint8_t(s[at + 1]);
        if ((b1 & 0xC0) == 0x80) {
            *i = at + 2;
            return uint32_t(b0 & 0x1F) << 6 | (b1 & 0x3F);
        }
    }
    return utf8_next(s, i);
}

// Appends the UTF-8 form of cp (at most 4 bytes) to out; returns the count.
int utf8_encode(uint32_t cp, char out[4]);

}  // namespace base
