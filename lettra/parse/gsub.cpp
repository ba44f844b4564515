#include "lettra/parse/gsub.h"

#include <atomic>
#include <cstring>

#include "lettra/parse/limits.h"
#include "lettra/parse/ot_read.h"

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
    // The counter stays below zero once spent, so later calls fail too and nested matching
    // unwinds. gsub_apply_feature tests the sign, since a miss and a spent budget both come back
    // as 0.
    c.ops_left -= n;
    return c.ops_left >= 0;
}

static std::atomic<uint64_t> g_glyph_moves{0};

uint64_t gsub_glyph_moves() { return g_glyph_moves.load(std::memory_order_relaxed); }

static uint16_t glyph_at(const Gsub_Apply& c, size_t i) { return gsub_glyph(c, i); }
static size_t run_len(const Gsub_Apply& c) { return gsub_run_len(c); }

// Moves count array entries (glyphs and, kept parallel, origins) from index
// from to index to.
static void move_entries(Gsub_Apply& c, size_t to, size_t from, size_t count) {
    if (count == 0) return;
    base::Buf<uint16_t>& g = *c.glyphs;
    memmove(g.ptr + to, g.ptr + from, count * sizeof(uint16_t));
    if (c.origins && c.origins->len == g.len) {
        base::Buf<uint32_t>& o = *c.origins;
        memmove(o.ptr + to, o.ptr + from, count * sizeof(uint32_t));
    }
    g_glyph_moves.fetch_add(count, std::memory_order_relaxed);
}

// Puts the gap just before run index at. Within a forward pass it only ever
// moves forward, over glyphs the pass has done with; a nested lookup may
// send it back, at most over its context.
static void move_gap(Gsub_Apply& c, size_t at) {
    if (c.gap == 0) {
        c.gap_at = at;
        return;
    }
    // The glyphs it passes are moved across it, each a step of the budget.
    if (at < c.gap_at) {
        move_entries(c, at + c.gap, at, c.gap_at - at);
        spend(c, int64_t(c.gap_at - at));
    } else if (at > c.gap_at) {
        move_entries(c, c.gap_at, c.gap_at + c.gap, at - c.gap_at);
        spend(c, int64_t(at - c.gap_at));
    }
    c.gap_at = at;
}

void gsub_end_pass(Gsub_Apply& c) {
    if (c.gap != 0) {
        base::Buf<uint16_t>& g = *c.glyphs;
        const bool parallel = c.origins && c.origins->len == g.len;
        move_entries(c, c.gap_at, c.gap_at + c.gap, g.len - (c.gap_at + c.gap));
        g.len -= c.gap;
        if (parallel) c.origins->len = g.len;
    }
    c.gap = c.gap_at = 0;
}

// Removes the n glyphs after pos (and their origins): a ligature's components.
static void run_remove_after(Gsub_Apply& c, size_t pos, size_t n) {
    move_gap(c, pos + 1);
    c.gap += n;
}

// Subtable formats -------------------------------------------------------------

