// Embedding levels of one paragraph by the Unicode Bidirectional Algorithm
// (UAX #9) over Unicode 17.0 classes: the explicit rules X1-X10 with isolates
// and overflow, the weak rules W1-W7, paired brackets N0, the neutral rules
// N1-N2, the implicit rules I1-I2 and L1. Reordering (L2) and mirroring
// (L4) are the layout's; L3 is not done.
//
// Differences from UAX #9, kept on purpose: the text is one paragraph even
// across B characters; FSI's scan is not limited to a paragraph; removed
// characters (BN, embeddings, overrides, PDF) keep their places and are only
// skipped by the weak and neutral rules, so sos and eos read the level of
// the adjacent character even when it is a removed one, and eos ignores the
// rule about an unmatched isolate initiator ending the sequence; brackets are
// recognised by code point whatever their current class; L1 resets
// whitespace per paragraph only, not per wrapped line.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"

namespace bidi {

// One entry per decoded code point of the text, in logical order.
struct Levels {
    base::Span<int64_t> offsets;  // byte offset of the code point in the text
    base::Span<uint8_t> levels;   // its embedding level
};

// The levels of text at paragraph level 1 (right_to_left) or 0. Both arrays
// and all working memory come from alloc. An empty text, or an allocation
// that fails, gives empty arrays (callers then use the paragraph level).
Levels resolve_levels(base::Str text, bool right_to_left, base::Allocator alloc);

void levels_free(Levels* levels, base::Allocator alloc);

// The same for a paragraph already decoded: the level of cps[k] into
// levels[k] (levels holds one entry per code point). Working memory comes
// from alloc; false when an allocation fails or the sizes differ.
bool resolve_code_points(base::Span<const uint32_t> cps, bool right_to_left, base::Span<uint8_t> levels,
                         base::Allocator alloc);

// The automatic paragraph direction: true when the first strong character
// outside isolates (LRI, RLI or FSI up to the matching PDI) is R or AL;
// false when it is L or there is none.
bool auto_direction_rtl(base::Str text);
bool auto_direction_rtl(base::Span<const uint32_t> cps);

}  // namespace bidi
