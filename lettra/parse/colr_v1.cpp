/*
 * Decodes single paints of the version 1 graph and supplies the flat walker's own steps of the
 * shared traversal. colr_paint_layers finds the root paint and starts paint_graph_walk, which
 * decodes each paint with read_paint_step and comes back through the paint_fill and
 * paint_composite overloads. Bad data only ends a branch; a failed append is remembered in the
 * walker and becomes the returned error.
 */
#include "lettra/parse/colr_v1.h"

#include "lettra/parse/reader.h"

namespace parse {

static constexpr uint64_t BASE_GLYPH_PAINT_RECORD_SIZE = 6;

enum : uint8_t {
    PAINT_COLR_LAYERS = 1,
    PAINT_SOLID = 2,
    PAINT_VAR_SWEEP_GRADIENT = 9,
    PAINT_GLYPH = 10,
    PAINT_COLR_GLYPH = 11,
    PAINT_TRANSFORM = 12,           // first of the transforms, translates, scales and rotates
    PAINT_VAR_ROTATE_AROUND_CENTER = 27,
    PAINT_SKEW = 28,                // 28 to 31: skews end the branch
    PAINT_COMPOSITE = 32,
};

// Stored paint offsets count from the start of the BaseGlyphList: a list at 100 and a stored 40
// give 140. That result is not range-checked here; read_paint_step does so when it loads the
// paint.
bool find_base_glyph_paint(const Colr& colr, uint16_t glyph_id, uint64_t* paint_off) {
    uint64_t list = colr.base_glyph_list_off;
    uint32_t count = colr.v1_paint_count;
    if (colr.version < 1 || list == 0 || count == 0 ||
        !fits(colr.data, list + 4, uint64_t(count) * BASE_GLYPH_PAINT_RECORD_SIZE))
        return false;
    const uint8_t* recs = colr.data.ptr + list + 4;
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        // The count is 32 bits wide here, so the midpoint is taken from the distance, as lo + hi
        // could wrap.
        uint32_t mid = lo + (hi - lo) / 2;
        const uint8_t* r = recs + uint64_t(mid) * BASE_GLYPH_PAINT_RECORD_SIZE;
        uint16_t g = be16(r);
        if (g < glyph_id) {
            lo = mid + 1;
        } else if (g > glyph_id) {
            hi = mid;
        } else {
            *paint_off = list + be32(r + 2);
            return true;
        }
    }
    return false;
}

bool layer_list_paint(const Colr& colr, uint64_t index, uint64_t* paint_off) {
    if (colr.layer_list_off == 0) return false;
    uint32_t rel;
    // Entries follow the list's 4-byte count: with the list at 200, index 2 is read at 212, and
    // its value again counts from 200.
    if (!load_u32(colr.data, colr.layer_list_off + 4 + index * 4, &rel)) return false;
    *paint_off = uint64_t(colr.layer_list_off) + rel;
    return true;
}