namespace {

// SingleSubstFormat1 and SingleSubstFormat2.
struct Single_Subst {
    static constexpr uint32_t HEADER_SIZE = 6;  // format, coverage, deltaGlyphID or glyphCount
    uint16_t format = 0;
    uint32_t coverage = 0;
    uint16_t delta_glyph_id = 0;  // format 1: added modulo 65536
    U16_List substitutes;         // format 2: by coverage index
};

bool read_single_subst(Bytes d, uint32_t st, Single_Subst* out) {
    Reader r = reader_at(d, st);
    Field_Cursor c;
    if (!take_fields(r, Single_Subst::HEADER_SIZE, &c)) return false;
    out->format = take_u16(c);
    out->coverage = st + take_u16(c);
    if (out->format == 1) {
        out->delta_glyph_id = take_u16(c);
        return true;
    }
    return out->format == 2 && read_u16_list(r, take_u16(c), &out->substitutes);
}

// LigatureSubstFormat1, its LigatureSet tables and their Ligature tables.
struct Ligature_Subst {
    static constexpr uint32_t HEADER_SIZE = 6;  // format, coverage, ligatureSetCount
    uint32_t coverage = 0;
    uint32_t table = 0;
    U16_List ligature_set_offsets;  // by coverage index, from the subtable
};

bool read_ligature_subst(Bytes d, uint32_t st, Ligature_Subst* out) {
    Reader r = reader_at(d, st);
    Field_Cursor c;
    if (!take_fields(r, Ligature_Subst::HEADER_SIZE, &c) || take_u16(c) != 1) return false;  // format
    out->coverage = st + take_u16(c);
    out->table = st;
    return read_u16_list(r, take_u16(c), &out->ligature_set_offsets);
}

struct Ligature_Set {
    uint32_t table = 0;
    U16_List ligature_offsets;  // from the set, in order of preference
};

bool read_ligature_set(Bytes d, uint32_t off, Ligature_Set* out) {
    return read_counted_list(d, off, &out->table, &out->ligature_offsets);
}

struct Ligature {
    static constexpr uint32_t HEADER_SIZE = 4;  // ligatureGlyph, componentCount
    uint16_t ligature_glyph = 0;
    uint16_t component_count = 0;  // at least 1: the first component is the covered glyph
    U16_List components;           // the components after the first
};

bool read_ligature(Bytes d, uint32_t off, Ligature* out) {
    Reader r = reader_at(d, off);
    Field_Cursor c;
    if (!take_fields(r, Ligature::HEADER_SIZE, &c)) return false;
    out->ligature_glyph = take_u16(c);
    out->component_count = take_u16(c);
    return out->component_count != 0 && read_u16_list(r, out->component_count - 1u, &out->components);
}

// SequenceLookupRecord: a nested lookup applied at one position of a match.
struct Seq_Lookup_Record {
    static constexpr uint32_t SIZE = 4;
    uint16_t sequence_index = 0;
    uint16_t lookup_list_index = 0;
};

void read_record(Field_Cursor& c, Seq_Lookup_Record* out) {
    out->sequence_index = take_u16(c);
    out->lookup_list_index = take_u16(c);
}

// SequenceContextFormat1/2 and ChainedSequenceContextFormat1/2: the first
// glyph picks a rule set by coverage index (format 1) or input class (format 2).
struct Rule_Set_Context {
    static constexpr uint32_t PREFIX_SIZE = 4;  // format and coverage, before the format's own fields
    uint16_t format = 0;
    uint32_t table = 0;
    uint32_t coverage = 0;
    uint32_t backtrack_class_def = 0;  // format 2, chained
    uint32_t input_class_def = 0;      // format 2
    uint32_t lookahead_class_def = 0;  // format 2, chained
    U16_List rule_set_offsets;         // from the subtable; 0 for no rule set
};

bool read_rule_set_context(Bytes d, uint32_t st, bool chained, Rule_Set_Context* out) {
    Reader r = reader_at(d, st);
    Field_Cursor c;
    if (!take_fields(r, Rule_Set_Context::PREFIX_SIZE, &c)) return false;
    out->format = take_u16(c);
    out->coverage = st + take_u16(c);
    out->table = st;
    if (out->format == 2) {
        if (!take_fields(r, uint64_t(chained ? 3 : 1) * OFFSET16_SIZE, &c)) return false;
        if (chained) out->backtrack_class_def = st + take_u16(c);
        out->input_class_def = st + take_u16(c);
        if (chained) out->lookahead_class_def = st + take_u16(c);
    } else if (out->format != 1) {
        return false;
    }
    auto count = read_u16(r);
    return count.ok() && read_u16_list(r, count.value, &out->rule_set_offsets);
}

// SequenceRuleSet and ChainedSequenceRuleSet.
struct Rule_Set {
    uint32_t table = 0;
    U16_List rule_offsets;  // from the set
};

bool read_rule_set(Bytes d, uint32_t off, Rule_Set* out) {
    return read_counted_list(d, off, &out->table, &out->rule_offsets);
}

// SequenceRule and ChainedSequenceRule (formats 1 and 2: glyph ids or
// classes; the input omits its first glyph, which chose the rule set), and
// SequenceContextFormat3 / ChainedSequenceContextFormat3 (coverage offsets
// from the subtable, the input's first included).
struct Rule {
    U16_List backtrack;         // closest glyph first; empty unless chained
    uint16_t input_count = 0;   // glyphs the input matches, the first included
    U16_List input;
    U16_List lookahead;         // empty unless chained
    Records<Seq_Lookup_Record> seq_lookups;
};

bool read_rule(Bytes d, uint32_t off, bool chained, bool coverage_form, Rule* out) {
    Reader r = reader_at(d, off);
    if (coverage_form && !read_u16(r).ok()) return false;  // format 3
    auto first = read_u16(r);  // backtrackGlyphCount when chained, else glyphCount
    if (!first.ok()) return false;
    uint16_t input_count = first.value;
    if (chained && !read_u16_list_and_count(r, first.value, &out->backtrack, &input_count)) return false;
    out->input_count = input_count;
    // Formats 1 and 2 match the first glyph through the rule set.
    uint32_t listed = input_count;
    if (!coverage_form) {
        if (listed == 0) return false;
        listed--;
    }
    uint16_t seq_count;
    if (chained) {
        uint16_t lookahead_count;
        if (!read_u16_list_and_count(r, listed, &out->input, &lookahead_count) ||
            !read_u16_list_and_count(r, lookahead_count, &out->lookahead, &seq_count))
            return false;
    } else {
        // Plain rules give the record count before the input.
        auto count = read_u16(r);
        if (!count.ok() || !read_u16_list(r, listed, &out->input)) return false;
        seq_count = count.value;
    }
    return read_records(r, seq_count, &out->seq_lookups);
}

}  // namespace

