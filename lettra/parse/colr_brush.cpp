#include "lettra/parse/colr_brush.h"

#include <numbers>

#include "lettra/parse/reader.h"

namespace parse {

Error read_color_line(const Colr& colr, uint64_t line, bool var, Allocator a, base::Span<Color_Stop>* stops) {
    *stops = {};
    const Bytes d = colr.data;
    uint16_t n;
    if (!fits(d, line, 3) || !load_u16(d, line + 1, &n) || n == 0) return Error::Malformed;
    uint64_t size = var ? 10 : 6;
    if (!fits(d, line + 3, n * size)) return Error::Malformed;
    base::Span<Color_Stop> out = base::mem_array<Color_Stop>(a, n);
    if (out.empty()) return Error::Out_Of_Memory;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* p = d.ptr + line + 3 + i * size;
        out[i] = {f2dot14_to_float(int16_t(be16(p))), be16(p + 2), f2dot14_to_float(int16_t(be16(p + 4)))};
    }
    *stops = out;
    return Error::None;
}

void emit_brush(Brush_Walker& w, uint16_t glyph, Brush brush) {
    if (glyph == COLR_NO_GLYPH || !base::buf_push(*w.out, w.alloc, Brush_Layer{glyph, brush, w.pending_mode})) {
        if (glyph != COLR_NO_GLYPH) w.out_of_memory = true;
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

// The brush of a fill paint (formats 2 to 9); Malformed when the paint is
// cut short or its colour line is unusable, Out_Of_Memory when the stops
// cannot be allocated.
static Error read_brush(const Colr& colr, uint64_t off, uint8_t format, Allocator a, Brush* b) {
    const Bytes d = colr.data;
    *b = Brush{};
    if (format <= 3) {  // PaintSolid, PaintVarSolid
        if (!fits(d, off, 5)) return Error::Malformed;
        b->kind = Brush_Kind::Solid;
        b->palette_index = be16(d.ptr + off + 1);
        b->alpha = f2dot14_to_float(int16_t(be16(d.ptr + off + 3)));
        return Error::None;
    }
    // Gradients: bytes 1 to 3 are the Offset24 of the colour line; the odd
    // formats are the variable forms, read as their plain ones.
    static constexpr uint64_t SIZE[] = {12, 12, 16, 16, 12, 12};  // linear, radial, sweep
    if (!fits(d, off, SIZE[format - 4])) return Error::Malformed;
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
    if (Error e = read_color_line(colr, line, format & 1, a, &b->stops); e != Error::None) return e;
    b->palette_index = b->stops[0].palette_index;
    return Error::None;
}

void paint_fill(Brush_Walker& w, uint64_t off, uint8_t format, uint16_t glyph) {
    Brush b;
    const Error e = read_brush(*w.colr, off, format, w.alloc, &b);
    if (e == Error::None) emit_brush(w, glyph, b);
    else if (e == Error::Out_Of_Memory) w.out_of_memory = true;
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

Error colr_brush_layers(const Colr& colr, uint16_t glyph_id, base::Buf<Brush_Layer>& out, Allocator a) {
    uint64_t paint;
    if (!find_base_glyph_paint(colr, glyph_id, &paint)) return Error::None;
    Brush_Walker w{&colr, &out, a};
    walk_brush(w, paint, COLR_NO_GLYPH, 0);
    return w.out_of_memory ? Error::Out_Of_Memory : Error::None;
}

void colr_brush_layers_destroy(base::Buf<Brush_Layer>& layers, Allocator a) {
    for (Brush_Layer& l : layers.span()) base::mem_free_array(a, l.brush.stops);
    base::buf_free(layers, a);
}

}  // namespace parse
