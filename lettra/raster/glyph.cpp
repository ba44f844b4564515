#include "lettra/raster/glyph.h"

#include "base/arena.h"
#include "lettra/parse/cff_charstring.h"
#include "lettra/parse/colr.h"
#include "lettra/raster/color.h"
#include "lettra/raster/limits.h"
#include "lettra/raster/raster.h"

namespace raster {

Hint_Map font_hint_map(const lettra::Font& font, float size) {
    const lettra::Hint_Metrics& m = font._hint_metrics;
    // The order must match Hint_Zone, since hint_map_make reads the zones by index.
    const float zones[HINT_ZONES] = {m.descender, m.round_bottom,     m.baseline,         m.x_height,
                                     m.round_x_height, m.cap_height, m.round_cap_height, m.ascender};
    return hint_map_make(zones, m.valid, font.units_per_em, size);
}

namespace {

// Packs a drawn bitmap (when err is None and it is not empty) and frees it.
Error pack_and_free(Atlas& atlas, Error err, Bitmap& bm, int32_t ox, int32_t oy, Atlas_Slot& slot) {
    if (err == Error::None && bm.width > 0 && bm.height > 0) {
        const float bearing[2] = {float(ox), float(oy)};
        if (atlas_pack_alpha(atlas, base::Span<const uint8_t>(bm.pixels.ptr, bm.pixels.len), bm.width,
                             bm.height, slot, bearing) != Error::None) {
            slot = Atlas_Slot{};
            err = Error::Malformed;
        }
    }
    bitmap_destroy(bm);
    return err;
}

}  // namespace

Error raster_glyph(const lettra::Font& font, uint16_t glyph_id, uint8_t phase, Atlas& atlas,
                   Atlas_Slot& slot, float size) {
    slot = Atlas_Slot{};
    // Also refuses NaN.
    if (!(size > 0 && size <= RASTER_MAX_EM_SIZE)) return Error::Malformed;
    Allocator scratch = base::arena_allocator(&base::g_scratch);

    // Only a version 0 record makes a colour glyph; a glyph listed just in the
    // version 1 base glyph list is drawn from its plain outline. The colour
    // path makes its own edge list, shared by its layers.
    if (font._has_colr && parse::find_base_glyph_record(font._colr, glyph_id).found)
        return raster_color_glyph(font, glyph_id, atlas, slot, size);

    Edge_List edges = edge_list_make(scratch, RASTER_EDGE_LIST_START);

    // Charstrings are drawn from their unflattened drawing, which gives the
    // coverage of their outline without the outline's thousands of points.
    if (font._has_cff || font._has_cff2) {
        parse::Cs_Path path;
        path.alloc = scratch;
        // Room for most glyphs' drawings at once; a failed reservation only
        // means the path grows as it is drawn.
        (void)base::buf_reserve(path.segments, scratch, RASTER_PATH_START);
        Error err = font._has_cff2 ? parse::cff2_glyph_path(font._cff2, glyph_id, font._axis_values, path)
                                   : parse::cff_glyph_path(font._cff, glyph_id, path);
        bool any_contour = false;
        for (const parse::Cs_Segment& s : path.segments.span())
            if (s.kind == parse::Cs_Segment_Kind::Close) any_contour = true;
        Bitmap bm;
        int32_t ox = 0, oy = 0;
        Error drawn = Error::None;
        if (err == Error::None && any_contour) {
            Hint_Map map = font_hint_map(font, size);
            drawn = rasterize_cs_path(path, font.units_per_em, edges, phase, scratch, size,
                                      map.valid ? &map : nullptr, bm, ox, oy);
            if (drawn != Error::None && drawn != Error::Unsupported) err = Error::Malformed;
        }
        base::buf_free(path.segments, scratch);
        if (drawn != Error::Unsupported) {
            err = pack_and_free(atlas, err, bm, ox, oy, slot);
            edge_list_destroy(edges);
            return err;
        }
    }

    parse::Outline outline = parse::outline_make(scratch);
    Error err = lettra::font_glyph_outline(font, glyph_id, outline);
    Bitmap bm;
    int32_t ox = 0, oy = 0;
    if (err == Error::None && outline.contour_ends.len > 0) {
        Hint_Map map = font_hint_map(font, size);
        if (rasterize(outline, font.units_per_em, edges, phase, scratch, size, map.valid ? &map : nullptr, bm,
                      ox, oy) != Error::None)
            err = Error::Malformed;
    }
    parse::outline_destroy(outline);
    err = pack_and_free(atlas, err, bm, ox, oy, slot);
    edge_list_destroy(edges);
    return err;
}

}  // namespace raster
