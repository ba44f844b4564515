#include "lettra/shape/filter.h"

#include "lettra/lettra.h"
#include "lettra/parse/gpos.h"
#include "lettra/parse/ot_read.h"
#include "lettra/shape/limits.h"

namespace shape {

namespace {

using parse::Bytes;

void set_glyph(base::Span<uint64_t> row, uint32_t g, uint16_t num_glyphs) {
    if (g < num_glyphs) row[g >> 6] |= uint64_t(1) << (g & 63);
}

// Sets the bits of glyphs first..last (inclusive, below num_glyphs), a word
// at a time; returns the words touched.
int64_t set_range(base::Span<uint64_t> row, uint32_t first, uint32_t last, uint16_t num_glyphs) {
    if (num_glyphs == 0 || first >= num_glyphs || first > last) return 1;
    if (last >= num_glyphs) last = num_glyphs - 1u;
    int64_t words = 0;
    for (uint32_t w = first >> 6; w <= last >> 6; w++, words++) {
        const uint32_t lo = w == first >> 6 ? first & 63 : 0, hi = w == last >> 6 ? last & 63 : 63;
        const uint64_t mask = (hi == 63 ? ~uint64_t(0) : (uint64_t(1) << (hi + 1)) - 1) & ~((uint64_t(1) << lo) - 1);
        row[w] |= mask;
    }
    return words;
}

// Adds every glyph a coverage table may answer for and returns the work it
// took. A table that cannot be read covers nothing for the engine either,
// so it adds nothing.
int64_t add_coverage(Bytes d, uint32_t off, base::Span<uint64_t> row, uint16_t num_glyphs) {
    parse::Coverage cov;
    if (!parse::read_coverage(d, off, &cov)) return 1;
    int64_t work = 1;
    if (cov.format == 1) {
        const uint32_t count = uint32_t(cov.glyphs.size());
        for (uint32_t i = 0; i < count; i++) set_glyph(row, cov.glyphs.at(i), num_glyphs);
        work += count;
    } else {
        for (uint32_t i = 0; i < cov.ranges.size(); i++) {
            const parse::Range_Record r = parse::record_at(cov.ranges, i);
            work += set_range(row, r.start_glyph, r.end_glyph, num_glyphs);
        }
    }
    return work;
}

struct Row_Sink {
    base::Span<uint64_t> row;
    uint16_t num_glyphs;
};

void sink_glyph(void* ctx, uint16_t g) {
    Row_Sink* s = static_cast<Row_Sink*>(ctx);
    set_glyph(s->row, g, s->num_glyphs);
}

// The second glyphs of a ligature lookup, with *needs_next set when every
// subtable gave them all.
void add_seconds(Bytes d, const parse::Lookup_Ref& ref, base::Span<uint64_t> row, uint16_t num_glyphs,
                 uint8_t* needs_next, int64_t* work) {
    Row_Sink sink{row, num_glyphs};
    for (uint16_t s = 0; s < ref.subtable_count; s++) {
        uint32_t cov;
        const uint32_t st = parse::lookup_subtable(d, ref, s);
        // A subtable that never applies needs nothing after it.
        if (!parse::gsub_first_coverage(d, ref.type, st, &cov)) continue;
        if (!parse::gsub_ligature_seconds(d, st, sink_glyph, &sink, work)) return;
    }
    *needs_next = 1;
}

// A resolved lookup list.
struct Kept_Lookups {
    Layout_Table table = Layout_Table::Gsub;
    parse::Tag script = 0, feature = 0;
    base::Buf<uint16_t> lookups;  // cap 0: the entry is free
};

}  // namespace

// What is derived from one font, with what recognises the font.
struct Font_Derived {
    const lettra::Font* font = nullptr;
    const uint8_t* gsub_ptr = nullptr;
    size_t gsub_len = 0;
    const uint8_t* gpos_ptr = nullptr;
    size_t gpos_len = 0;
    uint64_t fingerprint = 0;  // of both tables
    uint16_t num_glyphs = 0;
    Lookup_Filters filters;
    Lookup_Filters gpos_filters;
    base::Buf<uint32_t> ordered_class_defs;  // gpos_ordered_class_defs
    Kept_Lookups lists[SHAPE_KEPT_LOOKUP_LISTS];
    int lists_used = 0;
};

namespace {

using Kept = Font_Derived;

// The fonts shaped most recently, and where the next one goes.
Kept g_kept[SHAPE_FILTERED_FONTS];
int g_next_kept = 0;

// FNV-1a over the start and the end of a table: enough to tell two tables
// at the same address apart.
uint64_t fingerprint(uint64_t h, Bytes d) {
    auto mix = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; i++) {
            h ^= d.ptr[i];
            h *= 0x100000001b3ull;
        }
    };
    const size_t head = d.len < 64 ? d.len : 64;
    mix(0, head);
    mix(d.len - (d.len - head < 64 ? d.len - head : 64), d.len);
    return h;
}

