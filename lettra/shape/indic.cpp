#include "lettra/shape/indic.h"

namespace shape {

// Stand-ins: no script takes the step yet and the run is left unchanged.
bool indic_script(parse::Tag) { return false; }

parse::Tag indic_newer_tag(parse::Tag script) { return script; }

base::Buf<Indic_Syllable> indic_syllables(base::Span<const uint32_t>, parse::Tag,
                                          base::Allocator) {
    return {};
}

void indic_reorder(base::Span<Indic_Syllable>, base::Span<const uint32_t>, parse::Tag,
                   base::Span<uint16_t>, base::Span<uint32_t>, base::Span<bool>) {}

void indic_shape(const parse::Gsub&, parse::Tag, base::Buf<uint16_t>&, base::Buf<uint32_t>&,
                 base::Buf<bool>&, base::Span<const uint32_t>, base::Allocator) {}

}  // namespace shape
