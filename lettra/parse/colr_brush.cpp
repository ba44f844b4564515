#include "lettra/parse/colr_brush.h"

#include <numbers>

#include "lettra/parse/reader.h"

namespace parse {

bool read_color_line(const Colr& colr, uint64_t line, bool var, Allocator a, base::Span<Color_Stop>* stops) {
    *stops = {};
    const Bytes d = colr.data;
    uint16_t n;
    if (!fits(d, line, 3) || !load_u16(d, line + 1, &n) || n == 0) return false;
    uint64_t size = var ? 10 : 6;
    if (!fits(d, line + 3, n * size)) return false;
    base::Span<Color_Stop> out = base::mem_array<Color_Stop>(a, n);
    if (out.empty()) return false;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* p = d.ptr + line + 3 + i * size;
        out[i] = {f2dot14_to_float(int16_t(be16(p))), be16(p + 2), f2dot14_to_float(int16_t(be16(p + 4)))};
    }
    *stops = out;
    return true;
}

void emit_brush(Brush_Walker& w, uint16_t glyph, Brush brush) {
    if (glyph == COLR_NO_GLYPH || !base::buf_push(*w.out, w.alloc, Brush_Layer{glyph, brush, w.pending_mode})) {
        base::mem_free_array(w.alloc, brush.stops);
        return;
    }
    w.pending_mode = COLR_MODE_SRC_OVER;
}

static float fword(Bytes d, uint64_t off) { return float(int16_t(be16(d.ptr + off))); }

// Sweep angles are stored in half turns less one, so that the F2Dot14 range
// (-2 to 2) reaches a full turn either way: 0 is stored as -1.0, 360 degrees
// as 1.0.
float sweep_angle(int16_t stored) { return (f2dot14_to_float(stored) + 1.0f) * std::numbers::pi_v<float>; }

// The brush of a fill paint (formats 2 to 9); false when the paint is cut
// short or its colour line is unusable.
static bool read_brush(const Colr& colr, uint64_t off, uint8_t format, Allocator a, Brush* b) {
    const Bytes d = colr.data;
    *b = Brush{};
    if (format <= 3) {  // PaintSolid, PaintVarSolid
        if (!fits(d, off, 5)) return false;
        b->kind = Brush_Kind::Solid;
        b->palette_index = be16(d.ptr + off + 1);
        b->alpha = f2dot14_to_float(int16_t(be16(d.ptr + off + 3)));
        return true;
    }
    // Gradients: bytes 1 to 3 are the Offset24 of the colour line; the odd
    // formats are the variable forms, read as their plain ones.
    static constexpr uint64_t SIZE[] = {12, 12, 16, 16, 12, 12};  // linear, radial, sweep
    if (!fits(d, off, SIZE[format - 4])) return false;
    const uint64_t line = off + be24(d.ptr + off + 1);
    switch (format) {
    case 4:
    case 5:
        b->kind = Brush_Kind::Linear;
        b->x0 = fword(d, off + 4), b->y0 = fword(d, off + 6);
        b->x1 = fword(d, off + 8), b->y1 = fword(d, off + 10);
        break;
    case 6:
    case 7:
        b->kind = Brush_Kind::Radial;
        b->x0 = fword(d, off + 4), b->y0 = fword(d, off + 6), b->r0 = float(be16(d.ptr + off + 8));
        b->x1 = fword(d, off + 10), b->y1 = fword(d, off + 12), b->r1 = float(be16(d.ptr + off + 14));
        break;
    default:
        b->kind = Brush_Kind::Sweep;
        b->x0 = fword(d, off + 4), b->y0 = fword(d, off + 6);
        b->start_angle = sweep_angle(int16_t(be16(d.ptr + off + 8)));
        b->end_angle = sweep_angle(int16_t(be16(d.ptr + off + 10)));
        break;
    }
    if (!read_color_line(colr, line, format & 1, a, &b->stops)) return false;
    b->palette_index = b->stops[0].palette_index;
    return true;
}

void paint_fill(Brush_Walker& w, uint64_t off, uint8_t format, uint16_t glyph) {
    Brush b;
    if (read_brush(*w.colr, off, format, w.alloc, &b)) emit_brush(w, glyph, b);
}

// The backdrop's layers keep the mode pending before; the source's first
// layer takes the composite's mode.
void paint_composite(Brush_Walker& w, uint64_t backdrop, uint64_t source, uint8_t mode, uint16_t glyph, int depth) {
    uint8_t saved = w.pending_mode;
    paint_graph_walk(w, backdrop, glyph, depth + 1);
    w.pending_mode = mode;
    paint_graph_walk(w, source, glyph, depth + 1);
    w.pending_mode = saved;
}

void walk_brush(Brush_Walker& w, uint64_t off, uint16_t glyph, int depth) { paint_graph_walk(w, off, glyph, depth); }

void colr_brush_layers(const Colr& colr, uint16_t glyph_id, base::Buf<Brush_Layer>& out, Allocator a) {
    uint64_t paint;
    if (!find_base_glyph_paint(colr, glyph_id, &paint)) return;
    Brush_Walker w{&colr, &out, a};
    walk_brush(w, paint, COLR_NO_GLYPH, 0);
}

void colr_brush_layers_destroy(base::Buf<Brush_Layer>& layers, Allocator a) {
    for (Brush_Layer& l : layers.span()) base::mem_free_array(a, l.brush.stops);
    base::buf_free(layers, a);
}

}  // namespace parse