void release(Kept& k) {
    gsub_filters_free(k.filters, base::heap_allocator());
    gsub_filters_free(k.gpos_filters, base::heap_allocator());
    base::buf_free(k.ordered_class_defs, base::heap_allocator());
    for (Kept_Lookups& l : k.lists) base::buf_free(l.lookups, base::heap_allocator());
    k = Kept{};
}

Bytes gsub_bytes(const lettra::Font& font) { return font._has_gsub ? font._gsub.h.data : Bytes{}; }
Bytes gpos_bytes(const lettra::Font& font) { return font._has_gpos ? font._gpos.h.data : Bytes{}; }

// The record of font, derived now when the font is not among the kept.
Kept& kept_for(const lettra::Font& font) {
    const Bytes sub = gsub_bytes(font), pos = gpos_bytes(font);
    const uint64_t fp = fingerprint(fingerprint(0xcbf29ce484222325ull, sub), pos);
    for (Kept& k : g_kept) {
        if (k.font == &font && k.gsub_ptr == sub.ptr && k.gsub_len == sub.len && k.gpos_ptr == pos.ptr &&
            k.gpos_len == pos.len && k.fingerprint == fp && k.num_glyphs == font.num_glyphs)
            return k;
    }
    Kept& k = g_kept[g_next_kept];
    g_next_kept = (g_next_kept + 1) % SHAPE_FILTERED_FONTS;
    release(k);
    k.font = &font;
    k.gsub_ptr = sub.ptr;
    k.gsub_len = sub.len;
    k.gpos_ptr = pos.ptr;
    k.gpos_len = pos.len;
    k.fingerprint = fp;
    k.num_glyphs = font.num_glyphs;
    if (sub.len) k.filters = build_gsub_filters(font._gsub, font.num_glyphs, base::heap_allocator());
    if (pos.len) {
        k.ordered_class_defs = parse::gpos_ordered_class_defs(font._gpos, base::heap_allocator());
        k.gpos_filters = build_gpos_filters(font._gpos, font.num_glyphs, base::heap_allocator());
    }
    return k;
}

}  // namespace

namespace {

// The filters of the lookups in one GSUB or GPOS table: each lookup's row
// from the coverage its subtables test first, and for ligature lookups the
// glyphs that may come second.
Lookup_Filters build_filters(Bytes d, uint32_t lookup_list_off, bool gsub, uint16_t num_glyphs,
                             base::Allocator alloc) {
    Lookup_Filters f;
    parse::Lookup_List list;
    if (num_glyphs == 0 || !parse::read_lookup_list(d, lookup_list_off, &list)) return f;
    const uint32_t lookups = uint32_t(list.lookup_offsets.size());
    if (lookups == 0) return f;
    const uint32_t words = (uint32_t(num_glyphs) + 63) / 64;
    if (uint64_t(words) * lookups * 8 * 2 > SHAPE_FILTER_MAX_BYTES) return f;
    f.bits = base::mem_array<uint64_t>(alloc, size_t(words) * lookups);
    f.next_bits = base::mem_array<uint64_t>(alloc, size_t(words) * lookups);
    f.needs_next = base::mem_array<uint8_t>(alloc, lookups);
    if (f.bits.empty() || f.next_bits.empty() || f.needs_next.empty()) {
        gsub_filters_free(f, alloc);
        return f;
    }
    f.words_per_lookup = words;
    f.lookup_count = lookups;
    f.num_glyphs = num_glyphs;
    int64_t work_left = SHAPE_FILTER_MAX_WORK;
    for (uint32_t l = 0; l < lookups; l++) {
        base::Span<uint64_t> row = f.bits.slice(size_t(l) * words, size_t(l + 1) * words);
        parse::Lookup_Ref ref;
        if (!parse::find_lookup(d, lookup_list_off, l, &ref)) continue;  // never applied
        for (uint16_t s = 0; s < ref.subtable_count; s++) {
            // A subtable that never applies (nor a lookup of a type the
            // engine skips) adds nothing.
            uint32_t cov;
            const uint32_t st = parse::lookup_subtable(d, ref, s);
            if (!(gsub ? parse::gsub_first_coverage(d, ref.type, st, &cov)
                       : parse::gpos_first_coverage(d, ref.type, st, &cov)))
                continue;
            work_left -= add_coverage(d, cov, row, num_glyphs);
            if (work_left < 0) {  // no filters for this font: it shapes without them
                gsub_filters_free(f, alloc);
                return f;
            }
        }
        if (gsub && ref.type == 4)
            add_seconds(d, ref, f.next_bits.slice(size_t(l) * words, size_t(l + 1) * words), num_glyphs,
                        &f.needs_next[l], &work_left);
        if (work_left < 0) {
            gsub_filters_free(f, alloc);
            return f;
        }
    }
    return f;
}

}  // namespace