// Apply code ---------------------------------------------------------------------

bool apply_single(Bytes data, uint32_t st, base::Span<uint16_t> glyphs, size_t pos) {
    Single_Subst s;
    if (pos >= glyphs.len || !read_single_subst(data, st, &s)) return false;
    int32_t ci = coverage_index(data, s.coverage, glyphs[pos]);
    if (ci < 0) return false;
    if (s.format == 1) {
        glyphs[pos] = uint16_t(glyphs[pos] + s.delta_glyph_id);
        return true;
    }
    if (uint32_t(ci) >= s.substitutes.size()) return false;
    glyphs[pos] = s.substitutes.at(uint32_t(ci));
    return true;
}

static uint32_t apply_ligature(Gsub_Apply& c, uint32_t st, size_t p) {
    Bytes d = c.data;
    Ligature_Subst sub;
    if (!read_ligature_subst(d, st, &sub)) return 0;
    int32_t ci = coverage_index(d, sub.coverage, glyph_at(c, p));
    Ligature_Set set;
    if (ci < 0 || uint32_t(ci) >= sub.ligature_set_offsets.size() ||
        !read_ligature_set(d, sub.table + sub.ligature_set_offsets.at(uint32_t(ci)), &set))
        return 0;
    size_t len = run_len(c);
    uint32_t best_n = 0;
    uint16_t best_glyph = 0;
    for (uint32_t k = 0; k < set.ligature_offsets.size(); k++) {
        if (!spend(c, 1)) return 0;
        Ligature lig;
        if (!read_ligature(d, set.table + set.ligature_offsets.at(k), &lig)) continue;
        uint32_t n = lig.component_count;
        if (p + n > len) continue;
        // The longest ligature wins; among equal lengths the first listed.
        if (n <= best_n) continue;
        if (!spend(c, n)) return 0;
        bool match = true;
        for (uint32_t i = 1; i < n && match; i++) match = glyph_at(c, p + i) == lig.components.at(i - 1);
        if (match) best_n = n, best_glyph = lig.ligature_glyph;
    }
    if (best_n == 0) return 0;
    (*c.glyphs)[p < c.gap_at ? p : p + c.gap] = best_glyph;
    run_remove_after(c, p, best_n - 1);
    return 1;
}

