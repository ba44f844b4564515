// Indic syllables: the run is cut into syllables, each syllable's base
// consonant is found, a leading reph moves after the base and pre-base
// matras move before the syllable; then the Indic feature sequence applies
// to the whole run (no per-syllable masks).
//
// The step runs right after the character map, while glyph positions still
// match code points one to one. Substitutions may shrink the run: clusters
// and ignorable flags follow their glyphs through every feature.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/parse/gsub.h"

namespace shape {

// One syllable over the run's code point indices.
struct Indic_Syllable {
    uint32_t start = 0;   // first code point
    uint32_t end = 0;     // one past the last
    int32_t base = -1;    // base consonant, -1 for none
    bool has_reph = false;  // starts with RA + virama that will become a reph
};

// Whether script (an ISO tag such as 'deva' or a newer one such as 'dev2')
// takes this step.
bool indic_script(parse::Tag script);

// The newer shaping tag of script ('deva' -> 'dev2'); the tag itself when it
// has none or already is one. Only meaningful when indic_script(script).
parse::Tag indic_newer_tag(parse::Tag script);

// The syllables of the run with base and reph found; the buffer lives in
// scratch (the caller frees it). An allocation failure ends the list early.
base::Buf<Indic_Syllable> indic_syllables(base::Span<const uint32_t> codepoints, parse::Tag script,
                                          base::Allocator scratch);

// Moves reph and pre-base matras of every syllable, carrying each glyph's
// cluster and ignorable flag with it; base indices are updated to the new
// positions. Arrays shorter than a syllable leave that syllable alone.
void indic_reorder(base::Span<Indic_Syllable> syllables, base::Span<const uint32_t> codepoints,
                   parse::Tag script, base::Span<uint16_t> glyphs, base::Span<uint32_t> clusters,
                   base::Span<bool> ignorable);

// The whole step: syllables, reordering, then the Indic features under the
// newer tag and, while the glyph count is unchanged, the run's own tag.
// glyphs, clusters and ignorable are parallel; they stay parallel after it.
void indic_shape(const parse::Gsub& gsub, parse::Tag script, base::Buf<uint16_t>& glyphs,
                 base::Buf<uint32_t>& clusters, base::Buf<bool>& ignorable,
                 base::Span<const uint32_t> codepoints, base::Allocator scratch);

}  // namespace shape