Lookup_Filters build_gsub_filters(const parse::Gsub& gsub, uint16_t num_glyphs, base::Allocator alloc) {
    return build_filters(gsub.h.data, gsub.h.lookup_list_off, true, num_glyphs, alloc);
}

Lookup_Filters build_gpos_filters(const parse::Gpos& gpos, uint16_t num_glyphs, base::Allocator alloc) {
    return build_filters(gpos.h.data, gpos.h.lookup_list_off, false, num_glyphs, alloc);
}

const Lookup_Filters* gsub_filters(const lettra::Font& font) {
    if (gsub_bytes(font).len == 0) return nullptr;
    const Kept& k = kept_for(font);
    return k.filters.bits.empty() ? nullptr : &k.filters;
}

base::Span<const uint32_t> gpos_ordered(const lettra::Font& font) {
    if (gpos_bytes(font).len == 0) return {};
    const Kept& k = kept_for(font);
    return base::Span<const uint32_t>(k.ordered_class_defs.ptr, k.ordered_class_defs.len);
}

Font_Derived& font_derived(const lettra::Font& font) { return kept_for(font); }

const Lookup_Filters* derived_filters(const Font_Derived& d) {
    return d.gsub_len == 0 || d.filters.bits.empty() ? nullptr : &d.filters;
}

const Lookup_Filters* derived_gpos_filters(const Font_Derived& d) {
    return d.gpos_len == 0 || d.gpos_filters.bits.empty() ? nullptr : &d.gpos_filters;
}

bool gpos_filter_may_apply(const void* filters, uint32_t lookup, uint16_t glyph) {
    return filter_may_apply(*static_cast<const Lookup_Filters*>(filters), lookup, glyph);
}

base::Span<const uint32_t> derived_ordered_class_defs(const Font_Derived& d) {
    return base::Span<const uint32_t>(d.ordered_class_defs.ptr, d.ordered_class_defs.len);
}

base::Span<const uint16_t> derived_lookups(Font_Derived& d, const lettra::Font& font, Layout_Table table,
                                           parse::Tag script, parse::Tag feature, base::Allocator scratch) {
    for (int i = 0; i < d.lists_used; i++) {
        const Kept_Lookups& l = d.lists[i];
        if (l.table == table && l.script == script && l.feature == feature)
            return base::Span<const uint16_t>(l.lookups.ptr, l.lookups.len);
    }
    const parse::Layout_Header& h = table == Layout_Table::Gsub ? font._gsub.h : font._gpos.h;
    const bool present = table == Layout_Table::Gsub ? font._has_gsub : font._has_gpos;
    if (!present) return {};
    if (d.lists_used == SHAPE_KEPT_LOOKUP_LISTS) {
        for (Kept_Lookups& l : d.lists) base::buf_free(l.lookups, base::heap_allocator());
        d.lists_used = 0;
    }
    base::Buf<uint16_t> got = parse::resolve_feature_lookups(h.data, h.script_list_off, h.feature_list_off, script,
                                                             feature, base::heap_allocator());
    // The resolver reserves room before it reads the feature list: no room
    // means memory ran out or the script list was unreadable, and the answer
    // is not kept.
    if (got.cap == 0) {
        base::Buf<uint16_t> again = parse::resolve_feature_lookups(h.data, h.script_list_off, h.feature_list_off,
                                                                   script, feature, scratch);
        return base::Span<const uint16_t>(again.ptr, again.len);
    }
    Kept_Lookups& l = d.lists[d.lists_used++];
    l.table = table;
    l.script = script;
    l.feature = feature;
    l.lookups = got;
    return base::Span<const uint16_t>(got.ptr, got.len);
}

void gsub_filters_free(Lookup_Filters& f, base::Allocator alloc) {
    base::mem_free_array(alloc, f.bits);
    base::mem_free_array(alloc, f.next_bits);
    base::mem_free_array(alloc, f.needs_next);
    f = Lookup_Filters{};
}

void gsub_filters_reset() {
    for (Kept& k : g_kept) release(k);
    g_next_kept = 0;
}

}  // namespace shape
