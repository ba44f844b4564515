/*
 * Turns percent escapes into raw bytes in one forward pass, with hex_value returning -1 for a
 * non-digit.
 */
#include "base/uri.h"

namespace base {

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

size_t percent_decode(Str s, Span<char> out) {
    Span<const char> in = chars(s);
    size_t n = 0;
    for (size_t i = 0; i < in.size(); i++) {
        char c = in[i];
        if (c == '%' && i + 2 < in.size()) {
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                c = (char)(hi * 16 + lo);
                // Together with the loop's own i++ this skips the whole escape: "%41" writes one
                // "A".
                i += 2;
            }
        }
        out[n++] = c;
    }
    return n;
}

}  // namespace base
