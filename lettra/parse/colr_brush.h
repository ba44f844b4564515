// COLR version 1: the walk of a glyph's paint graph into brush layers, which
// keep gradients (their geometry and colour stops) and composite modes.
//
// The graph rules are those of walk_paint (colr_v1.h). A PaintComposite walks
// its backdrop with the pending composite mode unchanged, then its source
// with the composite's mode pending; the first layer emitted takes the
// pending mode and sets it back to source-over, so within a composite's source
// only the first layer carries the composite mode.
#pragma once

#include <cstdint>

#include "lettra/parse/colr.h"
#include "lettra/parse/colr_v1.h"

namespace parse {

inline constexpr uint8_t COLR_MODE_SRC_OVER = 3;

struct Brush_Walker {
    const Colr* colr;
    base::Buf<Brush_Layer>* out;
    Allocator alloc;
    uint8_t pending_mode = COLR_MODE_SRC_OVER;  // taken by the next emitted layer
    uint32_t visits_left = COLR_MAX_PAINT_VISITS;
    bool out_of_memory = false;  // a layer or its stops could not be kept
};

void paint_fill(Brush_Walker& w, uint64_t off, uint8_t format, uint16_t glyph);
void paint_composite(Brush_Walker& w, uint64_t backdrop, uint64_t source, uint8_t mode, uint16_t glyph, int depth);

void walk_brush(Brush_Walker& w, uint64_t paint_off, uint16_t glyph, int depth);

// A PaintSweepGradient angle in radians, counter-clockwise, from its stored
// F2Dot14 value (which carries a bias of one half turn).
float sweep_angle(int16_t stored);

// Appends {glyph, brush, pending mode} and makes the pending mode
// source-over again. With no current glyph, or when the list cannot grow, the
// brush's stops are freed and nothing is appended.
void emit_brush(Brush_Walker& w, uint16_t glyph, Brush brush);

// The stops of the ColorLine at line_off (absolute): ColorStop records of 6
// bytes, or with `var` VarColorStop records of 10 bytes whose variation index
// is ignored. Malformed (and no stops) when the header or a stop lies outside
// the table or when there are no stops; Out_Of_Memory when the array cannot
// be allocated. The extend mode is not kept.
Error read_color_line(const Colr& colr, uint64_t line_off, bool var, Allocator a, base::Span<Color_Stop>* stops);

}  // namespace parse
