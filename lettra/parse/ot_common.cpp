/*
 * Turns a script and feature into lookup indices, and a lookup index into a type, flags and
 * subtable offsets, reading big-endian table bytes in place. Control runs from the header's three
 * offsets through the script list to a language system, from its feature indices to the feature
 * list, and from there to lookup indices that the lookup list resolves. Offsets in the data are
 * relative to the table holding them, so each step adds its parent's position before going on. No
 * state is kept between calls; only the resolved lookup list and the subtable array of a
 * Lookup_Info are allocated.
 */
#include "lettra/parse/ot_common.h"

#include "lettra/parse/limits.h"
#include "lettra/parse/ot_read.h"

namespace parse {

// Tags compare case-sensitively: the upper-case one names the fallback script, the lower-case one
// a language system record.
static constexpr Tag TAG_DFLT = make_tag("DFLT");
static constexpr Tag TAG_dflt = make_tag("dflt");

Result<Layout_Header> read_layout_header(Bytes data) {
    Reader r = reader_at(data);
    auto version = read_u32(r);
    auto script_list = read_u16(r);
    auto feature_list = read_u16(r);
    auto lookup_list = read_u16(r);
    // The fields lie back to back, so the last one being readable proves that all 10 bytes are
    // there.
    if (!lookup_list.ok()) return {{}, Error::Malformed};
    if (version.value != 0x00010000 && version.value != 0x00010001) return {{}, Error::Unsupported};
    Layout_Header h;
    h.data = data;
    h.script_list_off = script_list.value;
    h.feature_list_off = feature_list.value;
    h.lookup_list_off = lookup_list.value;
    return {h, Error::None};
}

Result<U16_List> read_langsys_features(Bytes data, uint32_t langsys_off) {
    Lang_Sys ls;
    if (!read_langsys(data, langsys_off, &ls)) return {{}, Error::Malformed};
    return {ls.feature_indices, Error::None};
}

Result<U16_List> find_lang_feature_indices(Bytes data, uint32_t script_list_off, Tag script) {
    Tagged_List scripts;
    if (!read_tagged_list(data, script_list_off, &scripts)) return {{}, Error::Malformed};
    for (uint32_t i = 0; i < scripts.records.size(); i++) {
        Tag_Offset_Record rec = record_at(scripts.records, i);
        // The first record with the tag decides: every path below returns, so a later duplicate is
        // never looked at.
        if (rec.tag != script) continue;
        Script_Table s;
        if (!read_script(data, scripts.table + rec.offset, &s)) return {{}, Error::Malformed};
        // default_langsys is used as it stands, already counted from the start of data, while a
        // LangSysRecord's offset below still needs the Script table's position added.
        if (s.default_langsys != 0) return read_langsys_features(data, s.default_langsys);
        for (uint32_t k = 0; k < s.langsys_records.size(); k++) {
            Tag_Offset_Record lrec = record_at(s.langsys_records, k);
            if (lrec.tag == TAG_dflt) return read_langsys_features(data, s.table + lrec.offset);
        }
        return {{}, Error::None};
    }
    return {{}, Error::None};
}

base::Buf<uint16_t> resolve_feature_lookups(Bytes data, uint32_t script_list_off,
                                            uint32_t feature_list_off, Tag script, Tag feature,
                                            Allocator a) {
    base::Buf<uint16_t> out;
    auto features = find_lang_feature_indices(data, script_list_off, script);
    if (!features.ok()) return out;
    // Only an empty success falls back; a malformed script has already returned above.
    if (features.value.size() == 0 && script != TAG_DFLT) {
        features = find_lang_feature_indices(data, script_list_off, TAG_DFLT);
        if (!features.ok()) return out;
    }
    if (!base::buf_reserve(out, a, 8)) return out;
    Tagged_List list;
    if (!read_tagged_list(data, feature_list_off, &list)) return out;
    // With features 2, 5, 2 listed, both carrying the wanted tag, and lookups {1, 4} and {3}, the
    // result is 1, 4, 3, 1, 4. Bad indices and unreadable features are skipped and the rest still
    // count.
    for (size_t i = 0; i < features.value.size(); i++) {
        uint16_t index = features.value.at(i);
        if (index >= list.records.size()) continue;
        Tag_Offset_Record rec = record_at(list.records, index);
        if (rec.tag != feature) continue;
        Feature_Table f;
        if (!read_feature(data, list.table + rec.offset, &f)) continue;
        for (uint32_t k = 0; k < f.lookup_indices.size(); k++) {
            // A language system may name one big feature many times over; the
            // cap keeps that from growing the list without bound.
            if (out.len >= LAYOUT_MAX_FEATURE_LOOKUPS) return out;
            // A failed push discards what was gathered, so half a feature is not applied; reaching
            // the cap keeps the lookups found so far.
            if (!base::buf_push(out, a, f.lookup_indices.at(k))) {
                base::buf_free(out, a);
                return out;
            }
        }
    }
    return out;
}

// Lookup table: type, flags, subtable offsets, and the mark filtering set
// that follows them when flag 0x0010 is set.
static constexpr uint32_t LOOKUP_HEADER_SIZE = 6;  // lookupType, lookupFlag, subTableCount
static bool read_lookup(Bytes data, uint32_t off, Lookup_Ref* out, uint16_t* mark_filtering_set) {
    Reader r = reader_at(data, off);
    Field_Cursor c;
    if (!take_fields(r, LOOKUP_HEADER_SIZE, &c)) return false;
    Lookup_Ref l;
    l.type = take_u16(c);
    l.flags = take_u16(c);
    l.subtable_count = take_u16(c);
    l.table = off;
    // This must come before the filtering set is read, because it moves r past the offsets: with 3
    // subtables the set lies at off + 12.
    if (!read_u16_list(r, l.subtable_count, &l.subtable_offsets)) return false;
    *mark_filtering_set = 0;
    if (l.flags & 0x0010) {
        auto set = read_u16(r);
        if (!set.ok()) return false;
        *mark_filtering_set = set.value;
    }
    *out = l;
    return true;
}

static bool find_lookup_with_set(Bytes data, uint32_t lookup_list_off, uint32_t lookup_index, Lookup_Ref* out,
                                 uint16_t* mark_filtering_set) {
    *out = {};
    Lookup_List list;
    if (!read_lookup_list(data, lookup_list_off, &list) || lookup_index >= list.lookup_offsets.size())
        return false;
    return read_lookup(data, list.table + list.lookup_offsets.at(lookup_index), out, mark_filtering_set);
}

bool find_lookup(Bytes data, uint32_t lookup_list_off, uint32_t lookup_index, Lookup_Ref* out) {
    uint16_t set;
    return find_lookup_with_set(data, lookup_list_off, lookup_index, out, &set);
}

// An index past the list yields the Lookup table's own offset, so callers must keep i below
// subtable_count.
uint32_t lookup_subtable(Bytes, const Lookup_Ref& lookup, uint16_t i) {
    uint16_t off = i < lookup.subtable_offsets.size() ? lookup.subtable_offsets.at(i) : 0;
    return lookup.table + off;
}

Result<Lookup_Info> read_lookup_info(Bytes data, uint32_t lookup_list_off, uint32_t lookup_index,
                                     Allocator a) {
    Lookup_Ref r;
    Lookup_Info info;
    if (!find_lookup_with_set(data, lookup_list_off, lookup_index, &r, &info.mark_filtering_set))
        return {{}, Error::Malformed};
    info.type = r.type;
    info.flags = r.flags;
    // A lookup without subtables succeeds with an empty span; it skips the allocation because an
    // empty array there means out of memory.
    if (r.subtable_count) {
        info.subtables = base::mem_array<uint32_t>(a, r.subtable_count);
        if (info.subtables.empty()) return {{}, Error::Out_Of_Memory};
        for (uint16_t i = 0; i < r.subtable_count; i++) info.subtables[i] = lookup_subtable(data, r, i);
    }
    return {info, Error::None};
}

void lookup_info_destroy(Lookup_Info& info, Allocator a) {
    // Needs the allocator that read_lookup_info was given; the reset then drops the dangling span.
    base::mem_free_array(a, info.subtables);
    info = {};
}

int32_t coverage_index(Bytes data, uint32_t off, uint16_t glyph) {
    Coverage cov;
    return read_coverage(data, off, &cov) ? coverage_get(cov, glyph) : -1;
}

uint16_t class_of(Bytes data, uint32_t off, uint16_t glyph) {
    Class_Def cd;
    return read_class_def(data, off, &cd) ? class_def_class(cd, glyph) : 0;
}

int32_t class_def_lookup(Bytes data, uint32_t off, uint16_t glyph) {
    Class_Def cd;
    // Widening to 32 bits keeps -1 distinct from class 65535.
    return read_class_def(data, off, &cd) ? int32_t(class_def_first_class(cd, glyph)) : -1;
}

}  // namespace parse
