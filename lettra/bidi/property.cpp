#include "lettra/bidi/property.h"

#include "base/ranges.h"

namespace bidi {

namespace {

struct Bracket_Entry {
    uint32_t cp;    // the bracket
    uint8_t kind;   // Bracket_Kind
    uint32_t pair;  // its partner
};

#include "lettra/bidi/bidi_data.inc"

}  // namespace

Bidi_Class bidi_class(int32_t cp) {
    if (cp >= 0 && cp < 128) return base::Span<const Bidi_Class>(BIDI_ASCII)[cp];  // most text is ASCII
    return base::range_value(base::Span<const base::Prop_Range<Bidi_Class>>(BIDI_RANGES), cp,
                             Bidi_Class::ON);
}

Bracket bracket_info(int32_t cp) {
    // Brackets are rare and few: a binary search over the sorted pairs.
    base::Span<const Bracket_Entry> t(BRACKETS);
    size_t lo = 0, hi = t.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (int64_t(t[mid].cp) == cp) return {Bracket_Kind(t[mid].kind), t[mid].pair};
        if (int64_t(t[mid].cp) < cp) lo = mid + 1;
        else hi = mid;
    }
    return {Bracket_Kind::None, 0};
}

}  // namespace bidi
