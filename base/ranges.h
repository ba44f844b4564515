// Code point range tables: the form of every Unicode property built into the
// program. A table is sorted ascending by first code point and its ranges do
// not overlap; scripts/gen_unicode.mjs writes them.
#pragma once

#include <cstdint>

#include "base/span.h"

namespace base {

// first..last inclusive, with the property value they share.
template <typename V>
struct Prop_Range {
    int32_t first;  // first code point of the range
    int32_t last;   // last code point, inclusive
    V value;        // the property value of every code point in the range
};

// A range of a code point set.
struct Cp_Range {
    int32_t first;  // first code point of the range
    int32_t last;   // last code point, inclusive
};

// The range holding cp, or null. cp may be any value: negative numbers and
// numbers above U+10FFFF simply find nothing.
template <typename R>
const R* find_range(Span<const R> table, int32_t cp) {
    size_t lo = 0, hi = table.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const R& r = table[mid];
        if (cp < r.first) hi = mid;
        else if (cp <= r.last) return &r;
        else lo = mid + 1;
    }
    return nullptr;
}

template <typename V>
V range_value(Span<const Prop_Range<V>> table, int32_t cp, V unlisted) {
    const Prop_Range<V>* r = find_range(table, cp);
    return r ? r->value : unlisted;
}

inline bool in_ranges(Span<const Cp_Range> table, int32_t cp) {
    return find_range(table, cp) != nullptr;
}

}  // namespace base
