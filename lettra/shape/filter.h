// Lookup filters: for every GSUB (and GPOS) lookup of a font, the glyphs at
// which it can apply at all. Each subtable the engine applies (single,
// ligature, contextual, chained contextual) starts by testing the glyph at
// the position against one coverage table, so a glyph outside all of them
// makes the lookup do nothing there, and the shaper skips the position
// without trying the lookup's subtables one by one (a chained lookup may
// have dozens). The sets are supersets where the data is odd (unsorted or
// overlapping coverage), never subsets, so skipping changes no result.
// Ligature lookups also know what can come second: where the next glyph
// is none of their ligatures' second components, they are stepped over too.
// GPOS lookups get first-glyph rows the same way (a pair's first glyph, an
// attachment's mark).
//
// Filters are derived once per font and kept in module state for the few
// fonts most recently shaped, together with the GPOS class definitions
// that pair adjustment may bisect (gpos_ordered_class_defs) and the lookup
// lists of the scripts and features asked for; a font is
// recognised by its address, its GSUB and GPOS bytes and a fingerprint of
// them, so a record freed and reused for another font is not mistaken for
// the old one.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "base/span.h"
#include "lettra/parse/gpos.h"
#include "lettra/parse/gsub.h"

namespace lettra {
struct Font;
}

namespace shape {

struct Lookup_Filters {
    base::Span<uint64_t> bits;     // lookup_count rows of words_per_lookup words
    // For ligature lookups, whose every ligature has two components or
    // more: the glyphs that may come second, in rows like bits, and a 1 in
    // needs_next; the lookup does nothing where no such glyph follows.
    base::Span<uint64_t> next_bits;
    base::Span<uint8_t> needs_next;  // one per lookup
    uint32_t words_per_lookup = 0; // (num_glyphs + 63) / 64
    uint32_t lookup_count = 0;
    uint16_t num_glyphs = 0;
};

// Whether lookup `lookup` can apply at glyph g; true for what the filters do
// not know (a lookup index or glyph id out of their range).
inline bool filter_may_apply(const Lookup_Filters& f, uint32_t lookup, uint16_t g) {
    if (lookup >= f.lookup_count || g >= f.num_glyphs) return true;
    const uint64_t w = f.bits.ptr[size_t(lookup) * f.words_per_lookup + (g >> 6)];
    return (w >> (g & 63)) & 1;
}

// Whether lookup `lookup`, let through at a position by filter_may_apply,
// can apply with what follows: glyph next, or nothing (has_next false).
inline bool filter_follower_may_apply(const Lookup_Filters& f, uint32_t lookup, bool has_next, uint16_t next) {
    if (lookup >= f.lookup_count || !f.needs_next.ptr[lookup]) return true;
    if (!has_next) return false;
    if (next >= f.num_glyphs) return true;
    const uint64_t w = f.next_bits.ptr[size_t(lookup) * f.words_per_lookup + (next >> 6)];
    return (w >> (next & 63)) & 1;
}

// The same at position pos of glyphs.
inline bool filter_next_may_apply(const Lookup_Filters& f, uint32_t lookup, base::Span<const uint16_t> glyphs,
                                  size_t pos) {
    const bool has_next = pos + 1 < glyphs.len;
    return filter_follower_may_apply(f, lookup, has_next, has_next ? glyphs.ptr[pos + 1] : 0);
}

// The filters of font's GSUB, built on first use; null when the font has no
// GSUB or its filters would be too large (shape without them then).
const Lookup_Filters* gsub_filters(const lettra::Font& font);

// The ordered class definitions of font's GPOS, derived on first use;
// empty when the font has no GPOS or none is ordered.
base::Span<const uint32_t> gpos_ordered(const lettra::Font& font);

// What one run reads of its font's derived data, found with one look-up.
struct Font_Derived;
Font_Derived& font_derived(const lettra::Font& font);
const Lookup_Filters* derived_filters(const Font_Derived& d);  // null: shape without
// The GPOS lookups' filters (first glyph: a pair's first, an attachment's
// mark), for gpos_apply_lookups with gpos_filter_may_apply; null: none.
const Lookup_Filters* derived_gpos_filters(const Font_Derived& d);
bool gpos_filter_may_apply(const void* filters, uint32_t lookup, uint16_t glyph);
base::Span<const uint32_t> derived_ordered_class_defs(const Font_Derived& d);

enum class Layout_Table : uint8_t { Gsub = 0, Gpos = 1 };

// The lookups of feature for script in the font's GSUB or GPOS, as
// resolve_feature_lookups gives them, resolved once and kept with the font;
// from scratch when they cannot be kept (memory ran out, or the lists are
// unreadable).
base::Span<const uint16_t> derived_lookups(Font_Derived& d, const lettra::Font& font, Layout_Table table,
                                           parse::Tag script, parse::Tag feature, base::Allocator scratch);

// Builds the filters of one GSUB table for num_glyphs glyphs (the caller
// frees them with gsub_filters_free); empty when they would be too large.
Lookup_Filters build_gsub_filters(const parse::Gsub& gsub, uint16_t num_glyphs, base::Allocator alloc);

void gsub_filters_free(Lookup_Filters& f, base::Allocator alloc);

// The same for one GPOS table (no second glyphs).
Lookup_Filters build_gpos_filters(const parse::Gpos& gpos, uint16_t num_glyphs, base::Allocator alloc);

// Drops every kept filter (tests call it between fonts they free).
void gsub_filters_reset();

}  // namespace shape
