#include "lettra/bidi/property.h"

#include "base/alloc.h"
#include "base/ranges.h"

namespace bidi {

namespace {

struct Bracket_Entry {
    uint32_t cp;    // the bracket
    uint8_t kind;   // Bracket_Kind
    uint32_t pair;  // its partner
};

struct Mirror_Pair {
    uint32_t cp;      // a character with a mirroring glyph
    uint32_t mirror;  // that glyph
};

#include "lettra/bidi/bidi_data.inc"
#include "lettra/bidi/mirror_data.inc"

// Which 256-code-point blocks of the BMP hold a code point of class R or
// AL, read from the table once: most text has none, and its blocks answer
// with one load.
struct Rtl_Blocks {
    bool any[256] = {};
    Rtl_Blocks() {
        const base::Span<bool> blocks(any);
        for (const base::Prop_Range<Bidi_Class>& r : base::Span<const base::Prop_Range<Bidi_Class>>(BIDI_RANGES)) {
            if (r.value != Bidi_Class::R && r.value != Bidi_Class::AL) continue;
            if (r.last < 0 || r.first > 0xFFFF) continue;
            const int32_t last = r.last > 0xFFFF ? 0xFFFF : r.last;
            for (int32_t b = (r.first < 0 ? 0 : r.first) >> 8; b <= last >> 8; b++) blocks[size_t(b)] = true;
        }
    }
};

// The classes of the BMP in pages of 256 code points, expanded from the
// ranges once: a page where every code point has one class is that class,
// the others are stored whole (about a hundred of them), so a lookup is two
// loads instead of a search of some 1,500 ranges.
struct Bmp_Classes {
    static constexpr uint16_t UNIFORM = 0xFFFF;
    uint16_t page[256];            // index into pages, or UNIFORM
    Bidi_Class uniform[256];       // the class of a uniform page
    base::Buf<Bidi_Class> pages;   // the stored pages, 256 classes each; never freed
    Bmp_Classes() {
        const base::Span<uint16_t> index(page);
        const base::Span<Bidi_Class> one(uniform);
        Bidi_Class block[256];
        const base::Span<Bidi_Class> b(block);
        const base::Span<const base::Prop_Range<Bidi_Class>> ranges(BIDI_RANGES);
        for (int32_t p = 0; p < 256; p++) {
            for (int32_t k = 0; k < 256; k++)
                b[size_t(k)] = base::range_value(ranges, p * 256 + k, Bidi_Class::ON);
            bool same = true;
            for (Bidi_Class c : b) same = same && c == b[0];
            if (same) {
                index[size_t(p)] = UNIFORM;
                one[size_t(p)] = b[0];
                continue;
            }
            const size_t at = pages.len;
            base::Span<Bidi_Class> room = base::buf_grow(pages, base::heap_allocator(), 256);
            if (room.empty()) {  // no memory: this page keeps the search
                index[size_t(p)] = UNIFORM - 1;
                continue;
            }
            for (size_t k = 0; k < 256; k++) room[k] = b[k];
            index[size_t(p)] = uint16_t(at / 256);
        }
    }
};

}  // namespace

bool is_strong_rtl(int32_t cp) {
    static const Rtl_Blocks blocks;  // built under the compiler's once-guard
    if (cp >= 0 && cp <= 0xFFFF && !base::Span<const bool>(blocks.any)[size_t(cp >> 8)]) return false;
    const Bidi_Class c = bidi_class(cp);
    return c == Bidi_Class::R || c == Bidi_Class::AL;
}

Bidi_Class bidi_class(int32_t cp) {
    if (cp >= 0 && cp < 128) return base::Span<const Bidi_Class>(BIDI_ASCII)[cp];  // most text is ASCII
    if (cp > 0 && cp <= 0xFFFF) {
        static const Bmp_Classes bmp;  // built under the compiler's once-guard
        const uint16_t p = base::Span<const uint16_t>(bmp.page)[size_t(cp >> 8)];
        if (p == Bmp_Classes::UNIFORM) return base::Span<const Bidi_Class>(bmp.uniform)[size_t(cp >> 8)];
        if (p != Bmp_Classes::UNIFORM - 1) return bmp.pages[size_t(p) * 256 + size_t(cp & 0xFF)];
    }
    return base::range_value(base::Span<const base::Prop_Range<Bidi_Class>>(BIDI_RANGES), cp,
                             Bidi_Class::ON);
}

Bracket bracket_info(int32_t cp) {
    // Brackets are rare and few: a binary search over the sorted pairs,
    // after a look at the few of ASCII, which come first.
    base::Span<const Bracket_Entry> t(BRACKETS);
    if (cp < 0x80) {
        for (const Bracket_Entry& e : t) {
            if (e.cp >= 0x80 || int64_t(e.cp) > cp) break;
            if (int64_t(e.cp) == cp) return {Bracket_Kind(e.kind), e.pair};
        }
        return {Bracket_Kind::None, 0};
    }
    size_t lo = 0, hi = t.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (int64_t(t[mid].cp) == cp) return {Bracket_Kind(t[mid].kind), t[mid].pair};
        if (int64_t(t[mid].cp) < cp) lo = mid + 1;
        else hi = mid;
    }
    return {Bracket_Kind::None, 0};
}

uint32_t mirroring_glyph(int32_t cp) {
    base::Span<const Mirror_Pair> t(MIRRORS);
    // Letters and digits fall outside the table's span or below its first
    // entry; they answer without the search.
    if (cp < int32_t(t[0].cp) || cp > int32_t(t.back().cp)) return 0;
    size_t lo = 0, hi = t.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (int64_t(t[mid].cp) == cp) return t[mid].mirror;
        if (int64_t(t[mid].cp) < cp) lo = mid + 1;
        else hi = mid;
    }
    return 0;
}

}  // namespace bidi
