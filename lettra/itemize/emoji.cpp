#include "lettra/itemize/emoji.h"

#include "base/ranges.h"

namespace itemize {

namespace {
#include "lettra/itemize/emoji_data.inc"

// The bits of every BMP code point, spread from the ranges on first use
// (64 KiB): every character of a label is asked about, most are in the BMP,
// and a search of the ranges would cost more than the rest of its font choice.
struct Bmp_Bits {
    uint8_t bits[0x10000] = {};
    Bmp_Bits() {
        base::Span<uint8_t> out(bits);
        for (const base::Prop_Range<uint8_t>& r : EMOJI_RANGES)
            for (int32_t cp = r.first; cp <= r.last && cp < 0x10000; cp++) out[size_t(cp)] = r.value;
    }
};

}  // namespace

uint8_t emoji_bits(uint32_t cp) {
    if (cp < 0x10000) {
        static const Bmp_Bits table;  // built under the compiler's once-guard
        return base::Span<const uint8_t>(table.bits)[cp];
    }
    if (cp > 0x10FFFF) return 0;
    return base::range_value(base::Span<const base::Prop_Range<uint8_t>>(EMOJI_RANGES), int32_t(cp),
                             uint8_t(0));
}

}  // namespace itemize
