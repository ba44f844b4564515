// The glyph-atlas back end's font reading over stb_truetype.
//
// Section index
//   checked big-endian reads
//   font checks before stb_truetype (table directory, headers, loca)
//   character map and kerning lookups
//   outline checks at use
//   faces

#include "vitral/font_read.h"

#include <cstring>
#include <vector>

#include "base/third_party.h"
#include "vitral/limits.h"

// stb_truetype asserts on formats it does not handle; a bad font must not
// abort the program, and the checks below keep such glyphs away from it.
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
KELTA_THIRD_PARTY_BEGIN
#include <stb/stb_truetype.h>
KELTA_THIRD_PARTY_END

namespace vitral::fons {

namespace {

// ---- checked big-endian reads -----------------------------------------------

// Reads of a borrowed byte range; a read past the end gives 0 and marks the
// reader failed, so a chain of reads is checked once at its end.
struct Reader {
    base::Bytes b;
    bool ok = true;

    uint8_t u8(size_t off) {
        if (off >= b.len) { ok = false; return 0; }
        return b.ptr[off];
    }
    uint16_t u16(size_t off) {
        if (off > b.len || b.len - off < 2) { ok = false; return 0; }
        return uint16_t(b.ptr[off] << 8 | b.ptr[off + 1]);
    }
    int16_t s16(size_t off) { return int16_t(u16(off)); }
    uint32_t u32(size_t off) {
        if (off > b.len || b.len - off < 4) { ok = false; return 0; }
        return uint32_t(b.ptr[off]) << 24 | uint32_t(b.ptr[off + 1]) << 16 |
               uint32_t(b.ptr[off + 2]) << 8 | uint32_t(b.ptr[off + 3]);
    }
    // Bytes [off, off + n), or an empty range (and failure) when outside.
    base::Bytes sub(size_t off, size_t n) {
        if (off > b.len || b.len - off < n) { ok = false; return {}; }
        return b.slice(off, off + n);
    }
    base::Bytes from(size_t off) {
        if (off > b.len) { ok = false; return {}; }
        return b.from(off);
    }
};

constexpr uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
           uint32_t(uint8_t(t[2])) << 8 | uint32_t(uint8_t(t[3]));
}

// ---- font checks before stb_truetype ----------------------------------------

// What the checks found: the tables the lookups here read themselves.
struct Font_Tables {
    base::Bytes cmap_sub;   // the character map subtable stb_truetype would use
    base::Bytes gpos, kern; // kerning sources (either may be empty)
    base::Bytes loca, glyf; // TrueType outlines (empty for CFF fonts)
    int loc_format = 0;     // 0: 16-bit loca entries, 1: 32-bit
    uint32_t num_glyphs = 0;
    bool cff = false;
    base::Bytes cff_table;  // the CFF table (CFF fonts)
    uint32_t fdselect = 0;  // offset of a CID font's FDSelect in it, 0 for none
};

// The first directory record with the tag, as stb_truetype finds tables.
bool find_table(Reader& dir, uint16_t num_tables, uint32_t t, base::Bytes* out) {
    for (uint16_t i = 0; i < num_tables; i++) {
        size_t rec = 12 + 16 * size_t(i);
        if (dir.u32(rec) == t) {
            // stb_truetype takes the first match, and offset 0 for absent.
            uint32_t off = dir.u32(rec + 8);
            if (off == 0) return false;
            *out = dir.sub(off, dir.u32(rec + 12));
            return true;
        }
    }
    return false;
}

// The end of a CFF INDEX at *pos, read as stb_truetype reads it; false when
// any of its bytes lies outside the table.
bool cff_index(base::Bytes cff, size_t* pos) {
    Reader r{cff};
    size_t p = *pos;
    uint16_t count = r.u16(p);
    p += 2;
    if (count) {
        uint8_t offsize = r.u8(p++);
        if (offsize < 1 || offsize > 4) return false;
        p += size_t(offsize) * count;
        uint32_t last = 0;
        for (uint8_t k = 0; k < offsize; k++) last = last << 8 | r.u8(p + k);
        p += offsize;
        if (last < 1) return false;
        p += last - 1;
    }
    if (!r.ok || p > cff.len) return false;
    *pos = p;
    return true;
}

// stb_truetype reads a CFF table through a buffer it believes to be 512 MiB
// long. This walks the same structures its initialisation walks (header,
// the four INDEXes, the top DICT's charstrings, private DICT, subroutines and
// CID tables) within the table's real length; the DICTs are parsed with
// stb_truetype's own parser over a buffer of the right size.
bool check_cff(base::Bytes cff, uint32_t* fdselect) {
    if (cff.len < 4 || cff.len >= 0x40000000) return false;
    size_t pos = cff[2];  // header size
    size_t top_start = 0, top_end = 0;
    if (pos > cff.len || !cff_index(cff, &pos)) return false;  // names
    top_start = pos;
    if (!cff_index(cff, &pos)) return false;  // top DICTs
    top_end = pos;
    if (!cff_index(cff, &pos) || !cff_index(cff, &pos)) return false;  // strings, global subrs
    stbtt__buf whole = stbtt__new_buf(cff.ptr, cff.len);
    stbtt__buf top_index = stbtt__buf_range(&whole, int(top_start), int(top_end - top_start));
    stbtt__buf top = stbtt__cff_index_get(top_index, 0);
    stbtt_uint32 charstrings = 0, cstype = 2, fdarray = 0, fdsel = 0, priv[2] = {0, 0};
    stbtt__dict_get_ints(&top, 17, 1, &charstrings);
    stbtt__dict_get_ints(&top, 0x100 | 6, 1, &cstype);
    stbtt__dict_get_ints(&top, 0x100 | 36, 1, &fdarray);
    stbtt__dict_get_ints(&top, 0x100 | 37, 1, &fdsel);
    stbtt__dict_get_ints(&top, 18, 2, priv);
    if (priv[0] && priv[1]) {
        if (uint64_t(priv[1]) + priv[0] > cff.len) return false;
        stbtt__buf pdict = stbtt__buf_range(&whole, int(priv[1]), int(priv[0]));
        stbtt_uint32 subrs = 0;
        stbtt__dict_get_ints(&pdict, 19, 1, &subrs);
        if (subrs) {
            uint64_t p = uint64_t(priv[1]) + subrs;
            size_t sp = size_t(p);
            if (p > cff.len || !cff_index(cff, &sp)) return false;
        }
    }
    if (cstype != 2 || charstrings == 0 || charstrings > cff.len) return false;
    if (fdarray) {
        size_t fp = fdarray;
        if (!fdsel || fdarray > cff.len || fdsel >= cff.len || !cff_index(cff, &fp)) return false;
    }
    size_t cp = charstrings;
    if (!cff_index(cff, &cp)) return false;
    *fdselect = fdarray ? fdsel : 0;
    return true;
}

// Everything stb_truetype's initialisation and metric calls read without
// checking: the table directory, the fixed headers, the horizontal metrics,
// the location table and the choice of character map subtable.
bool check_font(base::Bytes data, Font_Tables* t) {
    Reader r{data};
    uint32_t version = r.u32(0);
    if (!r.ok) return false;
    if (version != 0x00010000 && version != tag("true") && version != tag("typ1") &&
        version != tag("OTTO"))
        return false;
    uint16_t n = r.u16(4);
    if (!r.ok || data.len < 12 + 16 * size_t(n)) return false;
    for (uint16_t i = 0; i < n; i++) {
        size_t rec = 12 + 16 * size_t(i);
        uint64_t off = r.u32(rec + 8), len = r.u32(rec + 12);
        if (off + len > data.len) return false;
    }
    base::Bytes cmap, head, hhea, hmtx, maxp, cff, gpos, kern, loca, glyf;
    if (!find_table(r, n, tag("cmap"), &cmap) || !find_table(r, n, tag("head"), &head) ||
        !find_table(r, n, tag("hhea"), &hhea) || !find_table(r, n, tag("hmtx"), &hmtx) ||
        !find_table(r, n, tag("maxp"), &maxp))
        return false;
    find_table(r, n, tag("GPOS"), &gpos);
    find_table(r, n, tag("kern"), &kern);
    bool has_glyf = find_table(r, n, tag("glyf"), &glyf);
    bool has_loca = find_table(r, n, tag("loca"), &loca);
    bool has_cff = find_table(r, n, tag("CFF "), &cff);
    if (!r.ok) return false;
    if (head.len < 54 || hhea.len < 36 || maxp.len < 6 || cmap.len < 4) return false;

    Reader mr{maxp}, hr{head}, hh{hhea};
    t->num_glyphs = mr.u16(4);
    if (t->num_glyphs == 0) return false;
    uint32_t n_long = hh.u16(34);
    if (n_long == 0 || n_long > t->num_glyphs) return false;
    if (hmtx.len < 4 * size_t(n_long) + 2 * size_t(t->num_glyphs - n_long)) return false;
    if (hh.s16(4) - hh.s16(6) <= 0) return false;  // ascender - descender

    if (has_glyf) {
        if (!has_loca) return false;
        t->loc_format = hr.s16(50);
        if (t->loc_format != 0 && t->loc_format != 1) return false;
        size_t entry = t->loc_format ? 4 : 2;
        if (loca.len < entry * (size_t(t->num_glyphs) + 1)) return false;
        Reader lr{loca};
        uint64_t prev = 0;
        for (uint32_t g = 0; g <= t->num_glyphs; g++) {
            uint64_t o = t->loc_format ? lr.u32(4 * size_t(g)) : 2 * uint64_t(lr.u16(2 * size_t(g)));
            if (o < prev || o > glyf.len) return false;
            prev = o;
        }
        t->loca = loca;
        t->glyf = glyf;
    } else if (has_cff) {
        if (!check_cff(cff, &t->fdselect)) return false;
        t->cff = true;
        t->cff_table = cff;
    } else {
        return false;
    }

    // The encoding record stb_truetype picks: the last one for Unicode.
    Reader cr{cmap};
    uint16_t nsub = cr.u16(2);
    if (cmap.len < 4 + 8 * size_t(nsub)) return false;
    bool found = false;
    for (uint16_t i = 0; i < nsub; i++) {
        size_t rec = 4 + 8 * size_t(i);
        uint16_t platform = cr.u16(rec), encoding = cr.u16(rec + 2);
        bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode) continue;
        uint32_t off = cr.u32(rec + 4);
        if (off > cmap.len || cmap.len - off < 4) return false;
        t->cmap_sub = cmap.from(off);
        found = true;
    }
    if (!found || !cr.ok) return false;
    t->gpos = gpos;
    t->kern = kern;
    return true;
}

