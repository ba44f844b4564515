#include "lettra/linebreak/property.h"

#include "base/ranges.h"

namespace linebreak {

namespace {

#include "lettra/linebreak/line_break_data.inc"

using Table = base::Span<const base::Prop_Range<Break_Class>>;

}  // namespace

Break_Class line_break_class(int32_t cp) {
    if (cp >= 0 && cp < 256) return base::Span<const Break_Class>(LB_LATIN1)[cp];  // Latin text is the common case
    return base::range_value(Table(LB_RANGES), cp, Break_Class::XX);
}

bool is_sa_mark(int32_t cp) {
    return base::in_ranges(base::Span<const base::Cp_Range>(SA_MARKS), cp);
}

bool is_reserved_pictographic(int32_t cp) {
    return base::in_ranges(base::Span<const base::Cp_Range>(RESERVED_PICTOGRAPHIC), cp);
}

}  // namespace linebreak
