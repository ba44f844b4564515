// Emoji properties for font choice: which code points are emoji, which ask
// for colour by default, which modify or can be modified, and which never
// start a font run of their own (marks, default ignorables, modifiers).
#pragma once

#include <cstdint>

namespace itemize {

// Property bits of a code point (the values scripts/gen_unicode.mjs writes).
enum Emoji_Bit : uint8_t {
    EMOJI = 1,                  // Emoji
    EMOJI_PRESENTATION = 2,     // Emoji_Presentation: colour without a selector
    EMOJI_MODIFIER = 4,         // Emoji_Modifier: the five skin tones
    EMOJI_MODIFIER_BASE = 8,    // Emoji_Modifier_Base
    EXTENDED_PICTOGRAPHIC = 16, // Extended_Pictographic: what emoji ZWJ sequences join
    CONTINUATION = 32,          // a mark, a default ignorable or a modifier: belongs to what precedes
    IGNORABLE = 64,             // Default_Ignorable_Code_Point: never drawn visibly
};

inline constexpr uint32_t VS15 = 0xFE0E;            // text presentation selector
inline constexpr uint32_t VS16 = 0xFE0F;            // emoji presentation selector
inline constexpr uint32_t ZWJ = 0x200D;
inline constexpr uint32_t KEYCAP = 0x20E3;          // combining enclosing keycap
inline constexpr uint32_t TAG_FIRST = 0xE0020;      // tag characters that spell a subdivision
inline constexpr uint32_t TAG_LAST = 0xE007E;
inline constexpr uint32_t CANCEL_TAG = 0xE007F;     // ends a tag sequence
inline constexpr uint32_t RI_FIRST = 0x1F1E6;       // regional indicators A..Z
inline constexpr uint32_t RI_LAST = 0x1F1FF;

// The bits of cp (Unicode 17.0); 0 for code points outside the code space.
uint8_t emoji_bits(uint32_t cp);

inline bool is_regional_indicator(uint32_t cp) { return cp >= RI_FIRST && cp <= RI_LAST; }
inline bool is_keycap_base(uint32_t cp) { return (cp >= '0' && cp <= '9') || cp == '#' || cp == '*'; }

}  // namespace itemize