static uint32_t dispatch_ref(Gsub_Apply& c, const Lookup_Ref& l, size_t pos, int depth);

// Runs a matched rule's nested lookups over the match [start, start + len).
static uint32_t apply_seq_records(Gsub_Apply& c, size_t start, uint32_t len,
                                  const Records<Seq_Lookup_Record>& records, int depth) {
    for (uint32_t i = 0; i < records.size(); i++) {
        // Every record costs, applied or not: a rule may hold 65,535 that
        // all miss, at every level of nesting.
        if (!spend(c, 1)) break;
        Seq_Lookup_Record rec = record_at(records, i);
        if (rec.sequence_index >= len) continue;
        Lookup_Ref l;
        if (!find_lookup(c.data, c.lookup_list_off, rec.lookup_list_index, &l)) continue;
        size_t before = run_len(c);
        dispatch_ref(c, l, start + rec.sequence_index, depth + 1);
        if (run_len(c) < before) {
            size_t shrink = before - run_len(c);
            len = shrink < len ? uint32_t(len - shrink) : 1;
        }
    }
    return len;
}

uint32_t apply_seq_lookups(Gsub_Apply& c, size_t start, uint32_t len, uint32_t records_off,
                           uint16_t record_count, int depth) {
    // Records the table cuts off are not run: only those wholly inside it.
    Reader r = reader_at(c.data, records_off);
    uint32_t inside = uint32_t(reader_left(r) / Seq_Lookup_Record::SIZE);
    Records<Seq_Lookup_Record> records;
    if (!read_records(r, record_count < inside ? record_count : inside, &records)) return len;
    return apply_seq_records(c, start, len, records, depth);
}

// What a rule compares the run against: glyph ids, classes through a
// ClassDef, or one coverage table per position.
enum class Match_Kind : uint8_t { Glyph, Class, Coverage };

// How one of a subtable's sequences (backtrack, input, lookahead) matches;
// the values come from each rule.
struct Match_Seq {
    Match_Kind kind = Match_Kind::Glyph;
    // Class: the input's ClassDef is read once per subtable (it also picks
    // the rule set); backtrack and lookahead ones only when a rule reaches
    // them, glyph by glyph. Unreadable, every glyph is class 0.
    const Class_Def* class_def = nullptr;
    uint32_t class_def_off = 0;
    uint32_t coverage_base = 0;  // Coverage: what the rule's coverage offsets count from
};

static bool matches_at(const Gsub_Apply& c, const Match_Seq& m, const U16_List& values, uint32_t k,
                       size_t pos) {
    uint16_t v = values.at(k);
    uint16_t g = glyph_at(c, pos);
    switch (m.kind) {
    case Match_Kind::Glyph: return g == v;
    case Match_Kind::Class:
        return (m.class_def ? class_def_class(*m.class_def, g) : class_of(c.data, m.class_def_off, g)) == v;
    case Match_Kind::Coverage: return coverage_index(c.data, m.coverage_base + uint32_t(v), g) >= 0;
    }
    return false;
}

struct Chain_Match {
    Match_Seq backtrack, input, lookahead;
    bool input_has_first = false;  // coverage rules also test the first glyph
};

