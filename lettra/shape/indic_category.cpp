/*
 * Maps code points to syllabic and positional categories by searching constant range tables.
 */
#include "lettra/shape/indic_category.h"

#include "base/ranges.h"

namespace shape {

namespace {
#include "lettra/shape/indic_data.inc"
}  // namespace

Syllabic_Category syllabic_category(int32_t cp) {
    return base::range_value(base::Span<const base::Prop_Range<Syllabic_Category>>(ISC_RANGES), cp,
                             Syllabic_Category::Other);
}

// NA fails the pre-base test in indic.cpp, so an unlisted character is not moved as a matra.
Positional_Category positional_category(int32_t cp) {
    return base::range_value(base::Span<const base::Prop_Range<Positional_Category>>(IPC_RANGES),
                             cp, Positional_Category::NA);
}

}  // namespace shape
