// The glyph-atlas back end's font reading over stb_truetype.
//
// The table directory, the required tables, the character map and the glyph
// locations are read by the text engine's parser, so the tree has one font
// reader; what stays here is what only stb_truetype needs: the CFF set-up
// structures it walks, kerning the way it reads it, and whether it can read
// a glyph's outline inside the font's bytes.
//
// Section index
//   checked big-endian reads
//   font checks before stb_truetype (parser, CFF set-up)
//   kerning lookups
//   outline checks at use
//   faces

#include "vitral/font_read.h"

#include <cstring>
#include <vector>

#include "base/third_party.h"
#include "lettra/parse/cmap.h"
#include "lettra/parse/head.h"
#include "lettra/parse/hmtx.h"
#include "lettra/parse/loca.h"
#include "lettra/parse/reader.h"
#include "lettra/parse/sfnt.h"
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

// The parser's offset reads with a sticky failure: a read past the end gives
// 0 and marks the reader failed, so a chain of reads is checked once at its
// end.
struct Reader {
    base::Bytes b;
    bool ok = true;

    uint8_t u8(size_t off) {
        uint8_t v = 0;
        ok = parse::load_u8(b, off, &v) && ok;
        return v;
    }
    uint16_t u16(size_t off) {
        uint16_t v = 0;
        ok = parse::load_u16(b, off, &v) && ok;
        return v;
    }
    int16_t s16(size_t off) { return int16_t(u16(off)); }
    uint32_t u32(size_t off) {
        uint32_t v = 0;
        ok = parse::load_u32(b, off, &v) && ok;
        return v;
    }
};

// ---- font checks before stb_truetype ----------------------------------------

// What the checks found: the parsed tables the lookups here use, and the
// raw ones only this file reads.
struct Font_Tables {
    parse::Table_Index index;  // the table directory
    parse::Cmap cmap;          // the character map the text engine chooses
    parse::Loca loca;          // TrueType glyph offsets, checked in order (empty for CFF fonts)
    parse::Hmtx_Table hmtx;    // advances
    parse::Hhea_Table hhea;    // vertical metrics
    base::Bytes gpos, kern;    // kerning sources (either may be empty)
    base::Bytes glyf;          // TrueType outlines (empty for CFF fonts)
    uint32_t num_glyphs = 0;
    bool cff = false;
    base::Bytes cff_table;     // the CFF table (CFF fonts)
    uint32_t fdselect = 0;     // offset of a CID font's FDSelect in it, 0 for none
};

void tables_free(Font_Tables& t) {
    base::Allocator heap = base::heap_allocator();
    parse::loca_destroy(t.loca, heap);
    parse::cmap_destroy(t.cmap, heap);
    parse::table_index_destroy(t.index, heap);
}

// A table as stb_truetype finds it: the first record with the tag, where
// offset 0 means absent, so both readers agree on which tables exist.
[[nodiscard]] bool find_table(const Font_Tables& t, base::Bytes data, const char (&tag)[5], base::Bytes* out) {
    parse::Tag want = parse::make_tag(tag);
    for (const parse::Table_Record& r : t.index.records) {
        if (r.tag != want) continue;
        if (r.offset == 0) return false;
        auto bytes = parse::find_table(t.index, data, want);
        *out = bytes.value;
        return bytes.ok();
    }
    return false;
}

