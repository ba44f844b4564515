#include "lettra/parse/ot_common.h"

#include "lettra/parse/limits.h"
#include "lettra/parse/reader.h"

namespace parse {

static constexpr Tag TAG_DFLT = make_tag("DFLT");
static constexpr Tag TAG_dflt = make_tag("dflt");

Result<Layout_Header> read_layout_header(Bytes data) {
    if (data.len < 10) return {{}, Error::Malformed};
    uint32_t version = be32(data.ptr);
    if (version != 0x00010000 && version != 0x00010001) return {{}, Error::Unsupported};
    Layout_Header h;
    h.data = data;
    h.script_list_off = be16(data.ptr + 4);
    h.feature_list_off = be16(data.ptr + 6);
    h.lookup_list_off = be16(data.ptr + 8);
    return {h, Error::None};
}

uint16_t U16_List::at(size_t i) const {
    base::Bytes b = bytes.slice(2 * i, 2 * i + 2);
    return be16(b.ptr);
}

Result<U16_List> read_langsys_features(Bytes data, uint32_t langsys_off) {
    // lookupOrderOffset and requiredFeatureIndex are not used.
    uint16_t count;
    if (!fits(data, langsys_off, 6) || !load_u16(data, uint64_t(langsys_off) + 4, &count))
        return {{}, Error::Malformed};
    U16_List list;
    if (!sub_bytes(data, uint64_t(langsys_off) + 6, uint64_t(count) * 2, &list.bytes))
        return {{}, Error::Malformed};
    return {list, Error::None};
}

Result<U16_List> find_lang_feature_indices(Bytes data, uint32_t script_list_off, Tag script) {
    uint16_t count;
    if (!load_u16(data, script_list_off, &count)) return {{}, Error::Malformed};
    if (!fits(data, uint64_t(script_list_off) + 2, uint64_t(count) * 6)) return {{}, Error::Malformed};
    for (uint32_t i = 0; i < count; i++) {
        uint64_t rec = uint64_t(script_list_off) + 2 + i * 6;
        uint32_t tag = be32(data.ptr + rec);
        if (tag != script) continue;
        uint64_t script_off = script_list_off + uint64_t(be16(data.ptr + rec + 4));
        uint16_t default_langsys, langsys_count;
        if (!load_u16(data, script_off, &default_langsys) ||
            !load_u16(data, script_off + 2, &langsys_count))
            return {{}, Error::Malformed};
        if (default_langsys != 0) return read_langsys_features(data, uint32_t(script_off + default_langsys));
        if (!fits(data, script_off + 4, uint64_t(langsys_count) * 6)) return {{}, Error::Malformed};
        for (uint32_t k = 0; k < langsys_count; k++) {
            uint64_t lrec = script_off + 4 + k * 6;
            if (be32(data.ptr + lrec) == TAG_dflt)
                return read_langsys_features(data, uint32_t(script_off + be16(data.ptr + lrec + 4)));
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
    if (features.value.size() == 0 && script != TAG_DFLT) {
        features = find_lang_feature_indices(data, script_list_off, TAG_DFLT);
        if (!features.ok()) return out;
    }
    if (!base::buf_reserve(out, a, 8)) return out;
    uint16_t feature_count;
    if (!load_u16(data, feature_list_off, &feature_count)) return out;
    for (size_t i = 0; i < features.value.size(); i++) {
        uint16_t index = features.value.at(i);
        uint64_t rec = uint64_t(feature_list_off) + 2 + uint64_t(index) * 6;
        if (index >= feature_count || !fits(data, rec, 6)) continue;
        if (be32(data.ptr + rec) != feature) continue;
        uint64_t table = feature_list_off + uint64_t(be16(data.ptr + rec + 4));
        uint16_t lookup_count;
        Bytes indices;
        if (!fits(data, table, 4) || !load_u16(data, table + 2, &lookup_count) ||
            !sub_bytes(data, table + 4, uint64_t(lookup_count) * 2, &indices))
            continue;
        for (uint32_t k = 0; k < lookup_count; k++) {
            // A language system may name one big feature many times over; the
            // cap keeps that from growing the list without bound.
            if (out.len >= LAYOUT_MAX_FEATURE_LOOKUPS) return out;
            if (!base::buf_push(out, a, be16(indices.ptr + 2 * k))) {
                base::buf_free(out, a);
                return out;
            }
        }
    }
    return out;
}

bool find_lookup(Bytes data, uint32_t lookup_list_off, uint32_t lookup_index, Lookup_Ref* out) {
    *out = {};
    uint16_t count, offset;
    if (!load_u16(data, lookup_list_off, &count) || lookup_index >= count) return false;
    if (!load_u16(data, uint64_t(lookup_list_off) + 2 + uint64_t(lookup_index) * 2, &offset)) return false;
    uint64_t table = uint64_t(lookup_list_off) + offset;
    if (!fits(data, table, 6)) return false;
    Lookup_Ref r;
    r.type = be16(data.ptr + table);
    r.flags = be16(data.ptr + table + 2);
    r.subtable_count = be16(data.ptr + table + 4);
    r.table = uint32_t(table);
    uint64_t need = uint64_t(r.subtable_count) * 2 + ((r.flags & 0x0010) ? 2 : 0);
    if (!fits(data, table + 6, need)) return false;
    *out = r;
    return true;
}

uint32_t lookup_subtable(Bytes data, const Lookup_Ref& lookup, uint16_t i) {
    uint16_t off = 0;
    if (i < lookup.subtable_count) (void)load_u16(data, uint64_t(lookup.table) + 6 + uint64_t(i) * 2, &off);
    return lookup.table + off;
}

Result<Lookup_Info> read_lookup_info(Bytes data, uint32_t lookup_list_off, uint32_t lookup_index,
                                     Allocator a) {
    Lookup_Ref r;
    if (!find_lookup(data, lookup_list_off, lookup_index, &r)) return {{}, Error::Malformed};
    Lookup_Info info;
    info.type = r.type;
    info.flags = r.flags;
    // Outside the table: set 0.
    if (r.flags & 0x0010) (void)load_u16(data, uint64_t(r.table) + 6 + uint64_t(r.subtable_count) * 2, &info.mark_filtering_set);
    if (r.subtable_count) {
        info.subtables = base::mem_array<uint32_t>(a, r.subtable_count);
        if (info.subtables.empty()) return {{}, Error::Out_Of_Memory};
        for (uint16_t i = 0; i < r.subtable_count; i++) info.subtables[i] = lookup_subtable(data, r, i);
    }
    return {info, Error::None};
}

void lookup_info_destroy(Lookup_Info& info, Allocator a) {
    base::mem_free_array(a, info.subtables);
    info = {};
}

// The record {start, end, value} holding glyph among the count records,
// sorted by start, at arr (checked to fit by the caller); nullptr when none does.
static const uint8_t* find_range_record(Bytes data, uint64_t arr, uint32_t count, uint16_t glyph) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        const uint8_t* rec = data.ptr + arr + mid * 6;
        if (glyph < be16(rec)) hi = mid;
        else if (glyph <= be16(rec + 2)) return rec;
        else lo = mid + 1;
    }
    return nullptr;
}

int32_t coverage_index(Bytes data, uint32_t off, uint16_t glyph) {
    uint16_t format, count;
    if (!load_u16(data, off, &format) || !load_u16(data, uint64_t(off) + 2, &count)) return -1;
    uint64_t arr = uint64_t(off) + 4;
    if (format == 1) {
        if (!fits(data, arr, uint64_t(count) * 2)) return -1;
        uint32_t lo = 0, hi = count;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            uint16_t g = be16(data.ptr + arr + mid * 2);
            if (glyph < g) hi = mid;
            else if (glyph > g) lo = mid + 1;
            else return int32_t(mid);
        }
        return -1;
    }
    if (format == 2) {
        if (!fits(data, arr, uint64_t(count) * 6)) return -1;
        const uint8_t* rec = find_range_record(data, arr, count, glyph);
        return rec ? int32_t(be16(rec + 4)) + (glyph - be16(rec)) : -1;
    }
    return -1;
}

