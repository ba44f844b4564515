#include "lettra/parse/gsub.h"

#include <cstring>

#include "lettra/parse/limits.h"
#include "lettra/parse/reader.h"

namespace parse {

Result<Gsub> new_gsub(Bytes data) {
    auto h = read_layout_header(data);
    if (!h.ok()) return {{}, h.err};
    return {Gsub{h.value}, Error::None};
}

Result<Lookup_Info> gsub_get_lookup(const Gsub& gsub, uint32_t lookup_index, Allocator a) {
    return read_lookup_info(gsub.h.data, gsub.h.lookup_list_off, lookup_index, a);
}

// Takes n operations from the budget; false once it is spent.
static bool spend(Gsub_Apply& c, int64_t n) {
    c.ops_left -= n;
    return c.ops_left >= 0;
}

static uint16_t glyph_at(const Gsub_Apply& c, size_t i) { return (*c.glyphs)[i]; }

static uint16_t u16_at(Bytes d, uint64_t off) {
    uint16_t v;
    (void)load_u16(d, off, &v);  // 0 when outside the table
    return v;
}

// Removes the n glyphs after pos (and their origins): a ligature's components.
static void run_remove_after(Gsub_Apply& c, size_t pos, size_t n) {
    base::Buf<uint16_t>& g = *c.glyphs;
    size_t tail = g.len - (pos + 1 + n);
    memmove(g.ptr + pos + 1, g.ptr + pos + 1 + n, tail * sizeof(uint16_t));
    g.len -= n;
    if (c.origins && c.origins->len == g.len + n) {
        base::Buf<uint32_t>& o = *c.origins;
        memmove(o.ptr + pos + 1, o.ptr + pos + 1 + n, tail * sizeof(uint32_t));
        o.len -= n;
    }
}

bool apply_single(Bytes data, uint32_t st, base::Span<uint16_t> glyphs, size_t pos) {
    if (pos >= glyphs.len || !fits(data, st, 6)) return false;
    uint16_t format = be16(data.ptr + st);
    int32_t ci = coverage_index(data, st + uint32_t(be16(data.ptr + st + 2)), glyphs[pos]);
    if (ci < 0) return false;
    if (format == 1) {
        glyphs[pos] = uint16_t(glyphs[pos] + be16(data.ptr + st + 4));
        return true;
    }
    if (format == 2) {
        uint16_t count = be16(data.ptr + st + 4), sub;
        if (uint32_t(ci) >= count || !load_u16(data, uint64_t(st) + 6 + uint64_t(ci) * 2, &sub)) return false;
        glyphs[pos] = sub;
        return true;
    }
    return false;
}

static uint32_t apply_ligature(Gsub_Apply& c, uint32_t st, size_t p) {
    Bytes d = c.data;
    if (!fits(d, st, 6) || be16(d.ptr + st) != 1) return 0;
    int32_t ci = coverage_index(d, st + uint32_t(be16(d.ptr + st + 2)), glyph_at(c, p));
    uint16_t set_off;
    if (ci < 0 || uint32_t(ci) >= be16(d.ptr + st + 4) ||
        !load_u16(d, uint64_t(st) + 6 + uint64_t(ci) * 2, &set_off))
        return 0;
    uint64_t set = uint64_t(st) + set_off;
    uint16_t count;
    if (!load_u16(d, set, &count)) return 0;
    size_t len = c.glyphs->len;
    uint32_t best_n = 0;
    uint16_t best_glyph = 0;
    for (uint32_t k = 0; k < count; k++) {
        if (!spend(c, 1)) return 0;
        uint16_t lig_off, lig_glyph, n;
        if (!load_u16(d, set + 2 + uint64_t(k) * 2, &lig_off)) break;
        uint64_t lig = set + lig_off;
        if (!load_u16(d, lig, &lig_glyph) || !load_u16(d, lig + 2, &n)) continue;
        if (n == 0 || p + n > len || !fits(d, lig + 4, uint64_t(n - 1) * 2)) continue;
        // The longest ligature wins; among equal lengths the first listed.
        if (n <= best_n) continue;
        if (!spend(c, n)) return 0;
        bool match = true;
        for (uint32_t i = 1; i < n && match; i++) match = glyph_at(c, p + i) == be16(d.ptr + lig + 4 + (i - 1) * 2);
        if (match) best_n = n, best_glyph = lig_glyph;
    }
    if (best_n == 0) return 0;
    (*c.glyphs)[p] = best_glyph;
    run_remove_after(c, p, best_n - 1);
    return 1;
}

static uint32_t dispatch_ref(Gsub_Apply& c, const Lookup_Ref& l, size_t pos, int depth);

uint32_t apply_seq_lookups(Gsub_Apply& c, size_t start, uint32_t len, uint32_t records_off,
                           uint16_t record_count, int depth) {
    for (uint32_t i = 0; i < record_count; i++) {
        // Every record costs, applied or not: a rule may hold 65,535 that
        // all miss, at every level of nesting.
        if (!spend(c, 1)) break;
        uint64_t rec = uint64_t(records_off) + uint64_t(i) * 4;
        if (!fits(c.data, rec, 4)) break;
        uint16_t seq = be16(c.data.ptr + rec), index = be16(c.data.ptr + rec + 2);
        if (seq >= len) continue;
        Lookup_Ref l;
        if (!find_lookup(c.data, c.lookup_list_off, index, &l)) continue;
        size_t before = c.glyphs->len;
        dispatch_ref(c, l, start + seq, depth + 1);
        if (c.glyphs->len < before) {
            size_t shrink = before - c.glyphs->len;
            len = shrink < len ? uint32_t(len - shrink) : 1;
        }
    }
    return len;
}

// What a rule compares the run against: glyph ids, classes through a
// ClassDef, or one coverage table per position.
enum class Match_Kind : uint8_t { Glyph, Class, Coverage };

struct Match_Seq {
    Match_Kind kind = Match_Kind::Glyph;
    uint64_t values = 0;      // offset of the u16 array (ids, classes or coverage offsets)
    uint32_t classdef = 0;    // Class: the ClassDef; Coverage: the base of the offsets
};

static bool matches_at(const Gsub_Apply& c, const Match_Seq& m, uint32_t k, size_t pos) {
    uint16_t v = be16(c.data.ptr + m.values + uint64_t(k) * 2);
    uint16_t g = glyph_at(c, pos);
    switch (m.kind) {
    case Match_Kind::Glyph: return g == v;
    case Match_Kind::Class: return class_of(c.data, m.classdef, g) == v;
    case Match_Kind::Coverage: return coverage_index(c.data, m.classdef + uint32_t(v), g) >= 0;
    }
    return false;
}

// A chain rule in place: backtrack (closest glyph first), the input after its
// first glyph (or all of it for coverage rules), lookahead, then the records.
struct Chain_Rule {
    Match_Seq backtrack, input, lookahead;
    uint16_t backtrack_count = 0, input_count = 0, lookahead_count = 0;
    bool input_has_first = false;  // coverage rules also test the first glyph
    uint64_t records = 0;
    uint16_t record_count = 0;
};

// Whether the rule matches with its first input glyph at p; the arrays are
// known to lie inside the table.
static bool rule_matches(Gsub_Apply& c, const Chain_Rule& r, size_t p) {
    size_t len = c.glyphs->len;
    uint32_t n = r.input_count;
    if (n == 0 || p < r.backtrack_count || p + n > len || p + n + r.lookahead_count > len) return false;
    if (!spend(c, 1 + int64_t(r.backtrack_count) + n + r.lookahead_count)) return false;
    for (uint32_t k = 0; k < r.backtrack_count; k++)
        if (!matches_at(c, r.backtrack, k, p - 1 - k)) return false;
    uint32_t first = r.input_has_first ? 0 : 1;
    for (uint32_t k = first; k < n; k++)
        if (!matches_at(c, r.input, k - first, p + k)) return false;
    for (uint32_t k = 0; k < r.lookahead_count; k++)
        if (!matches_at(c, r.lookahead, k, p + n + k)) return false;
    return true;
}

// Reads a rule of a format 1 or 2 rule set at `rule`: chained (backtrack,
// input, lookahead, records) or plain (input, records).
static bool read_rule(Bytes d, uint64_t rule, bool chained, Chain_Rule* r) {
    uint64_t at = rule;
    uint16_t b = 0, n, a = 0, sc;
    if (chained) {
        if (!load_u16(d, at, &b) || !fits(d, at + 2, uint64_t(b) * 2)) return false;
        r->backtrack.values = at + 2;
        at += 2 + uint64_t(b) * 2;
    }
    if (!load_u16(d, at, &n) || n == 0) return false;
    if (chained) {
        if (!fits(d, at + 2, uint64_t(n - 1) * 2)) return false;
        r->input.values = at + 2;
        at += 2 + uint64_t(n - 1) * 2;
        if (!load_u16(d, at, &a) || !fits(d, at + 2, uint64_t(a) * 2)) return false;
        r->lookahead.values = at + 2;
        at += 2 + uint64_t(a) * 2;
        if (!load_u16(d, at, &sc)) return false;
        r->records = at + 2;
    } else {
        // glyphCount, substitutionCount, then the input after its first glyph.
        if (!load_u16(d, at + 2, &sc) || !fits(d, at + 4, uint64_t(n - 1) * 2)) return false;
        r->input.values = at + 4;
        r->records = at + 4 + uint64_t(n - 1) * 2;
    }
    r->backtrack_count = b;
    r->input_count = n;
    r->lookahead_count = a;
    r->record_count = sc;
    return true;
}

// Formats 1 and 2 of types 5 and 6: the first glyph picks a rule set by its
// coverage index (format 1) or class (format 2); the first rule that matches applies.
static uint32_t apply_rule_sets(Gsub_Apply& c, uint32_t st, size_t p, bool chained, int depth) {
    Bytes d = c.data;
    uint16_t format = u16_at(d, st);
    uint64_t header = format == 1 ? 6 : chained ? 12 : 8;
    if (!fits(d, st, header)) return 0;
    uint16_t g = glyph_at(c, p);
    int32_t ci = coverage_index(d, st + uint32_t(be16(d.ptr + st + 2)), g);
    if (ci < 0) return 0;
    Chain_Rule proto;
    uint32_t set_index = uint32_t(ci);
    uint64_t counts_at = uint64_t(st) + 4;
    if (format == 2) {
        proto.backtrack.kind = proto.input.kind = proto.lookahead.kind = Match_Kind::Class;
        if (chained) {
            proto.backtrack.classdef = st + uint32_t(be16(d.ptr + st + 4));
            proto.input.classdef = st + uint32_t(be16(d.ptr + st + 6));
            proto.lookahead.classdef = st + uint32_t(be16(d.ptr + st + 8));
            counts_at = uint64_t(st) + 10;
        } else {
            proto.input.classdef = st + uint32_t(be16(d.ptr + st + 4));
            counts_at = uint64_t(st) + 6;
        }
        set_index = class_of(d, proto.input.classdef, g);
    }
    uint16_t set_count = be16(d.ptr + counts_at), set_off, rule_count;
    if (set_index >= set_count || !load_u16(d, counts_at + 2 + uint64_t(set_index) * 2, &set_off) ||
        set_off == 0)
        return 0;
    uint64_t set = uint64_t(st) + set_off;
    if (!load_u16(d, set, &rule_count)) return 0;
    for (uint32_t k = 0; k < rule_count; k++) {
        if (!spend(c, 1)) return 0;
        uint16_t rule_off;
        if (!load_u16(d, set + 2 + uint64_t(k) * 2, &rule_off)) break;
        Chain_Rule r = proto;
        if (!read_rule(d, set + rule_off, chained, &r) || !rule_matches(c, r, p)) continue;
        return apply_seq_lookups(c, p, r.input_count, uint32_t(r.records), r.record_count, depth);
    }
    return 0;
}

// Format 3 of types 5 and 6: one coverage table per position.
static uint32_t apply_coverage_rule(Gsub_Apply& c, uint32_t st, size_t p, bool chained, int depth) {
    Bytes d = c.data;
    Chain_Rule r;
    r.backtrack.kind = r.input.kind = r.lookahead.kind = Match_Kind::Coverage;
    r.backtrack.classdef = r.input.classdef = r.lookahead.classdef = st;
    r.input_has_first = true;
    uint64_t at = uint64_t(st) + 2;
    uint16_t b = 0, n, a = 0, sc;
    if (chained) {
        if (!load_u16(d, at, &b) || !fits(d, at + 2, uint64_t(b) * 2)) return 0;
        r.backtrack.values = at + 2;
        at += 2 + uint64_t(b) * 2;
        if (!load_u16(d, at, &n) || !fits(d, at + 2, uint64_t(n) * 2)) return 0;
        r.input.values = at + 2;
        at += 2 + uint64_t(n) * 2;
        if (!load_u16(d, at, &a) || !fits(d, at + 2, uint64_t(a) * 2)) return 0;
        r.lookahead.values = at + 2;
        at += 2 + uint64_t(a) * 2;
        if (!load_u16(d, at, &sc)) return 0;
        r.records = at + 2;
    } else {
        if (!load_u16(d, at, &n) || !load_u16(d, at + 2, &sc) || !fits(d, at + 4, uint64_t(n) * 2)) return 0;
        r.input.values = at + 4;
        r.records = at + 4 + uint64_t(n) * 2;
    }
    r.backtrack_count = b;
    r.input_count = n;
    r.lookahead_count = a;
    r.record_count = sc;
    if (!rule_matches(c, r, p)) return 0;
    return apply_seq_lookups(c, p, n, uint32_t(r.records), sc, depth);
}

static uint32_t apply_subtable(Gsub_Apply& c, uint16_t type, uint32_t st, size_t pos, int depth) {
    switch (type) {
    case 1: return apply_single(c.data, st, c.glyphs->span(), pos) ? 1 : 0;
    case 4: return apply_ligature(c, st, pos);
    case 5:
    case 6: {
        bool chained = type == 6;
        uint16_t format = u16_at(c.data, st);
        if (format == 1 || format == 2) return apply_rule_sets(c, st, pos, chained, depth);
        if (format == 3) return apply_coverage_rule(c, st, pos, chained, depth);
        return 0;
    }
    default: return 0;
    }
}

static bool type_applies(uint16_t type) { return type == 1 || type == 4 || type == 5 || type == 6; }

static uint32_t dispatch_ref(Gsub_Apply& c, const Lookup_Ref& l, size_t pos, int depth) {
    if (depth > LAYOUT_MAX_NESTING || pos >= c.glyphs->len || !type_applies(l.type)) return 0;
    for (uint16_t i = 0; i < l.subtable_count; i++) {
        if (!spend(c, 1)) return 0;
        uint32_t r = apply_subtable(c, l.type, lookup_subtable(c.data, l, i), pos, depth);
        if (r) return r;
    }
    return 0;
}

uint32_t gsub_dispatch_lookup(Gsub_Apply& c, const Lookup_Info& lookup, size_t pos, int depth) {
    if (depth > LAYOUT_MAX_NESTING || pos >= c.glyphs->len || !type_applies(lookup.type)) return 0;
    for (uint32_t st : lookup.subtables) {
        if (!spend(c, 1)) return 0;
        uint32_t r = apply_subtable(c, lookup.type, st, pos, depth);
        if (r) return r;
    }
    return 0;
}

bool gsub_apply_feature(const Gsub& gsub, base::Buf<uint16_t>& glyphs, Tag script, Tag feature,
                        Allocator scratch, base::Buf<uint32_t>* origins) {
    Bytes d = gsub.h.data;
    if (origins) {
        origins->len = 0;
        if (!base::buf_reserve(*origins, scratch, glyphs.len)) return false;
        origins->len = glyphs.len;
        for (size_t i = 0; i < glyphs.len; i++) (*origins)[i] = uint32_t(i);
    }
    base::Buf<uint16_t> lookups = resolve_feature_lookups(d, gsub.h.script_list_off, gsub.h.feature_list_off,
                                                          script, feature, scratch);
    Gsub_Apply c;
    c.data = d;
    c.lookup_list_off = gsub.h.lookup_list_off;
    c.glyphs = &glyphs;
    c.origins = origins;
    c.ops_left = LAYOUT_OPS_MIN + int64_t(glyphs.len) * LAYOUT_OPS_PER_GLYPH;
    bool complete = true;
    for (size_t k = 0; k < lookups.len && complete; k++) {
        Lookup_Ref l;
        if (!find_lookup(d, c.lookup_list_off, lookups[k], &l)) continue;
        for (size_t pos = 0; pos < glyphs.len;) {
            uint32_t r = dispatch_ref(c, l, pos, 0);
            if (c.ops_left < 0) {
                complete = false;
                break;
            }
            pos += r ? r : 1;
        }
    }
    base::buf_free(lookups, scratch);
    return complete;
}

}  // namespace parse