// Whether the rule matches with its first input glyph at p.
static bool rule_matches(Gsub_Apply& c, const Chain_Match& m, const Rule& r, size_t p) {
    size_t len = run_len(c);
    uint32_t n = r.input_count;
    uint32_t b = uint32_t(r.backtrack.size()), a = uint32_t(r.lookahead.size());
    if (n == 0 || p < b || p + n > len || p + n + a > len) return false;
    if (!spend(c, 1 + int64_t(b) + n + a)) return false;
    for (uint32_t k = 0; k < b; k++)
        if (!matches_at(c, m.backtrack, r.backtrack, k, p - 1 - k)) return false;
    uint32_t first = m.input_has_first ? 0 : 1;
    for (uint32_t k = first; k < n; k++)
        if (!matches_at(c, m.input, r.input, k - first, p + k)) return false;
    for (uint32_t k = 0; k < a; k++)
        if (!matches_at(c, m.lookahead, r.lookahead, k, p + n + k)) return false;
    return true;
}

static Class_Def class_def_at(Bytes d, uint32_t off) {
    Class_Def cd;
    if (!read_class_def(d, off, &cd)) cd = Class_Def{};
    return cd;
}

// Formats 1 and 2 of types 5 and 6: the first rule of the chosen set that
// matches applies.
static uint32_t apply_rule_sets(Gsub_Apply& c, const Rule_Set_Context& ctx, size_t p, bool chained, int depth) {
    Bytes d = c.data;
    uint16_t g = glyph_at(c, p);
    int32_t ci = coverage_index(d, ctx.coverage, g);
    if (ci < 0) return 0;
    Chain_Match m;
    Class_Def input_classes;
    uint32_t set_index = uint32_t(ci);
    if (ctx.format == 2) {
        m.backtrack.kind = m.input.kind = m.lookahead.kind = Match_Kind::Class;
        input_classes = class_def_at(d, ctx.input_class_def);
        m.input.class_def = &input_classes;
        m.backtrack.class_def_off = ctx.backtrack_class_def;
        m.lookahead.class_def_off = ctx.lookahead_class_def;
        set_index = class_def_class(input_classes, g);
    }
    Rule_Set set;
    if (set_index >= ctx.rule_set_offsets.size()) return 0;
    uint16_t set_off = ctx.rule_set_offsets.at(set_index);
    if (set_off == 0 || !read_rule_set(d, ctx.table + set_off, &set)) return 0;
    for (uint32_t k = 0; k < set.rule_offsets.size(); k++) {
        if (!spend(c, 1)) return 0;
        Rule r;
        if (!read_rule(d, set.table + set.rule_offsets.at(k), chained, false, &r) || !rule_matches(c, m, r, p))
            continue;
        return apply_seq_records(c, p, r.input_count, r.seq_lookups, depth);
    }
    return 0;
}

// Format 3 of types 5 and 6: one coverage table per position.
static uint32_t apply_coverage_rule(Gsub_Apply& c, uint32_t st, size_t p, bool chained, int depth) {
    Chain_Match m;
    m.backtrack.kind = m.input.kind = m.lookahead.kind = Match_Kind::Coverage;
    m.backtrack.coverage_base = m.input.coverage_base = m.lookahead.coverage_base = st;
    m.input_has_first = true;
    Rule r;
    if (!read_rule(c.data, st, chained, true, &r) || !rule_matches(c, m, r, p)) return 0;
    return apply_seq_records(c, p, r.input_count, r.seq_lookups, depth);
}

bool gsub_first_coverage(Bytes d, uint16_t type, uint32_t st, uint32_t* coverage) {
    switch (type) {
    case 1: {
        Single_Subst s;
        if (!read_single_subst(d, st, &s)) return false;
        *coverage = s.coverage;
        return true;
    }
    case 4: {
        Ligature_Subst s;
        if (!read_ligature_subst(d, st, &s)) return false;
        *coverage = s.coverage;
        return true;
    }
    case 5:
    case 6: {
        const bool chained = type == 6;
        Rule_Set_Context ctx;
        if (read_rule_set_context(d, st, chained, &ctx)) {
            *coverage = ctx.coverage;
            return true;
        }
        // Format 3: the input's first coverage; a rule with no input never matches.
        Rule r;
        if (ctx.format != 3 || !read_rule(d, st, chained, true, &r) || r.input_count == 0 || r.input.size() == 0)
            return false;
        *coverage = st + r.input.at(0);
        return true;
    }
    default: return false;
    }
}

