// GSUB: glyph substitution.
//
// The engine applies every lookup of one feature to a run of glyph ids in
// place, one left-to-right pass per lookup in the order the feature lists
// them. It acts on single (1), ligature (4), contextual (5) and chained
// contextual (6) substitutions; multiple (2), alternate (3), extension (7)
// and reverse chaining (8) lookups are never applied, so the run can only
// keep its length or shrink. Lookup flags are not honoured and GDEF is not
// read: marks are matched like any other glyph.
//
// Callers that keep per-glyph data (clusters, flags) ask for the origin of
// each output glyph: the index, in the run as it was before the call, of the
// glyph it came from (a ligature comes from its first component). Mapping
// their arrays through it keeps every entry on its own glyph.
#pragma once

#include "base/alloc.h"
#include "lettra/parse/ot_common.h"

namespace parse {

struct Gsub {
    Layout_Header h;
};

Result<Gsub> new_gsub(Bytes data);

// One feature application in progress: the run and the work it may still do.
//
// A ligature's components leave a gap in the arrays instead of having the
// whole tail moved down over them: the glyphs at run index gap_at and after
// sit gap places further on, and the gap moves only as far as the next
// ligature, so one left-to-right pass moves each glyph about once however
// many ligatures it makes. Within a pass (keep_gap) the run is read through
// gsub_glyph and gsub_run_len and the gap closes at gsub_end_pass; without
// keep_gap every dispatch closes it before it returns.
struct Gsub_Apply {
    Bytes data;                               // the GSUB bytes
    uint32_t lookup_list_off = 0;
    base::Buf<uint16_t>* glyphs = nullptr;    // the run, changed in place
    base::Buf<uint32_t>* origins = nullptr;   // kept parallel to glyphs, or null
    int64_t ops_left = 0;                     // see LAYOUT_OPS_MIN
    bool keep_gap = false;
    size_t gap_at = 0, gap = 0;
};

// The glyph at run index i and the run's length, the gap left out.
inline uint16_t gsub_glyph(const Gsub_Apply& c, size_t i) { return (*c.glyphs)[i < c.gap_at ? i : i + c.gap]; }
inline size_t gsub_run_len(const Gsub_Apply& c) { return c.glyphs->len - c.gap; }

// Closes the gap: the arrays hold the run and nothing else again.
void gsub_end_pass(Gsub_Apply& c);

// Glyphs (and their origins) moved to make room or close gaps, by every
// feature application in this process: for tests that count work.
uint64_t gsub_glyph_moves();

// Applies the lookups of `feature` for `script` to glyphs. Scratch memory (the
// lookup list, the origins) comes from `scratch`. With `origins`, it is
// refilled (in `scratch`) with one origin per output glyph. Returns false when
// the work budget ran out and the rest of the feature was skipped, or when
// origins could not be allocated (the run is then unchanged).
[[nodiscard]] bool gsub_apply_feature(const Gsub& gsub, base::Buf<uint16_t>& glyphs, Tag script, Tag feature,
                        Allocator scratch, base::Buf<uint32_t>* origins = nullptr);

Result<Lookup_Info> gsub_get_lookup(const Gsub& gsub, uint32_t lookup_index, Allocator a);

// Tries one lookup at one position: the number of glyphs the match covered,
// 0 when nothing applied.
uint32_t gsub_dispatch_lookup(Gsub_Apply& c, const Lookup_Info& lookup, size_t pos, int depth);

// Runs a contextual match's SubstLookupRecords (record_count records at
// records_off) over the match [start, start + len); returns the match length
// after them (shrunk by what ligatures removed, never below 1).
uint32_t apply_seq_lookups(Gsub_Apply& c, size_t start, uint32_t len, uint32_t records_off,
                           uint16_t record_count, int depth);

// The coverage table (its offset from the table start) that the subtable at
// st of a lookup of `type` tests the glyph at the position against before
// anything else, so that no glyph outside it can start a match there. False
// when the subtable never applies: a type or format the engine does not
// apply, or a subtable it cannot read.
[[nodiscard]] bool gsub_first_coverage(Bytes data, uint16_t type, uint32_t st, uint32_t* coverage);

// What can follow the first glyph of a ligature substitution subtable's
// ligatures: sink(ctx, g) for the second component of every ligature it
// can apply, each step taken from *work. False when the subtable is not one
// the engine reads as a ligature substitution, when one of its ligatures
// has a single component (it needs no second glyph), or when the work ran
// out; the glyphs given so far are then not the whole answer.
[[nodiscard]] bool gsub_ligature_seconds(Bytes data, uint32_t st, void (*sink)(void*, uint16_t), void* ctx,
                                         int64_t* work);

// Single substitution of the glyph at pos by the subtable at `subtable`.
[[nodiscard]] bool apply_single(Bytes data, uint32_t subtable, base::Span<uint16_t> glyphs, size_t pos);

}  // namespace parse
