// Extended grapheme clusters (UAX #29 over Unicode 17.0 properties): the
// characters as a user sees them, which a cut of a text must keep whole (a
// base letter and its marks, a flag, an emoji ZWJ sequence, a Hangul
// syllable of jamo, an Indic conjunct).
//
// One scanner, fed code points in order, says where clusters begin; the
// helpers over UTF-8 decode as base::utf8_next does (a malformed byte is one
// U+FFFD). Work is one step per code point, memory constant, whatever the
// text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/span.h"

namespace grapheme {

// Grapheme_Cluster_Break, numbered as the generated table packs it.
enum class Grapheme_Class : uint8_t {
    Other = 0, CR = 1, LF = 2, Control = 3, Extend = 4, ZWJ = 5, Regional_Indicator = 6,
    Prepend = 7, SpacingMark = 8, L = 9, V = 10, T = 11, LV = 12, LVT = 13,
};

// Indic_Conjunct_Break.
enum class Conjunct_Class : uint8_t { None = 0, Consonant = 1, Extend = 2, Linker = 3 };

struct Grapheme_Props {
    Grapheme_Class cls;       // Grapheme_Cluster_Break
    bool pictographic;        // Extended_Pictographic
    Conjunct_Class conjunct;  // Indic_Conjunct_Break
};

// The properties of cp; values outside the code space read Other.
Grapheme_Props grapheme_props(int32_t cp);

// What the scanner remembers of the code points before the next one.
struct Cluster_State {
    bool started = false;              // a code point has been fed
    Grapheme_Class prev = Grapheme_Class::Other;
    uint8_t emoji = 0;                 // 1: pictograph Extend*; 2: that and a ZWJ
    uint8_t conjunct = 0;              // 1: consonant [Extend|Linker]*; 2: with a Linker
    bool odd_regional = false;         // an odd number of regional indicators ends here
};

// Feeds the next code point; true when a cluster starts with it (always
// for the first one).
bool cluster_starts(Cluster_State& s, uint32_t cp);

// The largest cluster start at or before byte offset k of text (k past the
// end counts as the end, which is a boundary too).
size_t cluster_floor(base::Str text, size_t k);

}  // namespace grapheme
