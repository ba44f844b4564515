// Readers of the OpenType layout formats: one plain struct per table format
// with the format's fields by name, filled by one read_* function.
//
// Contract: a read_* function takes the header through the checked Reader
// (a fixed-size header in one test, its fields then taken in file order)
// and checks every array the header announces (count × record size, in 64
// bits, so no product can wrap) before it returns true; after that, the
// struct's arrays are borrowed views whose elements are known to lie inside
// the table, so an element costs one test of its index against the count.
// One array is checked per element instead, and says so: the class-pair
// matrix of PairPosFormat2, which a table may announce far beyond its own
// end while the records it does hold still answer. Offsets in the structs are
// already resolved: they count from the start of the GSUB or GPOS table,
// whatever table the font stores them relative to. Nothing is copied or
// allocated, so a reader costs what reading its header costs, and the
// engines read a subtable anew wherever they need it.
//
// The formats shared by GSUB and GPOS are here; each engine declares the
// subtable formats only it reads beside its apply code.
#pragma once

#include <cstdint>

#include "lettra/parse/ot_common.h"
#include "lettra/parse/reader.h"

namespace parse {

// Array views ----------------------------------------------------------------

// count × size in bytes, false when the product does not fit in 64 bits.
inline bool array_bytes(uint64_t count, uint64_t size, uint64_t* out) {
    return !__builtin_mul_overflow(count, size, out);
}

// Takes count 16-bit values from the reader as a list.
inline bool read_u16_list(Reader& r, uint32_t count, U16_List* out) {
    uint64_t n;
    if (!array_bytes(count, 2, &n)) return false;
    auto b = read_bytes(r, n);
    out->bytes = b.value;
    return b.ok();
}

// A list of count 16-bit values and the 16-bit count that follows it, taken
// in one test: the arrays of a rule alternate with the counts of the next.
inline bool read_u16_list_and_count(Reader& r, uint32_t count, U16_List* out, uint16_t* next) {
    uint64_t n;
    if (!array_bytes(count, 2, &n)) return false;
    auto b = read_bytes(r, n + 2);
    if (!b.ok()) return false;
    out->bytes = b.value.first(size_t(n));
    *next = be16(b.value.from(size_t(n)).ptr);
    return true;
}

// count records of type T, each T::SIZE bytes and read by
// read_record(Field_Cursor&, T*).
template <typename T>
struct Records {
    Bytes bytes;  // size() × T::SIZE bytes, inside the table
    uint32_t size() const { return uint32_t(bytes.len / T::SIZE); }
};

// The fields of one record, taken in declaration order. A cursor is only
// made over a record wholly inside its checked array, so taking a field
// needs no further test: the element access is the checked part.
struct Field_Cursor {
    const uint8_t* at = nullptr;
};

inline uint16_t take_u16(Field_Cursor& c) {
    uint16_t v = be16(c.at);
    c.at += 2;
    return v;
}
inline uint32_t take_u32(Field_Cursor& c) {
    uint32_t v = be32(c.at);
    c.at += 4;
    return v;
}

// A cursor over the next n bytes of the reader, which moves past them; false
// when they are not there. For fixed-size headers read in one test.
inline bool take_fields(Reader& r, uint64_t n, Field_Cursor* out) {
    auto b = read_bytes(r, n);
    out->at = b.value.ptr;
    return b.ok();
}

// A cursor at the first field of record i; false (and no cursor) when i is
// not below the record count.
template <typename T>
inline bool record_fields(const Records<T>& list, uint32_t i, Field_Cursor* out) {
    if (i >= list.size()) return false;
    out->at = list.bytes.ptr + size_t(i) * T::SIZE;
    return true;
}

// Record i decoded; a zeroed record when i is not below the count.
template <typename T>
inline T record_at(const Records<T>& list, uint32_t i) {
    T rec;
    Field_Cursor c;
    if (record_fields(list, i, &c)) read_record(c, &rec);
    return rec;
}

template <typename T>
inline bool read_records(Reader& r, uint32_t count, Records<T>* out) {
    uint64_t n;
    if (!array_bytes(count, T::SIZE, &n)) return false;
    auto b = read_bytes(r, n);
    out->bytes = b.value;
    return b.ok();
}

inline constexpr uint32_t OFFSET16_SIZE = 2;

// An Offset16 field: the offset it holds resolved against `base` (the start
// of the table that holds the field, itself counted from the table start).
inline bool read_offset16(Reader& r, uint32_t base, uint32_t* out) {
    auto v = read_u16(r);
    *out = base + v.value;
    return v.ok();
}

// Shared records -------------------------------------------------------------

// ScriptRecord, LangSysRecord and FeatureRecord.
struct Tag_Offset_Record {
    static constexpr uint32_t SIZE = 6;
    Tag tag = 0;
    uint16_t offset = 0;  // from the list (or Script) that holds the record
};

inline void read_record(Field_Cursor& c, Tag_Offset_Record* out) {
    out->tag = take_u32(c);
    out->offset = take_u16(c);
}

// RangeRecord of coverage format 2 (value: startCoverageIndex) and
// ClassRangeRecord of class definition format 2 (value: class).
struct Range_Record {
    static constexpr uint32_t SIZE = 6;
    uint16_t start_glyph = 0;
    uint16_t end_glyph = 0;  // inclusive
    uint16_t value = 0;
};

inline void read_record(Field_Cursor& c, Range_Record* out) {
    out->start_glyph = take_u16(c);
    out->end_glyph = take_u16(c);
    out->value = take_u16(c);
}

// Script and feature lists -----------------------------------------------------

// A table that is a count and its entries, kept with its own offset (the
// base its entries' offsets count from): LookupList, ScriptList,
// FeatureList, LigatureSet, SequenceRuleSet, MarkArray, LigatureArray.
inline bool read_counted_list(Bytes data, uint32_t off, uint32_t* table, U16_List* out) {
    Reader r = reader_at(data, off);
    auto count = read_u16(r);
    *table = off;
    return count.ok() && read_u16_list(r, count.value, out);
}

template <typename T>
inline bool read_counted_list(Bytes data, uint32_t off, uint32_t* table, Records<T>* out) {
    Reader r = reader_at(data, off);
    auto count = read_u16(r);
    *table = off;
    return count.ok() && read_records(r, count.value, out);
}

// ScriptList and FeatureList: tagged records of offsets from the list.
struct Tagged_List {
    uint32_t table = 0;  // the list's own offset
    Records<Tag_Offset_Record> records;
};

inline bool read_tagged_list(Bytes data, uint32_t off, Tagged_List* out) {
    return read_counted_list(data, off, &out->table, &out->records);
}

// Script table.
struct Script_Table {
    uint32_t default_langsys = 0;  // 0 when there is none
    uint32_t table = 0;            // the Script's own offset, base of its LangSysRecords
    Records<Tag_Offset_Record> langsys_records;
};

inline bool read_script(Bytes data, uint32_t off, Script_Table* out) {
    Reader r = reader_at(data, off);
    auto default_off = read_u16(r);
    auto count = read_u16(r);
    if (!count.ok()) return false;
    out->default_langsys = default_off.value ? off + default_off.value : 0;
    out->table = off;
    return read_records(r, count.value, &out->langsys_records);
}

// LangSys table; lookupOrderOffset and requiredFeatureIndex are not used.
struct Lang_Sys {
    U16_List feature_indices;
};

inline bool read_langsys(Bytes data, uint32_t off, Lang_Sys* out) {
    Reader r = reader_at(data, off);
    (void)read_u16(r);  // lookupOrderOffset
    (void)read_u16(r);  // requiredFeatureIndex
    auto count = read_u16(r);
    return count.ok() && read_u16_list(r, count.value, &out->feature_indices);
}

// Feature table; featureParamsOffset is not used.
struct Feature_Table {
    U16_List lookup_indices;
};

inline bool read_feature(Bytes data, uint32_t off, Feature_Table* out) {
    Reader r = reader_at(data, off);
    (void)read_u16(r);  // featureParamsOffset
    auto count = read_u16(r);
    return count.ok() && read_u16_list(r, count.value, &out->lookup_indices);
}

// LookupList: offsets of the Lookup tables from the list.
struct Lookup_List {
    uint32_t table = 0;
    U16_List lookup_offsets;
};

inline bool read_lookup_list(Bytes data, uint32_t off, Lookup_List* out) {
    return read_counted_list(data, off, &out->table, &out->lookup_offsets);
}

// Coverage and class definitions -------------------------------------------------

// Coverage table, formats 1 and 2; any other format covers nothing.
struct Coverage {
    static constexpr uint32_t HEADER_SIZE = 4;  // format, then the glyph or range count
    uint16_t format = 0;
    U16_List glyphs;                // format 1: covered glyph ids, ascending
    Records<Range_Record> ranges;   // format 2: ranges with their first coverage index
};

inline bool read_coverage(Bytes data, uint32_t off, Coverage* out) {
    Reader r = reader_at(data, off);
    Field_Cursor c;
    if (!take_fields(r, Coverage::HEADER_SIZE, &c)) return false;
    out->format = take_u16(c);
    uint16_t count = take_u16(c);  // glyphCount or rangeCount
    if (out->format == 1) return read_u16_list(r, count, &out->glyphs);
    if (out->format == 2) return read_records(r, count, &out->ranges);
    return false;
}

// Class definition table, formats 1 and 2.
struct Class_Def {
    static constexpr uint32_t HEADER_SIZE = 4;  // format, then startGlyphID or classRangeCount
    uint16_t format = 0;
    uint16_t start_glyph = 0;             // format 1: the glyph of class_values[0]
    U16_List class_values;                // format 1: one class per glyph from start_glyph
    Records<Range_Record> class_ranges;   // format 2
};

inline bool read_class_def(Bytes data, uint32_t off, Class_Def* out) {
    Reader r = reader_at(data, off);
    Field_Cursor c;
    if (!take_fields(r, Class_Def::HEADER_SIZE, &c)) return false;
    out->format = take_u16(c);
    if (out->format == 1) {
        out->start_glyph = take_u16(c);
        auto count = read_u16(r);
        return count.ok() && read_u16_list(r, count.value, &out->class_values);
    }
    if (out->format == 2) return read_records(r, take_u16(c), &out->class_ranges);  // classRangeCount
    return false;
}

// The range record holding glyph, found by bisection over ranges sorted by
// start; false when none does. A probe takes the end and the value only
// when the start allows the glyph.
inline bool find_range(const Records<Range_Record>& ranges, uint16_t glyph, Range_Record* out) {
    uint32_t lo = 0, hi = ranges.size();
    Field_Cursor c;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (!record_fields(ranges, mid, &c)) return false;
        uint16_t start = take_u16(c);
        if (glyph < start) {
            hi = mid;
            continue;
        }
        uint16_t end = take_u16(c);
        if (glyph <= end) return *out = {start, end, take_u16(c)}, true;
        lo = mid + 1;
    }
    return false;
}

