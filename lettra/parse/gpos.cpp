#include "lettra/parse/gpos.h"

#include <algorithm>
#include <bit>

#include "lettra/parse/limits.h"
#include "lettra/parse/reader.h"

namespace parse {

Result<Gpos> new_gpos(Bytes data) {
    auto h = read_layout_header(data);
    if (!h.ok()) return {{}, h.err};
    return {Gpos{h.value}, Error::None};
}

uint32_t value_record_size(uint16_t value_format) { return 2 * uint32_t(std::popcount(value_format)); }

Adjustment read_value_record(Bytes data, uint64_t off, uint16_t value_format) {
    Adjustment v;
    int16_t* fields[4] = {&v.x_placement, &v.y_placement, &v.x_advance, &v.y_advance};
    for (int bit = 0; bit < 4; bit++) {
        if (!(value_format & (1u << bit))) continue;
        (void)load_i16(data, off, fields[bit]);  // 0 when outside the table
        off += 2;
    }
    return v;
}

Anchor read_anchor(Bytes data, uint64_t off) {
    Anchor a;
    if (!fits(data, off, 6)) return a;
    a.found = true;
    a.x = int16_t(be16(data.ptr + off + 2));
    a.y = int16_t(be16(data.ptr + off + 4));
    return a;
}

namespace {

struct Gpos_Apply {
    Bytes data;
    const Gpos_Run* run = nullptr;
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

// Glyph i against glyph i + 1.
bool apply_pair(Gpos_Apply& c, uint32_t st, size_t i) {
    Bytes d = c.data;
    if (!fits(d, st, 8)) return false;
    uint16_t format = be16(d.ptr + st), vf1 = be16(d.ptr + st + 4), vf2 = be16(d.ptr + st + 6);
    int32_t ci = coverage_index(d, st + uint32_t(be16(d.ptr + st + 2)), glyph(c, i));
    if (ci < 0) return false;
    uint32_t size1 = value_record_size(vf1), size2 = value_record_size(vf2);
    uint64_t rec;
    if (format == 1) {
        uint16_t set_count, set_off, count;
        if (!load_u16(d, uint64_t(st) + 8, &set_count) || uint32_t(ci) >= set_count ||
            !load_u16(d, uint64_t(st) + 10 + uint64_t(ci) * 2, &set_off))
            return false;
        uint64_t set = uint64_t(st) + set_off;
        if (!load_u16(d, set, &count)) return false;
        uint64_t rec_size = 2 + uint64_t(size1) + size2;
        uint16_t second = glyph(c, i + 1);
        bool found = false;
        for (uint32_t k = 0; k < count && !found; k++) {
            if (!spend(c, 1)) return false;
            rec = set + 2 + k * rec_size;
            if (!fits(d, rec, rec_size)) return false;
            found = be16(d.ptr + rec) == second;
        }
        if (!found) return false;
        rec += 2;
    } else if (format == 2) {
        if (!fits(d, st, 16)) return false;
        int32_t class1 = class_def_lookup(d, st + uint32_t(be16(d.ptr + st + 8)), glyph(c, i));
        int32_t class2 = class_def_lookup(d, st + uint32_t(be16(d.ptr + st + 10)), glyph(c, i + 1));
        uint16_t class1_count = be16(d.ptr + st + 12), class2_count = be16(d.ptr + st + 14);
        if (class1 < 0 || class2 < 0 || class1 >= class1_count || class2 >= class2_count) return false;
        // 64 bits: class1 x class2Count x record size passes 32 bits in a crafted table.
        rec = uint64_t(st) + 16 + (uint64_t(class1) * class2_count + uint64_t(class2)) * (size1 + size2);
        if (!fits(d, rec, uint64_t(size1) + size2)) return false;
    } else {
        return false;
    }
    add_value(c.run->adjustments[i], read_value_record(d, rec, vf1));
    add_value(c.run->adjustments[i + 1], read_value_record(d, rec + size1, vf2));
    return true;
}

// The anchor of a mark: class and anchor from the MarkArray at `mark_array`.
bool mark_record(const Gpos_Apply& c, uint64_t mark_array, int32_t mark_index, uint16_t class_count,
                 uint16_t* mark_class, Anchor* anchor) {
    Bytes d = c.data;
    uint16_t count, cls, off;
    uint64_t rec = mark_array + 2 + uint64_t(mark_index) * 4;
    if (!load_u16(d, mark_array, &count) || uint32_t(mark_index) >= count || !load_u16(d, rec, &cls) ||
        !load_u16(d, rec + 2, &off) || cls >= class_count)
        return false;
    *mark_class = cls;
    *anchor = read_anchor(d, mark_array + off);
    return anchor->found;
}

// The anchor for mark class `cls` in row `row` of an anchor matrix at `matrix`
// (count, then count rows of class_count offsets from the matrix); row_limit
// is the number of rows the table declares.
bool matrix_anchor(const Gpos_Apply& c, uint64_t matrix, uint64_t rows_at, uint32_t row, uint32_t row_limit,
                   uint16_t class_count, uint16_t cls, Anchor* anchor) {
    uint16_t off;
    if (row >= row_limit ||
        !load_u16(c.data, rows_at + (uint64_t(row) * class_count + cls) * 2, &off) || off == 0)
        return false;
    *anchor = read_anchor(c.data, matrix + off);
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

// The header types 4, 5 and 6 share (format 1): the attaching mark's coverage
// and array, and those of what it attaches to (base, ligature or mark), all
// from the table start.
struct Mark_Attach_Header {
    uint32_t mark_cov = 0;
    uint32_t target_cov = 0;
    uint16_t class_count = 0;
    uint64_t mark_array = 0;
    uint64_t target_array = 0;
};

bool read_mark_attach_header(Bytes d, uint32_t st, Mark_Attach_Header* h) {
    if (!fits(d, st, 12) || be16(d.ptr + st) != 1) return false;
    h->mark_cov = st + uint32_t(be16(d.ptr + st + 2));
    h->target_cov = st + uint32_t(be16(d.ptr + st + 4));
    h->class_count = be16(d.ptr + st + 6);
    h->mark_array = uint64_t(st) + be16(d.ptr + st + 8);
    h->target_array = uint64_t(st) + be16(d.ptr + st + 10);
    return true;
}

// Types 4 and 5: glyph m attaches to the nearest base (or ligature) before it,
// stepping over glyphs of the same mark coverage.
bool apply_mark_attach(Gpos_Apply& c, uint32_t st, size_t m, bool to_ligature) {
    Bytes d = c.data;
    Mark_Attach_Header h;
    if (!read_mark_attach_header(d, st, &h)) return false;
    int32_t mark_index = coverage_index(d, h.mark_cov, glyph(c, m));
    if (mark_index < 0) return false;
    int32_t base_index = -1;
    size_t base = m;
    while (base > 0) {
        if (!spend(c, 1)) return false;
        base--;
        base_index = coverage_index(d, h.target_cov, glyph(c, base));
        if (base_index >= 0 || coverage_index(d, h.mark_cov, glyph(c, base)) < 0) break;
    }
    if (base_index < 0) return false;
    uint16_t cls;
    Anchor mark_anchor, base_anchor;
    if (!mark_record(c, h.mark_array, mark_index, h.class_count, &cls, &mark_anchor)) return false;
    uint16_t count;
    if (!load_u16(d, h.target_array, &count)) return false;
    if (!to_ligature) {
        if (!matrix_anchor(c, h.target_array, h.target_array + 2, uint32_t(base_index), count, h.class_count, cls,
                           &base_anchor))
            return false;
    } else {
        // The mark goes on the ligature's last component.
        uint16_t attach_off, components;
        if (uint32_t(base_index) >= count ||
            !load_u16(d, h.target_array + 2 + uint64_t(base_index) * 2, &attach_off))
            return false;
        uint64_t lig_attach = h.target_array + attach_off;
        if (!load_u16(d, lig_attach, &components) || components == 0) return false;
        if (!matrix_anchor(c, lig_attach, lig_attach + 2, components - 1u, components, h.class_count, cls,
                           &base_anchor))
            return false;
    }
    attach(c, m, base, base_anchor, mark_anchor, false);
    return true;
}

// Type 6: glyph m attaches to the mark directly before it.
bool apply_mark_mark(Gpos_Apply& c, uint32_t st, size_t m) {
    Bytes d = c.data;
    Mark_Attach_Header h;
    if (!read_mark_attach_header(d, st, &h)) return false;
    int32_t mark1_index = coverage_index(d, h.mark_cov, glyph(c, m));
    if (mark1_index < 0) return false;
    int32_t mark2_index = coverage_index(d, h.target_cov, glyph(c, m - 1));
    if (mark2_index < 0) return false;
    uint16_t cls, count;
    Anchor mark1_anchor, mark2_anchor;
    if (!mark_record(c, h.mark_array, mark1_index, h.class_count, &cls, &mark1_anchor)) return false;
    if (!load_u16(d, h.target_array, &count) ||
        !matrix_anchor(c, h.target_array, h.target_array + 2, uint32_t(mark2_index), count, h.class_count, cls,
                       &mark2_anchor))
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

bool gpos_apply_feature(const Gpos& gpos, const Gpos_Run& run, Tag script, Tag feature,
                        Allocator scratch) {
    size_t n = run.glyphs.len;
    if (run.adjustments.len != n || (!run.advances.empty() && run.advances.len != n)) return true;
    Bytes d = gpos.h.data;
    base::Buf<uint16_t> lookups = resolve_feature_lookups(d, gpos.h.script_list_off, gpos.h.feature_list_off,
                                                          script, feature, scratch);
    Gpos_Apply c;
    c.data = d;
    c.run = &run;
    c.ops_left = LAYOUT_OPS_MIN + int64_t(n) * LAYOUT_OPS_PER_GLYPH;
    bool complete = true;
    for (size_t k = 0; k < lookups.len && complete; k++) {
        Lookup_Ref l;
        if (!find_lookup(d, gpos.h.lookup_list_off, lookups[k], &l)) continue;
        if (l.type != 2 && l.type != 4 && l.type != 5 && l.type != 6) continue;
        // Pairs start at glyph 0; attachments at glyph 1, the first that can follow a base.
        size_t first = l.type == 2 ? 0 : 1, end = l.type == 2 ? (n > 0 ? n - 1 : 0) : n;
        for (size_t i = first; i < end && complete; i++) {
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
    base::buf_free(lookups, scratch);
    return complete;
}

}  // namespace parse
