/*
 * Splits text into grapheme clusters in one forward pass. Each code point's packed table byte is
 * unpacked into properties, which cluster_starts tests against the state left by the code points
 * before it, then folds into that state. The byte-offset helper drives the same scanner from the
 * start of the text, because whether two regional indicators join depends on how many precede
 * them.
 */
#include "lettra/grapheme/grapheme.h"

#include "base/ranges.h"
#include "base/utf8.h"

namespace grapheme {

namespace {

#include "lettra/grapheme/grapheme_data.inc"

using G = Grapheme_Class;

bool control_like(G c) { return c == G::Control || c == G::CR || c == G::LF; }

}  // namespace

Grapheme_Props grapheme_props(int32_t cp) {
    // Printable ASCII is Other throughout; only the controls need the table.
    const uint8_t v = cp >= 0x20 && cp < 0x7F
                          ? 0
                          : base::range_value(base::Span<const base::Prop_Range<uint8_t>>(GRAPHEME_RANGES), cp,
                                              uint8_t(0));
    // Bits 0-3 hold the class, bit 4 the pictographic flag, bits 5-6 the conjunct class: 0x44
    // reads as Extend, false, Extend.
    return {G(v & 0x0F), bool(v & 0x10), Conjunct_Class((v >> 5) & 3)};
}

bool cluster_starts(Cluster_State& s, uint32_t cp) {
    const Grapheme_Props p = grapheme_props(int32_t(cp));
    const G a = s.prev, b = p.cls;
    bool starts;
    // The first matching rule wins, so CR LF must be tested before the control rule, which would
    // split it.
    if (!s.started) starts = true;
    else if (a == G::CR && b == G::LF) starts = false;                             // GB3
    else if (control_like(a) || control_like(b)) starts = true;                    // GB4, GB5
    else if (a == G::L && (b == G::L || b == G::V || b == G::LV || b == G::LVT)) starts = false;  // GB6
    else if ((a == G::LV || a == G::V) && (b == G::V || b == G::T)) starts = false;           // GB7
    else if ((a == G::LVT || a == G::T) && b == G::T) starts = false;                        // GB8
    else if (b == G::Extend || b == G::ZWJ || b == G::SpacingMark) starts = false;           // GB9, GB9a
    else if (a == G::Prepend) starts = false;                                                // GB9b
    else if (s.conjunct == 2 && p.conjunct == Conjunct_Class::Consonant) starts = false;     // GB9c
    else if (s.emoji == 2 && p.pictographic) starts = false;                                 // GB11
    else if (a == G::Regional_Indicator && b == G::Regional_Indicator && s.odd_regional) starts = false;  // GB12, GB13
    else starts = true;                                                                      // GB999

    // The contexts of GB9c, GB11 and GB12/13 as they stand after cp.
    switch (p.conjunct) {
    case Conjunct_Class::Consonant: s.conjunct = 1; break;
    // A linker counts only after a consonant: consonant, linker, consonant runs 1, 2, then joins
    // and returns to 1.
    case Conjunct_Class::Linker: s.conjunct = s.conjunct ? 2 : 0; break;
    case Conjunct_Class::Extend: break;  // keeps what came before (0 stays 0)
    case Conjunct_Class::None: s.conjunct = 0; break;
    }
    if (p.pictographic) s.emoji = 1;
    else if (b == G::Extend && s.emoji == 1) s.emoji = 1;
    else if (b == G::ZWJ && s.emoji == 1) s.emoji = 2;
    else s.emoji = 0;
    // Four indicators in a row give true, false, true, false, so clusters start at the first and
    // third.
    s.odd_regional = b == G::Regional_Indicator && !(a == G::Regional_Indicator && s.odd_regional && !starts);
    s.prev = b;
    s.started = true;
    return starts;
}

size_t cluster_floor(base::Str text, size_t k) {
    if (k >= text.size()) return text.size();
    Cluster_State s;
    size_t floor = 0;
    // With e, U+0301, x (bytes 0, 1-2, 3), k = 2 gives 0 and k = 3 gives 3.
    for (size_t i = 0; i <= k && i < text.size();) {
        const size_t at = i;
        if (cluster_starts(s, base::utf8_next(text, &i))) floor = at;
    }
    return floor;
}

}  // namespace grapheme