// The first range record, in table order, that holds glyph; false when none does.
inline bool first_range(const Records<Range_Record>& ranges, uint16_t glyph, Range_Record* out) {
    Field_Cursor c;
    for (uint32_t i = 0; record_fields(ranges, i, &c); i++) {
        uint16_t start = take_u16(c);
        if (glyph < start) continue;
        uint16_t end = take_u16(c);
        if (glyph <= end) return *out = {start, end, take_u16(c)}, true;
    }
    return false;
}

// Coverage index of glyph in a coverage already read, -1 when not covered.
inline int32_t coverage_get(const Coverage& cov, uint16_t glyph) {
    if (cov.format == 1) {
        uint32_t lo = 0, hi = uint32_t(cov.glyphs.size());
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            uint16_t g = cov.glyphs.at(mid);
            if (glyph < g) hi = mid;
            else if (glyph > g) lo = mid + 1;
            else return int32_t(mid);
        }
        return -1;
    }
    if (cov.format == 2) {
        Range_Record rec;
        return find_range(cov.ranges, glyph, &rec) ? int32_t(rec.value) + (glyph - rec.start_glyph) : -1;
    }
    return -1;
}

// The class of glyph as substitution reads it: ranges found by bisection,
// 0 for a glyph no record holds.
inline uint16_t class_def_class(const Class_Def& cd, uint16_t glyph) {
    if (cd.format == 1) {
        if (glyph < cd.start_glyph || uint32_t(glyph) - cd.start_glyph >= cd.class_values.size()) return 0;
        return cd.class_values.at(glyph - cd.start_glyph);
    }
    if (cd.format == 2) {
        Range_Record rec;
        return find_range(cd.class_ranges, glyph, &rec) ? rec.value : 0;
    }
    return 0;
}

// The class of glyph as positioning reads it: the first range in table
// order that holds it (overlapping ranges may answer otherwise than by
// bisection), 0 for a glyph no record holds.
inline uint16_t class_def_first_class(const Class_Def& cd, uint16_t glyph) {
    if (cd.format == 2) {
        Range_Record rec;
        return first_range(cd.class_ranges, glyph, &rec) ? rec.value : 0;
    }
    return class_def_class(cd, glyph);
}

}  // namespace parse
