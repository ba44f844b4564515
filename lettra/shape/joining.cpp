/*
 * Resolves a joining type in two steps, explicit listings first and then a general-category
 * fallback.
 */
#include "lettra/shape/joining.h"

#include "base/ranges.h"

namespace shape {

namespace {
#include "lettra/shape/joining_data.inc"
}  // namespace

Joining_Type joining_type(int32_t cp) {
    // Must run before the category test, or U+0600 would become T instead of U.
    if (const auto* r = base::find_range(
            base::Span<const base::Prop_Range<Joining_Type>>(JOINING_RANGES), cp))
        return r->value;
    return base::in_ranges(base::Span<const base::Cp_Range>(MN_ME_CF), cp) ? Joining_Type::T
                                                                           : Joining_Type::None;
}

}  // namespace shape
