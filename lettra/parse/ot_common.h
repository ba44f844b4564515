// OpenType layout common tables: the GSUB and GPOS headers, the script and
// feature lists that turn a (script, feature) pair into lookups, the lookup
// list, coverage tables and class definitions.
//
// Contract: every query works over the table's bytes with offsets counted
// from the table start; nothing here aborts on font data. Queries that only
// answer a question (coverage, class) turn bad data into a neutral answer;
// readers that hand back structure turn it into an Error.
//
// Deliberately not read: language systems other than a script's default,
// the required feature, FeatureVariations, lookup flags (carried, never
// acted on), mark filtering sets (carried) and GDEF.
#pragma once

#include <cstdint>

#include "base/alloc.h"
#include "lettra/parse/parse.h"
#include "lettra/parse/reader.h"

namespace parse {

// Both headers have the same shape; neither allocates.
struct Layout_Header {
    Bytes data;                    // the table's bytes, borrowed
    uint16_t script_list_off = 0;  // offsets from the table start
    uint16_t feature_list_off = 0;
    uint16_t lookup_list_off = 0;
};

// Reads a GSUB or GPOS header: version 1.0 or 1.1 (the FeatureVariations
// offset of 1.1 is not read), at least 10 bytes.
Result<Layout_Header> read_layout_header(Bytes data);

// A big-endian array of 16-bit values inside the font bytes, borrowed: the
// feature indices of a language system need no copy.
struct U16_List {
    Bytes bytes;  // 2 bytes per element, already checked to lie inside the table
    size_t size() const { return bytes.len / 2; }
    // Element i; 0 when i is not below size().
    uint16_t at(size_t i) const { return i < size() ? be16(bytes.ptr + 2 * i) : 0; }
};

// The feature indices of the script's default language system (or of its
// LangSysRecord tagged 'dflt' when it has no default). A missing script or
// language system is an empty list and success.
Result<U16_List> find_lang_feature_indices(Bytes data, uint32_t script_list_off, Tag script);
// The feature indices of the LangSys at langsys_off; the required feature is ignored.
Result<U16_List> read_langsys_features(Bytes data, uint32_t langsys_off);

// The lookups of `feature` for `script`, in the order they must run: feature
// records in language-system order (duplicates kept), each feature's own
// lookup order within. A script with no features falls back to 'DFLT'. Any
// error gives an empty list. The buffer lives in `a`; the caller frees it.
base::Buf<uint16_t> resolve_feature_lookups(Bytes data, uint32_t script_list_off,
                                            uint32_t feature_list_off, Tag script, Tag feature,
                                            Allocator a);

struct Lookup_Info {
    uint16_t type = 0;                 // lookupType
    uint16_t flags = 0;                // lookupFlag: carried, never acted on
    uint16_t mark_filtering_set = 0;   // present only with flag 0x0010, else 0
    base::Span<uint32_t> subtables;    // offsets from the table start; owned by the caller
};

Result<Lookup_Info> read_lookup_info(Bytes data, uint32_t lookup_list_off, uint32_t lookup_index,
                                     Allocator a);
void lookup_info_destroy(Lookup_Info& info, Allocator a);

// A Lookup table found and checked in place, for the engines, which look up
// the same lookups again and again while nesting and must not allocate.
struct Lookup_Ref {
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t table = 0;           // the Lookup's offset from the table start
    uint16_t subtable_count = 0;  // its subtable offsets are known to lie inside the table
    U16_List subtable_offsets;    // those offsets, from the Lookup
};

// Same checks as read_lookup_info; false when the lookup cannot be read.
[[nodiscard]] bool find_lookup(Bytes data, uint32_t lookup_list_off, uint32_t lookup_index, Lookup_Ref* out);
// Offset from the table start of subtable i (i below subtable_count).
uint32_t lookup_subtable(Bytes data, const Lookup_Ref& lookup, uint16_t i);

// Coverage index of glyph, or -1 when it is not covered or the table is bad.
int32_t coverage_index(Bytes data, uint32_t coverage_off, uint16_t glyph);

// Two class queries on purpose: substitution treats any failure as class 0;
// positioning tells a failure (-1) from class 0 and scans format 2 ranges
// linearly, so overlapping ranges can answer differently.
uint16_t class_of(Bytes data, uint32_t classdef_off, uint16_t glyph);
int32_t class_def_lookup(Bytes data, uint32_t classdef_off, uint16_t glyph);

}  // namespace parse
