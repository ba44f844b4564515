/*
 * Runs whole fonts, or a lone cmap table, through the table parsers and the engine's loader, then
 * exercises what they accept with advances, character lookups and glyph outlines. fuzz_sfnt opens
 * the tables through font_open, while fuzz_glyf fills the same Font struct with just what outlines
 * need; both release it with font_free. Each entry passes its body to twice, so the body must free
 * its allocations on every path, failed parses included. Results are folded into g_sink, and an
 * outline that is too long or whose contours name missing points aborts.
 */
#include "tests/lettra/fuzz/fuzz_targets.h"

#include <cstdlib>

#include "lettra/lettra.h"
#include "lettra/parse/cmap.h"
#include "lettra/parse/glyf.h"
#include "lettra/parse/head.h"
#include "lettra/parse/hmtx.h"
#include "lettra/parse/loca.h"
#include "lettra/parse/sfnt.h"
#include "tests/lettra/fuzz/fuzz_twice.h"

namespace lettra_fuzz {

using namespace parse;

namespace {

// Glyphs decoded per input: enough for every seed, bounded for speed.
constexpr uint32_t MAX_GLYPHS = 4096;
// Code points looked up per input beyond the boundaries of the map.
constexpr uint32_t MAX_BOUNDARY_LOOKUPS = 4096;

// Tells the compiler the results are used.
volatile uint32_t g_sink;

// Only index, cmap and loca come from parsers that are given the allocator, so those three are
// what font_free releases.
struct Font {
    Table_Index index;
    Head_Table head;
    Maxp_Table maxp;
    Hhea_Table hhea;
    Cmap cmap;
    Hmtx_Table hmtx;
    Loca loca;
    Glyf glyf;
    bool has_outlines = false;
};

// Also called on a partly filled Font: if cmap is rejected, cmap and loca are still in their
// initial state, and the destroy calls have to accept that.
void font_free(Font& f, Allocator a) {
    loca_destroy(f.loca, a);
    cmap_destroy(f.cmap, a);
    table_index_destroy(f.index, a);
}

// The required tables in the loader's order; false at the first failure,
// with whatever was allocated freed.
bool font_open(Bytes data, Allocator a, Font& f) {
    // Starts from an empty Font because the failure path frees whatever the members hold.
    f = Font{};
    auto idx = parse_table_index(data, a);
    // Nothing is stored in f yet, so this return skips font_free.
    if (!idx.ok()) return false;
    f.index = idx.value;
    auto get = [&](const char(&tag)[5]) { return find_table(f.index, data, make_tag(tag)); };
    bool ok = false;
    // The loop body runs once; a break leaves ok false and falls through to the shared cleanup.
    do {
        auto head_t = get("head");
        if (!head_t.ok()) break;
        auto head = parse_head(head_t.value);
        if (!head.ok()) break;
        f.head = head.value;
        // The lookup's own status is not tested here or for hhea; the parser's verdict on the
        // returned bytes decides.
        auto maxp = parse_maxp(get("maxp").value);
        if (!maxp.ok()) break;
        f.maxp = maxp.value;
        auto hhea = parse_hhea(get("hhea").value);
        if (!hhea.ok()) break;
        f.hhea = hhea.value;
        auto cmap_t = get("cmap");
        if (!cmap_t.ok()) break;
        auto cmap = parse_cmap(cmap_t.value, a);
        if (!cmap.ok()) break;
        f.cmap = cmap.value;
        auto hmtx_t = get("hmtx");
        if (!hmtx_t.ok()) break;
        // Needs the metric count from hhea and the glyph count from maxp, so both must be parsed
        // first.
        auto hmtx = parse_hmtx(hmtx_t.value, f.hhea.number_of_h_metrics, f.maxp.num_glyphs);
        if (!hmtx.ok()) break;
        f.hmtx = hmtx.value;
        // OTTO fonts keep their outlines in CFF data, so they are accepted without loca and glyf,
        // and has_outlines stays false.
        if (f.index.sfnt_version != SFNT_OTTO) {
            auto loca_t = get("loca");
            auto glyf_t = get("glyf");
            if (!loca_t.ok() || !glyf_t.ok()) break;
            auto loca = parse_loca(loca_t.value, f.head.index_to_loc_format, f.maxp.num_glyphs, a);
            if (!loca.ok()) break;
            f.loca = loca.value;
            f.glyf = Glyf{glyf_t.value};
            f.has_outlines = true;
        }
        ok = true;
    } while (false);
    // After a false return f is already freed; a caller calls font_free only after true.
    if (!ok) font_free(f, a);
    return ok;
}

void decode_glyphs(const Font& f, Allocator a) {
    if (!f.has_outlines) return;
    Outline o = outline_make(a);
    uint32_t n = f.maxp.num_glyphs < MAX_GLYPHS ? f.maxp.num_glyphs : MAX_GLYPHS;
    for (uint32_t g = 0; g <= n; g++) {  // one past the last: Bad_Glyph
        // Drops the previous glyph's points before o is filled again. The first pass destroys a
        // fresh outline, and o must stay usable afterwards.
        outline_destroy(o);
        Error err = glyf_outline(f.glyf, f.loca, g, o);
        g_sink = g_sink + uint32_t(err) + uint32_t(o.points.len);
        // Checked even when decoding failed, unlike the contour ends, which are held to the points
        // only on success.
        if (o.points.len > OUTLINE_MAX_POINTS) abort();
        // Contour ends index points that exist, whatever the font said.
        if (err == Error::None)
            for (uint16_t e : o.contour_ends.span())
                if (e >= o.points.len) abort();
    }
    outline_destroy(o);
}

void lookups(const Cmap& c) {
    // Shared by all calls to look; the 128 ASCII lookups below do not draw on it.
    uint32_t budget = MAX_BOUNDARY_LOOKUPS;
    auto look = [&](int64_t cp) {
        if (budget == 0) return;
        budget--;
        g_sink = g_sink + cmap_lookup(c, int32_t(cp));
    };
    for (int32_t cp = 0; cp < 128; cp++) g_sink = g_sink + cmap_lookup(c, cp);
    // Each segment costs 6 lookups, so the budget covers 682 whole segments, and groups get only
    // what is left. Adding in 64 bits lets a boundary of 0 reach -1.
    for (size_t i = 0; i < c.seg_end.len && budget; i++)
        for (int64_t d = -1; d <= 1; d++) look(int64_t(c.seg_start[i]) + d), look(int64_t(c.seg_end[i]) + d);
    for (size_t i = 0; i < c.groups.len && budget; i++)
        for (int64_t d = -1; d <= 1; d++) look(int64_t(c.groups[i].start_char) + d), look(int64_t(c.groups[i].end_char) + d);
    // These pass through look too, so they are skipped once the boundaries have used up the
    // budget.
    look(0x10FFFF), look(0x10000), look(-1), look(INT32_MIN);
}

}  // namespace

int fuzz_sfnt(const uint8_t* data, size_t size) {
    return twice(data, size, [&](Allocator a) {
        Bytes d(data, size);
        Font f;
        if (font_open(d, a, f)) {
            for (uint32_t g = 0; g <= f.maxp.num_glyphs && g < MAX_GLYPHS; g++) g_sink = g_sink + hmtx_advance(f.hmtx, g);
            font_free(f, a);
        }
    });
}

int fuzz_cmap(const uint8_t* data, size_t size) {
    return twice(data, size, [&](Allocator a) {
        Bytes d(data, size);
        auto c = parse_cmap(d, a);
        // The parse result is not checked: after a failure the lookups and cmap_destroy still run
        // on the returned value, which must therefore be valid for both.
        lookups(c.value);
        cmap_destroy(c.value, a);
    });
}

int fuzz_glyf(const uint8_t* data, size_t size) {
    return twice(data, size, [&](Allocator a) {
        Bytes d(data, size);
        // The outline tables only, so that fonts with broken metrics still
        // reach the glyph decoder.
        auto idx = parse_table_index(d, a);
        if (!idx.ok()) return;
        Font f;
        f.index = idx.value;
        auto head = parse_head(find_table(f.index, d, make_tag("head")).value);
        auto maxp = parse_maxp(find_table(f.index, d, make_tag("maxp")).value);
        auto loca_t = find_table(f.index, d, make_tag("loca"));
        auto glyf_t = find_table(f.index, d, make_tag("glyf"));
        if (head.ok() && maxp.ok() && loca_t.ok() && glyf_t.ok()) {
            // decode_glyphs takes its glyph count from here; head is needed only for the loca
            // format and is not stored.
            f.maxp = maxp.value;
            auto loca = parse_loca(loca_t.value, head.value.index_to_loc_format, maxp.value.num_glyphs, a);
            if (loca.ok()) {
                f.loca = loca.value;
                f.glyf = Glyf{glyf_t.value};
                f.has_outlines = true;
                decode_glyphs(f, a);
            }
        }
        // Reached whether or not the tables were accepted, since the index is owned by f from the
        // moment it is stored.
        font_free(f, a);
    });
}

int fuzz_font(const uint8_t* data, size_t size) {
    return twice(data, size, [&](Allocator a) {
        auto r = lettra::font_load(Bytes(data, size), a);
        if (!r.ok()) return;
        lettra::Font& font = r.value;
        for (uint32_t g = 0; g <= font.num_glyphs && g < MAX_GLYPHS; g++)
            g_sink = g_sink + hmtx_advance(font._hmtx, g);
        lookups(font._cmap);
        // Every glyph's outline, whichever table holds it, and one past the last.
        Outline o = outline_make(a);
        // With 100 glyphs the ids run from 0 to 100. MAX_GLYPHS keeps g below 4096, so the cast to
        // uint16_t loses nothing.
        for (uint32_t g = 0; g <= font.num_glyphs && g < MAX_GLYPHS; g++) {
            Error err = lettra::font_glyph_outline(font, uint16_t(g), o);
            g_sink = g_sink + uint32_t(err) + uint32_t(o.points.len);
            if (o.points.len > OUTLINE_MAX_POINTS) abort();
            if (err == Error::None)
                for (uint16_t e : o.contour_ends.span())
                    if (e >= o.points.len) abort();
        }
        outline_destroy(o);
        lettra::font_destroy(font);
    });
}

}  // namespace lettra_fuzz
