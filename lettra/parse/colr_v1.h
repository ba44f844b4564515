// COLR version 1: the paint graph of a glyph and its walk into flat solid
// layers.
//
// A walk starts at the glyph's BaseGlyphList paint with no current glyph
// (0xFFFF) and depth 0. PaintGlyph sets the current glyph for what lies
// below it; fills (solid and gradient paints) emit a layer of the current
// glyph; transforms are walked through and ignored; skews end their branch,
// so nothing below a skew is drawn. Offsets are absolute in the table; a paint
// outside the table or cut short ends its branch silently.
//
// Work is bounded twice: each step down the graph raises the depth, and a
// branch deeper than COLR_MAX_PAINT_DEPTH ends; every paint visited counts
// against the walk's COLR_MAX_PAINT_VISITS, after which the walk stops.
#pragma once

#include <cstdint>

#include "lettra/parse/colr.h"
#include "lettra/parse/limits.h"

namespace parse {

// No PaintGlyph above yet: fills emit nothing.
inline constexpr uint16_t COLR_NO_GLYPH = 0xFFFF;

// The paint of a glyph's BaseGlyphPaintRecord, absolute in the table. False
// for a version 0 table, an empty or absent list, or a list whose records do
// not all lie inside the table.
[[nodiscard]] bool find_base_glyph_paint(const Colr& colr, uint16_t glyph_id, uint64_t* paint_off);

// What the walkers do at one paint, with the fills left to each walker.
enum class Paint_Step_Kind : uint8_t {
    End,        // outside the table, cut short, a skew or an unknown format
    Layers,     // PaintColrLayers: `count` LayerList entries from `first`
    Fill,       // formats 2 to 9: the walker reads the paint itself
    Glyph,      // PaintGlyph: `child` with current glyph `glyph`
    Child,      // PaintColrGlyph and the transforms: `child`, glyph unchanged
    Composite,  // PaintComposite: `backdrop`, then `child` (the source) with `mode`
};

struct Paint_Step {
    Paint_Step_Kind kind = Paint_Step_Kind::End;
    uint8_t format = 0;
    uint8_t mode = 0;        // Composite: compositeMode
    uint16_t glyph = 0;      // Glyph
    uint32_t first = 0;      // Layers
    uint32_t count = 0;      // Layers
    uint64_t child = 0;      // Glyph, Child, Composite source
    uint64_t backdrop = 0;   // Composite
};

Paint_Step read_paint_step(const Colr& colr, uint64_t paint_off);

// The absolute offset of LayerList entry `index`; false outside the table or
// without a LayerList.
[[nodiscard]] bool layer_list_paint(const Colr& colr, uint64_t index, uint64_t* paint_off);

// The one traversal of a paint graph, shared by the flat walk below and the
// brush walk (colr_brush.h). A walker W has `colr` and `visits_left`, and two
// steps of its own found by overload: paint_fill(w, off, format, glyph) at a
// fill paint under the current glyph, and paint_composite(w, backdrop,
// source, mode, glyph, depth), which walks both branches through
// paint_graph_walk. Depth and the visit budget
// end the walk: a branch deeper than the limit stops, and a graph whose
// layers reuse one another cannot fan out without end.
template <typename W>
void paint_graph_walk(W& w, uint64_t off, uint16_t glyph, int depth) {
    if (depth > COLR_MAX_PAINT_DEPTH || w.visits_left == 0) return;
    w.visits_left--;
    Paint_Step s = read_paint_step(*w.colr, off);
    switch (s.kind) {
    case Paint_Step_Kind::End:
        return;
    case Paint_Step_Kind::Layers:
        for (uint32_t i = 0; i < s.count; i++) {
            uint64_t child;
            if (!layer_list_paint(*w.colr, uint64_t(s.first) + i, &child)) return;
            paint_graph_walk(w, child, glyph, depth + 1);
        }
        return;
    case Paint_Step_Kind::Fill:
        paint_fill(w, off, s.format, glyph);
        return;
    case Paint_Step_Kind::Glyph:
        paint_graph_walk(w, s.child, s.glyph, depth + 1);
        return;
    case Paint_Step_Kind::Child:
        paint_graph_walk(w, s.child, glyph, depth + 1);
        return;
    case Paint_Step_Kind::Composite:
        paint_composite(w, s.backdrop, s.child, s.mode, glyph, depth);
        return;
    }
}

struct Paint_Walker {
    const Colr* colr;
    base::Buf<Color_Layer>* out;
    Allocator alloc;
    uint32_t visits_left = COLR_MAX_PAINT_VISITS;
    bool out_of_memory = false;  // a layer could not be kept
};

void paint_fill(Paint_Walker& w, uint64_t off, uint8_t format, uint16_t glyph);
// Flat layers: the backdrop's, then the source's.
void paint_composite(Paint_Walker& w, uint64_t backdrop, uint64_t source, uint8_t mode, uint16_t glyph, int depth);

void walk_paint(Paint_Walker& w, uint64_t paint_off, uint16_t glyph, int depth);
// Appends {glyph, palette_index} unless there is no current glyph; a list
// that cannot grow sets out_of_memory.
void emit_layer(Paint_Walker& w, uint16_t glyph, uint16_t palette_index);

}  // namespace parse