// ---- character map and kerning lookups --------------------------------------

// The mapping of stb_truetype's stbtt_FindGlyphIndex, with every read checked.
uint32_t cmap_lookup(base::Bytes sub, uint32_t cp) {
    Reader r{sub};
    uint16_t format = r.u16(0);
    switch (format) {
    case 0: {
        uint32_t bytes = r.u16(2);
        if (cp + 6 < bytes) return r.u8(6 + cp);
        return 0;
    }
    case 6: {
        uint32_t first = r.u16(6), count = r.u16(8);
        if (cp >= first && cp < first + count) return r.u16(10 + 2 * size_t(cp - first));
        return 0;
    }
    case 4: {
        if (cp > 0xffff) return 0;
        size_t segs = r.u16(6) / 2;
        // Binary search for the first segment whose end is >= cp.
        size_t lo = 0, hi = segs;
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (r.u16(14 + 2 * mid) < cp) lo = mid + 1;
            else hi = mid;
            if (!r.ok) return 0;
        }
        if (lo >= segs) return 0;
        size_t item = lo;
        uint16_t start = r.u16(14 + 2 * segs + 2 + 2 * item);
        uint16_t last = r.u16(14 + 2 * item);
        if (!r.ok || cp < start || cp > last) return 0;
        size_t ro_pos = 14 + 6 * segs + 2 + 2 * item;
        uint16_t offset = r.u16(ro_pos);
        if (offset == 0) {
            int16_t delta = r.s16(14 + 4 * segs + 2 + 2 * item);
            return r.ok ? uint16_t(cp + uint32_t(delta)) : 0;
        }
        uint16_t g = r.u16(ro_pos + offset + 2 * size_t(cp - start));
        return r.ok ? g : 0;
    }
    case 12:
    case 13: {
        uint32_t ngroups = r.u32(12);
        if (!r.ok || ngroups > (sub.len - 16) / 12) return 0;
        uint32_t lo = 0, hi = ngroups;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            uint32_t s = r.u32(16 + 12 * size_t(mid)), e = r.u32(16 + 12 * size_t(mid) + 4);
            if (cp < s) hi = mid;
            else if (cp > e) lo = mid + 1;
            else {
                uint32_t g = r.u32(16 + 12 * size_t(mid) + 8);
                return format == 12 ? g + (cp - s) : g;
            }
        }
        return 0;
    }
    default:
        return 0;
    }
}

