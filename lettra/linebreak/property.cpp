#include "lettra/linebreak/property.h"

#include "base/ranges.h"

namespace linebreak {

namespace {

#include "lettra/linebreak/line_break_data.inc"

using Table = base::Span<const base::Prop_Range<Break_Class>>;

// The classes of the whole Basic Multilingual Plane, expanded from the range
// table once, on first use (64 KiB): the line breaker looks up every code
// point of a paragraph, and CJK text is far into the table.
struct Bmp_Classes {
    Break_Class c[0x10000];
    Bmp_Classes() {
        for (int32_t cp = 0; cp < 0x10000; cp++) c[cp] = Break_Class::XX;
        for (const auto& r : Table(LB_RANGES)) {
            if (r.first > 0xFFFF) break;
            for (int32_t cp = r.first; cp <= r.last && cp <= 0xFFFF; cp++) c[cp] = r.value;
        }
    }
};

const Bmp_Classes& bmp_classes() {
    static const Bmp_Classes table;  // built under the compiler's once-guard
    return table;
}

}  // namespace

Break_Class line_break_class(int32_t cp) {
    if (cp >= 0 && cp < 256) return base::Span<const Break_Class>(LB_LATIN1)[cp];  // Latin text is the common case
    if (cp >= 0 && cp < 0x10000) return base::Span<const Break_Class>(bmp_classes().c)[cp];
    return base::range_value(Table(LB_RANGES), cp, Break_Class::XX);
}

base::Span<const Break_Class> line_break_bmp() {
    return base::Span<const Break_Class>(bmp_classes().c);
}

bool is_sa_mark(int32_t cp) {
    return base::in_ranges(base::Span<const base::Cp_Range>(SA_MARKS), cp);
}

bool is_reserved_pictographic(int32_t cp) {
    return base::in_ranges(base::Span<const base::Cp_Range>(RESERVED_PICTOGRAPHIC), cp);
}

}  // namespace linebreak
