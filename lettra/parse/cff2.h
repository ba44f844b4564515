// CFF2: the table of variable PostScript outlines.
//
// A Cff2 keeps the CharStrings, the global subroutines, one record of local
// subroutines per font DICT, where FDSelect lies, and a summary of the item
// variation store: the region count of each ItemVariationData and where each
// one lies. The blend scalars of an instance are computed from that summary
// with cff2_compute_scalars; a glyph's font DICT comes from cff2_select_fd.
#pragma once

#include <cstdint>

#include "lettra/parse/cff.h"

namespace parse {

struct Cff2_Fd {
    Cff_Index local_subrs;        // empty when the font DICT has none
    int64_t local_subr_bias = 0;
};

struct Cff2 {
    Bytes data;                          // the whole table; borrowed
    int64_t num_glyphs = 0;              // entries of charstrings_index
    Cff_Index charstrings_index;
    Cff_Index global_subrs;
    int64_t global_subr_bias = 0;
    base::Span<Cff2_Fd> fdarray;         // one per font DICT; owned
    uint32_t fdselect_off = 0;           // from the table start; 0 when absent
    // Regions blend uses until a vsindex changes them: the first
    // ItemVariationData's count, and 1 without a store (or when that is 0).
    int64_t default_num_regions = 1;
    base::Span<uint16_t> region_counts;  // regionIndexCount per ItemVariationData; owned
    uint32_t ivs_body_off = 0;           // ItemVariationStore, from the table start; 0 when absent
    base::Span<uint32_t> ivd_offsets;    // each ItemVariationData, from the table start; owned
};

Result<Cff2> new_cff2(Bytes data, Allocator a);
// Frees every INDEX's offsets, the font DICT array and the store summary, and
// zeroes the record.
void cff2_destroy(Cff2& cff2, Allocator a);

// The Private DICT's size and offset named by a font DICT (both 0 when absent);
// false when an operand is cut off.
[[nodiscard]] bool parse_cff2_font_dict(Bytes dict, int64_t* private_size, int64_t* private_off);

// Summarises the variation store at `offset` (its 2-byte length first) into
// region_counts, ivs_body_off and ivd_offsets. A store that does not fit
// leaves the summary empty; only an allocation failure is an error.
Error parse_cff2_varstore(Cff2& cff2, Bytes data, int64_t offset, Allocator a);

// Resizes `scalars` to the region count of ItemVariationData `vsindex` and
// fills one scalar per region at `coords` (normalised, one per axis). When
// vsindex names no ItemVariationData, or its data does not fit, the scalars
// keep their previous contents. Out_Of_Memory when they cannot grow.
Error cff2_compute_scalars(const Cff2& cff2, int64_t vsindex, base::Span<const float> coords,
                           base::Buf<float>& scalars, Allocator a);

// The font DICT index of a glyph (the FDSelect lookup); 0 whenever the data
// does not say otherwise.
uint32_t cff2_select_fd(const Cff2& cff2, uint32_t glyph_id);

}  // namespace parse