// The format 2 layout shared by coverage and class definition tables: a
// count at +2, then (start, end, value) records sorted by start. The offset
// of the record whose range holds glyph, or 0 when none does.
size_t range_record(Reader& r, size_t table, uint32_t glyph) {
    int32_t lo = 0, hi = int32_t(r.u16(table + 2)) - 1;
    while (lo <= hi && r.ok) {
        int32_t mid = (lo + hi) >> 1;
        size_t rec = table + 4 + 6 * size_t(mid);
        uint32_t s = r.u16(rec), e = r.u16(rec + 2);
        if (glyph < s) hi = mid - 1;
        else if (glyph > e) lo = mid + 1;
        else return rec;
    }
    return 0;
}

int32_t coverage_index(Reader& r, size_t cov, uint32_t glyph) {
    uint16_t format = r.u16(cov);
    if (format == 1) {
        int32_t lo = 0, hi = int32_t(r.u16(cov + 2)) - 1;
        while (lo <= hi && r.ok) {
            int32_t mid = (lo + hi) >> 1;
            uint32_t g = r.u16(cov + 4 + 2 * size_t(mid));
            if (glyph < g) hi = mid - 1;
            else if (glyph > g) lo = mid + 1;
            else return mid;
        }
    } else if (format == 2) {
        // A range's value is the coverage index of its start glyph.
        if (size_t rec = range_record(r, cov, glyph))
            return int32_t(r.u16(rec + 4)) + int32_t(glyph - r.u16(rec));
    }
    return -1;
}