// The kind stays End until every field of the paint has loaded, so each early return ends the
// branch. Set it last when adding a format.
Paint_Step read_paint_step(const Colr& colr, uint64_t off) {
    const Bytes d = colr.data;
    Paint_Step s;
    if (!load_u8(d, off, &s.format)) return s;
    uint8_t f = s.format;
    uint32_t rel;
    if (f == PAINT_COLR_LAYERS) {
        uint8_t n;
        if (!load_u8(d, off + 1, &n) || !load_u32(d, off + 2, &s.first)) return s;
        s.count = n;
        s.kind = Paint_Step_Kind::Layers;
    } else if (f >= PAINT_SOLID && f <= PAINT_VAR_SWEEP_GRADIENT) {
        // Only the format byte has been checked so far; paint_fill must check the rest of the
        // paint.
        s.kind = Paint_Step_Kind::Fill;
    } else if (f == PAINT_GLYPH) {
        if (!load_u24(d, off + 1, &rel) || !load_u16(d, off + 4, &s.glyph)) return s;
        // Child offsets count from this paint, not from the table: a paint at 300 with a stored 6
        // has its child at 306.
        s.child = off + rel;
        s.kind = Paint_Step_Kind::Glyph;
    } else if (f == PAINT_COLR_GLYPH) {
        uint16_t g;
        // A glyph may lead back to itself through this lookup; the depth limit and visit budget in
        // paint_graph_walk are what end such a loop.
        if (!load_u16(d, off + 1, &g) || !find_base_glyph_paint(colr, g, &s.child)) return s;
        s.kind = Paint_Step_Kind::Child;
    } else if (f >= PAINT_TRANSFORM && f <= PAINT_VAR_ROTATE_AROUND_CENTER) {
        // Every one of them starts with the Offset24 of its child; the
        // transform that follows is not read.
        if (!load_u24(d, off + 1, &rel)) return s;
        s.child = off + rel;
        s.kind = Paint_Step_Kind::Child;
    } else if (f == PAINT_COMPOSITE) {
        uint32_t back;
        // The record holds the source offset at byte 1, the mode at byte 4 and the backdrop offset
        // at byte 5, although the backdrop is walked first.
        if (!load_u24(d, off + 1, &rel) || !load_u8(d, off + 4, &s.mode) || !load_u24(d, off + 5, &back)) return s;
        s.child = off + rel;
        s.backdrop = off + back;
        s.kind = Paint_Step_Kind::Composite;
    }
    // Skews (28 to 31) and unknown formats end the branch.
    return s;
}

void emit_layer(Paint_Walker& w, uint16_t glyph, uint16_t palette_index) {
    if (glyph == COLR_NO_GLYPH) return;
    if (!base::buf_push(*w.out, w.alloc, Color_Layer{glyph, palette_index})) w.out_of_memory = true;
}

// The palette entry that a fill paint stands for in a flat layer: a solid's
// own, or a gradient's first stop's.
[[nodiscard]] static bool fill_palette_index(const Colr& colr, uint64_t off, uint8_t format, uint16_t* entry) {
    const Bytes d = colr.data;
    if (format <= 3) return load_u16(d, off + 1, entry);  // PaintSolid, PaintVarSolid
    // The gradients: Offset24 of the ColorLine, whose stops are 6 bytes
    // (plain) or 10 bytes (variable, the odd formats) after a 3-byte header.
    uint32_t rel;
    uint16_t num_stops;
    if (!load_u24(d, off + 1, &rel)) return false;
    uint64_t line = off + rel;
    if (!load_u16(d, line + 1, &num_stops) || num_stops == 0) return false;
    uint64_t stop_size = (format & 1) ? 10 : 6;
    // Only the first stop has to fit, since no other is read. For a line at 400 it starts at 403
    // and its palette entry is at 405.
    if (!fits(d, line + 3, stop_size)) return false;
    return load_u16(d, line + 3 + 2, entry);
}

void paint_fill(Paint_Walker& w, uint64_t off, uint8_t format, uint16_t glyph) {
    uint16_t entry;
    if (fill_palette_index(*w.colr, off, format, &entry)) emit_layer(w, glyph, entry);
}

// The mode is dropped because a Color_Layer cannot hold one. The depth is raised here because
// paint_graph_walk passes its own depth on unchanged.
void paint_composite(Paint_Walker& w, uint64_t backdrop, uint64_t source, uint8_t, uint16_t glyph, int depth) {
    paint_graph_walk(w, backdrop, glyph, depth + 1);
    paint_graph_walk(w, source, glyph, depth + 1);
}

void walk_paint(Paint_Walker& w, uint64_t off, uint16_t glyph, int depth) { paint_graph_walk(w, off, glyph, depth); }

Error colr_paint_layers(const Colr& colr, uint16_t glyph_id, base::Buf<Color_Layer>& out, Allocator a) {
    uint64_t paint;
    // A glyph without a version 1 paint is no error, and the list is left as it was.
    if (!find_base_glyph_paint(colr, glyph_id, &paint)) return Error::None;
    Paint_Walker w{&colr, &out, a};
    walk_paint(w, paint, COLR_NO_GLYPH, 0);
    // A failed append does not stop the walk, so later layers may still have been added when this
    // reports Out_Of_Memory.
    return w.out_of_memory ? Error::Out_Of_Memory : Error::None;
}

}  // namespace parse
