#include "lettra/shape/filter.h"

#include "lettra/lettra.h"
#include "lettra/parse/reader.h"
#include "lettra/shape/limits.h"

namespace shape {

namespace {

using parse::Bytes;

// Sets every bit of a row: the lookup may apply anywhere.
void set_all(base::Span<uint64_t> row) {
    for (uint64_t& w : row) w = ~uint64_t(0);
}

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
int64_t add_coverage(Bytes d, uint64_t off, base::Span<uint64_t> row, uint16_t num_glyphs) {
    uint16_t format, count;
    if (!parse::load_u16(d, off, &format) || !parse::load_u16(d, off + 2, &count)) return 1;
    int64_t work = 1;
    if (format == 1) {
        if (!parse::fits(d, off + 4, uint64_t(count) * 2)) return 1;
        for (uint32_t i = 0; i < count; i++) set_glyph(row, parse::be16(d.ptr + off + 4 + 2 * i), num_glyphs);
        work += count;
    } else if (format == 2) {
        if (!parse::fits(d, off + 4, uint64_t(count) * 6)) return 1;
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t* r = d.ptr + off + 4 + 6 * i;
            work += set_range(row, parse::be16(r), parse::be16(r + 2), num_glyphs);
        }
    }
    return work;
}

// The coverage a subtable of an applied type (1, 4, 5, 6) tests first, as
// an offset from the table start; false when it cannot be placed (the
// caller then lets the lookup apply anywhere).
bool first_coverage(Bytes d, uint16_t type, uint32_t st, uint64_t* out) {
    uint16_t format, v;
    if (!parse::load_u16(d, st, &format)) return false;
    uint64_t at = uint64_t(st) + 2;  // where the coverage offset is
    if ((type == 5 || type == 6) && format == 3) {
        if (type == 6) {  // backtrack coverages come first
            uint16_t backtrack;
            if (!parse::load_u16(d, at, &backtrack)) return false;
            at += 2 + uint64_t(backtrack) * 2;
        }
        uint16_t inputs;
        if (!parse::load_u16(d, at, &inputs) || inputs == 0) return false;
        // Type 5 holds glyphCount and substitutionCount before its offsets.
        at += type == 5 ? 4 : 2;
    } else if (format != 1 && format != 2) {
        return false;
    }
    if (!parse::load_u16(d, at, &v)) return false;
    *out = uint64_t(st) + v;
    return true;
}

struct Kept {
    const lettra::Font* font = nullptr;
    const uint8_t* gsub_ptr = nullptr;
    size_t gsub_len = 0;
    uint64_t fingerprint = 0;
    Gsub_Filters filters;
};

// The fonts filtered most recently, and where the next one goes.
Kept g_kept[SHAPE_FILTERED_FONTS];
int g_next_kept = 0;

// FNV-1a over the start and the end of the table: enough to tell two tables
// at the same address apart.
uint64_t fingerprint(Bytes d) {
    uint64_t h = 0xcbf29ce484222325ull;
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
    base::mem_free_array(base::heap_allocator(), k.filters.bits);
    k = Kept{};
}

}  // namespace

Gsub_Filters build_gsub_filters(const parse::Gsub& gsub, uint16_t num_glyphs, base::Allocator alloc) {
    Gsub_Filters f;
    const Bytes d = gsub.h.data;
    uint16_t lookups;
    if (num_glyphs == 0 || !parse::load_u16(d, gsub.h.lookup_list_off, &lookups) || lookups == 0) return f;
    const uint32_t words = (uint32_t(num_glyphs) + 63) / 64;
    if (uint64_t(words) * lookups * 8 > SHAPE_FILTER_MAX_BYTES) return f;
    f.bits = base::mem_array<uint64_t>(alloc, size_t(words) * lookups);
    if (f.bits.empty()) return f;
    f.words_per_lookup = words;
    f.lookup_count = lookups;
    f.num_glyphs = num_glyphs;
    int64_t work_left = SHAPE_FILTER_MAX_WORK;
    for (uint32_t l = 0; l < lookups; l++) {
        base::Span<uint64_t> row = f.bits.slice(size_t(l) * words, size_t(l + 1) * words);
        parse::Lookup_Ref ref;
        if (!parse::find_lookup(d, gsub.h.lookup_list_off, l, &ref)) continue;  // never applied
        // Multiple, alternate, extension and reverse chaining lookups never apply.
        if (ref.type != 1 && ref.type != 4 && ref.type != 5 && ref.type != 6) continue;
        for (uint16_t s = 0; s < ref.subtable_count; s++) {
            uint64_t cov;
            if (first_coverage(d, ref.type, parse::lookup_subtable(d, ref, s), &cov)) {
                work_left -= add_coverage(d, cov, row, num_glyphs);
                if (work_left < 0) {  // no filters for this font: it shapes without them
                    base::mem_free_array(alloc, f.bits);
                    return Gsub_Filters{};
                }
            } else {
                set_all(row);
                break;
            }
        }
    }
    return f;
}

const Gsub_Filters* gsub_filters(const lettra::Font& font) {
    if (!font._has_gsub || font._gsub.h.data.len == 0) return nullptr;
    const Bytes d = font._gsub.h.data;
    const uint64_t fp = fingerprint(d);
    for (Kept& k : g_kept) {
        if (k.font == &font && k.gsub_ptr == d.ptr && k.gsub_len == d.len && k.fingerprint == fp &&
            k.filters.num_glyphs == font.num_glyphs)
            return k.filters.bits.empty() ? nullptr : &k.filters;
    }
    Kept& k = g_kept[g_next_kept];
    g_next_kept = (g_next_kept + 1) % SHAPE_FILTERED_FONTS;
    release(k);
    k.font = &font;
    k.gsub_ptr = d.ptr;
    k.gsub_len = d.len;
    k.fingerprint = fp;
    k.filters = build_gsub_filters(font._gsub, font.num_glyphs, base::heap_allocator());
    k.filters.num_glyphs = font.num_glyphs;
    return k.filters.bits.empty() ? nullptr : &k.filters;
}

void gsub_filters_reset() {
    for (Kept& k : g_kept) release(k);
    g_next_kept = 0;
}

}  // namespace shape
