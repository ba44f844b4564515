// Canonical composition in three passes over the run, as the field's
// shapers do it: decompose (only where the font needs it), sort each run of
// marks by combining class, recompose each mark the font has a composite
// for.
#include "lettra/shape/compose.h"

#include <utility>

#include "base/ranges.h"
#include "lettra/lettra.h"
#include "lettra/shape/indic.h"
#include "lettra/shape/limits.h"
#include "lettra/shape/shape.h"

namespace shape {

namespace {

struct Decomposition {
    int32_t cp;      // the precomposed character
    int32_t first;   // its first part (itself decomposable, perhaps)
    int32_t second;  // its second part, 0 for a singleton
};

struct Composition {
    int32_t first;      // the base
    int32_t second;     // the mark
    int32_t composite;  // what they compose to
};

#include "lettra/shape/compose_data.inc"

// The marks of the Basic Multilingual Plane as a bit set, built once on
// first use (8 KiB): every code point of a run is tested.
struct Bmp_Marks {
    uint64_t bits[0x10000 / 64] = {};
    Bmp_Marks() {
        base::Span<uint64_t> b(bits);
        for (const base::Cp_Range& r : base::Span<const base::Cp_Range>(MARKS)) {
            if (r.first > 0xFFFF) break;
            for (int32_t c = r.first; c <= r.last && c <= 0xFFFF; c++) b[size_t(c) / 64] |= uint64_t(1) << (c % 64);
        }
    }
};

const Bmp_Marks& bmp_marks() {
    static const Bmp_Marks table;
    return table;
}

constexpr uint32_t FIRST_MARK = 0x0300;       // no mark comes before it
constexpr uint32_t FIRST_DECOMPOSABLE = 0xC0;  // nor a decomposition

// Appends the parts of ab that the font maps, as HarfBuzz's normaliser
// decomposes: with shortest, one level when the font has the first part;
// otherwise as deep as the font has glyphs. Returns the parts appended (0:
// nothing appended, ab stays whole).
int decompose(const lettra::Font& font, bool shortest, uint32_t ab, uint32_t cluster, Char_Run& out,
              int depth) {
    uint32_t a = 0, b = 0;
    if (depth > MAX_DECOMPOSITION || !canonical_decomposition(ab, &a, &b)) return 0;
    const uint16_t b_glyph = b ? lettra::font_char_glyph(font, b) : 0;
    if (b && !b_glyph) return 0;
    const uint16_t a_glyph = lettra::font_char_glyph(font, a);
    auto put = [&](uint32_t cp, uint16_t g) {
        out.glyphs.ptr[out.glyphs.len++] = g;
        out.clusters.ptr[out.clusters.len++] = cluster;
        out.ignorable.ptr[out.ignorable.len++] = default_ignorable(cp);
        out.cps.ptr[out.cps.len++] = cp;
    };
    int n = 0;
    if (shortest && a_glyph) {
        put(a, a_glyph);
        n = 1;
    } else if (int deeper = decompose(font, shortest, a, cluster, out, depth + 1)) {
        n = deeper;
    } else if (a_glyph) {
        put(a, a_glyph);
        n = 1;
    } else {
        return 0;
    }
    if (b) put(b, b_glyph), n++;
    return n;
}

// Pass 1. A character outside any mark cluster is kept when the font maps
// it; a base followed by marks, and the marks, are decomposed fully so that
// pass 3 can compose what the font has.
[[nodiscard]] bool decompose_pass(const lettra::Font& font, const Char_Run& in, Char_Run& out, base::Allocator scratch) {
    const size_t n = in.cps.len;
    const size_t cap = n * size_t(MAX_DECOMPOSITION);
    if (!base::buf_reserve(out.glyphs, scratch, cap) || !base::buf_reserve(out.clusters, scratch, cap) ||
        !base::buf_reserve(out.ignorable, scratch, cap) || !base::buf_reserve(out.cps, scratch, cap))
        return false;
    for (size_t i = 0; i < n; i++) {
        const uint32_t cp = in.cps[i];
        const bool in_cluster = (i + 1 < n && is_mark(in.cps[i + 1])) || (i > 0 && is_mark(cp));
        const bool mapped = in.glyphs[i] != 0;
        if ((mapped && !in_cluster) || cp < FIRST_DECOMPOSABLE ||
            !decompose(font, !in_cluster, cp, in.clusters[i], out, 0)) {
            out.glyphs.ptr[out.glyphs.len++] = in.glyphs[i];
            out.clusters.ptr[out.clusters.len++] = in.clusters[i];
            out.ignorable.ptr[out.ignorable.len++] = in.ignorable[i];
            out.cps.ptr[out.cps.len++] = cp;
        }
    }
    return true;
}

void swap_at(Char_Run& r, size_t i, size_t j) {
    std::swap(r.glyphs[i], r.glyphs[j]);
    std::swap(r.clusters[i], r.clusters[j]);
    std::swap(r.ignorable[i], r.ignorable[j]);
    std::swap(r.cps[i], r.cps[j]);
}

// Pass 2: each run of marks of non-zero class in ascending class, stably
// (insertion sort of at most SHAPE_MAX_COMBINING_MARKS entries).
void reorder_pass(Char_Run& r) {
    const size_t n = r.cps.len;
    for (size_t i = 0; i < n;) {
        if (combining_class(r.cps[i]) == 0) {
            i++;
            continue;
        }
        size_t end = i + 1;
        while (end < n && combining_class(r.cps[end]) != 0) end++;
        if (end - i <= SHAPE_MAX_COMBINING_MARKS) {
            for (size_t k = i + 1; k < end; k++)
                for (size_t j = k; j > i && combining_class(r.cps[j - 1]) > combining_class(r.cps[j]); j--)
                    swap_at(r, j - 1, j);
        }
        i = end;
    }
}

// Pass 3, in place: a mark composes onto the last starter when nothing
// between them blocks it (the previous character is the starter, or of a
// lower class) and the font maps the composite.
void recompose_pass(const lettra::Font& font, Char_Run& r) {
    const size_t n = r.cps.len;
    if (n == 0) return;
    size_t starter = 0, len = 1;
    for (size_t i = 1; i < n; i++) {
        const uint32_t cur = r.cps[i];
        if (is_mark(cur) &&
            (starter == len - 1 || combining_class(r.cps[len - 1]) < combining_class(cur))) {
            const uint32_t ab = canonical_composite(r.cps[starter], cur);
            const uint16_t g = ab ? lettra::font_char_glyph(font, ab) : 0;
            if (g) {
                r.cps[starter] = ab;
                r.glyphs[starter] = g;
                continue;  // the mark is gone; the composite keeps its base's cluster
            }
        }
        r.glyphs[len] = r.glyphs[i];
        r.clusters[len] = r.clusters[i];
        r.ignorable[len] = r.ignorable[i];
        r.cps[len] = cur;
        if (combining_class(cur) == 0) starter = len;
        len++;
    }
    r.glyphs.len = r.clusters.len = r.ignorable.len = r.cps.len = len;
}

}  // namespace

uint8_t combining_class(uint32_t cp) {
    if (cp < FIRST_MARK) return 0;
    return base::range_value(base::Span<const base::Prop_Range<uint8_t>>(CCC_RANGES), int32_t(cp), uint8_t(0));
}

bool is_mark(uint32_t cp) {
    if (cp < FIRST_MARK) return false;
    if (cp < 0x10000) return (base::Span<const uint64_t>(bmp_marks().bits)[cp / 64] >> (cp % 64)) & 1;
    return base::in_ranges(base::Span<const base::Cp_Range>(MARKS), int32_t(cp));
}

bool canonical_decomposition(uint32_t cp, uint32_t* first, uint32_t* second) {
    const base::Span<const Decomposition> table(DECOMPOSITIONS);
    size_t lo = 0, hi = table.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const Decomposition& d = table[mid];
        if (uint32_t(d.cp) == cp) {
            *first = uint32_t(d.first);
            *second = uint32_t(d.second);
            return true;
        }
        if (uint32_t(d.cp) < cp) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

uint32_t canonical_composite(uint32_t base_cp, uint32_t mark) {
    const base::Span<const Composition> table(COMPOSITIONS);
    size_t lo = 0, hi = table.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const Composition& c = table[mid];
        const uint32_t f = uint32_t(c.first), s = uint32_t(c.second);
        if (f == base_cp && s == mark) return uint32_t(c.composite);
        if (f < base_cp || (f == base_cp && s < mark)) lo = mid + 1;
        else hi = mid;
    }
    return 0;
}

bool composes(parse::Tag script) {
    using parse::make_tag;
    return !(script == make_tag("arab") || script == make_tag("hebr") || script == make_tag("thai") ||
             script == make_tag("laoo") || indic_script(script));
}

void compose_run(const lettra::Font& font, Char_Run& run, base::Allocator scratch) {
    // The look every run gets: a mark, or a precomposed character the font
    // lacks (only then is the decomposition table searched).
    bool needed = false;
    for (size_t i = 0; i < run.cps.len && !needed; i++) {
        const uint32_t cp = run.cps[i];
        if (cp < FIRST_DECOMPOSABLE) continue;
        uint32_t a, b;
        needed = is_mark(cp) || (run.glyphs[i] == 0 && canonical_decomposition(cp, &a, &b));
    }
    if (!needed) return;
    Char_Run out;
    if (!decompose_pass(font, run, out, scratch)) return;  // out of scratch memory: the run as it came
    reorder_pass(out);
    recompose_pass(font, out);
    run = out;
}

}  // namespace shape