int32_t glyph_class(Reader& r, size_t def, uint32_t glyph) {
    uint16_t format = r.u16(def);
    if (format == 1) {
        uint32_t start = r.u16(def + 2), count = r.u16(def + 4);
        if (glyph >= start && glyph < start + count) return r.u16(def + 6 + 2 * size_t(glyph - start));
        return 0;
    }
    if (format == 2) {
        size_t rec = range_record(r, def, glyph);
        return rec ? r.u16(rec + 4) : 0;
    }
    return -1;
}

// Pair kerning as stb_truetype reads it from GPOS: every pair-adjustment
// lookup in list order, the first subtable covering glyph1 decides, only the
// X-advance-of-the-first-glyph value format is understood.
int gpos_kern(base::Bytes gpos, uint32_t g1, uint32_t g2) {
    Reader r{gpos};
    if (r.u16(0) != 1 || r.u16(2) != 0) return 0;
    size_t list = r.u16(8);
    uint16_t lookups = r.u16(list);
    for (uint16_t i = 0; i < lookups && r.ok; i++) {
        size_t lookup = list + r.u16(list + 2 + 2 * size_t(i));
        if (r.u16(lookup) != 2) continue;
        uint16_t subs = r.u16(lookup + 4);
        for (uint16_t s = 0; s < subs && r.ok; s++) {
            size_t st = lookup + r.u16(lookup + 6 + 2 * size_t(s));
            uint16_t pos_format = r.u16(st);
            int32_t ci = coverage_index(r, st + r.u16(st + 2), g1);
            if (!r.ok) return 0;
            if (ci == -1) continue;
            uint16_t vf1 = r.u16(st + 4), vf2 = r.u16(st + 6);
            if (pos_format == 1) {
                if (vf1 != 4 || vf2 != 0) return 0;
                uint16_t pair_sets = r.u16(st + 8);
                if (ci >= pair_sets) return 0;
                size_t set = st + r.u16(st + 10 + 2 * size_t(ci));
                int32_t lo = 0, hi = int32_t(r.u16(set)) - 1;
                while (lo <= hi && r.ok) {
                    int32_t mid = (lo + hi) >> 1;
                    size_t pv = set + 2 + 4 * size_t(mid);
                    uint32_t second = r.u16(pv);
                    if (g2 < second) hi = mid - 1;
                    else if (g2 > second) lo = mid + 1;
                    else return r.ok ? r.s16(pv + 2) : 0;
                }
            } else if (pos_format == 2) {
                if (vf1 != 4 || vf2 != 0) return 0;
                int32_t c1 = glyph_class(r, st + r.u16(st + 8), g1);
                int32_t c2 = glyph_class(r, st + r.u16(st + 10), g2);
                int32_t n1 = r.u16(st + 12), n2 = r.u16(st + 14);
                if (c1 < 0 || c1 >= n1 || c2 < 0 || c2 >= n2) return 0;
                int v = r.s16(st + 16 + 2 * (size_t(c1) * size_t(n2) + size_t(c2)));
                return r.ok ? v : 0;
            } else {
                return 0;
            }
        }
    }
    return 0;
}

