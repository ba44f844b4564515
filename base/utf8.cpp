/*
 * Converts between UTF-8 bytes and code points, one per call, keeping no state. The decoder takes
 * the length and smallest legal value from the lead byte, then checks the assembled value. Its
 * index advances on every return, so a caller's loop ends.
 */
#include "base/utf8.h"

namespace base {

uint32_t utf8_next(Str s, size_t* i) {
    size_t at = *i;
    ensure(at < s.size(), "utf8_next past the end");
    auto byte = [&](size_t k) { return (uint8_t)s[k]; };
    uint8_t b0 = byte(at);
    if (b0 < 0x80) {
        *i = at + 1;
        return b0;
    }
    int len;
    uint32_t cp, min;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        *i = at + 1;
        return REPLACEMENT_CHAR;
    }
    if (s.size() - at < (size_t)len) {
        *i = at + 1;
        return REPLACEMENT_CHAR;
    }
    for (int k = 1; k < len; k++) {
        uint8_t b = byte(at + (size_t)k);
        if ((b & 0xC0) != 0x80) {
            *i = at + 1;
            return REPLACEMENT_CHAR;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // E0 80 80 assembles to 0, below min 0x800, so it is rejected as overlong; ED A0 80 gives the
    // surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        *i = at + 1;
        return REPLACEMENT_CHAR;
    }
    *i = at + (size_t)len;
    return cp;
}

int utf8_encode(uint32_t cp, char out[4]) {
    // Replaced before the length is chosen, so a surrogate yields the three bytes EF BF BD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT_CHAR;
    if (cp < 0x80) {
        out[0] = (char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | (cp >> 18));
    out[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (char)(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace base
