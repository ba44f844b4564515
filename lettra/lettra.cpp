/*
 * Turns the bytes of a font file into a usable Font record and back into nothing, and produces
 * glyph outlines from whichever outline source the font has. Loading runs in a fixed order:
 * required tables, then optional ones, then the sampled hint metrics, which already go through the
 * finished outline path. A failure among the required tables ends the load, while one among the
 * optional tables leaves only that feature out. The _has_ flags tie the halves together: loading
 * sets them after a successful parse, and both the outline code and the teardown choose their work
 * by them.
 */
#include "lettra/lettra.h"

#include "lettra/parse/cff_charstring.h"

namespace lettra {

using parse::make_tag;
using parse::Tag;

namespace {

bool any_axis_set(const Font& font) {
    // NaN counts as set: it must not pass for the default instance.
    for (float v : font._axis_values)
        if (!(v == 0.0f)) return true;
    // A font without fvar has an empty span of axis values, so it ends here and counts as the
    // default instance.
    return false;
}

// The optional tables: a reader's failure leaves its table absent.
void load_optional_tables(Font& f) {
    // Gives false both for a table that is not listed and for one that cannot be fetched, so the
    // callers below treat the two alike.
    auto table = [&](Tag tag, base::Bytes* out) {
        if (!parse::has_table(f._tables, tag)) return false;
        auto t = parse::find_table(f._tables, f._data, tag);
        *out = t.value;
        return t.ok();
    };
    base::Bytes t;
    if (table(make_tag("GSUB"), &t)) {
        auto r = parse::new_gsub(t);
        if (r.ok()) f._gsub = r.value, f._has_gsub = true;
    }
    if (table(make_tag("GPOS"), &t)) {
        auto r = parse::new_gpos(t);
        if (r.ok()) f._gpos = r.value, f._has_gpos = true;
    }
    // Colour glyphs need both tables; either failing drops both.
    base::Bytes colr_bytes, cpal_bytes;
    // The && leaves CPAL unread when COLR is absent.
    if (table(make_tag("COLR"), &colr_bytes) && table(make_tag("CPAL"), &cpal_bytes)) {
        auto colr = parse::new_colr(colr_bytes);
        auto cpal = parse::new_cpal(cpal_bytes);
        if (colr.ok() && cpal.ok()) f._colr = colr.value, f._cpal = cpal.value, f._has_colr = true;
    }
    if (table(make_tag("fvar"), &t)) {
        auto r = parse::parse_fvar(t, f._allocator);
        if (r.ok()) {
            f._fvar = r.value;
            f._has_fvar = true;
            size_t axes = f._fvar.axes.len;
            f._axis_values = base::mem_array<float>(f._allocator, axes);
            // An empty span means a failed allocation only when there was something to allocate;
            // an fvar with zero axes also gives an empty span and stays loaded.
            if (axes != 0 && f._axis_values.empty()) {
                // Without axis values the font can only be used as a plain font.
                parse::fvar_destroy(f._fvar, f._allocator);
                // font_destroy goes by this flag, so clearing it keeps the fvar just freed from
                // being freed a second time. It also skips the variation tables below.
                f._has_fvar = false;
            }
        }
    }
    // The remaining tables vary the font along the axes of fvar and have no use without it.
    if (!f._has_fvar) return;
    if (table(make_tag("avar"), &t)) {
        auto r = parse::parse_avar(t, f._allocator);
        if (r.ok()) f._avar = r.value, f._has_avar = true;
    }
    if (table(make_tag("gvar"), &t)) {
        auto r = parse::parse_gvar(t, f._allocator);
        if (r.ok()) f._gvar = r.value, f._has_gvar = true;
    }
    if (table(make_tag("HVAR"), &t)) {
        auto r = parse::parse_hvar(t);
        if (r.ok()) f._hvar = r.value, f._has_hvar = true;
    }
    if (table(make_tag("MVAR"), &t)) {
        auto r = parse::parse_mvar(t);
        if (r.ok()) f._mvar = r.value, f._has_mvar = true;
    }
}

// The required tables and the outline source; the first failure is returned.
Error load_required_tables(Font& f) {
    auto dir = parse::parse_table_index(f._data, f._allocator);
    // The early returns here and below leave f partly filled; font_load then hands it to
    // font_destroy, so nothing is freed on the spot.
    if (!dir.ok()) return dir.err;
    f._tables = dir.value;
    // The tag is a string literal of exactly four characters plus its terminator, which is why a
    // shorter name is padded with a space, as in "CFF ".
    auto find = [&](const char (&tag)[5], base::Bytes* out) {
        auto t = parse::find_table(f._tables, f._data, make_tag(tag));
        *out = t.value;
        return t.err;
    };
    base::Bytes t;
    Error e;

    // head, maxp and hhea come first because later parsers depend on them: hmtx needs the metric
    // count of hhea and the glyph count of maxp, loca the offset format of head and the same glyph
    // count.
    if ((e = find("head", &t)) != Error::None) return e;
    auto head = parse::parse_head(t);
    if (!head.ok()) return head.err;
    if ((e = find("maxp", &t)) != Error::None) return e;
    auto maxp = parse::parse_maxp(t);
    if (!maxp.ok()) return maxp.err;
    if ((e = find("hhea", &t)) != Error::None) return e;
    auto hhea = parse::parse_hhea(t);
    if (!hhea.ok()) return hhea.err;
    f.units_per_em = head.value.units_per_em;
    f.x_min = head.value.x_min, f.y_min = head.value.y_min;
    f.x_max = head.value.x_max, f.y_max = head.value.y_max;
    f._index_to_loc_format = head.value.index_to_loc_format;
    f.num_glyphs = maxp.value.num_glyphs;
    f.ascent = float(hhea.value.ascender);
    f.descent = float(hhea.value.descender);
    f.line_gap = float(hhea.value.line_gap);

    if ((e = find("cmap", &t)) != Error::None) return e;
    auto cmap = parse::parse_cmap(t, f._allocator);
    if (!cmap.ok()) return cmap.err;
    f._cmap = cmap.value;
    // Fills all 128 entries, control characters included, since font_char_glyph reads this array
    // for ASCII without asking the cmap.
    for (int32_t cp = 0; cp < 128; cp++)
        base::Span<uint16_t>(f._ascii_glyphs)[size_t(cp)] = parse::cmap_lookup(f._cmap, cp);

    if ((e = find("hmtx", &t)) != Error::None) return e;
    auto hmtx = parse::parse_hmtx(t, hhea.value.number_of_h_metrics, f.num_glyphs);
    if (!hmtx.ok()) return hmtx.err;
    f._hmtx = hmtx.value;

    if (f._tables.sfnt_version == parse::SFNT_OTTO) {
        // A CFF2 table is used whenever it is listed, even when it fails and
        // a CFF table would have served.
        if (parse::has_table(f._tables, make_tag("CFF2"))) {
            if ((e = find("CFF2", &t)) != Error::None) return e;
            auto cff2 = parse::new_cff2(t, f._allocator);
            if (!cff2.ok()) return cff2.err;
            f._cff2 = cff2.value;
            // Set only after the parse succeeded, because font_destroy frees the CFF2 data
            // whenever the flag is set.
            f._has_cff2 = true;
        } else {
            if ((e = find("CFF ", &t)) != Error::None) return e;
            auto cff = parse::new_cff(t, f._allocator);
            if (!cff.ok()) return cff.err;
            f._cff = cff.value;
            f._has_cff = true;
        }
        // Fonts of this flavour never reach the loca and glyf steps, so _loca and _glyf keep their
        // default values.
        return Error::None;
    }
    if ((e = find("loca", &t)) != Error::None) return e;
    auto loca = parse::parse_loca(t, f._index_to_loc_format, f.num_glyphs, f._allocator);
    if (!loca.ok()) return loca.err;
    f._loca = loca.value;
    if ((e = find("glyf", &t)) != Error::None) return e;
    // The glyph data is only wrapped here, not checked; a bad glyph shows up when
    // font_glyph_outline reads it.
    f._glyf = parse::Glyf{t};
    return Error::None;
}

// Builds a temporary outline with the font's allocator, reads one edge of its bounding box and
// frees it. Glyph 0 means the cmap lacks the character. An outline without contours is not found
// either, so the box of a blank glyph is not taken for a measurement.
Glyph_Extreme sample_glyph(const Font& font, int32_t code_point, bool top) {
    uint16_t glyph = parse::cmap_lookup(font._cmap, code_point);
    if (glyph == 0) return {};
    parse::Outline o = parse::outline_make(font._allocator);
    Glyph_Extreme out;
    if (font_glyph_outline(font, glyph, o) == Error::None && o.contour_ends.len > 0)
        out = Glyph_Extreme{float(top ? o.y_max : o.y_min), true};
    parse::outline_destroy(o);
    return out;
}

}  // namespace

parse::Result<Font> font_load(base::Bytes data, base::Allocator a) {
    Font f;
    f._data = data;
    f._allocator = a;
    Error e = load_required_tables(f);
    if (e != Error::None) {
        // Works on a half-loaded record: the flags and default values tell which parts were made.
        font_destroy(f);
        return {{}, e};
    }
    load_optional_tables(f);
    f._base_ascent = f.ascent;
    f._base_descent = f.descent;
    f._base_line_gap = f.line_gap;
    // Must come after the optional tables, since the outlines it samples depend on the variation
    // tables and axis values.
    f._hint_metrics = sample_hint_metrics(f);
    return {f, Error::None};
}

// Frees only what was parsed with the allocator; the GSUB, GPOS, COLR, CPAL, HVAR, MVAR and hmtx
// readers were never given it. Font has no destructor and copies share their arrays, so just one
// copy of a record may be destroyed.
void font_destroy(Font& f) {
    base::Allocator a = f._allocator;
    parse::cmap_destroy(f._cmap, a);
    parse::loca_destroy(f._loca, a);
    if (f._has_cff) parse::cff_destroy(f._cff, a);
    if (f._has_cff2) parse::cff2_destroy(f._cff2, a);
    parse::table_index_destroy(f._tables, a);
    if (f._has_fvar) parse::fvar_destroy(f._fvar, a);
    if (f._has_avar) parse::avar_destroy(f._avar, a);
    if (f._has_gvar) parse::gvar_destroy(f._gvar, a);
    base::mem_free_array(a, f._axis_values);
    f = Font{};
}

Error font_glyph_outline(const Font& font, uint16_t glyph_id, parse::Outline& out) {
    // Only the lengths are reset, so an outline used for several glyphs keeps its storage.
    out.points.len = 0;
    out.contour_ends.len = 0;
    out.x_min = out.y_min = out.x_max = out.y_max = 0;
    if (font._has_cff2) {
        // CFF2 takes the axis values directly, whereas TrueType outlines are varied in a separate
        // step below.
        return parse::cff2_glyph_outline(font._cff2, glyph_id, font._axis_values, out);
    }
    if (font._has_cff) return parse::cff_glyph_outline(font._cff, glyph_id, out);

    Error e = parse::glyf_outline(font._glyf, font._loca, glyph_id, out);
    if (e == Error::Bad_Glyph) return Error::Not_Found;
    if (e != Error::None) return e;
    // A glyph needs an offset entry of its own and one after it to have variation data. With 5
    // offsets, glyph 3 passes (4 < 5), while glyph 4 (5 >= 5) keeps its default outline and still
    // succeeds.
    if (!font._has_gvar || !any_axis_set(font) || uint64_t(glyph_id) + 1 >= font._gvar.glyph_offsets.len)
        return Error::None;
    // Reached only when some axis is set, so a differing axis count does not stop the default
    // instance from being drawn.
    if (font._axis_values.len != font._gvar.axis_count) return Error::Malformed;
    // The bounding box stays the glyph header's.
    if (parse::apply_glyph_variations(font._gvar, glyph_id, font._axis_values, out) != Error::None)
        return Error::Malformed;
    return Error::None;
}

Glyph_Extreme sample_glyph_y_max(const Font& font, int32_t code_point) { return sample_glyph(font, code_point, true); }
Glyph_Extreme sample_glyph_y_min(const Font& font, int32_t code_point) {
    return sample_glyph(font, code_point, false);
}

Hint_Metrics sample_hint_metrics(const Font& font) {
    Glyph_Extreme cap = sample_glyph_y_max(font, 'H');
    Glyph_Extreme x = sample_glyph_y_max(font, 'x');
    Glyph_Extreme asc = sample_glyph_y_max(font, 'l');
    Glyph_Extreme desc = sample_glyph_y_min(font, 'p');
    Glyph_Extreme round_bottom = sample_glyph_y_min(font, 'o');
    // 'o' and 'O' stand in for each other. If only 'O' exists, spanning -10 to 710, round_bottom
    // becomes -10 and both round heights become 710.
    if (!round_bottom.found) round_bottom = sample_glyph_y_min(font, 'O');
    Glyph_Extreme round_x = sample_glyph_y_max(font, 'o');
    if (!round_x.found) round_x = sample_glyph_y_max(font, 'O');
    Glyph_Extreme round_cap = sample_glyph_y_max(font, 'O');
    if (!round_cap.found) round_cap = sample_glyph_y_max(font, 'o');
    // All or nothing: a single missing sample, say no 'l', gives a zeroed record with valid false
    // rather than a partly measured one.
    if (!(cap.found && x.found && asc.found && desc.found && round_bottom.found && round_x.found && round_cap.found))
        return {};
    Hint_Metrics m;
    m.descender = desc.value;
    m.round_bottom = round_bottom.value;
    m.baseline = 0;
    m.x_height = x.value;
    m.round_x_height = round_x.value;
    m.cap_height = cap.value;
    m.round_cap_height = round_cap.value;
    m.ascender = asc.value;
    m.valid = true;
    return m;
}

}  // namespace lettra
