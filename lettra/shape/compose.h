// Canonical composition against the font, before the shaper's features: a
// text may spell a letter precomposed ("é") or as a base and marks ("e" and
// U+0301); both should give the glyph the font designed for the letter.
//
// The run is decomposed where the font needs it (a precomposed character it
// does not map, or one followed by marks), its marks are put in canonical
// order, and each mark is composed onto its base whenever the font maps the
// composite and no mark of the same or a higher class stands between them.
// A composite takes the cluster of its base; decomposed parts take the
// cluster of the character they came from.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/parse/parse.h"

namespace lettra {
struct Font;
}

namespace shape {

// Canonical_Combining_Class (0 for starters and outside the code space).
uint8_t combining_class(uint32_t cp);
// General_Category Mn, Mc or Me.
bool is_mark(uint32_t cp);
// One level of canonical decomposition into *first and *second (0 for a
// singleton); false when cp has none (Hangul syllables read none).
bool canonical_decomposition(uint32_t cp, uint32_t* first, uint32_t* second);
// The composite of a base and a mark, or 0: composition exclusions and
// pairs whose base is itself a mark compose to nothing.
uint32_t canonical_composite(uint32_t base, uint32_t mark);

// False for the scripts whose shapers take characters as they come (Arabic,
// Hebrew, Thai, Lao and the Indic scripts): their marks keep their order.
bool composes(parse::Tag script);

// The decoded run, its arrays parallel: glyph, cluster, ignorable flag and
// code point of each character.
struct Char_Run {
    base::Buf<uint16_t> glyphs;
    base::Buf<uint32_t> clusters;
    base::Buf<bool> ignorable;
    base::Buf<uint32_t> cps;
};

// Composes the run against font, in place (the arrays may be replaced by
// scratch arrays). A run without marks and with every precomposed character
// mapped is left untouched after one look at each code point. Work and
// memory are linear in the run's length.
void compose_run(const lettra::Font& font, Char_Run& run, base::Allocator scratch);

}  // namespace shape
