/*
 * Looks a code point's script up in a constant table of ranges, passing Zzzz as the fallback
 * value.
 */
#include "lettra/itemize/script.h"

#include "base/ranges.h"

namespace itemize {

namespace {
using parse::make_tag;
#include "lettra/itemize/script_data.inc"
}  // namespace

Tag script_of(int32_t cp) {
    return base::range_value(base::Span<const base::Prop_Range<Tag>>(SCRIPT_RANGES), cp,
                             make_tag("Zzzz"));
}

}  // namespace itemize