// The end of a CFF INDEX at *pos, read as stb_truetype reads it; false when
// any of its bytes lies outside the table.
[[nodiscard]] bool cff_index(base::Bytes cff, size_t* pos) {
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
[[nodiscard]] bool check_cff(base::Bytes cff, uint32_t* fdselect) {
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

// Everything stb_truetype's initialisation reads without checking: the
// table directory (every record inside the bytes), the fixed headers, the
// horizontal metrics, the character map records, the location table in
// order inside glyf, or the CFF set-up structures. The parser reads all but
// the last; a font it refuses is refused here too.
[[nodiscard]] bool check_font(base::Bytes data, Font_Tables* t) {
    base::Allocator heap = base::heap_allocator();
    auto index = parse::parse_table_index(data, heap);
    if (!index.ok()) return false;
    t->index = index.value;
    base::Bytes cmap, head, hhea, hmtx, maxp, cff, loca, glyf;
    if (!find_table(*t, data, "cmap", &cmap) || !find_table(*t, data, "head", &head) ||
        !find_table(*t, data, "hhea", &hhea) || !find_table(*t, data, "hmtx", &hmtx) ||
        !find_table(*t, data, "maxp", &maxp))
        return false;
    // Optional: an absent table leaves its slice empty.
    (void)find_table(*t, data, "GPOS", &t->gpos);
    (void)find_table(*t, data, "kern", &t->kern);
    bool has_glyf = find_table(*t, data, "glyf", &glyf);
    bool has_loca = find_table(*t, data, "loca", &loca);
    bool has_cff = find_table(*t, data, "CFF ", &cff);

    auto head_t = parse::parse_head(head);
    auto maxp_t = parse::parse_maxp(maxp);
    auto hhea_t = parse::parse_hhea(hhea);
    if (!head_t.ok() || !maxp_t.ok() || !hhea_t.ok()) return false;
    t->num_glyphs = maxp_t.value.num_glyphs;
    t->hhea = hhea_t.value;
    // No glyphs, or more long metrics than glyphs, fails here.
    auto hmtx_t = parse::parse_hmtx(hmtx, t->hhea.number_of_h_metrics, maxp_t.value.num_glyphs);
    if (!hmtx_t.ok()) return false;
    t->hmtx = hmtx_t.value;
    // stb_truetype's scale divides by the ascender-to-descender height.
    if (t->hhea.ascender - t->hhea.descender <= 0) return false;

    if (has_glyf) {
        if (!has_loca) return false;
        auto loca_t = parse::parse_loca(loca, head_t.value.index_to_loc_format, maxp_t.value.num_glyphs, heap);
        if (!loca_t.ok()) return false;
        t->loca = loca_t.value;
        // stb_truetype trusts every glyph's range: they rise and stay in glyf.
        uint32_t prev = 0;
        for (uint32_t o : t->loca.offsets) {
            if (o < prev || o > glyf.len) return false;
            prev = o;
        }
        t->glyf = glyf;
    } else if (has_cff) {
        if (!check_cff(cff, &t->fdselect)) return false;
        t->cff = true;
        t->cff_table = cff;
    } else {
        return false;
    }

    // Also checks every encoding record stb_truetype's set-up reads lies
    // inside the table.
    auto cmap_t = parse::parse_cmap(cmap, heap);
    if (!cmap_t.ok()) return false;
    t->cmap = cmap_t.value;
    return true;
}

// ---- kerning lookups -------------------------------------------------------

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

[[nodiscard]] bool glyph_range(const Font_Tables& t, uint32_t g, size_t* a, size_t* b) {
    if (g >= t.num_glyphs) return false;
    // Checked at open: offsets rise and end inside glyf.
    *a = t.loca.offsets[g];
    *b = t.loca.offsets[g + 1];
    return true;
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
    Font_Tables tables;              // what the checks found; freed by face_close
    stbtt_fontinfo info{};           // stb_truetype's view of the bytes
    std::vector<int8_t> outline_ok;  // per glyph: 0 unchecked, 1 good, -1 bad
};

Face* face_open(base::Bytes data) {
    if (!data.ptr) return nullptr;
    Face* f = new Face();
    // stb_truetype keeps a non-const pointer but never writes through it.
    if (!check_font(data, &f->tables) || !stbtt_InitFont(&f->info, const_cast<uint8_t*>(data.ptr), 0)) {
        face_close(f);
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

void face_close(Face* face) {
    if (!face) return;
    tables_free(face->tables);
    delete face;
}

Face_Metrics face_v_metrics(const Face* face) {
    const parse::Hhea_Table& h = face->tables.hhea;
    return Face_Metrics{h.ascender, h.descender, h.line_gap};
}

uint32_t face_glyph(const Face* face, uint32_t cp) {
    uint32_t g = parse::cmap_lookup(face->tables.cmap, int32_t(cp));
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
    // Checked positive at open.
    const parse::Hhea_Table& h = face->tables.hhea;
    return pixel_height / float(h.ascender - h.descender);
}

int face_advance(const Face* face, uint32_t glyph) { return parse::hmtx_advance(face->tables.hmtx, glyph); }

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
