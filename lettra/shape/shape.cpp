// The shaper's stages, in the order they run (shape_run):
//   1. decode    code points, glyphs by the character map, clusters, ignorable flags;
//                canonical composition against the font
//   2. script    Arabic joining forms or Indic syllables (fonts with GSUB only)
//   3. common    ccmp, locl, rlig, liga, clig, calt (lookups filtered by glyph)
//   4. position  hmtx advances (+ HVAR), then kern, mark, mkmk (filtered too)
// What a font's tables give every run (filters, lookup lists, ordered
// kerning classes) is derived once per font (filter.h).
//   5. output    pixels; ignorable characters leave nothing to draw
#include "lettra/shape/shape.h"

#include "base/arena.h"
#include "base/utf8.h"
#include "lettra/lettra.h"
#include "lettra/parse/cmap.h"
#include "lettra/parse/hmtx.h"
#include "lettra/parse/limits.h"
#include "lettra/shape/arabic.h"
#include "lettra/shape/compose.h"
#include "lettra/shape/filter.h"
#include "lettra/shape/indic.h"

namespace shape {

namespace {

using base::Allocator;
using base::Buf;
using parse::make_tag;
using parse::Tag;

constexpr Tag COMMON_FEATURES[] = {make_tag("ccmp"), make_tag("locl"), make_tag("rlig"),
                                   make_tag("liga"), make_tag("clig"), make_tag("calt")};
constexpr Tag POSITION_FEATURES[] = {make_tag("kern"), make_tag("mark"), make_tag("mkmk")};

// The working arrays of one run, parallel while substitutions run: glyphs,
// clusters and flags change together; code points stay as decoded (and
// composed).
using Run = Char_Run;

// Decodes text and maps every character. False when scratch memory ran out
// (the arrays then hold what was decoded before).
[[nodiscard]] bool decode(const lettra::Font& font, base::Str text, Run& r, Allocator scratch) {
    const size_t n = text.size();
    if (!base::buf_reserve(r.glyphs, scratch, n) || !base::buf_reserve(r.clusters, scratch, n) ||
        !base::buf_reserve(r.ignorable, scratch, n) || !base::buf_reserve(r.cps, scratch, n))
        return false;
    // Every character takes at least one byte, so n entries always suffice.
    for (size_t i = 0; i < n;) {
        const uint32_t at = uint32_t(i);
        const uint32_t cp = base::utf8_next(text, &i);
        r.glyphs.ptr[r.glyphs.len++] = lettra::font_char_glyph(font, cp);
        r.clusters.ptr[r.clusters.len++] = at;
        r.ignorable.ptr[r.ignorable.len++] = default_ignorable(cp);
        r.cps.ptr[r.cps.len++] = cp;
    }
    return true;
}

// Every glyph takes the cluster and flag of the glyph it came from.
// Substitutions only keep or shrink the run and never reorder it, so each
// origin is at or after its own index and the copy runs in place.
void follow_origins(Run& r, const Buf<uint32_t>& origins) {
    if (origins.len != r.glyphs.len) return;  // no map: the run was left unchanged
    for (size_t i = 0; i < origins.len; i++) {
        const size_t o = origins[i];
        if (o == i || o >= r.clusters.len) continue;
        r.clusters[i] = r.clusters[o];
        r.ignorable[i] = r.ignorable[o];
    }
    r.clusters.len = r.ignorable.len = r.glyphs.len;
}

// One feature, as gsub_apply_feature applies it (each lookup one pass over
// the run, in the feature's order, under the same work budget), but
// positions whose glyph the lookup's filter rules out are stepped over
// without trying its subtables.
void apply_feature(const lettra::Font& font, Font_Derived& derived, const Lookup_Filters* filters,
                   Buf<uint16_t>& glyphs, Tag script, Tag feature, Allocator scratch, Buf<uint32_t>& origins) {
    if (!filters) {
        // False: the work budget ran out (what was done stands) or the
        // origins could not be allocated (nothing was done); the run is
        // consistent either way and shaping goes on.
        (void)parse::gsub_apply_feature(font._gsub, glyphs, script, feature, scratch, &origins);
        return;
    }
    origins.len = 0;
    if (!base::buf_reserve(origins, scratch, glyphs.len)) return;
    for (size_t i = 0; i < glyphs.len; i++) origins.ptr[i] = uint32_t(i);
    origins.len = glyphs.len;
    const parse::Layout_Header& h = font._gsub.h;
    const base::Span<const uint16_t> lookups =
        derived_lookups(derived, font, Layout_Table::Gsub, script, feature, scratch);
    parse::Gsub_Apply c;
    c.data = h.data;
    c.lookup_list_off = h.lookup_list_off;
    c.glyphs = &glyphs;
    c.origins = &origins;
    c.ops_left = parse::LAYOUT_OPS_MIN + int64_t(glyphs.len) * parse::LAYOUT_OPS_PER_GLYPH;
    c.keep_gap = true;
    for (uint16_t l : lookups) {
        bool any = false;
        for (size_t i = 0; i < glyphs.len && !any; i++) any = filter_may_apply(*filters, l, glyphs.ptr[i]);
        if (!any) continue;
        parse::Result<parse::Lookup_Info> info = parse::gsub_get_lookup(font._gsub, l, scratch);
        if (!info.ok()) continue;
        for (size_t pos = 0; pos < parse::gsub_run_len(c);) {
            const bool has_next = pos + 1 < parse::gsub_run_len(c);
            if (!filter_may_apply(*filters, l, parse::gsub_glyph(c, pos)) ||
                !filter_follower_may_apply(*filters, l, has_next, has_next ? parse::gsub_glyph(c, pos + 1) : 0)) {
                pos++;
                continue;
            }
            const uint32_t r = parse::gsub_dispatch_lookup(c, info.value, pos, 0);
            if (c.ops_left < 0) break;  // the budget is spent: the rest of the feature is skipped
            pos += r ? r : 1;
        }
        parse::gsub_end_pass(c);
        if (c.ops_left < 0) return;
    }
}

void substitute(const lettra::Font& font, Font_Derived& derived, Tag script, Run& r, Allocator scratch) {
    if (!font._has_gsub || r.glyphs.len == 0) return;
    if (script == make_tag("arab"))
        arabic_shape(font._gsub, r.glyphs.span(), r.cps.span(), scratch);
    else if (indic_script(script))
        indic_shape(font._gsub, script, r.glyphs, r.clusters, r.ignorable, r.cps.span(), scratch);
    const Lookup_Filters* filters = derived_filters(derived);
    Buf<uint32_t> origins;
    for (Tag feature : COMMON_FEATURES) {
        const size_t before = r.glyphs.len;
        apply_feature(font, derived, filters, r.glyphs, script, feature, scratch, origins);
        // Without a change of count every origin is its own index.
        if (r.glyphs.len != before) follow_origins(r, origins);
    }
}

// Variation deltas only apply away from the default instance.
bool varied(const lettra::Font& font) {
    if (!font._has_hvar) return false;
    for (float v : font._axis_values)
        if (!(v == 0.0f)) return true;  // NaN counts as set
    return false;
}

}  // namespace

bool default_ignorable(uint32_t c) {
    if (c < 0xAD) return false;  // the common case: ASCII and Latin-1 letters
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) ||
           (c >= 0x17B4 && c <= 0x17B5) || (c >= 0x180B && c <= 0x180F) ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

Buf<Shaped_Glyph> shape_run(const lettra::Font* font, base::Str text, Tag script, float size,
                            bool right_to_left, Allocator alloc) {
    Buf<Shaped_Glyph> out;
    // Only a head start: the room is asked for again, and checked, below.
    (void)base::buf_reserve(out, alloc, text.size() > 8 ? text.size() : 8);
    if (!font || text.empty() || font->units_per_em == 0) return out;
    const Allocator scratch = base::arena_allocator(&base::g_scratch);

    Run r;
    if (!decode(*font, text, r, scratch)) return out;
    if (composes(script)) compose_run(*font, r, scratch);
    Font_Derived& derived = font_derived(*font);
    substitute(*font, derived, script, r, scratch);
    const size_t n = r.glyphs.len;
    if (n == 0) return out;

    // Advances in font units before positioning; GPOS measures mark offsets
    // against them.
    base::Span<int32_t> advances = base::mem_array<int32_t>(scratch, n);
    base::Span<parse::Adjustment> adjust = base::mem_array<parse::Adjustment>(scratch, n);
    if (advances.empty() || adjust.empty()) return out;
    const bool var = varied(*font);
    for (size_t i = 0; i < n; i++) {
        const uint16_t g = r.glyphs[i];
        int32_t a = parse::hmtx_advance(font->_hmtx, g);
        if (var && g < font->num_glyphs) a += parse::hvar_advance_delta(font->_hvar, g, font->_axis_values);
        advances[i] = a;
    }
    if (font->_has_gpos) {
        parse::Gpos_Run run;
        run.glyphs = r.glyphs.span();
        run.adjustments = adjust;
        run.advances = advances;
        run.direction = right_to_left ? parse::Direction::Right_To_Left : parse::Direction::Left_To_Right;
        const base::Span<const uint32_t> ordered = derived_ordered_class_defs(derived);
        parse::Gpos_Filter filter;
        if (const Lookup_Filters* f = derived_gpos_filters(derived)) filter = {gpos_filter_may_apply, f};
        // False: the work budget ran out; the adjustments made so far stand.
        for (Tag feature : POSITION_FEATURES) {
            const base::Span<const uint16_t> lookups =
                derived_lookups(derived, *font, Layout_Table::Gpos, script, feature, scratch);
            (void)parse::gpos_apply_lookups(font->_gpos, run, lookups, ordered, filter);
        }
    }

    // An ignorable character must leave nothing on screen: the font's space
    // glyph stands in for it when the font has one; a font without a space
    // (the emoji font) would give its missing glyph, a box, so there the
    // character yields no glyph at all.
    const uint16_t space = parse::cmap_lookup(font->_cmap, 0x20);
    const float scale = size / float(font->units_per_em);
    if (!base::buf_reserve(out, alloc, n)) return out;
    for (size_t i = 0; i < n; i++) {
        const parse::Adjustment& adj = adjust[i];
        Shaped_Glyph g;
        g.glyph_id = r.glyphs[i];
        g.cluster = i < r.clusters.len ? r.clusters[i] : 0;
        g.x_advance = float(advances[i] + adj.x_advance) * scale;
        g.y_advance = float(adj.y_advance) * scale;
        g.x_offset = float(adj.x_placement) * scale;
        g.y_offset = float(adj.y_placement) * scale;
        if (i < r.ignorable.len && r.ignorable[i]) {
            if (space == 0) continue;
            g.glyph_id = space;
            g.x_advance = g.x_offset = g.y_offset = 0;
        }
        out.ptr[out.len++] = g;
    }
    return out;
}

// Every font at its default instance: nothing in the program sets axis values.
base::Span<const float> shape_axis_values(const lettra::Font* font) {
    if (!font) return {};
    return font->_axis_values;
}

}  // namespace shape
