/*
 * Maps text one code point at a time, decoding and encoding UTF-8 around a lookup that answers
 * ASCII by arithmetic and the rest by binary search in included tables.
 */
#include "base/casemap.h"

#include "base/utf8.h"

namespace base {

struct Case_Pair {
    uint32_t from, to;
};

#include "base/casemap_data.inc"

static uint32_t lookup(Span<const Case_Pair> table, uint32_t cp) {
    size_t lo = 0, hi = table.size();
    // The match, if any, stays within [lo, hi), which holds only while the table ascends by from.
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        const Case_Pair& p = table[mid];
        if (p.from == cp) return p.to;
        if (p.from < cp) lo = mid + 1;
        else hi = mid;
    }
    return cp;
}

uint32_t simple_lower(uint32_t cp) {
    if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
    return lookup(LOWER_MAP, cp);
}

uint32_t simple_upper(uint32_t cp) {
    if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
    return lookup(UPPER_MAP, cp);
}

static std::string map_text(Str s, uint32_t (*map)(uint32_t)) {
    std::string out;
    // Only a first guess: a mapped character can take more or fewer bytes than its source.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = utf8_next(s, &i);
        char buf[4];
        out.append(buf, (size_t)utf8_encode(map(cp), buf));
    }
    return out;
}

std::string lower_text(Str s) { return map_text(s, simple_lower); }
std::string upper_text(Str s) { return map_text(s, simple_upper); }

}  // namespace base
