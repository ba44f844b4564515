#include "lettra/itemize/emoji.h"

#include "base/ranges.h"

namespace itemize {

namespace {
#include "lettra/itemize/emoji_data.inc"
}  // namespace

uint8_t emoji_bits(uint32_t cp) {
    // Below the combining marks only the keycap bases, the soft hyphen and
    // the two signs have bits: labels are mostly Latin.
    if (cp < 0x300) {
        if (cp < 0x80) return is_keycap_base(cp) ? EMOJI : 0;
        if (cp == 0xA9 || cp == 0xAE) return EMOJI | EXTENDED_PICTOGRAPHIC;
        return cp == 0xAD ? CONTINUATION | IGNORABLE : 0;
    }
    if (cp > 0x10FFFF) return 0;
    return base::range_value(base::Span<const base::Prop_Range<uint8_t>>(EMOJI_RANGES), int32_t(cp),
                             uint8_t(0));
}

}  // namespace itemize
