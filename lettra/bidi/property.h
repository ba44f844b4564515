// Bidi_Class of Unicode 17.0 (DerivedBidiClass.txt), the paired brackets of
// BidiBrackets.txt and the mirroring glyphs of BidiMirroring.txt, as
// constant tables built into the program.
#pragma once

#include <cstdint>

namespace bidi {

// The numbers are fixed: the resolver tests ranges of them.
enum class Bidi_Class : uint8_t {
    L = 0, R = 1, AL = 2, EN = 3, ES = 4, ET = 5, AN = 6, CS = 7, NSM = 8, BN = 9, B = 10,
    S = 11, WS = 12, ON = 13, LRE = 14, LRO = 15, RLE = 16, RLO = 17, PDF = 18, LRI = 19,
    RLI = 20, FSI = 21, PDI = 22,
};
inline constexpr int BIDI_CLASS_COUNT = 23;

// The class of cp; ON for every code point the data file does not list
// (unassigned ones, surrogates, and anything outside 0..U+10FFFF).
Bidi_Class bidi_class(int32_t cp);

// Whether bidi_class(cp) is R or AL; most code points answer without the
// range search.
bool is_strong_rtl(int32_t cp);

enum class Bracket_Kind : uint8_t { None = 0, Opening = 1, Closing = 2 };

struct Bracket {
    Bracket_Kind kind;  // None for a code point that is no paired bracket
    uint32_t pair;      // the bracket it pairs with; 0 for None
};

// The 64 pairs of BidiBrackets.txt (U+0028/U+0029 to U+FF62/U+FF63).
Bracket bracket_info(int32_t cp);

// The Bidi_Mirroring_Glyph of cp (what a right-to-left run shows in its
// place: "»" for "«", "≥" for "≤"), always as long in UTF-8 as cp; 0 for a
// code point without one.
uint32_t mirroring_glyph(int32_t cp);

}  // namespace bidi