// The first kern subtable, horizontal format 0, as stb_truetype reads it.
int kern_table(base::Bytes kern, uint32_t g1, uint32_t g2) {
    Reader r{kern};
    if (r.u16(2) < 1 || r.u16(8) != 1) return 0;
    int32_t lo = 0, hi = int32_t(r.u16(10)) - 1;
    uint32_t needle = g1 << 16 | g2;
    while (lo <= hi && r.ok) {
        int32_t mid = (lo + hi) >> 1;
        uint32_t straw = r.u32(18 + 6 * size_t(mid));
        if (needle < straw) hi = mid - 1;
        else if (needle > straw) lo = mid + 1;
        else return r.ok ? r.s16(22 + 6 * size_t(mid)) : 0;
    }
    return 0;
}

// ---- outline checks at use --------------------------------------------------

bool glyph_range(const Font_Tables& t, uint32_t g, size_t* a, size_t* b) {
    Reader lr{t.loca};
    if (g >= t.num_glyphs) return false;
    if (t.loc_format) {
        *a = lr.u32(4 * size_t(g));
        *b = lr.u32(4 * size_t(g) + 4);
    } else {
        *a = 2 * size_t(lr.u16(2 * size_t(g)));
        *b = 2 * size_t(lr.u16(2 * size_t(g) + 2));
    }
    return lr.ok && *a <= *b && *b <= t.glyf.len;
}

// Whether stb_truetype can read glyph g's outline without leaving its
// bytes: contour ends strictly increasing, flags and coordinates inside the
// glyph, components with offsets, bounded nesting and a visit budget.
bool tt_glyph_ok(const Font_Tables& t, uint32_t g, int depth, int* visits) {
    size_t a, b;
    if (!glyph_range(t, g, &a, &b)) return false;
    if (a == b) return true;
    Reader r{t.glyf.slice(a, b)};
    size_t len = b - a;
    if (len < 10) return false;
    int16_t nc = r.s16(0);
    if (nc > 0) {
        size_t p = 10 + 2 * size_t(nc);
        uint32_t prev = 0;
        for (int16_t c = 0; c < nc; c++) {
            uint32_t e = r.u16(10 + 2 * size_t(c));
            if (c > 0 && e <= prev) return false;
            prev = e;
        }
        uint32_t npts = prev + 1;
        uint16_t ins = r.u16(p);
        p += 2 + ins;
        if (!r.ok || p > len) return false;
        size_t coord_bytes = 0;
        uint8_t flags = 0;
        uint32_t repeat = 0;
        for (uint32_t i = 0; i < npts; i++) {
            if (repeat == 0) {
                flags = r.u8(p++);
                if (flags & 8) repeat = r.u8(p++);
            } else {
                repeat--;
            }
            if (!r.ok) return false;
            coord_bytes += (flags & 2) ? 1 : (flags & 16) ? 0 : 2;
            coord_bytes += (flags & 4) ? 1 : (flags & 32) ? 0 : 2;
        }
        return p + coord_bytes <= len;
    }
    if (nc == 0) return true;
    if (depth >= COMPOSITE_MAX_DEPTH) return false;
    size_t p = 10;
    for (;;) {
        uint16_t flags = r.u16(p);
        uint16_t comp = r.u16(p + 2);
        if (!r.ok || !(flags & 2)) return false;  // point matching is not supported
        p += 4 + ((flags & 1) ? 4 : 2);
        if (flags & 8) p += 2;
        else if (flags & 0x40) p += 4;
        else if (flags & 0x80) p += 8;
        if (p > len) return false;
        if (++*visits > COMPOSITE_MAX_VISITS) return false;
        if (!tt_glyph_ok(t, comp, depth + 1, visits)) return false;
        if (!(flags & 0x20)) return true;
    }
}

}  // namespace

