#include "lettra/parse/gpos.h"

#include <algorithm>

#include "lettra/parse/limits.h"
#include "lettra/parse/ot_read.h"

namespace parse {

Result<Gpos> new_gpos(Bytes data) {
    auto h = read_layout_header(data);
    if (!h.ok()) return {{}, h.err};
    return {Gpos{h.value}, Error::None};
}

uint32_t value_record_size(uint16_t value_format) {
    // The bits counted in place: std::popcount is a library call on the
    // baseline target, and pair adjustment asks this for every pair.
    uint32_t v = value_format;
    v = v - ((v >> 1) & 0x5555u);
    v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
    v = (v + (v >> 4)) & 0x0F0Fu;
    return 2 * ((v + (v >> 8)) & 0x1Fu);
}

// ValueRecord: the fields valueFormat selects, in bit order; the first four
// are the ones read, and the device offsets after them are never reached.
static Adjustment read_value_fields(Reader& r, uint16_t value_format) {
    Adjustment v;
    int16_t* fields[4] = {&v.x_placement, &v.y_placement, &v.x_advance, &v.y_advance};
    for (int bit = 0; bit < 4; bit++)
        if (value_format & (1u << bit)) *fields[bit] = read_i16(r).value;  // 0 when outside the table
    return v;
}

// A whole ValueRecord of `size` bytes inside a checked record: its fields,
// and the cursor moved past its device offsets too.
static Adjustment take_value_record(Field_Cursor& c, uint16_t value_format, uint32_t size) {
    Adjustment v;
    Field_Cursor f = c;
    int16_t* fields[4] = {&v.x_placement, &v.y_placement, &v.x_advance, &v.y_advance};
    for (int bit = 0; bit < 4; bit++)
        if (value_format & (1u << bit)) *fields[bit] = int16_t(take_u16(f));
    c.at += size;
    return v;
}

Adjustment read_value_record(Bytes data, uint64_t off, uint16_t value_format) {
    Reader r = reader_at(data, off > uint64_t(INT64_MAX) ? -1 : int64_t(off));
    return read_value_fields(r, value_format);
}

// Anchor table: every format opens with the same three fields (format,
// xCoordinate, yCoordinate); contour points (format 2) and device tables
// (format 3) are not read.
static constexpr uint32_t ANCHOR_SIZE = 6;
Anchor read_anchor(Bytes data, uint64_t off) {
    Anchor a;
    Reader r = reader_at(data, off > uint64_t(INT64_MAX) ? -1 : int64_t(off));
    Field_Cursor c;
    if (!take_fields(r, ANCHOR_SIZE, &c)) return a;
    take_u16(c);  // anchorFormat
    a.found = true;
    a.x = int16_t(take_u16(c));
    a.y = int16_t(take_u16(c));
    return a;
}

namespace {

struct Gpos_Apply {
    Bytes data;
    const Gpos_Run* run = nullptr;
    base::Span<const uint32_t> ordered_class_defs;  // see gpos_apply_feature
    int64_t ops_left = 0;
};

bool spend(Gpos_Apply& c, int64_t n) {
    c.ops_left -= n;
    return c.ops_left >= 0;
}

int16_t add16(int16_t a, int16_t b) { return int16_t(uint16_t(uint16_t(a) + uint16_t(b))); }
int16_t clamp16(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

void add_value(Adjustment& to, const Adjustment& v) {
    to.x_placement = add16(to.x_placement, v.x_placement);
    to.y_placement = add16(to.y_placement, v.y_placement);
    to.x_advance = add16(to.x_advance, v.x_advance);
    to.y_advance = add16(to.y_advance, v.y_advance);
}

uint16_t glyph(const Gpos_Apply& c, size_t i) { return c.run->glyphs[i]; }

// Where glyph i's pen moves it: its advance plus what positioning added so far.
int64_t pen_distance(const Gpos_Apply& c, size_t i) {
    int64_t adv = c.run->advances.empty() ? 0 : c.run->advances[i];
    return adv + c.run->adjustments[i].x_advance;
}

// Subtable formats ---------------------------------------------------------------

// PairPosFormat1 and PairPosFormat2.
struct Pair_Pos {
    uint16_t format = 0;
    uint32_t table = 0;
    uint32_t coverage = 0;
    uint16_t value_format1 = 0;  // of the first glyph of a pair
    uint16_t value_format2 = 0;  // of the second
    U16_List pair_set_offsets;   // format 1: by coverage index, from the subtable
    uint32_t class_def1 = 0;     // format 2
    uint32_t class_def2 = 0;
    uint16_t class1_count = 0;
    uint16_t class2_count = 0;
    // Format 2: the Class1Records from their start to the table's end. The
    // matrix is class1_count × class2_count records, which a table may
    // announce far beyond its own end; each record is checked when it is
    // read, so the ones inside still answer.
    Bytes class1_records;
};

bool read_pair_pos(Bytes d, uint32_t st, Pair_Pos* out) {
    Reader r = reader_at(d, st);
    auto format = read_u16(r);
    bool ok = read_offset16(r, st, &out->coverage);
    auto vf1 = read_u16(r);
    auto vf2 = read_u16(r);
    if (!ok || !vf2.ok()) return false;
    out->format = format.value;
    out->table = st;
    out->value_format1 = vf1.value;
    out->value_format2 = vf2.value;
    if (format.value == 1) {
        auto count = read_u16(r);
        return count.ok() && read_u16_list(r, count.value, &out->pair_set_offsets);
    }
    if (format.value != 2) return false;
    ok = read_offset16(r, st, &out->class_def1);
    ok = read_offset16(r, st, &out->class_def2) && ok;
    auto count1 = read_u16(r);
    auto count2 = read_u16(r);
    if (!ok || !count2.ok()) return false;
    out->class1_count = count1.value;
    out->class2_count = count2.value;
    out->class1_records = read_bytes(r, reader_left(r)).value;
    return true;
}

// The sizes of a pair's two value records, counted once a subtable covers
// the first glyph (most subtables tried at a position do not).
struct Value_Sizes {
    uint32_t first = 0;
    uint32_t second = 0;
};

Value_Sizes value_sizes(const Pair_Pos& pp) {
    return {value_record_size(pp.value_format1), value_record_size(pp.value_format2)};
}

// PairSet: PairValueRecords of the same size, sorted by second glyph.
struct Pair_Set {
    Bytes records;
    uint32_t count = 0;
    uint32_t record_size = 0;  // secondGlyph, then both value records
};

bool read_pair_set(Bytes d, uint32_t off, Value_Sizes sizes, Pair_Set* out) {
    Reader r = reader_at(d, off);
    auto count = read_u16(r);
    out->count = count.value;
    out->record_size = 2 + sizes.first + sizes.second;
    uint64_t n;
    if (!count.ok() || !array_bytes(count.value, out->record_size, &n)) return false;
    auto b = read_bytes(r, n);
    out->records = b.value;
    return b.ok();
}

// A cursor at record k of a set, at its secondGlyph; false when k is not
// below the count.
bool pair_value_record(const Pair_Set& set, uint32_t k, Field_Cursor* out) {
    if (k >= set.count) return false;
    out->at = set.records.ptr + size_t(k) * set.record_size;
    return true;
}

// The two value records of class pair (class1, class2); false when that
// record lies outside the table.
bool pair_class_record(const Pair_Pos& pp, Value_Sizes sizes, uint32_t class1, uint32_t class2, Adjustment* v1,
                       Adjustment* v2) {
    uint64_t size = uint64_t(sizes.first) + sizes.second;
    uint64_t index = uint64_t(class1) * pp.class2_count + class2, at;
    if (!array_bytes(index, size, &at)) return false;
    Reader r = reader_at(pp.class1_records, at > uint64_t(INT64_MAX) ? -1 : int64_t(at));
    Field_Cursor c;
    if (!take_fields(r, size, &c)) return false;
    *v1 = take_value_record(c, pp.value_format1, sizes.first);
    *v2 = take_value_record(c, pp.value_format2, sizes.second);
    return true;
}

// MarkBasePosFormat1, MarkLigPosFormat1 and MarkMarkPosFormat1 share one
// header: the attaching mark's coverage and array, and those of what it
// attaches to (base, ligature or preceding mark).
struct Mark_Attach_Pos {
    static constexpr uint32_t SIZE = 12;  // format, four offsets and the class count
    uint32_t mark_coverage = 0;
    uint32_t target_coverage = 0;
    uint16_t mark_class_count = 0;
    uint32_t mark_array = 0;
    uint32_t target_array = 0;  // BaseArray, LigatureArray or Mark2Array
};

bool read_mark_attach_pos(Bytes d, uint32_t st, Mark_Attach_Pos* out) {
    Reader r = reader_at(d, st);
    Field_Cursor c;
    if (!take_fields(r, Mark_Attach_Pos::SIZE, &c) || take_u16(c) != 1) return false;  // format
    out->mark_coverage = st + take_u16(c);
    out->target_coverage = st + take_u16(c);
    out->mark_class_count = take_u16(c);
    out->mark_array = st + take_u16(c);
    out->target_array = st + take_u16(c);
    return true;
}

// MarkRecord of a MarkArray.
struct Mark_Record {
    static constexpr uint32_t SIZE = 4;
    uint16_t mark_class = 0;
    uint16_t anchor_offset = 0;  // from the MarkArray
};

void read_record(Field_Cursor& c, Mark_Record* out) {
    out->mark_class = take_u16(c);
    out->anchor_offset = take_u16(c);
}

struct Mark_Array {
    uint32_t table = 0;
    Records<Mark_Record> records;  // by mark coverage index
};

bool read_mark_array(Bytes d, uint32_t off, Mark_Array* out) {
    return read_counted_list(d, off, &out->table, &out->records);
}

// BaseArray, Mark2Array and LigatureAttach: rows of one anchor offset per
// mark class, offsets from the table itself (0 for no anchor).
struct Anchor_Matrix {
    uint32_t table = 0;
    uint32_t row_count = 0;
    uint16_t class_count = 0;
    U16_List anchor_offsets;  // row_count × class_count
};

bool read_anchor_matrix(Bytes d, uint32_t off, uint16_t class_count, Anchor_Matrix* out) {
    Reader r = reader_at(d, off);
    auto rows = read_u16(r);
    uint64_t cells;
    out->table = off;
    out->row_count = rows.value;
    out->class_count = class_count;
    return rows.ok() && array_bytes(rows.value, class_count, &cells) && cells <= UINT32_MAX &&
           read_u16_list(r, uint32_t(cells), &out->anchor_offsets);
}

// LigatureArray: a LigatureAttach per ligature coverage index.
struct Ligature_Array {
    uint32_t table = 0;
    U16_List attach_offsets;
};

bool read_ligature_array(Bytes d, uint32_t off, Ligature_Array* out) {
    return read_counted_list(d, off, &out->table, &out->attach_offsets);
}

// Apply code ------------------------------------------------------------------------

// The class of glyph in the class definition at off, as class_def_lookup
// answers, by bisection where the definition is listed as ordered.
int32_t pair_class(const Gpos_Apply& c, uint32_t off, uint16_t glyph) {
    const base::Span<const uint32_t> ordered = c.ordered_class_defs;
    if (!std::binary_search(ordered.begin(), ordered.end(), off)) return class_def_lookup(c.data, off, glyph);
    Class_Def cd;
    return read_class_def(c.data, off, &cd) ? int32_t(class_def_class(cd, glyph)) : -1;
}

// Whether every range of the class definition at off ends at or after its
// start and starts after the previous one's end; each record read costs
// one unit of *work.
bool class_def_ordered(Bytes d, uint32_t off, int64_t* work) {
    Class_Def cd;
    if (!read_class_def(d, off, &cd) || cd.format != 2) return false;
    uint32_t prev_end = 0;
    for (uint32_t i = 0; i < cd.class_ranges.size(); i++) {
        --*work;  // a definition that fails late costs what it was read for too
        const Range_Record rec = record_at(cd.class_ranges, i);
        if (rec.end_glyph < rec.start_glyph || (i > 0 && rec.start_glyph <= prev_end)) return false;
        prev_end = rec.end_glyph;
    }
    return true;
}

// Glyph i against glyph i + 1.
bool apply_pair(Gpos_Apply& c, uint32_t st, size_t i) {
    Bytes d = c.data;
    Pair_Pos pp;
    if (!read_pair_pos(d, st, &pp)) return false;
    int32_t ci = coverage_index(d, pp.coverage, glyph(c, i));
    if (ci < 0) return false;
    Adjustment v1, v2;
    const Value_Sizes sizes = value_sizes(pp);
    if (pp.format == 1) {
        Pair_Set set;
        if (uint32_t(ci) >= pp.pair_set_offsets.size() ||
            !read_pair_set(d, pp.table + pp.pair_set_offsets.at(uint32_t(ci)), sizes, &set))
            return false;
        uint16_t second = glyph(c, i + 1);
        bool found = false;
        Field_Cursor rec;
        for (uint32_t k = 0; k < set.count && !found; k++) {
            if (!spend(c, 1)) return false;
            found = pair_value_record(set, k, &rec) && take_u16(rec) == second;
        }
        if (!found) return false;
        v1 = take_value_record(rec, pp.value_format1, sizes.first);
        v2 = take_value_record(rec, pp.value_format2, sizes.second);
    } else {
        int32_t class1 = pair_class(c, pp.class_def1, glyph(c, i));
        int32_t class2 = pair_class(c, pp.class_def2, glyph(c, i + 1));
        if (class1 < 0 || class2 < 0 || class1 >= pp.class1_count || class2 >= pp.class2_count) return false;
        if (!pair_class_record(pp, sizes, uint32_t(class1), uint32_t(class2), &v1, &v2)) return false;
    }
    add_value(c.run->adjustments[i], v1);
    add_value(c.run->adjustments[i + 1], v2);
    return true;
}

// The class and anchor of the mark with coverage index mark_index.
bool mark_record(const Gpos_Apply& c, uint32_t mark_array, int32_t mark_index, uint16_t class_count,
                 uint16_t* mark_class, Anchor* anchor) {
    Mark_Array ma;
    if (!read_mark_array(c.data, mark_array, &ma) || uint32_t(mark_index) >= ma.records.size()) return false;
    Mark_Record rec = record_at(ma.records, uint32_t(mark_index));
    if (rec.mark_class >= class_count) return false;
    *mark_class = rec.mark_class;
    *anchor = read_anchor(c.data, uint64_t(ma.table) + rec.anchor_offset);
    return anchor->found;
}

// The anchor for mark class cls in row `row` of a matrix.
bool matrix_anchor(const Gpos_Apply& c, const Anchor_Matrix& m, uint32_t row, uint16_t cls, Anchor* anchor) {
    if (row >= m.row_count || cls >= m.class_count) return false;
    uint16_t off = m.anchor_offsets.at(size_t(row) * m.class_count + cls);
    if (off == 0) return false;
    *anchor = read_anchor(c.data, uint64_t(m.table) + off);
    return anchor->found;
}

// Adds an attachment's offset to glyph m, given the glyph it hangs on.
void attach(Gpos_Apply& c, size_t m, size_t target, const Anchor& to, const Anchor& mark, bool chained) {
    Adjustment& adj = c.run->adjustments[m];
    int64_t dx = int64_t(to.x) - mark.x;
    int64_t dy = int64_t(to.y) - mark.y;
    if (chained) {
        // A mark on a mark follows wherever that mark was placed itself.
        dx += c.run->adjustments[target].x_placement;
        dy += c.run->adjustments[target].y_placement;
    }
    if (c.run->direction == Direction::Left_To_Right) {
        for (size_t k = target; k < m; k++) dx -= pen_distance(c, k);
    } else {
        for (size_t k = target + 1; k <= m; k++) dx += pen_distance(c, k);
    }
    // An attachment places the mark outright: a mark that mark-to-base put on
    // its base and mark-to-mark then puts on the mark before would otherwise
    // carry both offsets.
    adj.x_placement = clamp16(dx);
    adj.y_placement = clamp16(dy);
}

// Types 4 and 5: glyph m attaches to the nearest base (or ligature) before it,
// stepping over glyphs of the same mark coverage.
bool apply_mark_attach(Gpos_Apply& c, uint32_t st, size_t m, bool to_ligature) {
    Bytes d = c.data;
    Mark_Attach_Pos h;
    if (!read_mark_attach_pos(d, st, &h)) return false;
    int32_t mark_index = coverage_index(d, h.mark_coverage, glyph(c, m));
    if (mark_index < 0) return false;
    int32_t base_index = -1;
    size_t base = m;
    while (base > 0) {
        if (!spend(c, 1)) return false;
        base--;
        base_index = coverage_index(d, h.target_coverage, glyph(c, base));
        if (base_index >= 0 || coverage_index(d, h.mark_coverage, glyph(c, base)) < 0) break;
    }
    if (base_index < 0) return false;
    uint16_t cls;
    Anchor mark_anchor, base_anchor;
    if (!mark_record(c, h.mark_array, mark_index, h.mark_class_count, &cls, &mark_anchor)) return false;
    Anchor_Matrix matrix;
    if (!to_ligature) {
        if (!read_anchor_matrix(d, h.target_array, h.mark_class_count, &matrix) ||
            !matrix_anchor(c, matrix, uint32_t(base_index), cls, &base_anchor))
            return false;
    } else {
        // The mark goes on the ligature's last component.
        Ligature_Array ligs;
        if (!read_ligature_array(d, h.target_array, &ligs) || uint32_t(base_index) >= ligs.attach_offsets.size() ||
            !read_anchor_matrix(d, ligs.table + ligs.attach_offsets.at(uint32_t(base_index)), h.mark_class_count,
                                &matrix) ||
            matrix.row_count == 0 || !matrix_anchor(c, matrix, matrix.row_count - 1, cls, &base_anchor))
            return false;
    }
    attach(c, m, base, base_anchor, mark_anchor, false);
    return true;
}

// Type 6: glyph m attaches to the mark directly before it.
bool apply_mark_mark(Gpos_Apply& c, uint32_t st, size_t m) {
    Bytes d = c.data;
    Mark_Attach_Pos h;
    if (!read_mark_attach_pos(d, st, &h)) return false;
    int32_t mark1_index = coverage_index(d, h.mark_coverage, glyph(c, m));
    if (mark1_index < 0) return false;
    int32_t mark2_index = coverage_index(d, h.target_coverage, glyph(c, m - 1));
    if (mark2_index < 0) return false;
    uint16_t cls;
    Anchor mark1_anchor, mark2_anchor;
    if (!mark_record(c, h.mark_array, mark1_index, h.mark_class_count, &cls, &mark1_anchor)) return false;
    Anchor_Matrix matrix;
    if (!read_anchor_matrix(d, h.target_array, h.mark_class_count, &matrix) ||
        !matrix_anchor(c, matrix, uint32_t(mark2_index), cls, &mark2_anchor))
        return false;
    attach(c, m, m - 1, mark2_anchor, mark1_anchor, true);
    return true;
}

bool apply_subtable(Gpos_Apply& c, uint16_t type, uint32_t st, size_t i) {
    switch (type) {
    case 2: return apply_pair(c, st, i);
    case 4: return apply_mark_attach(c, st, i, false);
    case 5: return apply_mark_attach(c, st, i, true);
    case 6: return apply_mark_mark(c, st, i);
    default: return false;
    }
}

}  // namespace

static base::Buf<uint32_t> sorted_once(base::Buf<uint32_t> b) {
    std::sort(b.ptr, b.ptr + b.len);
    b.len = size_t(std::unique(b.ptr, b.ptr + b.len) - b.ptr);
    return b;
}

base::Buf<uint32_t> gpos_ordered_class_defs(const Gpos& gpos, Allocator alloc) {
    base::Buf<uint32_t> out;
    Bytes d = gpos.h.data;
    Lookup_List list;
    if (!read_lookup_list(d, gpos.h.lookup_list_off, &list)) return out;
    int64_t work = LAYOUT_ORDER_CHECK_WORK;
    for (uint32_t k = 0; k < list.lookup_offsets.size() && work > 0; k++) {
        Lookup_Ref l;
        if (!find_lookup(d, gpos.h.lookup_list_off, k, &l) || l.type != 2) continue;
        for (uint16_t s = 0; s < l.subtable_count && work > 0; s++) {
            work--;
            Pair_Pos pp;
            if (!read_pair_pos(d, lookup_subtable(d, l, s), &pp) || pp.format != 2) continue;
            for (uint32_t off : {pp.class_def1, pp.class_def2}) {
                if (out.len && out.ptr[out.len - 1] == off) continue;  // the subtables before shared it
                if (out.len >= LAYOUT_MAX_ORDERED_CLASS_DEFS) return sorted_once(out);
                if (class_def_ordered(d, off, &work) && !base::buf_push(out, alloc, off)) return sorted_once(out);
            }
        }
    }
    return sorted_once(out);
}

bool gpos_apply_feature(const Gpos& gpos, const Gpos_Run& run, Tag script, Tag feature, Allocator scratch,
                        base::Span<const uint32_t> ordered_class_defs) {
    size_t n = run.glyphs.len;
    if (run.adjustments.len != n || (!run.advances.empty() && run.advances.len != n)) return true;
    base::Buf<uint16_t> lookups = resolve_feature_lookups(gpos.h.data, gpos.h.script_list_off,
                                                          gpos.h.feature_list_off, script, feature, scratch);
    const bool complete = gpos_apply_lookups(gpos, run, lookups.span(), ordered_class_defs);
    base::buf_free(lookups, scratch);
    return complete;
}

bool gpos_first_coverage(Bytes d, uint16_t type, uint32_t st, uint32_t* coverage) {
    if (type == 2) {
        Pair_Pos pp;
        if (!read_pair_pos(d, st, &pp)) return false;
        *coverage = pp.coverage;
        return true;
    }
    if (type == 4 || type == 5 || type == 6) {
        Mark_Attach_Pos h;
        if (!read_mark_attach_pos(d, st, &h)) return false;
        *coverage = h.mark_coverage;
        return true;
    }
    return false;
}

bool gpos_apply_lookups(const Gpos& gpos, const Gpos_Run& run, base::Span<const uint16_t> lookups,
                        base::Span<const uint32_t> ordered_class_defs, Gpos_Filter filter) {
    size_t n = run.glyphs.len;
    if (run.adjustments.len != n || (!run.advances.empty() && run.advances.len != n)) return true;
    Bytes d = gpos.h.data;
    Gpos_Apply c;
    c.data = d;
    c.run = &run;
    c.ordered_class_defs = ordered_class_defs;
    c.ops_left = LAYOUT_OPS_MIN + int64_t(n) * LAYOUT_OPS_PER_GLYPH;
    bool complete = true;
    for (size_t k = 0; k < lookups.len && complete; k++) {
        Lookup_Ref l;
        if (!find_lookup(d, gpos.h.lookup_list_off, lookups[k], &l)) continue;
        if (l.type != 2 && l.type != 4 && l.type != 5 && l.type != 6) continue;
        // Pairs start at glyph 0; attachments at glyph 1, the first that can follow a base.
        size_t first = l.type == 2 ? 0 : 1, end = l.type == 2 ? (n > 0 ? n - 1 : 0) : n;
        for (size_t i = first; i < end && complete; i++) {
            if (filter.may_apply && !filter.may_apply(filter.ctx, lookups[k], run.glyphs[i])) continue;
            for (uint16_t s = 0; s < l.subtable_count; s++) {
                if (!spend(c, 1)) {
                    complete = false;
                    break;
                }
                if (apply_subtable(c, l.type, lookup_subtable(d, l, s), i)) break;
            }
            if (c.ops_left < 0) complete = false;
        }
    }
    return complete;
}

}  // namespace parse