bool gsub_ligature_seconds(Bytes d, uint32_t st, void (*sink)(void*, uint16_t), void* ctx, int64_t* work) {
    Ligature_Subst sub;
    if (!read_ligature_subst(d, st, &sub)) return false;
    for (uint32_t i = 0; i < sub.ligature_set_offsets.size(); i++) {
        // An unreadable set or ligature never applies.
        Ligature_Set set;
        if (--*work < 0) return false;
        if (!read_ligature_set(d, sub.table + sub.ligature_set_offsets.at(i), &set)) continue;
        for (uint32_t k = 0; k < set.ligature_offsets.size(); k++) {
            Ligature lig;
            if (--*work < 0) return false;
            if (!read_ligature(d, set.table + set.ligature_offsets.at(k), &lig)) continue;
            if (lig.component_count < 2) return false;
            sink(ctx, lig.components.at(0));
        }
    }
    return true;
}

static uint32_t apply_subtable(Gsub_Apply& c, uint16_t type, uint32_t st, size_t pos, int depth) {
    switch (type) {
    case 1: {
        // The one glyph it reads and writes, wherever the gap puts it.
        const size_t at = pos < c.gap_at ? pos : pos + c.gap;
        return at < c.glyphs->len && apply_single(c.data, st, c.glyphs->span().slice(at, at + 1), 0) ? 1 : 0;
    }
    case 4: return apply_ligature(c, st, pos);
    case 5:
    case 6: {
        bool chained = type == 6;
        // Formats 1 and 2 share a reader; it leaves the format it found.
        Rule_Set_Context ctx;
        if (read_rule_set_context(c.data, st, chained, &ctx)) return apply_rule_sets(c, ctx, pos, chained, depth);
        if (ctx.format == 3) return apply_coverage_rule(c, st, pos, chained, depth);
        return 0;
    }
    default: return 0;
    }
}

static bool type_applies(uint16_t type) { return type == 1 || type == 4 || type == 5 || type == 6; }

static uint32_t dispatch_ref(Gsub_Apply& c, const Lookup_Ref& l, size_t pos, int depth) {
    if (depth > LAYOUT_MAX_NESTING || pos >= run_len(c) || !type_applies(l.type)) return 0;
    for (uint16_t i = 0; i < l.subtable_count; i++) {
        if (!spend(c, 1)) return 0;
        uint32_t r = apply_subtable(c, l.type, lookup_subtable(c.data, l, i), pos, depth);
        if (r) return r;
    }
    return 0;
}

static uint32_t dispatch_info(Gsub_Apply& c, const Lookup_Info& lookup, size_t pos, int depth) {
    if (depth > LAYOUT_MAX_NESTING || pos >= run_len(c) || !type_applies(lookup.type)) return 0;
    for (uint32_t st : lookup.subtables) {
        if (!spend(c, 1)) return 0;
        uint32_t r = apply_subtable(c, lookup.type, st, pos, depth);
        if (r) return r;
    }
    return 0;
}

uint32_t gsub_dispatch_lookup(Gsub_Apply& c, const Lookup_Info& lookup, size_t pos, int depth) {
    const uint32_t r = dispatch_info(c, lookup, pos, depth);
    if (!c.keep_gap) gsub_end_pass(c);
    return r;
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
    c.keep_gap = true;
    bool complete = true;
    for (size_t k = 0; k < lookups.len && complete; k++) {
        Lookup_Ref l;
        if (!find_lookup(d, c.lookup_list_off, lookups[k], &l)) continue;
        for (size_t pos = 0; pos < run_len(c);) {
            uint32_t r = dispatch_ref(c, l, pos, 0);
            if (c.ops_left < 0) {
                complete = false;
                break;
            }
            pos += r ? r : 1;
        }
        gsub_end_pass(c);
    }
    base::buf_free(lookups, scratch);
    return complete;
}

}  // namespace parse