// ---- faces ------------------------------------------------------------------

struct Face {
    Font_Tables tables;              // what the checks found
    stbtt_fontinfo info{};           // stb_truetype's view of the bytes
    std::vector<int8_t> outline_ok;  // per glyph: 0 unchecked, 1 good, -1 bad
};

Face* face_open(base::Bytes data) {
    if (!data.ptr) return nullptr;
    Face* f = new Face();
    // stb_truetype keeps a non-const pointer but never writes through it.
    if (!check_font(data, &f->tables) || !stbtt_InitFont(&f->info, const_cast<uint8_t*>(data.ptr), 0)) {
        delete f;
        return nullptr;
    }
    if (f->tables.cff) {
        // Later reads (CID subroutines) go through these buffers: give them
        // the table's real length instead of stb_truetype's 512 MiB.
        f->info.cff.size = int(f->tables.cff_table.len);
        if (f->tables.fdselect)
            f->info.fdselect = stbtt__buf_range(&f->info.cff, int(f->tables.fdselect),
                                                int(f->tables.cff_table.len - f->tables.fdselect));
    }
    return f;
}

void face_close(Face* face) { delete face; }

Face_Metrics face_v_metrics(const Face* face) {
    Face_Metrics m;
    stbtt_GetFontVMetrics(&face->info, &m.ascent, &m.descent, &m.gap);
    return m;
}

uint32_t face_glyph(const Face* face, uint32_t cp) {
    uint32_t g = cmap_lookup(face->tables.cmap_sub, cp);
    return g < face->tables.num_glyphs ? g : 0;
}

bool face_has_kerning(const Face* face) { return face->tables.gpos.len || face->tables.kern.len; }

int face_kern(const Face* face, uint32_t glyph1, uint32_t glyph2) {
    const Font_Tables& t = face->tables;
    return t.gpos.len ? gpos_kern(t.gpos, glyph1, glyph2) : kern_table(t.kern, glyph1, glyph2);
}

bool face_outline_ok(Face* face, uint32_t g) {
    Font_Tables& t = face->tables;
    if (t.cff) return true;
    if (g >= t.num_glyphs) return false;
    if (face->outline_ok.empty()) face->outline_ok.assign(t.num_glyphs, 0);
    int8_t& s = face->outline_ok[g];
    if (s == 0) {
        int visits = 0;
        s = tt_glyph_ok(t, g, 0, &visits) ? 1 : -1;
    }
    return s > 0;
}

float face_scale(const Face* face, float pixel_height) {
    return stbtt_ScaleForPixelHeight(&face->info, pixel_height);
}

int face_advance(const Face* face, uint32_t glyph) {
    int advance = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&face->info, int(glyph), &advance, &lsb);
    return advance;
}

void face_bitmap_box(Face* face, uint32_t glyph, float scale, int* x0, int* y0, int* x1, int* y1) {
    *x0 = *y0 = *x1 = *y1 = 0;
    if (face_outline_ok(face, glyph))
        stbtt_GetGlyphBitmapBox(&face->info, int(glyph), scale, scale, x0, y0, x1, y1);
}

void face_render(Face* face, uint8_t* dst, int w, int h, int stride, float scale, uint32_t glyph) {
    if (face_outline_ok(face, glyph))
        stbtt_MakeGlyphBitmap(&face->info, dst, w, h, stride, scale, scale, int(glyph));
}

}  // namespace vitral::fons