uint16_t class_of(Bytes data, uint32_t off, uint16_t glyph) {
    uint16_t format;
    if (!load_u16(data, off, &format)) return 0;
    if (format == 1) {
        uint16_t start, count, value;
        if (!load_u16(data, uint64_t(off) + 2, &start) || !load_u16(data, uint64_t(off) + 4, &count)) return 0;
        if (glyph < start || uint32_t(glyph) - start >= count) return 0;
        if (!load_u16(data, uint64_t(off) + 6 + uint64_t(glyph - start) * 2, &value)) return 0;
        return value;
    }
    if (format == 2) {
        uint16_t count;
        uint64_t arr = uint64_t(off) + 4;
        if (!load_u16(data, uint64_t(off) + 2, &count) || !fits(data, arr, uint64_t(count) * 6)) return 0;
        const uint8_t* rec = find_range_record(data, arr, count, glyph);
        return rec ? be16(rec + 4) : 0;
    }
    return 0;
}

int32_t class_def_lookup(Bytes data, uint32_t off, uint16_t glyph) {
    uint16_t format, count;
    if (!load_u16(data, off, &format) || !load_u16(data, uint64_t(off) + 2, &count)) return -1;
    if (format == 1) {
        uint16_t start = count, glyph_count, value;
        if (!load_u16(data, uint64_t(off) + 4, &glyph_count)) return -1;
        if (glyph < start || uint32_t(glyph) - start >= glyph_count) return 0;
        if (!load_u16(data, uint64_t(off) + 6 + uint64_t(glyph - start) * 2, &value)) return -1;
        return value;
    }
    if (format == 2) {
        uint64_t arr = uint64_t(off) + 4;
        if (!fits(data, arr, uint64_t(count) * 6)) return -1;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t* rec = data.ptr + arr + i * 6;
            if (glyph >= be16(rec) && glyph <= be16(rec + 2)) return be16(rec + 4);
        }
        return 0;
    }
    return -1;
}

}  // namespace parse
